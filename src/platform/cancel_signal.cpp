// The part of the cancel signal that is the same on every platform: when a raise counts.
#include "platform/cancel_signal.h"

namespace xamo::platform {

CancelSignal::CancelSignal() noexcept : handle_(NativeCreate()) {}

CancelSignal::~CancelSignal() {
    NativeClose();
}

void CancelSignal::Lower() noexcept {
    if (raised_.exchange(false, std::memory_order_acq_rel)) {
        NativeReset();
    }
}

void CancelSignal::Arm() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    Lower();
    armed_ = true;
}

void CancelSignal::Disarm() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    Lower();
}

bool CancelSignal::Raise() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_) {
        return false;
    }
    if (!raised_.exchange(true, std::memory_order_acq_rel)) {
        NativeSet();
    }
    return true;
}

} // namespace xamo::platform
