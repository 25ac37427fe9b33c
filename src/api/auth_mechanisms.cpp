// Login mechanism exports, for SMTP and POP3 sessions alike. Checks in this order: the session
// handle, then the mechanism bits.
#include "api/api_guard.h"
#include "net/auth_mechanism_set.h"
#include "net/pop3_session.h"
#include "net/smtp_session.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetAuthMechanisms(XamoSession* session,
                                                                  uint32_t mechanisms) {
    return api::Guarded([&] {
        if (session == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (!AuthMechanismSet::IsValid(mechanisms)) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // One export serves both families: the session's own type decides where the set goes.
        Connection* connection = Connection::FromHandle(session);
        if (SmtpSession* smtp = dynamic_cast<SmtpSession*>(connection)) {
            smtp->SetAuthMechanisms(mechanisms);
        } else if (Pop3Session* pop3 = dynamic_cast<Pop3Session*>(connection)) {
            pop3->SetAuthMechanisms(mechanisms);
        } else {
            return api::Code(EmailResult::InvalidHandle);
        }
        return api::Code(EmailResult::Success);
    });
}
