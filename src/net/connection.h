// Connection: the blocking TCP client under both mail sessions. It sends whole command or message
// texts in 32768-octet blocks with optional send progress, and reads replies block by block until
// a terminator has arrived, waiting at most the time-out (whole seconds) for each block, with
// optional receive progress. SmtpSession and Pop3Session derive from it and replace Connect and
// Disconnect. A session handle, as callers hold it, is the address of the Connection part of the
// session; the progress callbacks receive that handle.
//
// Connecting resolves the host to all its addresses (IPv6 included) and tries each in order,
// each for at most the time-out. With a security mode the connection runs TLS through a
// platform TLS engine over the same socket: records are read and written under the same
// per-block time-out, progress counts plain-text octets, Disconnect sends close_notify and the
// peer's close_notify reads as the end of the stream. In a mode that requires TLS no text is
// sent in the clear except the commands that negotiate it (see Negotiation).
#pragma once

#include "core/email_result.h"
#include "core/text_buffer.h"
#include "net/protocol_trace.h"
#include "net/proxy_setting.h"
#include "platform/platform.h"
#include "platform/tls_engine.h"

#include "core/c_interface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    Imap = 0x494D4150,
};

class Connection {
public:
    // Transfers use blocks of this many octets in both directions.
    static constexpr std::size_t kBlockSize = 32768;
    static constexpr std::int32_t kDefaultTimeout = 30;
    // TLS records are taken from the socket in pieces of up to this many octets: several
    // records at once, so that long replies cost fewer waits and receives.
    static constexpr std::size_t kTlsReceiveSize = 262144;
    // While a long TLS reply streams in, a wait first gathers this many octets for at most
    // kStreamBatchMs milliseconds: fewer wake-ups of this process and of the sending server.
    static constexpr std::size_t kStreamBatch = 65536;
    static constexpr int kStreamBatchMs = 10;

    enum class Security : std::int32_t {
        None = 0,
        Tls = 1,
        StartTls = 2,
        StartTlsIfOffered = 3,
    };
    // Trust flag bits of SetTrust.
    static constexpr std::uint32_t kTrustCaFileOnly = 1; // the CA file's anchors only
    static constexpr std::uint32_t kTrustNoVerify = 2;   // accept any certificate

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

    // A text in memory: its blocks are sent from where they stand.
    class TextSource final : public SendSource {
    public:
        explicit TextSource(const char* text) noexcept : next_(text) {}
        const char* Next(std::size_t count) override {
            const char* block = next_;
            next_ += count;
            return block;
        }

    private:
        const char* next_;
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

    // Security mode for the next connect: InvalidParameter for an unknown mode, OperationFailed
    // while connected.
    bool SetSecurity(std::int32_t mode);
    Security SecurityMode() const noexcept { return security_; }
    // Trust for the next handshakes: a PEM file of extra anchors (null: none) and
    // kTrust* flags. InvalidParameter for unknown flags, FileReadFailed for a file that cannot
    // be read or holds no certificate; nothing changes on failure.
    bool SetTrust(const char* ca_file, std::uint32_t flags);
    // The proxy of the next connects (see ProxySetting::Set): InvalidParameter for a text that
    // names none, NoMemory, OperationFailed while connected; nothing changes on failure.
    bool SetProxy(const char* url);
    // The trace callback (null removes it).
    void SetTrace(TraceCallback callback, std::uintptr_t data) noexcept {
        trace_.Set(callback, data);
    }
    // Whether the connection runs TLS now.
    bool IsSecure() const noexcept { return connected_ && tls_ != nullptr; }
    // Protocol, cipher suite and server certificate subject of the last protected connection,
    // or empty.
    const std::string& SecurityInfo() const noexcept { return security_info_; }

    // Opens the TCP connection to host and port, dropping any open one first; in the TLS mode
    // the handshake follows.
    virtual bool Connect();
    // Closes the socket if connected; false with SocketError when closing fails (the connection
    // then stays marked connected). The sessions send their farewell first.
    virtual bool Disconnect();

    // Sends a NUL-terminated text (null sends nothing). Data already waiting on the socket, such
    // as late lines of an earlier reply, is read and thrown away first. With progress on and a
    // send-progress callback installed, the callback sees (octets sent, total) before every block
    // and (total, total) at the end; its zero result closes the socket and fails with Aborted.
    // `drain` false keeps data that is waiting (the replies to earlier commands of a pipelined
    // batch, still to be read).
    bool SendText(const char* text, bool with_progress, bool drain = true);
    // Sends `total` octets taken from `source`, exactly as SendText sends a text of that length:
    // the same drain, blocks, progress calls and failures.
    bool SendFrom(SendSource& source, std::size_t total, bool with_progress, bool drain = true);
    // Sends as SendFrom does, but keeps data waiting on the socket: for a protocol whose server
    // may speak at any time (IMAP), where every octet received belongs to a response.
    bool SendKeepingInput(SendSource& source, std::size_t total, bool with_progress);
    // Waits at most `seconds` (negative: the time-out) for data and takes what has come, at most
    // `capacity` octets, NULs included. Fails with Timeout, SocketError or ConnectionClosed.
    bool ReceiveSome(char* buffer, std::size_t capacity, std::size_t& got,
                     std::int32_t seconds = -1);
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

