// IMAP exports of the extensions for programs that keep a folder in step: the UIDs of UIDPLUS,
// UID EXPUNGE, STATUS, ID and NAMESPACE. Checks in this order: the session handle, the caller's
// pointers, then the session's own checks (state, then values).
#include "api/api_guard.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "net/imap_session.h"

#include "xamoemail.h"

#include <cstring>
#include <string>
#include <vector>

using namespace xamo;

namespace {

template <class Body> std::int32_t WithSession(XamoSession* session, Body&& body) {
    return api::WithSession<ImapSession>(session, body);
}

#define XAMO_TEXT(x) #x
#define XAMO_VERSION_TEXT(a, b, c) XAMO_TEXT(a) "." XAMO_TEXT(b) "." XAMO_TEXT(c)

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetLastUids(XamoSession* session,
                                                                uint32_t* uid_validity,
                                                                uint32_t* uids, int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (uid_validity == nullptr || count == nullptr || *count < 0 ||
            (uids == nullptr && *count != 0)) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const ImapUidResult& last = imap.LastUids();
        const std::size_t capacity = static_cast<std::size_t>(*count);
        if (!last.target.empty() && capacity >= last.target.size()) {
            std::memcpy(uids, last.target.data(), last.target.size() * sizeof(std::uint32_t));
        }
        *uid_validity = last.uid_validity;
        *count = api::ClampSize(static_cast<std::int64_t>(last.target.size()));
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapExpungeUids(XamoSession* session,
                                                                const uint32_t* uids,
                                                                int32_t count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (uids == nullptr || count < 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.ExpungeUids(std::vector<std::uint32_t>(uids, uids + count)), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetFolderStatus(XamoSession* session,
                                                                    const char* folder,
                                                                    XamoImapStatus* status) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folder == nullptr || status == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ImapStatusItems found;
        if (!imap.FolderStatus(folder, found)) {
            return api::Code(imap.LastError());
        }
        status->highest_modseq = found.highest_modseq;
        status->size = found.size;
        status->messages = found.messages;
        status->unseen = found.unseen;
        status->uid_next = found.uid_next;
        status->uid_validity = found.uid_validity;
        status->items = found.items;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapId(XamoSession* session, char* buffer,
                                                       int32_t* size) {
    return WithSession(session, [&](ImapSession& imap) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<std::pair<std::string, std::string>> fields;
        if (!imap.Id("XamoEmail",
                     XAMO_VERSION_TEXT(XAMO_VERSION_MAJOR, XAMO_VERSION_MINOR, XAMO_VERSION_PATCH),
                     fields)) {
            return api::Code(imap.LastError());
        }
        std::string text;
        for (const auto& field : fields) {
            if (!text.empty()) {
                text += '\n';
            }
            std::string line = field.first + "=" + field.second;
            for (char& c : line) {
                if (c == '\r' || c == '\n') {
                    c = ' ';
                }
            }
            text += line;
        }
        api::ReturnText(text, buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetNamespace(XamoSession* session, int32_t kind,
                                                                 int32_t index, char* prefix,
                                                                 int32_t* size,
                                                                 int32_t* delimiter) {
    return WithSession(session, [&](ImapSession& imap) {
        if (size == nullptr || delimiter == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (!imap.IsConnected() || !imap.IsLoggedIn()) {
            return api::Code(EmailResult::OperationFailed);
        }
        if (kind < XAMO_IMAP_NAMESPACE_PERSONAL || kind > XAMO_IMAP_NAMESPACE_SHARED || index < 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<ImapNamespace> kinds[3];
        if (!imap.Namespaces(kinds)) {
            return api::Code(imap.LastError());
        }
        const std::vector<ImapNamespace>& spaces = kinds[kind];
        if (static_cast<std::size_t>(index) >= spaces.size()) {
            return api::Code(EmailResult::NotFound);
        }
        api::ReturnText(spaces[static_cast<std::size_t>(index)].prefix, prefix, size);
        *delimiter = static_cast<unsigned char>(spaces[static_cast<std::size_t>(index)].delimiter);
        return api::Code(EmailResult::Success);
    });
}
