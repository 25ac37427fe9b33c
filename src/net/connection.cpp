#include "net/connection.h"

#include "core/byte_search.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace xamo {

Connection::~Connection() {
    if (connected_) {
        socket_.Close();
    }
}

bool Connection::SetHost(const char* host) noexcept {
    if (host == nullptr) {
        host_.Release();
        return true;
    }
    TextBuffer copy(host);
    if (copy.IsNull()) {
        return false;
    }
    host_ = std::move(copy);
    return true;
}

void Connection::SetTimeout(std::int32_t seconds) noexcept {
    if (seconds >= 0) {
        timeout_ = seconds;
    }
}

void Connection::SetDeadline(std::int32_t seconds) noexcept {
    if (seconds >= 0) {
        deadline_ = seconds;
    }
}

Connection::CallClock::CallClock(Connection& connection) noexcept : connection_(connection) {
    if (connection_.call_depth_++ == 0) {
        connection_.cancel_.Arm();
        connection_.call_end_ms_ =
            connection_.deadline_ > 0
                ? platform::TickCountMilliseconds() + std::uint64_t(connection_.deadline_) * 1000
                : 0;
    }
}

Connection::CallClock::~CallClock() {
    if (--connection_.call_depth_ == 0) {
        connection_.call_end_ms_ = 0;
        connection_.cancel_.Disarm();
    }
}

bool Connection::DeadlinePassed() const noexcept {
    return call_end_ms_ != 0 && platform::TickCountMilliseconds() >= call_end_ms_;
}

int Connection::WaitMs(int seconds, bool& cut) const noexcept {
    const std::int64_t wanted = seconds < 0 ? -1 : std::int64_t(seconds) * 1000;
    cut = false;
    if (call_end_ms_ == 0) {
        return wanted > 2000000000 ? 2000000000 : static_cast<int>(wanted);
    }
    const std::uint64_t now = platform::TickCountMilliseconds();
    const std::int64_t left = now >= call_end_ms_ ? 0 : std::int64_t(call_end_ms_ - now);
    if (wanted < 0 || left < wanted) {
        cut = true;
        return left > 2000000000 ? 2000000000 : static_cast<int>(left);
    }
    return static_cast<int>(wanted);
}

bool Connection::FailPastDeadline() {
    trace_.Note(Handle(), "the call ran out of time: connection closed");
    Abandon(EmailResult::Timeout);
    return false;
}

bool Connection::FailCancelled() {
    trace_.Note(Handle(), "the call was cancelled: connection closed");
    Abandon(EmailResult::Aborted);
    return false;
}

EmailResult Connection::SendFailure() const noexcept {
    if (cancel_.IsRaised()) {
        return EmailResult::Aborted;
    }
    return DeadlinePassed() ? EmailResult::Timeout : EmailResult::SocketError;
}

SendProgressCallback Connection::SetSendProgress(SendProgressCallback callback,
                                                 std::uintptr_t data) noexcept {
    SendProgressCallback previous = send_progress_;
    send_progress_ = callback;
    send_progress_data_ = data;
    return previous;
}

ReceiveProgressCallback Connection::SetReceiveProgress(ReceiveProgressCallback callback,
                                                       std::uintptr_t data) noexcept {
    ReceiveProgressCallback previous = receive_progress_;
    receive_progress_ = callback;
    receive_progress_data_ = data;
    return previous;
}

bool Connection::SetSecurity(std::int32_t mode) {
    if (mode < static_cast<std::int32_t>(Security::None) ||
        mode > static_cast<std::int32_t>(Security::StartTlsIfOffered)) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    security_ = static_cast<Security>(mode);
    return true;
}

