#include "interrupt.h"

#include "platform.h"

#include <atomic>
#include <mutex>

namespace xamomail {

namespace {

std::atomic<bool> g_interrupted{false};
// Guards the session pointer: the interrupt's thread never cancels a session being destroyed.
std::mutex g_mutex;
XamoSession* g_session = nullptr;

// On the interrupt's own thread, while the main thread may be inside a call on the session.
void CancelTheSession() {
    g_interrupted = true;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_session != nullptr) {
        Xamo_EmailCancelSession(g_session);
    }
}

} // namespace

void CancelOnInterrupt(XamoSession* session) {
    OnFirstInterrupt(CancelTheSession);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_session = session;
}

void StopCancelling(XamoSession* session) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_session == session) {
        g_session = nullptr;
    }
}

bool Interrupted() {
    return g_interrupted;
}

} // namespace xamomail
