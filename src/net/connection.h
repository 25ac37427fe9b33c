// Connection: the blocking TCP client under both mail sessions. It sends whole command or message
// texts in 32768-octet blocks with optional send progress, and reads replies block by block until
// a terminator has arrived, waiting at most the time-out (whole seconds) for each block, with
// optional receive progress. A wait for reply data that times out closes the connection: the
// rest of that reply, coming late, would otherwise be read as the answer to the next command.
// SmtpSession and Pop3Session derive from it and replace Connect and
// Disconnect. A session handle, as callers hold it, is the address of the Connection part of the
// session; the progress callbacks receive that handle.
//
// Connecting resolves the host to all its addresses (IPv6 included) and tries each in order,
// each for at most the time-out. With a security mode the connection runs TLS through a
// platform TLS engine over the same socket: records are read and written under the same
// per-block time-out, progress counts plain-text octets, Disconnect sends close_notify and the
// peer's close_notify reads as the end of the stream. In a mode that requires TLS no text is
// sent in the clear except the commands that negotiate it (see Negotiation).
//
// Another thread may cancel the call in progress (Cancel): every wait of the connection, the
// connect, the proxy's and the TLS handshakes included, watches the session's cancel signal
// beside the socket, and the call then fails with Aborted, the connection closed without a
// farewell.
#pragma once

#include "core/email_result.h"
#include "core/handle_tag.h"
#include "core/text_buffer.h"
#include "net/deflate_stream.h"
#include "net/protocol_trace.h"
#include "net/proxy_setting.h"
#include "platform/cancel_signal.h"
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
// a stray pointer rarely passes for a session and no message kind is one of them.
enum class SessionKind : std::uint32_t {
    None = 0, // a bare transport, not a session
    Smtp = 0x534D5450,
    Pop3 = 0x504F5033,
    Imap = 0x494D4150,
};

class OAuth2Client;

// The session's HandleTag is where its handle points: its kind sits where a message handle has
// its own, so the kind of any handle can be checked before the handle is taken for a session.
class Connection : private HandleTag {
public:
    // Transfers use blocks of this many octets in both directions.
    static constexpr std::size_t kBlockSize = 32768;
    static constexpr std::int32_t kDefaultTimeout = 30;
    // TLS records are taken from the socket in pieces of up to this many octets: several
    // records at once, so that long replies cost fewer waits and receives.
    static constexpr std::size_t kTlsReceiveSize = 262144;
    // Long replies (a whole message) are received in pieces of up to this many octets.
    static constexpr std::size_t kLongReceiveSize = 262144;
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
    // Seconds one call on the session may take in total (0: no limit, the default), from the
    // next CallClock on. Each wait of a call under a CallClock ends by then; past it the call
    // fails with Timeout and the connection is closed without a farewell. A negative value is
    // ignored.
    void SetDeadline(std::int32_t seconds) noexcept;
    std::int32_t Deadline() const noexcept { return deadline_; }

    // Marks one call on the session, from construction to destruction: the deadline counts from
    // the start of the outermost clock (a call made from a callback inside another shares its
    // time), and the outermost clock is the call that Cancel may end.
    class CallClock {
    public:
        explicit CallClock(Connection& connection) noexcept;
        ~CallClock();
        CallClock(const CallClock&) = delete;
        CallClock& operator=(const CallClock&) = delete;

    private:
        Connection& connection_;
    };

    // From any thread, while another runs a call under a CallClock: every wait of that call ends
    // at once, the connection is closed without a farewell and the call fails with Aborted.
    // Touches nothing but the cancel signal; false, doing nothing, when no call is running.
    bool Cancel() noexcept { return cancel_.Raise(); }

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
    // Whether both directions are compressed now (StartCompression).
    bool IsCompressed() const noexcept { return connected_ && deflate_ != nullptr; }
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
    // failure the last reply is null. Every octet is kept, NULs included. `max_length`, when not
    // 0, bounds the accumulated text: a reply that grows past it closes the connection and fails
    // with UnexpectedReply.
    bool ReadReply(const char* terminator, bool with_progress,
                   FirstLineTest first_line_test = nullptr, bool append = false,
                   std::size_t max_length = 0);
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

