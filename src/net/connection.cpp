#include "net/connection.h"

#include <cstring>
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

bool Connection::SendText(const char* text, bool with_progress) {
    if (!connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (text == nullptr) {
        return true;
    }
    DrainWaitingData();
    const std::size_t total = std::strlen(text);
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
        if (!socket_.Send(text + sent, chunk)) {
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
    const std::string_view wanted = terminator != nullptr ? terminator : "";
    const bool progress = with_progress && receive_progress_ != nullptr;
    bool first_line_seen =
        first_line_test == nullptr || reply.View().find("\r\n") != std::string_view::npos;
    char block[kBlockSize];
    for (;;) {
        if (progress && receive_progress_(Handle(), reply.Length(), receive_progress_data_) == 0) {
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
                if (first_line_test(text.substr(0, line_end + 2))) {
                    break;
                }
            }
        }
    }
    if (progress) {
        receive_progress_(Handle(), reply.Length(), receive_progress_data_);
    }
    last_reply_ = std::move(reply);
    return true;
}

} // namespace xamo
