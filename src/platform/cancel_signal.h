// CancelSignal: the wake-up with which another thread ends the socket waits of a call in
// progress. A call arms it when it starts and disarms it when it ends; a raise between the two
// makes every socket wait that watches the signal return Cancelled at once (the waits watch the
// platform's own object beside the socket: an eventfd on POSIX systems, an event of Windows
// Sockets on Windows) until the call ends. A raise while no call is armed does nothing, so a
// cancel that comes too late never ends a later call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace xamo::platform {

class CancelSignal {
public:
    // Without the platform's object (out of handles) a raise still shows in IsRaised, which the
    // waits look at before they begin; only a wait already under way then runs its course.
    CancelSignal() noexcept;
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // A call starts: any earlier raise is forgotten and a raise from now on counts.
    void Arm() noexcept;
    // The call has ended: the signal is lowered, and raises do nothing until the next Arm.
    void Disarm() noexcept;
    // From any thread: raises the signal when a call is armed. True when it was raised.
    bool Raise() noexcept;
    bool IsRaised() const noexcept { return raised_.load(std::memory_order_acquire); }
    // The platform's object the waits watch (the eventfd, or the WSAEVENT), or -1.
    std::intptr_t NativeHandle() const noexcept { return handle_; }

private:
    // The platform's part: create, set, reset and close the object.
    static std::intptr_t NativeCreate() noexcept;
    void NativeSet() noexcept;
    void NativeReset() noexcept;
    void NativeClose() noexcept;
    void Lower() noexcept;

    std::mutex mutex_; // orders raises against arming and disarming
    bool armed_ = false;
    std::atomic<bool> raised_{false};
    std::intptr_t handle_ = -1;
};

} // namespace xamo::platform