    // The OAuth 2.0 client whose access tokens the logins send for `user` (api/oauth2_login.h),
    // shared with the client's handle; null when the logins use the session's own credentials.
    void BindOAuth2(std::shared_ptr<OAuth2Client> client, std::string user) {
        oauth2_ = std::move(client);
        oauth2_user_ = std::move(user);
    }
    OAuth2Client* BoundOAuth2() const noexcept { return oauth2_.get(); }
    const std::string& OAuth2User() const noexcept { return oauth2_user_; }
    // Records a failure found outside the session (its OAuth 2.0 client's); returns false.
    bool FailWith(EmailResult code) noexcept { return last_error_.Fail(code); }

    SessionKind Kind() const noexcept { return static_cast<SessionKind>(tag_kind); }

    // The handle callers hold for this session: the address of its HandleTag.
    XamoSession* Handle() noexcept {
        return reinterpret_cast<XamoSession*>(static_cast<HandleTag*>(this));
    }
    // The kind of the session behind any handle (not null), read without taking the handle for a
    // session: a message handle or a stray pointer gives a kind no session has.
    static SessionKind KindOf(const void* handle) noexcept {
        return static_cast<SessionKind>(HandleKindAt(handle));
    }
    // The session behind a handle; only for a handle whose KindOf is a session kind.
    static Connection* FromHandle(XamoSession* handle) noexcept {
        return static_cast<Connection*>(reinterpret_cast<HandleTag*>(handle));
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

    Connection() noexcept { socket_.WatchCancel(&cancel_); }
    explicit Connection(SessionKind kind) noexcept {
        tag_kind = static_cast<std::int32_t>(kind);
        socket_.WatchCancel(&cancel_);
    }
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
    // From now on compresses everything sent and inflates everything received, with raw
    // deflate each way (connection_compress.cpp); `received` is what already came after the
    // reply that agreed to it, the first compressed octets. NoMemory when the streams cannot be
    // set up.
    bool StartCompression(std::string_view received);
    // Closes the socket at once, without close_notify or farewell: after a TLS failure.
    void Abandon(EmailResult code);
    // Closes the connection after a reply that cannot be matched to its command (a line that is
    // no reply at all): whatever follows could be taken as the answer to the next one. Fails
    // with `code`; the session may connect again.
    void CloseOutOfStep(EmailResult code);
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
    enum class Received {
        Data,
        Closed,
        TimedOut,
        Failed,
        TlsFailed,
        PastDeadline,
        Uninflatable,
        Cancelled
    };

    // Whether the running call has used up its deadline.
    bool DeadlinePassed() const noexcept;
    // Milliseconds a wait of `seconds` (negative: no limit) may take: cut to what is left of the
    // running call's deadline. `cut` tells whether the deadline made it shorter.
    int WaitMs(int seconds, bool& cut) const noexcept;
    // The call's deadline has passed: the connection is closed, the call fails with Timeout.
    bool FailPastDeadline();
    // The call was cancelled: the connection is closed, the call fails with Aborted.
    bool FailCancelled();
    // Why a send that did not get through failed: cancelled, out of time or the socket's error.
    EmailResult SendFailure() const noexcept;
    // Waits for data to read within `seconds` and the deadline: Data when there is some.
    Received AwaitInput(int seconds, bool streaming);

    // Connects to the proxy the setting gives for the host and opens the tunnel to the server
    // (connection_proxy.cpp); `direct` is set instead when the connection is to go direct.
    bool ConnectThroughProxy(bool& direct);
    void DrainWaitingData();
    bool SendBlocks(SendSource& source, std::size_t total, bool with_progress, bool drain);
    // Seconds the connect and each wait of the handshake may take: the time-out, or the
    // default when the time-out is 0 (a poll, which a connect cannot be).
    int EstablishTimeout() const noexcept { return timeout_ > 0 ? timeout_ : kDefaultTimeout; }
    bool Handshake();
    // Compresses octets to send into deflated_ (connection_compress.cpp); false, the
    // connection closed with NoMemory, when that fails.
    bool Compress(const char* data, std::size_t length);
    // Sends octets as they stand, or as TLS records.
    bool SendOctets(const char* data, std::size_t length);
    // Sends octets to the socket, blocking no longer than the running call's deadline allows.
    bool SendRaw(const char* data, std::size_t length);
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
    // As ReceiveOutcome, for a wait inside a reply: a time-out also closes the connection, so
    // that the late rest of the reply is never taken for the next one.
    bool ReceiveReplyOutcome(Received received);
    Received ReceiveBlock(char* block, std::size_t capacity, std::size_t& got, int seconds,
                          bool streaming = false);
    // ReceiveBlock beneath any compression: octets as they come off the socket or out of TLS.
    Received ReceiveTransport(char* block, std::size_t capacity, std::size_t& got, int seconds,
                              bool streaming);
    template <class Accumulator>
    bool ReadBlocks(Accumulator& reply, std::string_view wanted, bool with_progress,
                    FirstLineTest first_line_test, SizeHint size_hint, bool long_reply,
                    std::size_t max_length);

    TextBuffer host_;
    std::uint16_t port_ = 0;
    platform::CancelSignal cancel_;
    platform::Socket socket_;
    bool connected_ = false;
    std::int32_t timeout_ = kDefaultTimeout;
    std::int32_t deadline_ = 0;
    int call_depth_ = 0;
    std::uint64_t call_end_ms_ = 0; // when the running call must end; 0: no limit
    SendProgressCallback send_progress_ = nullptr;
    ReceiveProgressCallback receive_progress_ = nullptr;
    std::uintptr_t send_progress_data_ = 0;
    std::uintptr_t receive_progress_data_ = 0;
    TextBuffer last_reply_;
    xamo::LastError last_error_;
    Security security_ = Security::None;
    platform::TlsSettings trust_;
    std::unique_ptr<platform::TlsEngine> tls_;
    std::unique_ptr<char[]> tls_block_; // records as they arrive
    std::string tls_output_;            // records waiting to be sent
    std::string security_info_;
    bool negotiating_ = false;
    std::shared_ptr<OAuth2Client> oauth2_;
    std::string oauth2_user_;
    ProtocolTrace trace_;
    ProxySetting proxy_;
    std::unique_ptr<DeflateStream> deflate_;
    std::unique_ptr<char[]> deflate_block_; // compressed octets as they arrive
    std::string deflated_;                  // compressed octets to send
};

// Installs a caller's progress callback for one operation, and removes it (null, data 0) when
// the operation ends, whichever way it ends. A null callback installs nothing.
class ProgressInstall {
public:
    ProgressInstall(Connection& connection, SendProgressCallback callback,
                    std::uintptr_t data) noexcept
        : connection_(connection), send_(true) {
        if (callback != nullptr) {
            connection_.SetSendProgress(callback, data);
        }
    }
    ProgressInstall(Connection& connection, ReceiveProgressCallback callback,
                    std::uintptr_t data) noexcept
        : connection_(connection), send_(false) {
        if (callback != nullptr) {
            connection_.SetReceiveProgress(callback, data);
        }
    }
    ~ProgressInstall() {
        if (send_) {
            connection_.SetSendProgress(nullptr, 0);
        } else {
            connection_.SetReceiveProgress(nullptr, 0);
        }
    }
    ProgressInstall(const ProgressInstall&) = delete;
    ProgressInstall& operator=(const ProgressInstall&) = delete;

private:
    Connection& connection_;
    bool send_;
};

} // namespace xamo
