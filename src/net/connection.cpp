#include "net/connection.h"

#include <cstdint>
#include <cstring>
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

bool Connection::Connect() {
    Connection::Disconnect();
    connected_ = false;
    if (!socket_.Create()) {
        return Fail(EmailResult::SocketError);
    }
    platform::Ipv4Address address;
    const char* host = host_.Chars();
    if (!platform::ParseDottedAddress(host, address) && !platform::ResolveHostName(host, address)) {
        socket_.Close();
        return Fail(EmailResult::HostNotFound);
    }
    if (!socket_.Connect(address, port_)) {
        socket_.Close();
        return Fail(EmailResult::SocketError);
    }
    connected_ = true;
    return true;
}

bool Connection::Disconnect() {
    if (!connected_) {
        return true;
    }
    if (!socket_.Close()) {
        return Fail(EmailResult::SocketError);
    }
    connected_ = false;
    return true;
}

void Connection::DrainWaitingData() {
    char block[kBlockSize];
    while (socket_.WaitReadable(0) == platform::SocketWait::Ready) {
        std::size_t got = 0;
        if (!socket_.Receive(block, sizeof block, got) || got == 0) {
            break;
        }
    }
}

namespace {

// A text in memory: its blocks are sent from where they stand.
class TextSource final : public Connection::SendSource {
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

bool Connection::SendText(const char* text, bool with_progress) {
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (text == nullptr) {
        return true;
    }
    TextSource source(text);
    return SendFrom(source, std::strlen(text), with_progress);
}

bool Connection::SendFrom(SendSource& source, std::size_t total, bool with_progress) {
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    DrainWaitingData();
    const bool progress = with_progress && send_progress_ != nullptr;
    const std::uint32_t total32 = static_cast<std::uint32_t>(total);
    std::size_t sent = 0;
    while (sent < total) {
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
        if (!socket_.Send(block, chunk)) {
            return Fail(EmailResult::SocketError);
        }
        sent += chunk;
        if (sent < total) {
            socket_.WaitWritable(-1);
        }
    }
    if (progress && total > 0) {
        send_progress_(Handle(), total32, total32, send_progress_data_);
    }
    return true;
}

template <class Accumulator>
bool Connection::ReadBlocks(Accumulator& reply, std::string_view wanted, bool with_progress,
                            FirstLineTest first_line_test, SizeHint size_hint) {
    const bool progress = with_progress && receive_progress_ != nullptr;
    const bool first_line_wanted = first_line_test != nullptr || size_hint != nullptr;
    bool first_line_seen =
        !first_line_wanted || reply.View().find("\r\n") != std::string_view::npos;
    char block[kBlockSize];
    for (;;) {
        if (progress && receive_progress_(Handle(), static_cast<std::uint32_t>(reply.Length()),
                                          receive_progress_data_) == 0) {
            Connection::Disconnect();
            return Fail(EmailResult::Aborted);
        }
        switch (socket_.WaitReadable(timeout_)) {
        case platform::SocketWait::Ready:
            break;
        case platform::SocketWait::TimedOut:
            return Fail(EmailResult::Timeout);
        case platform::SocketWait::Failed:
            return Fail(EmailResult::SocketError);
        }
        std::size_t got = 0;
        if (!socket_.Receive(block, sizeof block, got)) {
            return Fail(EmailResult::SocketError);
        }
        if (got == 0) {
            return Fail(EmailResult::ConnectionClosed);
        }
        // The block is taken as text: anything from a NUL on is dropped.
        const void* nul = std::memchr(block, '\0', got);
        std::size_t usable =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - block) : got;
        const std::size_t before = reply.Length();
        if (!reply.Append(block, usable)) {
            return Fail(EmailResult::NoMemory);
        }
        const std::string_view text = reply.View();
        // Only the new tail can complete the terminator: search from where it could begin.
        std::size_t from = before >= wanted.size() ? before - wanted.size() + 1 : 0;
        if (wanted.empty() || text.find(wanted, from) != std::string_view::npos) {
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
                           FirstLineTest first_line_test, bool append) {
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
                    first_line_test, nullptr)) {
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
                    first_line_test, size_hint)) {
        reply = std::string();
        return false;
    }
    return true;
}

} // namespace xamo
