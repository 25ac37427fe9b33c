// Connection: the blocking TCP client under both mail sessions. It sends whole command or message
// texts in 32768-octet blocks with optional send progress, and reads replies block by block until
// a terminator has arrived, waiting at most the time-out (whole seconds) for each block, with
// optional receive progress. SmtpSession and Pop3Session derive from it and replace Connect and
// Disconnect. A session handle, as callers hold it, is the address of the Connection part of the
// session; the progress callbacks receive that handle.
#pragma once

#include "core/email_result.h"
#include "core/text_buffer.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

using SendProgressCallback = ::XamoSendProgressCallback;
using ReceiveProgressCallback = ::XamoReceiveProgressCallback;

// Which protocol a session speaks, carried by every session so that the exports can refuse a
// handle of one kind given to a function of another. Values are four-character codes, so that
// a stray pointer rarely passes for a session.
enum class SessionKind : std::uint32_t {
    None = 0, // a bare transport, not a session
    Smtp = 0x534D5450,
    Pop3 = 0x504F5033,
};

class Connection {
public:
    // Transfers use blocks of this many octets in both directions.
    static constexpr std::size_t kBlockSize = 32768;
    static constexpr std::int32_t kDefaultTimeout = 30;

    // Decides, from the first complete line of a reply (its CR LF included), whether the reply
    // ends there although the terminator has not come: true ends the read with that text.
    using FirstLineTest = bool (*)(std::string_view first_line);
    // Tells, from the first complete line of a long reply, how many octets are likely to follow,
    // so that room for them is made once instead of growing block by block (0: no idea).
    using SizeHint = std::size_t (*)(std::string_view first_line);

    // Hands out the octets of a text to send in order: Next(count) gives the next `count`
    // octets (count never exceeds what is left), valid until the following call.
    class SendSource {
    public:
        virtual const char* Next(std::size_t count) = 0;

    protected:
        ~SendSource() = default;
    };

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Replaces the host (a name or a dotted IPv4 address) with a copy; null clears it. False, with
    // the last error unchanged, when the copy cannot be allocated.
    bool SetHost(const char* host) noexcept;
    const char* Host() const noexcept { return host_.Chars(); }
    // Stores the low 16 bits.
    void SetPort(std::uint32_t port) noexcept {
        port_ = static_cast<std::uint16_t>(port & 0xFFFFu);
    }
    std::uint16_t Port() const noexcept { return port_; }
    // Seconds to wait for each block of reply data; a negative value is ignored, 0 polls.
    void SetTimeout(std::int32_t seconds) noexcept;
    std::int32_t Timeout() const noexcept { return timeout_; }

    // Install a progress callback (null removes it) with its data; each returns the previous one.
    SendProgressCallback SetSendProgress(SendProgressCallback callback,
                                         std::uintptr_t data) noexcept;
    ReceiveProgressCallback SetReceiveProgress(ReceiveProgressCallback callback,
                                               std::uintptr_t data) noexcept;

    // Opens the TCP connection to host and port, dropping any open one first.
    virtual bool Connect();
    // Closes the socket if connected; false with SocketError when closing fails (the connection
    // then stays marked connected). The sessions send their farewell first.
    virtual bool Disconnect();

    // Sends a NUL-terminated text (null sends nothing). Data already waiting on the socket, such
    // as late lines of an earlier reply, is read and thrown away first. With progress on and a
    // send-progress callback installed, the callback sees (octets sent, total) before every block
    // and (total, total) at the end; its zero result closes the socket and fails with Aborted.
    bool SendText(const char* text, bool with_progress);
    // Sends `total` octets taken from `source`, exactly as SendText sends a text of that length:
    // the same drain, blocks, progress calls and failures.
    bool SendFrom(SendSource& source, std::size_t total, bool with_progress);
    // Reads until `terminator` occurs in the accumulated text, which then becomes the last reply.
    // With progress on and a receive-progress callback installed, the callback sees the count of
    // characters accumulated before every block and once more at the end; its zero result closes
    // the socket and fails with Aborted. `first_line_test`, when given, may end the read early
    // once the first line is complete. With `append`, the text read is added to the last reply
    // and the terminator may begin at its end (a CR LF split across two reads is found). On any
    // failure the last reply is null.
    bool ReadReply(const char* terminator, bool with_progress,
                   FirstLineTest first_line_test = nullptr, bool append = false);
    // Reads as ReadReply does, but into `reply` (for a long reply that is handed on whole): the
    // last reply is null afterwards. `size_hint`, when given, is asked once the first line is
    // complete and room is made for what it announces. False on the same failures, with
    // `reply` emptied.
    bool ReadLongReply(std::string& reply, const char* terminator, bool with_progress,
                       FirstLineTest first_line_test, SizeHint size_hint);

    // The text of the most recent reply, or null.
    const char* LastReply() const noexcept { return last_reply_.Chars(); }
    std::string_view LastReplyView() const noexcept { return last_reply_.View(); }
    EmailResult LastError() const noexcept { return last_error_.Get(); }
    bool IsConnected() const noexcept { return connected_; }

    SessionKind Kind() const noexcept { return kind_; }

    // The handle callers hold for this session.
    XamoSession* Handle() noexcept { return reinterpret_cast<XamoSession*>(this); }
    static Connection* FromHandle(XamoSession* handle) noexcept {
        return reinterpret_cast<Connection*>(handle);
    }

protected:
    Connection() noexcept = default;
    explicit Connection(SessionKind kind) noexcept : kind_(kind) {}
    // Closes an open socket without any farewell. Sessions are destroyed through their own type.
    ~Connection();

    bool Fail(EmailResult code) noexcept { return last_error_.Fail(code); }
    // The last reply itself, for protocol code that reshapes it in place or takes it over.
    TextBuffer& Reply() noexcept { return last_reply_; }

private:
    void DrainWaitingData();
    template <class Accumulator>
    bool ReadBlocks(Accumulator& reply, std::string_view wanted, bool with_progress,
                    FirstLineTest first_line_test, SizeHint size_hint);

    TextBuffer host_;
    std::uint16_t port_ = 0;
    platform::Socket socket_;
    bool connected_ = false;
    std::int32_t timeout_ = kDefaultTimeout;
    SendProgressCallback send_progress_ = nullptr;
    ReceiveProgressCallback receive_progress_ = nullptr;
    std::uintptr_t send_progress_data_ = 0;
    std::uintptr_t receive_progress_data_ = 0;
    TextBuffer last_reply_;
    xamo::LastError last_error_;
    SessionKind kind_ = SessionKind::None;
};

} // namespace xamo
