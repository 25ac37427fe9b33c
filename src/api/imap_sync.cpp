// IMAP exports of the extensions for programs that keep a folder in step: the UIDs of UIDPLUS,
// UID EXPUNGE, STATUS, ID, NAMESPACE, ENABLE, the sync of a folder, searches, SORT and QUOTA.
// Checks in this order: the session handle, the caller's pointers, then the session's own checks
// (state, then values).
#include "api/api_guard.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "api/uid_list.h"
#include "net/imap_session.h"
#include "net/imap_sync_state.h"

#include "xamoemail.h"

#include <cstdlib>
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

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapEnable(XamoSession* session,
                                                           const char* extension) {
    return WithSession(session, [&](ImapSession& imap) {
        if (extension == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.Enable(extension), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSync(XamoSession* session, const char* folder,
                                                         const char* state_in,
                                                         XamoImapSyncChanges* changes,
                                                         char* state_out, int32_t* size) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folder == nullptr || changes == nullptr || size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (!imap.IsConnected() || !imap.IsLoggedIn()) {
            return api::Code(EmailResult::OperationFailed);
        }
        ImapSyncState saved;
        const bool have_saved = state_in != nullptr && state_in[0] != '\0';
        if (have_saved && !DecodeSyncState(state_in, ImapSession::kMaxListedMessages, saved)) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ImapSyncResult found;
        if (!imap.Sync(folder, have_saved ? &saved : nullptr, found)) {
            return api::Code(imap.LastError());
        }
        const std::string state = EncodeSyncState(found.state);
        const int32_t capacity = *size;
        api::ReturnText(state, state_out, size);
        *changes = XamoImapSyncChanges{};
        if (state_out == nullptr || capacity <= *size) {
            return api::Code(EmailResult::Success); // the state did not fit: nothing handed out
        }
        XamoImapChange* changed = nullptr;
        uint32_t* vanished = nullptr;
        if (!found.changed.empty()) {
            changed = static_cast<XamoImapChange*>(
                std::calloc(found.changed.size(), sizeof(XamoImapChange)));
        }
        if (!found.vanished.empty()) {
            vanished =
                static_cast<uint32_t*>(std::malloc(found.vanished.size() * sizeof(uint32_t)));
        }
        if ((changed == nullptr && !found.changed.empty()) ||
            (vanished == nullptr && !found.vanished.empty())) {
            std::free(changed);
            std::free(vanished);
            return api::Code(EmailResult::NoMemory);
        }
        for (std::size_t i = 0; i < found.changed.size(); ++i) {
            changed[i].modseq = found.changed[i].modseq;
            changed[i].uid = found.changed[i].uid;
            changed[i].flags = found.changed[i].flags;
        }
        if (vanished != nullptr) {
            std::memcpy(vanished, found.vanished.data(), found.vanished.size() * sizeof(uint32_t));
        }
        changes->changed = changed;
        changes->vanished = vanished;
        changes->changed_count = static_cast<int32_t>(found.changed.size());
        changes->vanished_count = static_cast<int32_t>(found.vanished.size());
        changes->start_again = found.start_again ? 1 : 0;
        changes->uid_validity = found.state.uid_validity;
        changes->highest_modseq = found.state.highest_modseq;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeSyncChanges(XamoImapSyncChanges* changes) {
    return api::Guarded([&] {
        if (changes == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::free(changes->changed);
        std::free(changes->vanished);
        *changes = XamoImapSyncChanges{};
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchSummary(XamoSession* session,
                                                                  const XamoImapSearch* criteria,
                                                                  uint32_t* count,
                                                                  uint32_t* min_uid,
                                                                  uint32_t* max_uid) {
    return WithSession(session, [&](ImapSession& imap) {
        if (criteria == nullptr || count == nullptr || min_uid == nullptr || max_uid == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ImapSearchCriteria wanted;
        wanted.flags = criteria->flags;
        wanted.since = criteria->since;
        wanted.before = criteria->before;
        wanted.from = criteria->from;
        wanted.to = criteria->to;
        wanted.subject = criteria->subject;
        wanted.text = criteria->text;
        std::uint32_t found[3] = {0, 0, 0};
        if (!imap.SearchSummary(wanted, found[0], found[1], found[2])) {
            return api::Code(imap.LastError());
        }
        *count = found[0];
        *min_uid = found[1];
        *max_uid = found[2];
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchQuery(XamoSession* session,
                                                                const char* query, uint32_t** uids,
                                                                int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (query == nullptr || uids == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<std::uint32_t> found;
        if (!imap.SearchQuery(query, found)) {
            return api::Code(imap.LastError());
        }
        return api::HandOutUids(found, uids, count);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchQuerySummary(XamoSession* session,
                                                                       const char* query,
                                                                       uint32_t* count,
                                                                       uint32_t* min_uid,
                                                                       uint32_t* max_uid) {
    return WithSession(session, [&](ImapSession& imap) {
        if (query == nullptr || count == nullptr || min_uid == nullptr || max_uid == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::uint32_t found[3] = {0, 0, 0};
        if (!imap.SearchQuerySummary(query, found[0], found[1], found[2])) {
            return api::Code(imap.LastError());
        }
        *count = found[0];
        *min_uid = found[1];
        *max_uid = found[2];
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetQuota(XamoSession* session,
                                                             const char* folder,
                                                             XamoImapQuota* quota) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folder == nullptr || quota == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ImapQuota found;
        if (!imap.Quota(folder, found)) {
            return api::Code(imap.LastError());
        }
        quota->storage_used = found.storage_used;
        quota->storage_limit = found.storage_limit;
        quota->messages_used = found.messages_used;
        quota->messages_limit = found.messages_limit;
        quota->items = found.items;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSort(XamoSession* session, const char* order,
                                                         const char* query, uint32_t** uids,
                                                         int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (order == nullptr || uids == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<std::uint32_t> found;
        if (!imap.Sort(order, query, found)) {
            return api::Code(imap.LastError());
        }
        return api::HandOutUids(found, uids, count);
    });
}
