// DialogFrame: what the compose and view dialogs share. Running a modal dialog from the library's
// own resources, the window procedure both run, COM for the dialog's life, the toolbar with its 100
// ms button timer and tooltips, the Edit commands, the subclassed fields and lists, the resize rule
// and the release of everything when a dialog ends. Windows only: this is the library's
// user-interface layer.
#pragma once

#include "resource_ids.h"
#include "ui/attachment_list.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdint>

namespace xamo::ui {

// The state every dialog keeps as its user data. The two dialogs derive their contexts from it;
// the destructor of a context releases what it owns. A context hosts the dialog's attachment list
// and gives the shared window procedure (DialogProcedure) the steps that differ between dialogs.
struct DialogContext : AttachmentListHost {
    enum class Kind { Compose, View };
    // `field_ids`: the controls the resize rule widens (static storage).
    DialogContext(Kind dialog_kind, const int* field_ids, int field_count) noexcept
        : kind(dialog_kind), resized_ids(field_ids), resized_count(field_count) {}
    virtual ~DialogContext() = default;
    DialogContext(const DialogContext&) = delete;
    DialogContext& operator=(const DialogContext&) = delete;

    // WM_INITDIALOG, once the context is stored and COM started: fills the dialog and sets the
    // focus.
    virtual void Start(HWND dialog) = 0;
    // WM_COMMAND: true when the command was handled. The context may be gone on return.
    virtual bool Command(HWND dialog, WPARAM wparam) = 0;
    // The tooltip string of a toolbar button (0: none), and whether the tooltip may keep it.
    virtual UINT ButtonTooltip(HWND dialog, UINT_PTR command) = 0;
    virtual bool KeepsButtonTooltip(UINT_PTR command) const = 0;
    // Timer 1: the toolbar's buttons follow the focus and the selection.
    virtual void SyncButtons(HWND dialog) = 0;
    // The Edit menu is about to open.
    virtual void PrepareEditMenu(HWND dialog, HMENU menu) = 0;
    // Any message (or notification) the shared procedure does not handle: true with the
    // procedure's result when this dialog does.
    virtual bool OtherMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                              INT_PTR& result) = 0;

    Kind kind;
    const int* resized_ids;
    int resized_count;
    HWND window = nullptr; // the dialog, from WM_INITDIALOG on
    std::int32_t com_initialised = 0;
};

// The dialog's context, or null before Start and after DialogCleanup.
DialogContext* ContextOf(HWND dialog) noexcept;

// The library's module, from which every resource is loaded.
HINSTANCE LibraryModule() noexcept;

// Runs a modal dialog from the template `template_name` through DialogProcedure with `context`
// as its creation parameter; a `unicode` dialog and its controls are wide windows, whose texts
// are set and read through the wide functions. Returns what the dialog ended with; -102 (owner
// not valid) or -103 (any other creation failure) after deleting the context when the dialog
// could not be created.
std::int32_t RunDialog(const char* template_name, HWND owner, DialogContext* context,
                       bool unicode = false) noexcept;

// The window procedure of both dialogs. WM_INITDIALOG stores the context and starts COM (when COM
// cannot be started the dialog ends with -5 and the context is deleted), then the context starts
// the dialog. Tooltips, the attachment list's notifications, the button timer, the Edit menu and
// the resize rule are handled here with the context's steps; everything else goes to the context.
INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Loads a 16 by 16 icon (or the system size for `large`) from the library's resources.
HICON LoadLibraryIcon(const char* name, int width, int height) noexcept;

// Creates the toolbar's image list from `icon_names`, adds `buttons`, autosizes the toolbar,
// starts timer 1 and shows the toolbar.
void SetupToolbar(HWND dialog, const char* const* icon_names, int icon_count, UINT list_flags,
                  const TBBUTTON* buttons, int button_count) noexcept;
HWND ToolbarOf(HWND dialog) noexcept;

// Sets the button's enabled state only when it differs from the current one.
void SyncButton(HWND dialog, int command, bool enabled) noexcept;

// Answers a tooltip request with string `string_id` (0: no text). `keep` asks the tooltip to
// keep the text (TTF_DI_SETITEM) instead of asking again each time.
void AnswerTooltip(NMHDR* header, UINT string_id, bool keep) noexcept;
// The tooltip string of the Undo, Cut, Copy and Paste buttons both toolbars carry; 0 for any
// other button.
UINT EditButtonTooltip(UINT_PTR command) noexcept;

// The focused control when it is one of the dialog's text fields, else null.
HWND FocusedTextField(HWND dialog) noexcept;
bool HasSelection(HWND field) noexcept;
// Sends `message` (EM_UNDO, WM_CUT, WM_COPY, WM_PASTE) to the focused text field, if any.
void EditCommand(HWND dialog, UINT message) noexcept;
// Select All: the whole text of a focused field, or every entry of a focused attachment list.
void SelectAllCommand(HWND dialog) noexcept;
void SelectAllListItems(HWND list) noexcept;

// Subclassing: the previous procedure is kept in the control's user data. A wide control stays
// wide (its procedure is set and called through the wide functions).
void SubclassControl(HWND control, WNDPROC procedure) noexcept;
LRESULT CallPreviousProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
bool IsControlDown() noexcept;
bool IsShiftDown() noexcept;
// Text fields that only add Ctrl+A.
LRESULT CALLBACK SelectAllFieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam);
// The compose body: wants all keys, Shift+Tab to Subject, Alt+Backspace undo.
LRESULT CALLBACK ComposeBodyProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam);
// The attachment lists of the two dialogs.
LRESULT CALLBACK ComposeListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ViewListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam);

// Widens the fields `ids` to the client's right edge less the margin, lets the body 1004 take
// the height change and keeps the attachment list at the bottom.
void ResizeDialogFields(HWND dialog, int width, int height, const int* ids, int count) noexcept;

// Releases everything a dialog holds (timer, image lists, attachment entries and their
// temporary files, the context and COM) right before EndDialog.
void DialogCleanup(HWND dialog) noexcept;

// Shows a message box with string `string_id` in which "%s" is replaced by `argument`.
int ShowStringBox(HWND dialog, UINT string_id, const char* argument, const char* caption,
                  UINT type) noexcept;

} // namespace xamo::ui
