// IMAP exports of the views a server works out or keeps: THREAD, folders with their STATUS,
// saved searches and single body sections. Checks in this order: the session handle, the
// caller's pointers and the values the exports map, then the session's own checks (state, then
// values).
#include "api/api_guard.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "net/imap_session.h"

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

void FreeStatusRecords(XamoImapFolderWithStatus* records, std::int32_t count) noexcept {
    if (records == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::free(records[i].folder.name);
    }
    std::free(records);
}

void CopyStatus(const ImapStatusItems& found, XamoImapStatus& status) noexcept {
    status.highest_modseq = found.highest_modseq;
    status.size = found.size;
    status.messages = found.messages;
    status.unseen = found.unseen;
    status.uid_next = found.uid_next;
    status.uid_validity = found.uid_validity;
    status.items = found.items;
}

constexpr std::uint32_t kPartFlags = XAMO_IMAP_PART_DECODED | XAMO_IMAP_PART_OVERWRITE;

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapThread(XamoSession* session,
                                                           const char* algorithm, const char* query,
                                                           XamoImapThreadNode** nodes,
                                                           int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (nodes == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<ImapThreadNode> found;
        if (!imap.Thread(algorithm, query, found)) {
            return api::Code(imap.LastError());
        }
        XamoImapThreadNode* list = nullptr;
        if (!found.empty()) {
            list = static_cast<XamoImapThreadNode*>(
                std::malloc(found.size() * sizeof(XamoImapThreadNode)));
            if (list == nullptr) {
                return api::Code(EmailResult::NoMemory);
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                list[i].uid = found[i].uid;
                list[i].parent = found[i].parent;
                list[i].thread = found[i].thread;
            }
        }
        *nodes = list;
        *count = static_cast<std::int32_t>(found.size());
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeThreads(XamoImapThreadNode** nodes) {
    return api::Guarded([&] {
        if (nodes == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::free(*nodes);
        *nodes = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapListFolderStatus(
    XamoSession* session, XamoImapFolderWithStatus** folders, int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folders == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<ImapFolderWithStatus> found;
        if (!imap.ListFolderStatus(found)) {
            return api::Code(imap.LastError());
        }
        XamoImapFolderWithStatus* records = nullptr;
        if (!found.empty()) {
            records = static_cast<XamoImapFolderWithStatus*>(
                std::calloc(found.size(), sizeof(XamoImapFolderWithStatus)));
            if (records == nullptr) {
                return api::Code(EmailResult::NoMemory);
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                const std::string& name = found[i].folder.name;
                records[i].folder.name = static_cast<char*>(std::malloc(name.size() + 1));
                if (records[i].folder.name == nullptr) {
                    FreeStatusRecords(records, static_cast<std::int32_t>(i));
                    return api::Code(EmailResult::NoMemory);
                }
                std::memcpy(records[i].folder.name, name.c_str(), name.size() + 1);
                records[i].folder.delimiter = static_cast<unsigned char>(found[i].folder.delimiter);
                records[i].folder.attributes = found[i].folder.attributes;
                CopyStatus(found[i].status, records[i].status);
            }
        }
        *folders = records;
        *count = static_cast<std::int32_t>(found.size());
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailImapFreeFolderStatus(XamoImapFolderWithStatus** folders, int32_t count) {
    return api::Guarded([&] {
        if (folders == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        FreeStatusRecords(*folders, count);
        *folders = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchSave(XamoSession* session,
                                                               const char* query) {
    return WithSession(session, [&](ImapSession& imap) {
        if (query == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.SearchSave(query), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSavedApply(XamoSession* session, int32_t action,
                                                               const char* folder, uint32_t flags) {
    return WithSession(session, [&](ImapSession& imap) {
        ImapSavedAction what = ImapSavedAction::Copy;
        switch (action) {
        case XAMO_IMAP_SAVED_COPY:
            what = ImapSavedAction::Copy;
            break;
        case XAMO_IMAP_SAVED_MOVE:
            what = ImapSavedAction::Move;
            break;
        case XAMO_IMAP_SAVED_ADD_FLAGS:
            what = ImapSavedAction::AddFlags;
            break;
        case XAMO_IMAP_SAVED_REMOVE_FLAGS:
            what = ImapSavedAction::RemoveFlags;
            break;
        default:
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.SavedApply(what, folder, flags), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchPart(XamoSession* session, uint32_t uid,
                                                              const char* section, uint32_t flags,
                                                              uint32_t offset, uint32_t length,
                                                              void* buffer, int32_t* size) {
    return WithSession(session, [&](ImapSession& imap) {
        if (size == nullptr || *size < 0 || (buffer == nullptr && *size != 0) ||
            (flags & ~static_cast<std::uint32_t>(XAMO_IMAP_PART_DECODED)) != 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::string octets;
        if (!imap.FetchPart(uid, section, (flags & XAMO_IMAP_PART_DECODED) != 0, offset, length,
                            false, octets)) {
            return api::Code(imap.LastError());
        }
        if (!octets.empty() && octets.size() <= static_cast<std::size_t>(*size)) {
            std::memcpy(buffer, octets.data(), octets.size());
        }
        *size = api::ClampSize(static_cast<std::int64_t>(octets.size()));
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSavePart(XamoSession* session, uint32_t uid,
                                                             const char* section, uint32_t flags,
                                                             const char* path,
                                                             XamoReceiveProgressCallback progress,
                                                             uintptr_t user_data) {
    return WithSession(session, [&](ImapSession& imap) {
        if (path == nullptr || (flags & ~kPartFlags) != 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.SavePart(uid, section, (flags & XAMO_IMAP_PART_DECODED) != 0, path,
                                          (flags & XAMO_IMAP_PART_OVERWRITE) != 0, progress,
                                          user_data),
                            imap);
    });
}
