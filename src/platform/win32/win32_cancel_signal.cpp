// The cancel signal as a manual-reset event of Windows Sockets, waited for beside the socket's
// own event in WSAWaitForMultipleEvents.
#include "platform/cancel_signal.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>

#include <windows.h>

namespace xamo::platform {

std::intptr_t CancelSignal::NativeCreate() noexcept {
    const WSAEVENT event = ::WSACreateEvent();
    return event == WSA_INVALID_EVENT ? -1 : reinterpret_cast<std::intptr_t>(event);
}

void CancelSignal::NativeSet() noexcept {
    if (handle_ != -1) {
        ::WSASetEvent(reinterpret_cast<WSAEVENT>(handle_));
    }
}

void CancelSignal::NativeReset() noexcept {
    if (handle_ != -1) {
        ::WSAResetEvent(reinterpret_cast<WSAEVENT>(handle_));
    }
}

void CancelSignal::NativeClose() noexcept {
    if (handle_ != -1) {
        ::WSACloseEvent(reinterpret_cast<WSAEVENT>(handle_));
        handle_ = -1;
    }
}

} // namespace xamo::platform
