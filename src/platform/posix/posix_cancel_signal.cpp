// The cancel signal as an eventfd: readable while raised, so that poll wakes beside the socket.
#include "platform/cancel_signal.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace xamo::platform {

std::intptr_t CancelSignal::NativeCreate() noexcept {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? -1 : fd;
}

void CancelSignal::NativeSet() noexcept {
    if (handle_ < 0) {
        return;
    }
    const std::uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(static_cast<int>(handle_), &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

void CancelSignal::NativeReset() noexcept {
    if (handle_ < 0) {
        return;
    }
    // One read takes the whole count (no EFD_SEMAPHORE).
    std::uint64_t count = 0;
    ssize_t got;
    do {
        got = ::read(static_cast<int>(handle_), &count, sizeof count);
    } while (got < 0 && errno == EINTR);
}

void CancelSignal::NativeClose() noexcept {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

} // namespace xamo::platform
