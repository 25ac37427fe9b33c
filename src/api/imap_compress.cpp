// The IMAP export that compresses a session (COMPRESS=DEFLATE). Checks: the session handle,
// then the session's own (state, then what the server offers).
#include "api/api_guard.h"
#include "api/session_life.h"
#include "net/imap_session.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapCompress(XamoSession* session) {
    return api::WithSession<ImapSession>(
        session, [&](ImapSession& imap) { return api::Outcome(imap.Compress(), imap); });
}
