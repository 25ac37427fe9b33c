// ViewDialog: the modal, read-only dialog that shows a parsed message with its attachments and
// lets the user choose Reply, Reply to All or Forward.
#pragma once

#include "core/text_buffer.h"
#include "ui/dialog_frame.h"

#include <cstdint>
#include <memory>

namespace xamo {
class ParsedMessage;
} // namespace xamo

namespace xamo::ui {

// Bits of the view dialog's flags.
enum ViewDialogFlags : std::uint32_t {
    kViewReply = 1,
    kViewReplyToAll = 2,
    kViewForward = 4,
    kViewSaveAs = 8,
};

struct ViewDialogContext final : DialogContext {
    ViewDialogContext() noexcept;
    ~ViewDialogContext() override;

    void Start(HWND dialog) override;
    bool Command(HWND dialog, WPARAM wparam) override;
    UINT ButtonTooltip(HWND dialog, UINT_PTR command) override;
    bool KeepsButtonTooltip(UINT_PTR) const override { return true; }
    void SyncButtons(HWND dialog) override;
    void PrepareEditMenu(HWND dialog, HMENU menu) override;
    bool OtherMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                      INT_PTR& result) override;

    // The attachment list: read-only entries of `message`; a message opened from it shows in a
    // nested view with this view's flags less Reply, Reply to All and Forward.
    bool EditableAttachments() const noexcept override { return false; }
    ParsedMessage* AttachmentSource() const noexcept override { return message; }
    void OnAttachmentsModified() noexcept override {}
    void OnAttachRequested() noexcept override {}
    void OpenNested(std::unique_ptr<ParsedMessage> opened) noexcept override;

    ParsedMessage* message = nullptr;
    TextBuffer title;           // the caption, a copy made for the dialog
    bool title_is_utf8 = false; // a nested view's caption is its subject in UTF-8
    std::uint32_t flags = 0;
    std::int32_t owned = 0; // 1: the dialog destroys the message at its end
};

// Runs the view dialog; the context (and an owned message) belongs to the dialog from here on.
// Returns 5 to 8, -5, -102 or -103.
std::int32_t RunViewDialog(HWND owner, ViewDialogContext* context) noexcept;

// A nested view opened from an attachment list: `message` is owned by the nested dialog, whose
// title is its subject (or "Untitled"). The result is not used.
void RunNestedView(HWND opener, std::unique_ptr<ParsedMessage> message,
                   std::uint32_t flags) noexcept;

} // namespace xamo::ui
