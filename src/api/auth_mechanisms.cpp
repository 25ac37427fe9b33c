// Login mechanism exports, for SMTP, POP3 and IMAP sessions alike. Checks in this order: the
// session handle (a session of any of these kinds), then the mechanism bits.
#include "api/api_guard.h"
#include "api/session_life.h"
#include "net/auth_mechanism_set.h"
#include "net/imap_session.h"
#include "net/pop3_session.h"
#include "net/smtp_session.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetAuthMechanisms(XamoSession* session,
                                                                  uint32_t mechanisms) {
    return api::Guarded([&] {
        SmtpSession* smtp = api::SessionOf<SmtpSession>(session);
        Pop3Session* pop3 = api::SessionOf<Pop3Session>(session);
        ImapSession* imap = api::SessionOf<ImapSession>(session);
        if (smtp == nullptr && pop3 == nullptr && imap == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (!AuthMechanismSet::IsValid(mechanisms)) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (smtp != nullptr) {
            smtp->SetAuthMechanisms(mechanisms);
        } else if (pop3 != nullptr) {
            pop3->SetAuthMechanisms(mechanisms);
        } else {
            imap->SetAuthMechanisms(mechanisms);
        }
        return api::Code(EmailResult::Success);
    });
}
