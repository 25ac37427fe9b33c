// The parts of the socket interface that are the same on every platform.
#include "platform/platform.h"

#include <cstdint>

namespace xamo::platform {

namespace {

// A limit in whole seconds as milliseconds; negative stays negative (no limit), and a limit too
// long to count in milliseconds is cut to about 23 days.
int SecondsToMs(int seconds) {
    if (seconds < 0) {
        return -1;
    }
    return seconds > 2000000 ? 2000000000 : seconds * 1000;
}

} // namespace

Socket::~Socket() {
    Close();
}

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kInvalid;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = kInvalid;
    }
    return *this;
}

SocketWait Socket::ConnectWithin(const SocketAddress& address, int seconds) {
    return ConnectWithinMs(address, SecondsToMs(seconds));
}

SocketWait Socket::WaitReadable(int seconds) {
    return WaitReadableMs(SecondsToMs(seconds));
}

SocketWait Socket::WaitWritable(int seconds) {
    return WaitWritableMs(SecondsToMs(seconds));
}

SocketWait Socket::SendWithinMs(const void* data, std::size_t length, int milliseconds) {
    if (milliseconds < 0 && cancel_ == nullptr) {
        return Send(data, length) ? SocketWait::Ready : SocketWait::Failed;
    }
    // A send that may be cancelled never blocks in the system: it waits for room beside the
    // signal instead.
    const bool limited = milliseconds >= 0;
    const std::uint64_t end =
        limited ? TickCountMilliseconds() + std::uint64_t(milliseconds) : UINT64_MAX;
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        std::size_t sent = 0;
        switch (SendNow(next, length, sent)) {
        case SocketWait::Ready:
            next += sent;
            length -= sent;
            continue;
        case SocketWait::Failed:
        case SocketWait::Cancelled:
            return SocketWait::Failed;
        case SocketWait::TimedOut:
            break;
        }
        // No room now: wait for some, but only while time is left (a wait that ends early
        // merely tries again).
        const std::uint64_t now = limited ? TickCountMilliseconds() : 0;
        if (now >= end) {
            return SocketWait::TimedOut;
        }
        int wait = -1;
        if (limited) {
            const std::uint64_t left = end - now;
            wait = left > 2000000000 ? 2000000000 : static_cast<int>(left);
        }
        const SocketWait room = WaitWritableMs(wait);
        if (room == SocketWait::Failed || room == SocketWait::Cancelled) {
            return room;
        }
    }
    return SocketWait::Ready;
}

bool Socket::Listen(const SocketAddress& address, int backlog) {
    if (!CreateFor(address)) {
        return false;
    }
    if (!BindAndListen(address, backlog)) {
        Close();
        return false;
    }
    return true;
}

} // namespace xamo::platform
