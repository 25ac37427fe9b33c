// POP3 session exports. Checks in this order: the session handle, the caller's pointers, then the
// session's own checks (logged in, message number at least 1).
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "api/oauth2_login.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "net/pop3_session.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <cstring>
#include <memory>
#include <new>

using namespace xamo;

namespace {

template <class Body> std::int32_t WithPop3(XamoSession* session, Body&& body) {
    return api::WithSession<Pop3Session>(session, body);
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreatePop3Session(XamoSession** session,
                                                                  const char* host, int32_t port) {
    return api::CreateSession<Pop3Session>(session, host, port);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyPop3Session(XamoSession** session) {
    return api::DestroySession<Pop3Session>(session);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Connect(XamoSession* session) {
    return WithPop3(session, [](Pop3Session& pop3) { return api::Outcome(pop3.Connect(), pop3); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Login(XamoSession* session,
                                                          const char* user_name,
                                                          const char* password, int32_t) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (pop3.BoundOAuth2() != nullptr) {
            return api::OAuth2Login(
                pop3, [&](const char* user, const char* token) { return pop3.Login(user, token); });
        }
        return api::Outcome(pop3.Login(user_name, password), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SendNoop(XamoSession* session) {
    return WithPop3(session, [](Pop3Session& pop3) { return api::Outcome(pop3.Noop(), pop3); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetDropListing(XamoSession* session,
                                                                   int32_t* count,
                                                                   uint32_t* total_size) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (count == nullptr && total_size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(pop3.GetDropListing(count, total_size), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageSize(XamoSession* session,
                                                                   int32_t message_number,
                                                                   uint32_t* size) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(pop3.GetMessageSize(message_number, *size), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageSizeList(XamoSession* session,
                                                                       XamoPop3SizeEntry** list,
                                                                       int32_t* count) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (list == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(pop3.GetSizeList(*list, *count), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3FreeMessageSizeList(XamoPop3SizeEntry** list) {
    return api::Guarded([&] {
        if (list == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        FreePop3List(*list);
        *list = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3FreeMessageIDList(XamoPop3IdEntry** list) {
    return api::Guarded([&] {
        if (list == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        FreePop3List(*list);
        *list = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageID(XamoSession* session,
                                                                 XamoPop3IdEntry* entry) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (entry == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(pop3.GetUniqueId(entry->message_number, *entry), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageIDList(XamoSession* session,
                                                                     XamoPop3IdEntry** list,
                                                                     int32_t* count) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (list == nullptr || count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(pop3.GetIdList(*list, *count), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessage(
    XamoSession* session, XamoMessageHandle** message, int32_t message_number, uint32_t flags,
    XamoReceiveProgressCallback progress, uintptr_t user_data) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::unique_ptr<ParsedMessage> parsed;
        if (!pop3.GetMessage(message_number, flags, progress, user_data, parsed)) {
            return api::Code(pop3.LastError());
        }
        return api::HandOut(std::move(parsed), MessageKind::Parsed, message);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3MarkForDelete(XamoSession* session,
                                                                  int32_t message_number) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        return api::Outcome(pop3.MarkForDelete(message_number), pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3UnMarkAll(XamoSession* session) {
    return WithPop3(session,
                    [](Pop3Session& pop3) { return api::Outcome(pop3.UnmarkAll(), pop3); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SaveMessage(
    XamoSession* session, int32_t message_number, const char* path, uint32_t flags,
    XamoReceiveProgressCallback progress, uintptr_t user_data) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (path == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ProgressInstall install(pop3, progress, user_data);
        return api::Outcome(
            pop3.SaveMessage(message_number, (flags & XAMO_POP3_SAVE_HEADERS_ONLY) != 0, path,
                             (flags & XAMO_POP3_SAVE_OVERWRITE) != 0,
                             (flags & XAMO_POP3_SAVE_KEEP_PARTIAL) != 0, progress != nullptr),
            pop3);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetLastServerResponse(XamoSession* session,
                                                                          char* buffer,
                                                                          int32_t* size) {
    return WithPop3(session, [&](Pop3Session& pop3) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (pop3.LastReply() == nullptr) {
            api::ReturnAbsentText(buffer, size);
        } else {
            api::ReturnText(pop3.LastReplyView(), buffer, size);
        }
        return api::Code(EmailResult::Success);
    });
}
