// ComposeDialog: the modal dialog in which a user edits a composed message's recipients,
// subject, body, attachments and importance and sends it through an SMTP session.
#pragma once

#include "ui/dialog_frame.h"

#include "core/c_interface.h"

#include <cstdint>

namespace xamo {
class ComposedMessage;
class SmtpSession;
} // namespace xamo

namespace xamo::ui {

// Bits of the compose dialog's flags.
enum ComposeDialogFlags : std::uint32_t {
    kComposeAskUpdate = 1,
    kComposeTopmost = 2,
};

enum class Importance : std::int32_t { Low = 0, Normal = 1, High = 2 };

struct ComposeDialogContext final : DialogContext {
    ComposeDialogContext() noexcept : DialogContext(Kind::Compose) {}

    SmtpSession* session = nullptr;     // not owned
    ComposedMessage* message = nullptr; // the caller's, not owned
    const char* title = nullptr;        // the caller's text, not copied
    std::uint32_t flags = 0;
    std::int32_t progress = 0;
    const XamoMessageHandle* help = nullptr; // the caller's record: its help fields are read live
    std::int32_t modified = 0;
};

// Runs the compose dialog; the context belongs to the dialog from here on.
std::int32_t RunComposeDialog(HWND owner, ComposeDialogContext* context) noexcept;

// The importance that the message's extra header fields name ("X-Priority", "Importance").
Importance ImportanceOfMessage(const ComposedMessage& message) noexcept;

// Marks an open compose dialog modified (used by the attachment list).
void MarkModified(HWND dialog) noexcept;

} // namespace xamo::ui