bool Connection::SetTrust(const char* ca_file, std::uint32_t flags) {
    if ((flags & ~(kTrustCaFileOnly | kTrustNoVerify)) != 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    std::string anchors;
    if (ca_file != nullptr && (!platform::ReadWholeFile(ca_file, anchors) ||
                               platform::CountPemCertificates(anchors) == 0)) {
        return Fail(EmailResult::FileReadFailed);
    }
    trust_.anchors_pem = std::move(anchors);
    trust_.anchors_only = (flags & kTrustCaFileOnly) != 0;
    trust_.verify = (flags & kTrustNoVerify) == 0;
    return true;
}

bool Connection::Connect() {
    Connection::Disconnect();
    connected_ = false;
    tls_.reset();
    deflate_.reset();
    security_info_.clear();
    trace_.Reset();
    bool direct = true;
    if (proxy_.GetMode() != ProxySetting::Mode::Direct && !ConnectThroughProxy(direct)) {
        return false;
    }
    std::vector<platform::SocketAddress> addresses;
    if (direct && !platform::ResolveAddresses(host_.Chars(), port_, addresses)) {
        trace_.Note(Handle(), "cannot resolve " + std::string(host_.IsNull() ? "" : host_.Chars()));
        return Fail(EmailResult::HostNotFound);
    }
    if (direct && !ConnectToAny(addresses)) {
        return false;
    }
    if (security_ == Security::Tls) {
        return Handshake();
    }
    return true;
}

bool Connection::ConnectToAny(const std::vector<platform::SocketAddress>& addresses) {
    // A connect that timed out is reported as such when no later address answers either.
    EmailResult failure = EmailResult::SocketError;
    std::size_t index = 0;
    for (const platform::SocketAddress& address : addresses) {
        if (DeadlinePassed()) {
            return Fail(EmailResult::Timeout);
        }
        ++index;
        if (trace_.IsOn()) {
            trace_.Note(Handle(), "connecting to address " + std::to_string(index) + " of " +
                                      std::to_string(addresses.size()) + " (" +
                                      (address.ipv6 ? "IPv6" : "IPv4") + "), port " +
                                      std::to_string(port_));
        }
        if (!socket_.CreateFor(address)) {
            failure = EmailResult::SocketError;
            continue;
        }
        bool cut = false;
        const platform::SocketWait outcome =
            socket_.ConnectWithinMs(address, WaitMs(EstablishTimeout(), cut));
        if (outcome == platform::SocketWait::Ready) {
            connected_ = true;
            return true;
        }
        if (outcome == platform::SocketWait::Cancelled) {
            socket_.Close();
            return FailCancelled();
        }
        failure = outcome == platform::SocketWait::TimedOut ? EmailResult::Timeout
                                                            : EmailResult::SocketError;
        trace_.Note(Handle(),
                    failure == EmailResult::Timeout ? "connect timed out" : "connect failed");
        socket_.Close();
        if (cut && failure == EmailResult::Timeout) {
            break; // the call's time is up: no other address is tried
        }
    }
    return Fail(failure);
}

void Connection::Abandon(EmailResult code) {
    socket_.Close();
    connected_ = false;
    tls_.reset();
    deflate_.reset();
    Fail(code);
}

bool Connection::FlushTls() {
    tls_->TakeOutput(tls_output_);
    return tls_output_.empty() || SendRaw(tls_output_.data(), tls_output_.size());
}

bool Connection::Handshake() {
    std::string error;
    platform::TlsSettings settings = trust_;
    settings.host = host_.IsNull() ? std::string() : std::string(host_.Chars());
    tls_ = platform::CreateTlsEngine(settings, error);
    if (tls_block_ == nullptr) {
        tls_block_.reset(new (std::nothrow) char[kTlsReceiveSize]);
    }
    if (tls_ == nullptr || tls_block_ == nullptr) {
        trace_.Note(Handle(), "TLS unavailable: " + error);
        Abandon(EmailResult::TlsFailed);
        return false;
    }
    trace_.Note(Handle(), "TLS handshake");
    for (;;) {
        const platform::TlsEngine::Status status = tls_->Handshake();
        // Whatever the outcome, what the engine has to say goes out (an alert on failure).
        const bool flushed = FlushTls();
        if (status == platform::TlsEngine::Status::Done) {
            if (!flushed) {
                Abandon(SendFailure());
                return false;
            }
            break;
        }
        if (status == platform::TlsEngine::Status::Rejected ||
            status == platform::TlsEngine::Status::Failed ||
            status == platform::TlsEngine::Status::Closed) {
            trace_.Note(Handle(), "TLS failed: " + tls_->FailureReason());
            Abandon(status == platform::TlsEngine::Status::Rejected
                        ? EmailResult::CertificateRejected
                        : EmailResult::TlsFailed);
            return false;
        }
        if (!flushed) {
            Abandon(SendFailure());
            return false;
        }
        if (DeadlinePassed()) {
            return FailPastDeadline();
        }
        bool cut = false;
        switch (socket_.WaitReadableMs(WaitMs(EstablishTimeout(), cut))) {
        case platform::SocketWait::Ready:
            break;
        case platform::SocketWait::TimedOut:
            trace_.Note(Handle(), "TLS handshake timed out");
            Abandon(EmailResult::Timeout);
            return false;
        case platform::SocketWait::Failed:
            Abandon(EmailResult::SocketError);
            return false;
        case platform::SocketWait::Cancelled:
            return FailCancelled();
        }
        std::size_t got = 0;
        if (!socket_.Receive(tls_block_.get(), kTlsReceiveSize, got) || got == 0) {
            trace_.Note(Handle(), "TLS failed: the server closed the connection");
            Abandon(EmailResult::TlsFailed);
            return false;
        }
        tls_->Feed(tls_block_.get(), got);
    }
    security_info_ = tls_->Description();
    trace_.Note(Handle(), "TLS established: " + security_info_);
    return true;
}

bool Connection::StartTls(bool reply_ended_cleanly) {
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    // Anything after the reply came before the handshake, unprotected: someone on the way may
    // have put it there to be read as the server's first protected answer.
    if (!reply_ended_cleanly || socket_.WaitReadable(0) == platform::SocketWait::Ready) {
        trace_.Note(Handle(),
                    "TLS refused: the server sent more than its reply before the handshake");
        Abandon(EmailResult::TlsFailed);
        return false;
    }
    return Handshake();
}

bool Connection::Disconnect() {
    if (!connected_) {
        return true;
    }
    if (tls_ != nullptr) {
        // close_notify, best effort: the socket closes whatever happens.
        tls_->Shutdown();
        FlushTls();
    }
    if (!socket_.Close()) {
        return Fail(EmailResult::SocketError);
    }
    connected_ = false;
    tls_.reset();
    deflate_.reset();
    return true;
}

bool Connection::SendRaw(const char* data, std::size_t length) {
    bool cut = false;
    return socket_.SendWithinMs(data, length, WaitMs(-1, cut)) == platform::SocketWait::Ready;
}

bool Connection::SendOctets(const char* data, std::size_t length) {
    if (deflate_ != nullptr) {
        if (!Compress(data, length)) {
            return false;
        }
        data = deflated_.data();
        length = deflated_.size();
    }
    if (tls_ == nullptr) {
        return SendRaw(data, length);
    }
    if (!tls_->Write(data, length)) {
        trace_.Note(Handle(), "TLS failed: " + tls_->FailureReason());
        Abandon(EmailResult::TlsFailed);
        return false;
    }
    return FlushTls();
}

Connection::Received Connection::ReceiveTransport(char* block, std::size_t capacity,
                                                  std::size_t& got, int seconds, bool streaming) {
    got = 0;
    if (cancel_.IsRaised()) {
        return Received::Cancelled;
    }
    if (DeadlinePassed()) {
        return Received::PastDeadline;
    }
    if (tls_ == nullptr) {
        const Received ready = AwaitInput(seconds, false);
        if (ready != Received::Data) {
            return ready;
        }
        if (!socket_.Receive(block, capacity, got)) {
            return Received::Failed;
        }
        return got == 0 ? Received::Closed : Received::Data;
    }
    for (;;) {
        const platform::TlsEngine::Status status = tls_->Read(block, capacity, got);
        // Reading may have produced an answer for the peer (a key update, a shutdown reply).
        FlushTls();
        switch (status) {
        case platform::TlsEngine::Status::Done:
            if (got > 0) {
                return Received::Data;
            }
            break; // nothing readable after all: wait for more
        case platform::TlsEngine::Status::Closed:
            return Received::Closed;
        case platform::TlsEngine::Status::Failed:
        case platform::TlsEngine::Status::Rejected:
            trace_.Note(Handle(), "TLS failed: " + tls_->FailureReason());
            return Received::TlsFailed;
        case platform::TlsEngine::Status::NeedInput:
            break;
        }
        const Received ready = AwaitInput(seconds, streaming);
        if (ready != Received::Data) {
            return ready;
        }
        std::size_t raw = 0;
        if (!socket_.Receive(tls_block_.get(), kTlsReceiveSize, raw)) {
            return Received::Failed;
        }
        if (raw == 0) {
            // Closed without close_notify: the end of the stream all the same.
            return Received::Closed;
        }
        tls_->Feed(tls_block_.get(), raw);
    }
}

Connection::Received Connection::AwaitInput(int seconds, bool streaming) {
    bool cut = false;
    const int wait = WaitMs(seconds, cut);
    switch (streaming ? socket_.WaitReadableBatchMs(wait, kStreamBatch, kStreamBatchMs)
                      : socket_.WaitReadableMs(wait)) {
    case platform::SocketWait::Ready:
        return Received::Data;
    case platform::SocketWait::TimedOut:
        return cut ? Received::PastDeadline : Received::TimedOut;
    case platform::SocketWait::Cancelled:
        return Received::Cancelled;
    case platform::SocketWait::Failed:
        break;
    }
    return Received::Failed;
}

void Connection::DrainWaitingData() {
    char block[kBlockSize];
    for (;;) {
        const bool inflated = deflate_ != nullptr && deflate_->HasPendingOutput();
        if (!inflated && tls_ == nullptr &&
            socket_.WaitReadable(0) != platform::SocketWait::Ready) {
            break;
        }
        if (!inflated && tls_ != nullptr && !tls_->HasPendingInput() &&
            socket_.WaitReadable(0) != platform::SocketWait::Ready) {
            break;
        }
        std::size_t got = 0;
        if (ReceiveBlock(block, sizeof block, got, 0) != Received::Data) {
            break;
        }
        trace_.Received(Handle(), std::string_view(block, got));
    }
}

namespace {

// The short replies of commands, kept as the last reply.
class BufferAccumulator {
public:
    explicit BufferAccumulator(TextBuffer& text) noexcept : text_(text) {}
    std::size_t Length() const noexcept { return text_.Length(); }
    std::string_view View() const noexcept { return text_.View(); }
    bool Append(const char* data, std::size_t length) noexcept {
        return text_.Append(data, length);
    }
    void Reserve(std::size_t) noexcept {}

private:
    TextBuffer& text_;
};

// A long reply read into a string that is handed on without copying.
class StringAccumulator {
public:
    explicit StringAccumulator(std::string& text) noexcept : text_(text) {}
    std::size_t Length() const noexcept { return text_.size(); }
    std::string_view View() const noexcept { return text_; }
    bool Append(const char* data, std::size_t length) noexcept {
        // The same limit as a text buffer: the lengths reported stay 32-bit.
        if (length > UINT32_MAX - 1 - text_.size()) {
            return false;
        }
        try {
            text_.append(data, length);
        } catch (...) {
            return false;
        }
        return true;
    }
    // Room for `more` octets; a size that cannot be had is simply not made room for.
    void Reserve(std::size_t more) noexcept {
        if (more > UINT32_MAX - 1 - text_.size()) {
            return;
        }
        try {
            text_.reserve(text_.size() + more);
        } catch (...) {
        }
    }

private:
    std::string& text_;
};

} // namespace

bool Connection::SendText(const char* text, bool with_progress, bool drain) {
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (text == nullptr) {
        return true;
    }
    const std::size_t length = std::strlen(text);
    if (!MaySend()) {
        return Fail(EmailResult::OperationFailed);
    }
    trace_.Sent(Handle(), std::string_view(text, length));
    TextSource source(text);
    return SendBlocks(source, length, with_progress, drain);
}

bool Connection::SendFrom(SendSource& source, std::size_t total, bool with_progress, bool drain) {
    if (!MaySend()) {
        return Fail(EmailResult::OperationFailed);
    }
    trace_.SentMessageText(Handle(), total);
    return SendBlocks(source, total, with_progress, drain);
}

bool Connection::SendKeepingInput(SendSource& source, std::size_t total, bool with_progress) {
    if (!MaySend()) {
        return Fail(EmailResult::OperationFailed);
    }
    return SendBlocks(source, total, with_progress, false);
}

bool Connection::ReceiveSome(char* buffer, std::size_t capacity, std::size_t& got,
                             std::int32_t seconds) {
    got = 0;
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    return ReceiveOutcome(ReceiveBlock(buffer, capacity, got, seconds < 0 ? timeout_ : seconds));
}

bool Connection::ReceiveOutcome(Received received) {
    switch (received) {
    case Received::Data:
        return true;
    case Received::TimedOut:
        return Fail(EmailResult::Timeout);
    case Received::Failed:
        return Fail(EmailResult::SocketError);
    case Received::Closed:
        return Fail(EmailResult::ConnectionClosed);
    case Received::TlsFailed:
        // The record stream is broken: nothing more can be read or sent safely.
        Abandon(EmailResult::TlsFailed);
        return false;
    case Received::PastDeadline:
        return FailPastDeadline();
    case Received::Uninflatable:
        // The compressed stream is broken: nothing after it can be read.
        Abandon(EmailResult::UnexpectedReply);
        return false;
    case Received::Cancelled:
        return FailCancelled();
    }
    return Fail(EmailResult::SocketError);
}

bool Connection::ReceiveReplyOutcome(Received received) {
    if (received == Received::TimedOut) {
        // The rest of this reply may still come, and would be read as the answer to the next
        // command: the connection is closed instead.
        trace_.Note(Handle(), "reply timed out: connection closed");
        Abandon(EmailResult::Timeout);
        return false;
    }
    return ReceiveOutcome(received);
}

void Connection::CloseOutOfStep(EmailResult code) {
    trace_.Note(Handle(), "reply out of step: connection closed");
    Abandon(code);
}

bool Connection::ReportReceived(std::uint32_t received) {
    if (receive_progress_ != nullptr &&
        receive_progress_(Handle(), received, receive_progress_data_) == 0) {
        Connection::Disconnect();
        return Fail(EmailResult::Aborted);
    }
    return true;
}

bool Connection::SendBlocks(SendSource& source, std::size_t total, bool with_progress, bool drain) {
    if (drain) {
        DrainWaitingData();
    }
    const bool progress = with_progress && send_progress_ != nullptr;
    const std::uint32_t total32 = static_cast<std::uint32_t>(total);
    std::size_t sent = 0;
    while (sent < total) {
        if (cancel_.IsRaised()) {
            return FailCancelled();
        }
        if (DeadlinePassed()) {
            return FailPastDeadline();
        }
        std::size_t chunk = total - sent < kBlockSize ? total - sent : kBlockSize;
        if (progress && send_progress_(Handle(), static_cast<std::uint32_t>(sent), total32,
                                       send_progress_data_) == 0) {
            Connection::Disconnect();
            return Fail(EmailResult::Aborted);
        }
        const char* block = source.Next(chunk);
        if (block == nullptr) {
            return Fail(EmailResult::NoMemory);
        }
        if (!SendOctets(block, chunk)) {
            if (cancel_.IsRaised()) {
                return FailCancelled();
            }
            if (DeadlinePassed()) {
                return FailPastDeadline();
            }
            return connected_ ? Fail(EmailResult::SocketError) : false;
        }
        sent += chunk;
        if (sent < total) {
            // Without a deadline this waits as long as the server takes to make room.
            bool cut = false;
            const platform::SocketWait room = socket_.WaitWritableMs(WaitMs(-1, cut));
            if (room == platform::SocketWait::Cancelled) {
                return FailCancelled();
            }
            if (room == platform::SocketWait::TimedOut && cut) {
                return FailPastDeadline();
            }
        }
    }
    if (progress && total > 0) {
        send_progress_(Handle(), total32, total32, send_progress_data_);
    }
    return true;
}

template <class Accumulator>
bool Connection::ReadBlocks(Accumulator& reply, std::string_view wanted, bool with_progress,
                            FirstLineTest first_line_test, SizeHint size_hint, bool long_reply,
                            std::size_t max_length) {
    const bool progress = with_progress && receive_progress_ != nullptr;
    const bool first_line_wanted = first_line_test != nullptr || size_hint != nullptr;
    bool first_line_seen =
        !first_line_wanted || reply.View().find("\r\n") != std::string_view::npos;
    // Where the reply is announced to end (0: unknown), for streaming waits.
    std::size_t expected_end = 0;
    // A long reply is received in larger pieces: each wait and receive costs a system call (and
    // under Wine a round trip to its server), so fewer of them for the same octets. With a
    // progress callback the pieces stay as they are, so that it is called as often as before.
    char small_block[kBlockSize];
    std::unique_ptr<char[]> large_block(
        long_reply && !progress ? new (std::nothrow) char[kLongReceiveSize] : nullptr);
    char* const block = large_block ? large_block.get() : small_block;
    const std::size_t block_size = large_block ? kLongReceiveSize : kBlockSize;
    for (;;) {
        if (progress && receive_progress_(Handle(), static_cast<std::uint32_t>(reply.Length()),
                                          receive_progress_data_) == 0) {
            Connection::Disconnect();
            return Fail(EmailResult::Aborted);
        }
        std::size_t got = 0;
        const bool streaming = expected_end > reply.Length() + 4 * kStreamBatch;
        if (!ReceiveReplyOutcome(ReceiveBlock(block, block_size, got, timeout_, streaming))) {
            return false;
        }
        if (trace_.IsOn() && !long_reply) {
            trace_.Received(Handle(), std::string_view(block, got));
        }
        // Every octet counts, NULs included: where the blocks split never changes the reply.
        const std::size_t before = reply.Length();
        if (max_length != 0 && got > max_length - (before < max_length ? before : max_length)) {
            // Past what any such reply holds: the rest would never be matched to a command.
            trace_.Note(Handle(), "reply too long: connection closed");
            Abandon(EmailResult::UnexpectedReply);
            return false;
        }
        if (!reply.Append(block, got)) {
            return Fail(EmailResult::NoMemory);
        }
        const std::string_view text = reply.View();
        // Only the new tail can complete the terminator: search from where it could begin.
        std::size_t from = before >= wanted.size() ? before - wanted.size() + 1 : 0;
        if (wanted.empty() || FindTextIn(text, wanted, from) != std::string_view::npos) {
            break;
        }
        if (!first_line_seen) {
            std::size_t line_end = text.find("\r\n", before > 0 ? before - 1 : 0);
            if (line_end != std::string_view::npos) {
                first_line_seen = true;
                const std::string_view first_line = text.substr(0, line_end + 2);
                if (first_line_test != nullptr && first_line_test(first_line)) {
                    break;
                }
                if (size_hint != nullptr) {
                    const std::size_t announced = size_hint(first_line);
                    const std::size_t have = text.size() - first_line.size();
                    expected_end = first_line.size() + announced;
                    if (announced > have) {
                        reply.Reserve(announced - have);
                    }
                }
            }
        }
    }
    if (progress) {
        receive_progress_(Handle(), static_cast<std::uint32_t>(reply.Length()),
                          receive_progress_data_);
    }
    return true;
}

bool Connection::ReadReply(const char* terminator, bool with_progress,
                           FirstLineTest first_line_test, bool append, std::size_t max_length) {
    TextBuffer reply;
    if (append) {
        reply = std::move(last_reply_);
    }
    last_reply_.Release();
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    BufferAccumulator accumulator(reply);
    if (!ReadBlocks(accumulator, terminator != nullptr ? terminator : "", with_progress,
                    first_line_test, nullptr, false, max_length)) {
        return false;
    }
    last_reply_ = std::move(reply);
    return true;
}

bool Connection::ReadLongReply(std::string& reply, const char* terminator, bool with_progress,
                               FirstLineTest first_line_test, SizeHint size_hint) {
    reply.clear();
    last_reply_.Release();
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    StringAccumulator accumulator(reply);
    if (!ReadBlocks(accumulator, terminator != nullptr ? terminator : "", with_progress,
                    first_line_test, size_hint, true, 0)) {
        reply = std::string();
        return false;
    }
    trace_.ReceivedLong(Handle(), reply);
    return true;
}

bool Connection::ReceiveReplyBlock(char* block, std::size_t capacity, std::size_t& got,
                                   bool with_progress, std::size_t received) {
    got = 0;
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (with_progress && receive_progress_ != nullptr &&
        receive_progress_(Handle(), static_cast<std::uint32_t>(received), receive_progress_data_) ==
            0) {
        Connection::Disconnect();
        return Fail(EmailResult::Aborted);
    }
    // A reply taken apart block by block is a long one: waits may gather several records.
    return ReceiveReplyOutcome(ReceiveBlock(block, capacity, got, timeout_, true));
}

void Connection::ReportReceived(bool with_progress, std::size_t received) {
    if (with_progress && receive_progress_ != nullptr) {
        receive_progress_(Handle(), static_cast<std::uint32_t>(received), receive_progress_data_);
    }
}

} // namespace xamo
