// IMAP session exports. Checks in this order: the session handle, the caller's pointers, then
// the session's own checks (state, then values). Lists handed out are allocated here with
// malloc and freed only by the matching free export.
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "api/oauth2_login.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "api/uid_list.h"
#include "compose/composed_message.h"
#include "net/imap_session.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace xamo;

namespace {

// Runs IMAP operations for C callers on the session behind their handle. WithSession passes the
// session to a lambda, whose bool results become result codes through Outcome or LastError.
// Operations that return lists collect into a vector, copy that into a plain array and write the
// caller's pointers last, so a failure leaves those pointers untouched. The IMAP protocol sets the
// order of calls: connect, log in, select a folder, and then use the calls that take uids.
template <class Body> std::int32_t WithSession(XamoSession* session, Body&& body) {
    return api::WithSession<ImapSession>(session, body);
}

// Frees the names of the first count records and then the array. The count has to match what was
// filled: ListFolders also calls this for a partly built array.
void FreeFolderRecords(XamoImapFolder* folders, std::int32_t count) noexcept {
    if (folders == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::free(folders[i].name);
    }
    std::free(folders);
}

// Destroys the message handles of the first count records and then the array, so the messages do
// not outlive the list.
void FreeHeaderRecords(XamoImapHeader* records, std::int32_t count) noexcept {
    if (records == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        DestroyMessageHandle(records[i].message);
    }
    std::free(records);
}

// Gives C callers a malloc copy that FreeFolderRecords can free. "INBOX" takes 6 bytes with its
// terminator. An empty text still takes 1 byte, so null can only mean that memory ran out.
char* CopyOut(const std::string& text) noexcept {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

} // namespace

// The work is done by the shared CreateSession template. The type argument has to agree with the
// one in Xamo_EmailDestroyImapSession.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateImapSession(XamoSession** session,
                                                                  const char* host, int32_t port) {
    return api::CreateSession<ImapSession>(session, host, port);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyImapSession(XamoSession** session) {
    return api::DestroySession<ImapSession>(session);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSetTimeout(XamoSession* session,
                                                               int32_t seconds) {
    return WithSession(session, [&](ImapSession& imap) {
        // SetTimeout reports nothing back, so the result is Success for any number of seconds.
        imap.SetTimeout(seconds);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapConnect(XamoSession* session) {
    // Outcome gets the session along with the bool. Calls with outputs to fill test the bool
    // themselves and return LastError.
    return WithSession(session,
                       [](ImapSession& imap) { return api::Outcome(imap.Connect(), imap); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetCapabilities(XamoSession* session,
                                                                    char* buffer, int32_t* size) {
    return WithSession(session, [&](ImapSession& imap) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // No session error is looked at here; whatever text the session gives is returned with
        // Success.
        api::ReturnText(imap.CapabilityText(), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapLogin(XamoSession* session,
                                                          const char* user_name,
                                                          const char* password) {
    return WithSession(session, [&](ImapSession& imap) {
        if (imap.BoundOAuth2() != nullptr) {
            return api::OAuth2Login(
                imap, [&](const char* user, const char* token) { return imap.Login(user, token); });
        }
        if (user_name == nullptr || password == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.Login(user_name, password), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetLastServerResponse(XamoSession* session,
                                                                          char* buffer,
                                                                          int32_t* size) {
    return WithSession(session, [&](ImapSession& imap) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Meant to be read right after another call, since it concerns the last reply on this
        // session.
        api::ReturnText(imap.LastReplyView(), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapListFolders(XamoSession* session,
                                                                XamoImapFolder** folders,
                                                                int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folders == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Owns the folders until the end of the call, so every early return frees them.
        std::vector<ImapFolder> found;
        if (!imap.ListFolders(found)) {
            return api::Code(imap.LastError());
        }
        XamoImapFolder* records = nullptr;
        // No folders is a success: the caller gets a null list and count 0, and nothing needs to
        // be allocated.
        if (!found.empty()) {
            records =
                static_cast<XamoImapFolder*>(std::calloc(found.size(), sizeof(XamoImapFolder)));
            if (records == nullptr) {
                return api::Code(EmailResult::NoMemory);
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                records[i].name = CopyOut(found[i].name);
                if (records[i].name == nullptr) {
                    // Record i has no name, so only the i records before it are cleaned up. If the
                    // third copy fails, i is 2 and names 0 and 1 are freed along with the array.
                    FreeFolderRecords(records, static_cast<std::int32_t>(i));
                    return api::Code(EmailResult::NoMemory);
                }
                // Going through unsigned char keeps a byte above 127 from turning negative where
                // char is signed.
                records[i].delimiter = static_cast<unsigned char>(found[i].delimiter);
                records[i].attributes = found[i].attributes;
            }
        }
        *folders = records;
        *count = static_cast<std::int32_t>(found.size());
        return api::Code(EmailResult::Success);
    });
}

// count has to be the one ListFolders returned, because each record owns its name. A smaller count
// would leak names and a larger one would read past the array. A null list is accepted and its
// count ignored.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeFolders(XamoImapFolder** folders,
                                                                int32_t count) {
    return api::Guarded([&] {
        if (folders == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        FreeFolderRecords(*folders, count);
        *folders = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSelectFolder(XamoSession* session,
                                                                 const char* folder, uint32_t flags,
                                                                 XamoImapFolderStatus* status) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folder == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ImapFolderStatus found;
        // The read-only bit is the only flag looked at. The session fills a local first, so the
        // caller's status stays as it was if the selection fails.
        if (!imap.Select(folder, (flags & XAMO_IMAP_READ_ONLY) != 0, found)) {
            return api::Code(imap.LastError());
        }
        // status is optional; a caller may select a folder without asking for its figures.
        if (status != nullptr) {
            status->messages = found.messages;
            status->recent = found.recent;
            status->uid_validity = found.uid_validity;
            status->uid_next = found.uid_next;
            status->first_unseen = found.first_unseen;
            status->read_only = found.read_only ? 1 : 0;
        }
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearch(XamoSession* session,
                                                           const XamoImapSearch* criteria,
                                                           uint32_t** uids, int32_t* count) {
    return WithSession(session, [&](ImapSession& imap) {
        if (criteria == nullptr || uids == nullptr || count == nullptr) {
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
        std::vector<std::uint32_t> found;
        if (!imap.Search(wanted, found)) {
            return api::Code(imap.LastError());
        }
        return api::HandOutUids(found, uids, count);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeUids(uint32_t** uids) {
    return api::Guarded([&] {
        if (uids == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // free accepts null, so the null list of an empty search can be handed back here as well.
        std::free(*uids);
        *uids = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchInfo(XamoSession* session,
                                                              const uint32_t* uids, int32_t count,
                                                              XamoImapMessageInfo** list,
                                                              int32_t* listed) {
    return WithSession(session, [&](ImapSession& imap) {
        // Null uids are allowed only with count 0, which asks for nothing.
        if ((uids == nullptr && count != 0) || list == nullptr || listed == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Has to come before the range below: with a negative count its end would lie before its
        // start.
        if (count < 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // Null uids with count 0 give an empty vector, since null plus 0 is still a valid empty
        // range.
        std::vector<std::uint32_t> wanted(uids, uids + count);
        std::vector<ImapMessageInfo> found;
        if (!imap.FetchInfo(wanted, found)) {
            return api::Code(imap.LastError());
        }
        XamoImapMessageInfo* records = nullptr;
        if (!found.empty()) {
            // calloc zeroes the records, so any member not set below reads as 0.
            records = static_cast<XamoImapMessageInfo*>(
                std::calloc(found.size(), sizeof(XamoImapMessageInfo)));
            if (records == nullptr) {
                return api::Code(EmailResult::NoMemory);
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                records[i].uid = found[i].uid;
                records[i].size = found[i].size;
                records[i].flags = found[i].flags;
                std::memcpy(records[i].internal_date, found[i].internal_date.c_str(),
                            found[i].internal_date.size() + 1);
            }
        }
        *list = records;
        *listed = static_cast<std::int32_t>(found.size());
        return api::Code(EmailResult::Success);
    });
}

// A single free is enough: the date text is copied into the record itself, so no member filled by
// FetchInfo needs freeing.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeInfo(XamoImapMessageInfo** list) {
    return api::Guarded([&] {
        if (list == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::free(*list);
        *list = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetMessage(XamoSession* session,
                                                               XamoMessageHandle** message,
                                                               uint32_t uid, uint32_t flags,
                                                               XamoReceiveProgressCallback progress,
                                                               uintptr_t user_data) {
    return WithSession(session, [&](ImapSession& imap) {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::unique_ptr<ParsedMessage> parsed;
        // progress and user_data are passed on as given; a null callback is not refused here.
        if (!imap.GetMessage(uid, (flags & XAMO_IMAP_HEADERS_ONLY) != 0, progress, user_data,
                             parsed)) {
            return api::Code(imap.LastError());
        }
        // The handle takes over the message. If its record cannot be allocated, the fetched
        // message is destroyed and the caller's variable stays unwritten.
        return api::HandOut(std::move(parsed), MessageKind::Parsed, message);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchHeaders(XamoSession* session,
                                                                 const uint32_t* uids,
                                                                 int32_t count,
                                                                 XamoImapHeader** list,
                                                                 int32_t* listed) {
    return WithSession(session, [&](ImapSession& imap) {
        // The same rules as in FetchInfo: null uids only with count 0, and no negative count.
        if ((uids == nullptr && count != 0) || count < 0 || list == nullptr || listed == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::vector<std::uint32_t> wanted(uids, uids + count);
        // Each message stays owned by this vector until its handle exists, so a failure at any
        // point leaks nothing.
        std::vector<std::pair<std::uint32_t, std::unique_ptr<ParsedMessage>>> found;
        if (!imap.FetchHeaders(wanted, found)) {
            return api::Code(imap.LastError());
        }
        XamoImapHeader* records = nullptr;
        if (!found.empty()) {
            records =
                static_cast<XamoImapHeader*>(std::calloc(found.size(), sizeof(XamoImapHeader)));
            if (records == nullptr) {
                return api::Code(EmailResult::NoMemory);
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                records[i].uid = found[i].first;
                // The handle gets the bare pointer while the vector still owns the message;
                // ownership moves only with the release below, once the handle is known to exist.
                records[i].message = NewMessageHandle(MessageKind::Parsed, found[i].second.get());
                if (records[i].message == nullptr) {
                    // If the third handle fails, i is 2: handles 0 and 1 are destroyed here, while
                    // message 2 and those after it are still owned by the vector and go with it.
                    FreeHeaderRecords(records, static_cast<std::int32_t>(i));
                    return api::Code(EmailResult::NoMemory);
                }
                // Without this the vector would delete the message at the end of the call and the
                // handle would point to freed memory.
                found[i].second.release();
            }
        }
        *list = records;
        *listed = static_cast<std::int32_t>(found.size());
        return api::Code(EmailResult::Success);
    });
}

// count has to be the listed value from FetchHeaders. The message handles in the records are
// destroyed with the list, so a handle copied out of it must not be used afterwards.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeHeaders(XamoImapHeader** list,
                                                                int32_t count) {
    return api::Guarded([&] {
        if (list == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        FreeHeaderRecords(*list, count);
        *list = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailImapSaveMessage(XamoSession* session, uint32_t uid, const char* path, uint32_t flags,
                          XamoReceiveProgressCallback progress, uintptr_t user_data) {
    return WithSession(session, [&](ImapSession& imap) {
        if (path == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // The overwrite bit is the only flag looked at; no message handle is created, as the
        // session writes to the path itself.
        return api::Outcome(
            imap.SaveMessage(uid, path, (flags & XAMO_IMAP_OVERWRITE) != 0, progress, user_data),
            imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapAddFlags(XamoSession* session, uint32_t uid,
                                                             uint32_t flags) {
    return WithSession(session, [&](ImapSession& imap) {
        // Adding and removing share StoreFlags; the last argument is true to add and false to
        // remove.
        return api::Outcome(imap.StoreFlags(uid, flags, true), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapRemoveFlags(XamoSession* session, uint32_t uid,
                                                                uint32_t flags) {
    return WithSession(session, [&](ImapSession& imap) {
        return api::Outcome(imap.StoreFlags(uid, flags, false), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapCopyMessage(XamoSession* session, uint32_t uid,
                                                                const char* folder) {
    return WithSession(session, [&](ImapSession& imap) {
        // Only the folder pointer is checked here; the uid goes to the session as given.
        if (folder == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.Copy(uid, folder), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapMoveMessage(XamoSession* session, uint32_t uid,
                                                                const char* folder) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folder == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.Move(uid, folder), imap);
    });
}

// In IMAP, expunging removes the messages of the selected folder that carry the deleted flag, so
// that flag has to be set first.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapExpunge(XamoSession* session) {
    return WithSession(session,
                       [](ImapSession& imap) { return api::Outcome(imap.Expunge(), imap); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapAppendMessage(
    XamoSession* session, const char* folder, XamoMessageHandle* message, uint32_t flags,
    XamoSendProgressCallback progress, uintptr_t user_data) {
    return WithSession(session, [&](ImapSession& imap) {
        if (folder == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ComposedMessage* composed = ObjectOf<ComposedMessage>(message, MessageKind::Composed);
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (composed == nullptr && parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        ProgressInstall install(imap, progress, user_data);
        if (composed != nullptr) {
            if (!imap.IsLoggedIn()) {
                return api::Code(EmailResult::OperationFailed);
            }
            // A message that was sent goes in as it was sent.
            if (!composed->SerializeAsSent(false)) {
                return api::Code(composed->LastError());
            }
            const std::string_view text = composed->SerializedText().View();
            const bool ok = imap.Append(folder, text, flags, progress != nullptr);
            composed->ClearSerializedText();
            return api::Outcome(ok, imap);
        }
        TextBuffer text;
        if (!parsed->WriteAsText(text)) {
            return api::Code(EmailResult::NoMemory);
        }
        return api::Outcome(imap.Append(folder, text.View(), flags, progress != nullptr), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapIdle(XamoSession* session, int32_t seconds,
                                                         XamoImapIdleCallback callback,
                                                         uintptr_t user_data) {
    return WithSession(session, [&](ImapSession& imap) {
        // The callback is required here, unlike the progress callback of AppendMessage, which may
        // be null.
        if (callback == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(imap.Idle(seconds, callback, user_data), imap);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapNoop(XamoSession* session) {
    // Sends no data of the caller's; in IMAP it mainly keeps the connection active and lets the
    // server report changes.
    return WithSession(session, [](ImapSession& imap) { return api::Outcome(imap.Noop(), imap); });
}

// Ends the connection but keeps the session object, so the handle still has to be given to
// Xamo_EmailDestroyImapSession.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailImapLogout(XamoSession* session) {
    return WithSession(session,
                       [](ImapSession& imap) { return api::Outcome(imap.Disconnect(), imap); });
}