    // Waits for one block of a reply that the caller takes apart itself (a message streamed to
    // a file) and receives it into `block`, octets as they came (NULs included): the same
    // progress call before the block (`received`: the characters taken so far), time-out and
    // failures as ReadReply. The last reply is left alone.
    bool ReceiveReplyBlock(char* block, std::size_t capacity, std::size_t& got, bool with_progress,
                           std::size_t received);
    // The progress call that ends a reply read with ReceiveReplyBlock.
    void ReportReceived(bool with_progress, std::size_t received);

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
    // Allows plain-text commands for its lifetime in a mode that requires TLS before TLS is up:
    // the greeting's answer, EHLO, STARTTLS or STLS, and QUIT.
    class Negotiation {
    public:
        explicit Negotiation(Connection& connection) noexcept
            : connection_(connection), previous_(connection.negotiating_) {
            connection_.negotiating_ = true;
        }
        ~Negotiation() { connection_.negotiating_ = previous_; }
        Negotiation(const Negotiation&) = delete;
        Negotiation& operator=(const Negotiation&) = delete;

    private:
        Connection& connection_;
        bool previous_;
    };

    Connection() noexcept = default;
    explicit Connection(SessionKind kind) noexcept : kind_(kind) {}
    // Closes an open socket without any farewell. Sessions are destroyed through their own type.
    ~Connection();

    // Whether the mode insists on TLS (it never goes on in plain text).
    bool RequiresTls() const noexcept {
        return security_ == Security::Tls || security_ == Security::StartTls;
    }
    // Whether the mode asks for STARTTLS or STLS after the plain greeting.
    bool WantsStartTls() const noexcept {
        return security_ == Security::StartTls || security_ == Security::StartTlsIfOffered;
    }
    // After the server agreed to STARTTLS or STLS: the handshake, unless the server sent more
    // than its reply (`reply_ended_cleanly` false, or octets already waiting), which fails with
    // TlsFailed. Every failure closes the connection without sending anything more.
    bool StartTls(bool reply_ended_cleanly);
    // Closes the socket at once, without close_notify or farewell: after a TLS failure.
    void Abandon(EmailResult code);
    ProtocolTrace& Trace() noexcept { return trace_; }

    bool Fail(EmailResult code) noexcept { return last_error_.Fail(code); }
    // The last reply itself, for protocol code that reshapes it in place or takes it over.
    TextBuffer& Reply() noexcept { return last_reply_; }
    // Reports `received` characters to the receive-progress callback, when one is installed;
    // its zero result closes the socket and fails with Aborted.
    bool ReportReceived(std::uint32_t received);

    // Connects to the first of `addresses` that accepts, each tried for the connect time-out.
    bool ConnectToAny(const std::vector<platform::SocketAddress>& addresses);

private:
    // The result of waiting for and receiving one block.
    enum class Received { Data, Closed, TimedOut, Failed, TlsFailed };

    // Connects to the proxy the setting gives for the host and opens the tunnel to the server
    // (connection_proxy.cpp); `direct` is set instead when the connection is to go direct.
    bool ConnectThroughProxy(bool& direct);
    void DrainWaitingData();
    bool SendBlocks(SendSource& source, std::size_t total, bool with_progress, bool drain);
    // Seconds the connect and each wait of the handshake may take: the time-out, or the
    // default when the time-out is 0 (a poll, which a connect cannot be).
    int EstablishTimeout() const noexcept { return timeout_ > 0 ? timeout_ : kDefaultTimeout; }
    bool Handshake();
    // Sends octets as they stand, or as TLS records.
    bool SendOctets(const char* data, std::size_t length);
    // Sends what the TLS engine has waiting for the peer.
    bool FlushTls();
    // Waits at most `seconds` for data and receives one block of plain text. `streaming`: a
    // long reply has much more to come, so waits may gather several records first.
    // Whether a command may go out: connected, and in a TLS mode protected already (or the
    // negotiation that leads there under way).
    bool MaySend() const noexcept {
        return connected_ && (!RequiresTls() || tls_ != nullptr || negotiating_);
    }
    // The result of a receive as the session reports it: true for data, otherwise false with
    // the matching error (a broken TLS stream abandons the connection).
    bool ReceiveOutcome(Received received);
    Received ReceiveBlock(char* block, std::size_t capacity, std::size_t& got, int seconds,
                          bool streaming = false);
    template <class Accumulator>
    bool ReadBlocks(Accumulator& reply, std::string_view wanted, bool with_progress,
                    FirstLineTest first_line_test, SizeHint size_hint, bool long_reply);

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
    Security security_ = Security::None;
    platform::TlsSettings trust_;
    std::unique_ptr<platform::TlsEngine> tls_;
    std::unique_ptr<char[]> tls_block_; // records as they arrive
    std::string tls_output_;            // records waiting to be sent
    std::string security_info_;
    bool negotiating_ = false;
    ProtocolTrace trace_;
    ProxySetting proxy_;
};

} // namespace xamo
