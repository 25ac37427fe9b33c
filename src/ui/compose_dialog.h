// ComposeDialog: the modal dialog in which a user edits a composed message's recipients,
// subject, body, attachments and importance and sends it through an SMTP session.
#pragma once

#include "ui/dialog_frame.h"

#include "core/c_interface.h"

#include <cstdint>
#include <memory>

namespace xamo {
class ComposedMessage;
class ParsedMessage;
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
    ComposeDialogContext() noexcept;

    void Start(HWND dialog) override;
    bool Command(HWND dialog, WPARAM wparam) override;
    UINT ButtonTooltip(HWND dialog, UINT_PTR command) override;
    bool KeepsButtonTooltip(UINT_PTR command) const override;
    void SyncButtons(HWND dialog) override;
    void PrepareEditMenu(HWND dialog, HMENU menu) override;
    bool OtherMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                      INT_PTR& result) override;

    // The attachment list: its entries can be added and removed; a removal marks the message
    // modified, and an attached message opens in a nested view.
    bool EditableAttachments() const noexcept override { return true; }
    ParsedMessage* AttachmentSource() const noexcept override { return nullptr; }
    void OnAttachmentsModified() noexcept override { modified = 1; }
    void OnAttachRequested() noexcept override;
    void OpenNested(std::unique_ptr<ParsedMessage> message) noexcept override;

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

} // namespace xamo::ui
