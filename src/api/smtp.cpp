// SMTP session exports.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "api/oauth2_login.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "compose/composed_message.h"
#include "net/smtp_session.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <new>
#include <string_view>

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateSmtpSession(XamoSession** session,
                                                                  const char* host, int32_t port) {
    return api::CreateSession<SmtpSession>(session, host, port);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailDestroySmtpSession(XamoSession** session) {
    return api::DestroySession<SmtpSession>(session);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpConnect(XamoSession* session) {
    return api::WithSession<SmtpSession>(
        session, [&](SmtpSession& smtp) { return api::Outcome(smtp.ConnectAndGreet(), smtp); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetAuthInfo(XamoSession* session,
                                                                const char* user_name,
                                                                const char* password) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        return api::Outcome(smtp.SetAuthInfo(user_name, password), smtp);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpLogin(XamoSession* session, int32_t) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (smtp.BoundOAuth2() != nullptr) {
            return api::OAuth2Login(smtp, [&](const char* user, const char* token) {
                return smtp.SetAuthInfo(user, token) && smtp.Login();
            });
        }
        return api::Outcome(smtp.Login(), smtp);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendCommand(XamoSession* session,
                                                                const char* command) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (command == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(smtp.SendCommand(command), smtp);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetLastServerResponse(XamoSession* session,
                                                                          char* buffer,
                                                                          uint32_t* size) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (size == nullptr || *size == 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(smtp.CopyLastReply(buffer, *size), smtp);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendMessage(XamoSession* session,
                                                                XamoMessageHandle* message, int32_t,
                                                                XamoSendProgressCallback progress,
                                                                uintptr_t user_data) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        ComposedMessage* composed = ObjectOf<ComposedMessage>(message, MessageKind::Composed);
        if (composed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        ProgressInstall install(smtp, progress, user_data);
        return api::Outcome(smtp.SendMessage(*composed, progress != nullptr), smtp);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetSendOptions(XamoSession* session,
                                                                   uint32_t options) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        smtp.SetSendOptions(options & (XAMO_SMTP_PIPELINING | XAMO_SMTP_PARTIAL_DELIVERY |
                                       XAMO_SMTP_MAIL_PARAMETERS | XAMO_SMTP_CHUNKING));
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendMessageFile(
    XamoSession* session, const char* path, const char* from, const char* const* recipients,
    int32_t count, XamoSendProgressCallback progress, uintptr_t user_data) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (path == nullptr || recipients == nullptr || count < 1) {
            return api::Code(EmailResult::InvalidParameter);
        }
        for (int32_t i = 0; i < count; ++i) {
            if (recipients[i] == nullptr) {
                return api::Code(EmailResult::InvalidParameter);
            }
        }
        ProgressInstall install(smtp, progress, user_data);
        return api::Outcome(
            smtp.SendMessageFile(path, from, recipients, count, progress != nullptr), smtp);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientCount(XamoSession* session,
                                                                      int32_t* count) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        *count = static_cast<int32_t>(smtp.RecipientResults().size());
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientResult(XamoSession* session,
                                                                       int32_t index, char* address,
                                                                       int32_t* size,
                                                                       int32_t* reply_code) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        const auto& results = smtp.RecipientResults();
        if (size == nullptr || reply_code == nullptr || index < 0 ||
            static_cast<std::size_t>(index) >= results.size()) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const SmtpSession::RecipientResult& result = results[static_cast<std::size_t>(index)];
        api::ReturnText(result.address, address, size);
        *reply_code = result.reply_code;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientStatus(XamoSession* session,
                                                                       int32_t index, char* buffer,
                                                                       int32_t* size) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        const auto& results = smtp.RecipientResults();
        if (size == nullptr || index < 0 || static_cast<std::size_t>(index) >= results.size()) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const TextBuffer& reply = results[static_cast<std::size_t>(index)].reply;
        if (reply.IsNull()) {
            api::ReturnAbsentText(buffer, size);
        } else {
            // The reply as it came, without its final line end.
            std::string_view text = reply.View();
            if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") {
                text.remove_suffix(2);
            }
            api::ReturnText(text, buffer, size);
        }
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetDsn(XamoSession* session, uint32_t notify,
                                                           int32_t ret, const char* envid) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (!SmtpDsn::IsValidNotify(notify) || !SmtpDsn::IsValidReturn(ret) ||
            !SmtpDsn::IsValidEnvelopeId(envid)) {
            return api::Code(EmailResult::InvalidParameter);
        }
        try {
            smtp.SetDsn(notify, static_cast<SmtpDsn::Return>(ret), envid);
        } catch (...) {
            return api::Code(EmailResult::NoMemory);
        }
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetDsnUsed(XamoSession* session,
                                                               int32_t* used) {
    return api::WithSession<SmtpSession>(session, [&](SmtpSession& smtp) {
        if (used == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        *used = smtp.DsnUsed() ? 1 : 0;
        return api::Code(EmailResult::Success);
    });
}
