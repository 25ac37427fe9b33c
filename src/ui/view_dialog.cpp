#include "ui/view_dialog.h"

#include "core/body_format.h"
#include "core/date_time.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"
#include "ui/attachment_list.h"
#include "ui/dialogs.h"
#include "ui/save_as_dialog.h"
#include "ui/wide_text.h"

#include <commctrl.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace xamo::ui {

namespace {

// These controls are handed to ResizeDialogFields on WM_SIZE. The count is computed from the
// array, so a new id needs no other change there.
constexpr int kFieldIds[] = {IDC_FROM,    IDC_TO,   IDC_CC,         IDC_DATE,
                             IDC_SUBJECT, IDC_BODY, IDC_ATTACHMENTS};

// A name "Ann" with address X gives "Ann (X)"; without a name the result is just X. A missing
// address counts as empty text, so the name alone gives "Ann ()".
void AppendMailbox(std::string& text, const Mailbox& mailbox) {
    const char* address = mailbox.Address() != nullptr ? mailbox.Address() : "";
    if (mailbox.DisplayName() != nullptr) {
        text += mailbox.DisplayName();
        text += " (";
        text += address;
        text += ")";
    } else {
        text += address;
    }
}

// The mailboxes of an address field outside groups, then each group's members (or its name
// when it has none), all joined by "; ".
std::string AddressText(const AddressList* list, bool with_groups) {
    std::string text;
    if (list == nullptr) {
        return text;
    }
    for (std::size_t i = 0; i < list->Mailboxes().size(); ++i) {
        if (i > 0) {
            text += "; ";
        }
        AppendMailbox(text, list->Mailboxes()[i]);
    }
    // Returning before the next separator is added keeps a list without groups from ending in ";
    // ".
    if (!with_groups || list->Groups().empty()) {
        return text;
    }
    // The separator is needed only when mailboxes came first. Mailboxes A and B, a group with
    // members C and D, and an empty group named Team give "A; B; C; D; Team".
    if (!list->Mailboxes().empty()) {
        text += "; ";
    }
    for (std::size_t g = 0; g < list->Groups().size(); ++g) {
        const MailboxGroup& group = list->Groups()[g];
        if (g > 0) {
            text += "; ";
        }
        if (group.Members().empty()) {
            text += group.Name().IsNull() ? "" : group.Name().Chars();
            continue;
        }
        for (std::size_t m = 0; m < group.Members().size(); ++m) {
            if (m > 0) {
                text += "; ";
            }
            AppendMailbox(text, group.Members()[m]);
        }
    }
    return text;
}

bool EqualsIgnoringCase(const std::string& left, const char* right) {
    // Equal lengths are a precondition of the loop below, which indexes both texts with one
    // counter.
    if (left.size() != std::strlen(right)) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The casts matter because tolower is undefined for negative values, which a plain char
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(left[i])) !=
            std::tolower(static_cast<unsigned char>(right[i]))) {
            return false;
        }
    }
    return true;
}

// The Date field as the view shows it (seconds and zone), or empty when it has none or cannot
// be read.
std::string DateText(ParsedMessage& message) {
    DateTime date;
    bool present = false;
    if (!message.ReadDate(date, present) || !present) {
        return std::string();
    }
    // The first call has no buffer and only asks for the size needed; 1 or less is taken as no
    // text. The second call must pass the same switches, so that the size still fits, and its
    // return value sets the final length.
    const std::int32_t need = date.FormatDateTime(nullptr, 0, true, true, true, false, true);
    if (need <= 1) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(need), '\0');
    const std::int32_t written =
        date.FormatDateTime(text.data(), need, true, true, true, false, true);
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return text;
}

// The decoded text of the message's body part when it is plain text, converted from its charset;
// an HTML body is left out.
void ShowPlainBody(HWND dialog, const ParsedMessage& message) noexcept {
    try {
        MimeEntity part;
        if (!message.ChooseBodyPart(kFormatPlain, nullptr, part) ||
            !EqualsIgnoringCase(BodySubtype(part), "plain")) {
            return;
        }
        SetItemTextUtf8(dialog, IDC_BODY, BodyTextUtf8(part));
    } catch (...) {
        // The body stays empty.
    }
}

