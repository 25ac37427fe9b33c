// Exports shared by SMTP and POP3 sessions: the reply time-out and the disconnect, each under both
// family names and taking a session of either kind, the call deadline of any session, and the
// proxy and the cancel, for IMAP sessions too.
#include "api/api_guard.h"
#include "api/session_life.h"
#include "net/connection.h"

#include "xamoemail.h"

using namespace xamo;

namespace {

std::int32_t SetTimeout(XamoSession* session, std::int32_t seconds) {
    return api::WithAnySession(session, [&](Connection& connection) {
        connection.SetTimeout(seconds);
        return api::Code(EmailResult::Success);
    });
}

std::int32_t SetDeadline(XamoSession* session, std::int32_t seconds) {
    return api::WithAnySession(session, [&](Connection& connection) {
        if (seconds < 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        connection.SetDeadline(seconds);
        return api::Code(EmailResult::Success);
    });
}

std::int32_t SetProxy(XamoSession* session, const char* url) {
    return api::WithAnySession(session, [&](Connection& connection) {
        return api::Outcome(connection.SetProxy(url), connection);
    });
}

std::int32_t Disconnect(XamoSession* session) {
    return api::WithAnySession(session, [&](Connection& connection) {
        return api::Outcome(connection.Disconnect(), connection);
    });
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetTimeout(XamoSession* session,
                                                               int32_t seconds) {
    return SetTimeout(session, seconds);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SetTimeout(XamoSession* session,
                                                               int32_t seconds) {
    return SetTimeout(session, seconds);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionDeadline(XamoSession* session,
                                                                   int32_t seconds) {
    return SetDeadline(session, seconds);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpDisconnect(XamoSession* session) {
    return Disconnect(session);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Disconnect(XamoSession* session) {
    return Disconnect(session);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionProxy(XamoSession* session,
                                                                const char* url) {
    return SetProxy(session, url);
}

// The one export a second thread may call while a call runs: it reads only the handle's kind,
// which never changes, and raises the session's cancel signal; no CallClock of its own.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCancelSession(XamoSession* session) {
    return api::Guarded([&] {
        Connection* connection = api::AnySessionOf(session);
        if (connection == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        return api::Code(connection->Cancel() ? EmailResult::Success
                                              : EmailResult::OperationFailed);
    });
}
