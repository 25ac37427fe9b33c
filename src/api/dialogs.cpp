// Dialog exports. Only the Windows build has the dialogs; elsewhere the two dialog functions
// report DialogError once their arguments pass the checks.
#include "api/api_guard.h"
#include "api/message_handle.h"
#include "api/session_life.h"
#include "compose/composed_message.h"
#include "net/smtp_session.h"
#include "parse/parsed_message.h"

#ifdef _WIN32
#include "ui/dialogs.h"
#endif

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailShowViewDialog(XamoMessageHandle* message,
                                                               void* owner, const char* title,
                                                               uint32_t flags) {
    return api::Guarded([&] {
        // The handle is checked before the platform split, so a wrong kind gives InvalidHandle in
        // every build and DialogError is left for a valid one.
        if (!HasKind(message, MessageKind::Parsed) && !HasKind(message, MessageKind::Entity)) {
            return api::Code(EmailResult::InvalidHandle);
        }
#ifdef _WIN32
        // ObjectOf yields null when the kind differs, so this test also chooses between the two
        // forms of ShowViewDialog.
        if (auto* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed)) {
            return ui::ShowViewDialog(*parsed, owner, title, flags);
        }
        // Only an entity can get this far, given the check above, so the pointer is dereferenced
        // without another test.
        return ui::ShowViewDialog(*ObjectOf<MimeEntity>(message, MessageKind::Entity), owner, title,
                                  flags);
#else
        (void)owner;
        (void)title;
        (void)flags;
        return api::Code(EmailResult::DialogError);
#endif
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpShowSendDialog(
    XamoSession* session, XamoMessageHandle* message, void* owner, const char* title,
    uint32_t flags, XamoSendProgressCallback progress, uintptr_t user_data) {
    return api::Guarded([&] {
        SmtpSession* smtp = api::SessionOf<SmtpSession>(session);
        // Sending needs both an SMTP session and a composed message; a failure of either gives the
        // same code, so the caller cannot tell which handle was wrong.
        if (smtp == nullptr || !HasKind(message, MessageKind::Composed)) {
            return api::Code(EmailResult::InvalidHandle);
        }
#ifdef _WIN32
        // The dialog receives the handle as well as the message object held behind it. The message
        // kind was checked above, which is what allows the direct dereference.
        return ui::ShowSendDialog(*smtp, *ObjectOf<ComposedMessage>(message, MessageKind::Composed),
                                  *message, owner, title, flags, progress, user_data);
#else
        (void)smtp;
        (void)owner;
        (void)title;
        (void)flags;
        (void)progress;
        (void)user_data;
        return api::Code(EmailResult::DialogError);
#endif
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetDlgHelpCallback(XamoMessageHandle* message,
                                                                   uintptr_t help_value,
                                                                   XamoHelpCallback help_callback,
                                                                   uintptr_t help_user_value) {
    return api::Guarded([&] {
        // No message kind is tested, so the help fields can be set on composed, parsed and entity
        // handles alike.
        if (message == nullptr || api::IsSessionHandle(message)) {
            return api::Code(EmailResult::InvalidHandle); // a session has no help fields
        }
        // The three values are stored together and replace the earlier ones. A null callback is
        // accepted and stored like any other.
        message->help_value = help_value;
        message->help_callback = help_callback;
        message->help_user_value = help_user_value;
        return api::Code(EmailResult::Success);
    });
}