void SetupViewToolbar(HWND dialog, std::uint32_t flags) {
    static const char* const kIcons[] = {"ReplyIcon", "ReplyAllIcon", "ForwardIcon", "UndoIcon",
                                         "CutIcon",   "CopyIcon",     "PasteIcon"};
    // A button whose bit is missing gets a state without TBSTATE_ENABLED, so it looks gray and
    // takes no clicks. With flags 5, Reply (1) and Forward (4) are enabled and Reply to All (2) is
    // gray.
    auto state = [&](std::uint32_t bit) {
        return static_cast<BYTE>((flags & bit) != 0 ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
    };
    const BYTE grayed = TBSTATE_INDETERMINATE;
    const BYTE button = BTNS_BUTTON | BTNS_AUTOSIZE;
    // The first value of each button is an index into kIcons, so the two arrays must be kept in
    // step. Undo, Cut and Paste stay gray for the dialog's life; only Copy is updated later, by
    // the timer.
    TBBUTTON buttons[] = {
        {0, IDB_REPLY, state(kViewReply), button, {0}, 0, reinterpret_cast<INT_PTR>("Reply")},
        {1,
         IDB_REPLY_ALL,
         state(kViewReplyToAll),
         button,
         {0},
         0,
         reinterpret_cast<INT_PTR>("Reply to All")},
        {2, IDB_FORWARD, state(kViewForward), button, {0}, 0, reinterpret_cast<INT_PTR>("Forward")},
        {-1, -1, TBSTATE_ENABLED, BTNS_SEP | BTNS_AUTOSIZE, {0}, 0, -1},
        {3, IDB_UNDO, grayed, button, {0}, 0, -1},
        {4, IDB_CUT, grayed, button, {0}, 0, -1},
        {5, IDB_COPY, TBSTATE_ENABLED, button, {0}, 0, -1},
        {6, IDB_PASTE, grayed, button, {0}, 0, -1},
    };
    // The counts are written by hand: 7 icons but 8 buttons, since the separator is a button
    // without an icon. Both must change with the arrays.
    SetupToolbar(dialog, kIcons, 7, ILC_MASK, buttons, 8);
}

void StartView(HWND dialog, ViewDialogContext* context) {
    if (context->title_is_utf8) {
        SetWindowTextUtf8(dialog, context->title.IsNull() ? "" : context->title.View());
    } else {
        SetWindowTextA(dialog, context->title.IsNull() ? "" : context->title.Chars());
    }
    if (HICON icon = LoadLibraryIcon("MsgDlgIcon", 32, 32)) {
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (HMENU menu = LoadMenuA(LibraryModule(), "ViewDlgMenu")) {
        SetMenu(dialog, menu);
        const std::uint32_t flags = context->flags;
        auto enable = [&](UINT id, std::uint32_t bit) {
            if ((flags & bit) != 0) {
                EnableMenuItem(menu, id, MF_BYCOMMAND | MF_ENABLED);
            }
        };
        enable(IDM_SAVE_AS, kViewSaveAs);
        enable(IDM_REPLY, kViewReply);
        enable(IDM_REPLY_ALL, kViewReplyToAll);
        enable(IDM_FORWARD, kViewForward);
        DrawMenuBar(dialog);
    }
    for (int id : {IDC_BODY, IDC_FROM, IDC_TO, IDC_CC, IDC_DATE, IDC_SUBJECT}) {
        SubclassControl(GetDlgItem(dialog, id), SelectAllFieldProc);
    }
    SetFocus(GetDlgItem(dialog, IDC_BODY));
    SetupViewToolbar(dialog, context->flags);
    InitAttachmentList(dialog, false);

    // Names and the subject in UTF-8, each encoded word converted from its own charset, shown
    // through the wide window functions.
    ParsedMessage& message = *context->message;
    const AddressList from = message.AddressesUtf8(kFieldFrom);
    const AddressList to = message.AddressesUtf8(kFieldTo);
    const AddressList cc = message.AddressesUtf8(kFieldCc);
    SetItemTextUtf8(dialog, IDC_FROM, AddressText(&from, false));
    SetItemTextUtf8(dialog, IDC_TO, AddressText(&to, true));
    SetItemTextUtf8(dialog, IDC_CC, AddressText(&cc, true));
    const std::string date = DateText(message);
    if (!date.empty()) {
        SetDlgItemTextA(dialog, IDC_DATE, date.c_str());
    }
    bool charset_unknown = false;
    const std::string subject = message.SubjectUtf8(charset_unknown);
    if (!subject.empty()) {
        SetItemTextUtf8(dialog, IDC_SUBJECT, subject);
    }
    ShowPlainBody(dialog, message);
    FillFromParsedMessage(dialog, *context, message);
}

void SaveMessageAs(HWND dialog, ViewDialogContext* context) {
    // Runs inside the window procedure: no exception may leave it.
    try {
        // The subject as the dialog shows it is proposed, and the chosen path written through
        // the wide file functions.
        bool charset_unknown = false;
        const std::string subject = context->message->SubjectUtf8(charset_unknown);
        // The filter is a list ended by two nulls: the one written at the end of the literal and
        // the literal's own terminator.
        const std::string name = AskSaveFileNameUtf8(
            dialog, subject.c_str(), L"Email Message (*.eml)\0*.eml\0", L"eml", L"Save Message As");
        TextBuffer text;
        // The message is turned into text before the file is opened, so a cancel or a failure at
        // this point touches no file.
        if (!name.empty() && context->message->WriteAsText(text)) {
            platform::File file;
            if (file.OpenUtf8(name.c_str(), platform::File::Mode::CreateAlways) &&
                (text.Length() == 0 || file.Write(text.Chars(), text.Length()))) {
                file.Close();
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the message is simply not saved.
    }
}

// DialogCleanup deletes the context, so callers must not use it after this returns; OnCommand
// returns at once. Messages that still arrive find no context and are left to the default
// handling.
void EndView(HWND dialog, INT_PTR result) {
    DialogCleanup(dialog);
    EndDialog(dialog, result);
}

// A menu item and its toolbar button share one case. Returning false leaves the command to the
// dialog manager; a choice whose flag is missing still returns true, so it is swallowed without
// effect.
bool OnCommand(HWND dialog, ViewDialogContext* context, int command) {
    switch (command) {
    case IDM_REPLY:
    case IDB_REPLY:
        if ((context->flags & kViewReply) != 0) {
            EndView(dialog, 5);
        }
        return true;
    case IDM_REPLY_ALL:
    case IDB_REPLY_ALL:
        if ((context->flags & kViewReplyToAll) != 0) {
            EndView(dialog, 6);
        }
        return true;
    case IDM_FORWARD:
    case IDB_FORWARD:
        if ((context->flags & kViewForward) != 0) {
            EndView(dialog, 7);
        }
        return true;
    case IDM_CLOSE:
    // Escape and the window's close box arrive as IDCANCEL, so every way of closing without a
    // choice gives 8.
    case IDCANCEL:
        EndView(dialog, 8);
        return true;
    case IDM_SAVE_AS:
        if ((context->flags & kViewSaveAs) != 0) {
            SaveMessageAs(dialog, context);
        }
        return true;
    case IDM_COPY:
    case IDB_COPY:
        EditCommand(dialog, WM_COPY);
        return true;
    case IDM_SELECT_ALL:
        SelectAllCommand(dialog);
        return true;
    default:
        return false;
    }
}

UINT TooltipString(UINT_PTR command) {
    switch (command) {
    case IDB_REPLY:
        return IDS_REPLY;
    case IDB_REPLY_ALL:
        return IDS_REPLY_ALL;
    case IDB_FORWARD:
        return IDS_FORWARD;
    default:
        return EditButtonTooltip(command);
    }
}

// False as well when the focus is outside the text fields, for example in the attachment list, so
// Copy is then disabled.
bool FocusHasSelection(HWND dialog) {
    HWND field = FocusedTextField(dialog);
    return field != nullptr && HasSelection(field);
}

} // namespace

ViewDialogContext::ViewDialogContext() noexcept
    : DialogContext(Kind::View, kFieldIds,
                    static_cast<int>(sizeof kFieldIds / sizeof kFieldIds[0])) {}

void ViewDialogContext::Start(HWND dialog) {
    StartView(dialog, this);
}

bool ViewDialogContext::Command(HWND dialog, WPARAM wparam) {
    return OnCommand(dialog, this, LOWORD(wparam));
}

UINT ViewDialogContext::ButtonTooltip(HWND, UINT_PTR command) {
    return TooltipString(command);
}

void ViewDialogContext::SyncButtons(HWND dialog) {
    SyncButton(dialog, IDB_COPY, FocusHasSelection(dialog));
}

void ViewDialogContext::PrepareEditMenu(HWND dialog, HMENU menu) {
    EnableMenuItem(menu, IDM_COPY,
                   MF_BYCOMMAND | (FocusHasSelection(dialog) ? MF_ENABLED : MF_GRAYED));
}

// The read-only body keeps the window's background.
bool ViewDialogContext::OtherMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                                     INT_PTR& result) {
    if (message == WM_CTLCOLORSTATIC &&
        reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, IDC_BODY)) {
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        result = reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    }
    return false;
}

void ViewDialogContext::OpenNested(std::unique_ptr<ParsedMessage> opened) noexcept {
    RunNestedView(window, std::move(opened),
                  flags & ~static_cast<std::uint32_t>(kViewReply | kViewReplyToAll | kViewForward));
}

ViewDialogContext::~ViewDialogContext() {
    // With owned at 0 the message is the caller's and outlives the dialog.
    if (owned == 1) {
        delete message;
    }
}

std::int32_t RunViewDialog(HWND owner, ViewDialogContext* context) noexcept {
    return RunDialog("ViewDlg", owner, context, true);
}

void RunNestedView(HWND opener, std::unique_ptr<ParsedMessage> message,
                   std::uint32_t flags) noexcept {
    if (!message) {
        return;
    }
    auto* context = new (std::nothrow) ViewDialogContext();
    if (context == nullptr) {
        // The message is still held by the unique_ptr here, so returning early frees it.
        return;
    }
    try {
        bool charset_unknown = false;
        const std::string subject = message->SubjectUtf8(charset_unknown);
        // An empty subject and a failure to read it both lead to the caption "Untitled".
        context->title = TextBuffer(subject.empty() ? "Untitled" : subject.c_str());
    } catch (...) {
        context->title = TextBuffer("Untitled");
    }
    context->title_is_utf8 = true;
    // Ownership moves from the unique_ptr to the context, and owned must be set with it or the
    // message would never be deleted.
    context->message = message.release();
    context->owned = 1;
    context->flags = flags;
    // The opener is the list control, so its parent, the dialog around it, becomes the owner and
    // is disabled while the nested view runs.
    HWND owner = GetParent(opener);
    RunViewDialog(owner != nullptr ? owner : GetDesktopWindow(), context);
}

namespace {

// The context of a view dialog with its title; null when it cannot be allocated.
ViewDialogContext* NewViewContext(const char* title, std::uint32_t flags) noexcept {
    auto* context = new (std::nothrow) ViewDialogContext();
    if (context == nullptr) {
        return nullptr;
    }
    if (title != nullptr) {
        context->title = TextBuffer(title);
        // The title passed in was not null, so a null copy means it could not be allocated. A null
        // title from the caller is allowed and gives an empty caption.
        if (context->title.IsNull()) {
            delete context;
            return nullptr;
        }
    }
    context->flags = flags;
    return context;
}

} // namespace

std::int32_t ShowViewDialog(ParsedMessage& message, void* owner, const char* title,
                            std::uint32_t flags) noexcept {
    ViewDialogContext* context = NewViewContext(title, flags);
    if (context == nullptr) {
        return -1;
    }
    context->message = &message;
    context->owned = 0;
    return RunViewDialog(static_cast<HWND>(owner), context);
}

std::int32_t ShowViewDialog(const MimeEntity& entity, void* owner, const char* title,
                            std::uint32_t flags) noexcept {
    ViewDialogContext* context = NewViewContext(title, flags);
    if (context == nullptr) {
        return -1;
    }
    auto* message = new (std::nothrow) ParsedMessage();
    if (message == nullptr) {
        // The dialog has not taken the context over yet, so it must be freed here. Its message is
        // still null and owned is 0, so nothing else is deleted.
        delete context;
        return -1;
    }
    // The cast assigns only the MimeEntity part of the new message; Parse must follow to work out
    // the rest from it.
    static_cast<MimeEntity&>(*message) = entity;
    message->Parse(false);
    context->message = message;
    context->owned = 1;
    return RunViewDialog(static_cast<HWND>(owner), context);
}

} // namespace xamo::ui
