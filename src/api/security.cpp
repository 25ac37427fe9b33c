// Secure-connection exports of SMTP and POP3 sessions alike: security mode, trust, the
// protected connection's description and the protocol trace. Checks in this order: the session
// handle, then the caller's pointers and values, then the session's state.
#include "api/api_guard.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "net/connection.h"

#include "xamoemail.h"

#include <string_view>

using namespace xamo;

// The mode is passed on as it came; SetSecurity decides whether it is acceptable, and Outcome
// takes the result from the connection.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionSecurity(XamoSession* session,
                                                                   int32_t mode) {
    return api::WithAnySession(session, [&](Connection& connection) {
        return api::Outcome(connection.SetSecurity(mode), connection);
    });
}

// A null ca_file is not refused here but reaches SetTrust, as do all bits of flags.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionTrust(XamoSession* session,
                                                                const char* ca_file,
                                                                uint32_t flags) {
    return api::WithAnySession(session, [&](Connection& connection) {
        return api::Outcome(connection.SetTrust(ca_file, flags), connection);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetSessionSecurityInfo(XamoSession* session,
                                                                       char* buffer,
                                                                       int32_t* size) {
    return api::WithAnySession(session, [&](Connection& connection) {
        // The session has been checked by now, so a null session together with a null size gives
        // InvalidHandle. A null buffer is allowed and asks for the size needed.
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // The text is copied within this statement, so nothing from SecurityInfo has to outlive
        // it. An empty description counts as a present text: *size becomes 0 if the buffer has
        // room for the NUL, otherwise 1.
        api::ReturnText(std::string_view(connection.SecurityInfo()), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

// Neither callback nor user_data is checked, and SetTrace reports nothing back, so a valid session
// gives Success even with a null callback.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionTrace(XamoSession* session,
                                                                XamoTraceCallback callback,
                                                                uintptr_t user_data) {
    return api::WithAnySession(session, [&](Connection& connection) {
        connection.SetTrace(callback, user_data);
        return api::Code(EmailResult::Success);
    });
}
