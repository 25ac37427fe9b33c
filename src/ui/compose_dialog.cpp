#include "ui/compose_dialog.h"

#include "codec/charset_text.h"
#include "codec/header_text.h"
#include "compose/composed_message.h"
#include "core/field_text.h"
#include "net/smtp_session.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"
#include "ui/attachment_list.h"
#include "ui/dialogs.h"
#include "ui/view_dialog.h"
#include "ui/wide_text.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace xamo::ui {

namespace {

// The controls that are laid out again when the dialog changes size.
constexpr int kFieldIds[] = {IDC_TO, IDC_CC, IDC_BCC, IDC_SUBJECT, IDC_BODY, IDC_ATTACHMENTS};
constexpr int kMaxPath = 260;

// Indexed by the numeric value of Importance, so the order low, normal, high must match 0, 1, 2.
// The priority table in BuildFromFields and the menu ids follow the same order.
const char* const kImportanceIcons[] = {"LowImpIcon", "NormImpIcon", "HighImpIcon"};

// Both the handle and its callback are needed. The answer selects the menu resource and decides
// whether help requests are handled at all.
bool HasHelp(const ComposeDialogContext* context) {
    return context->help != nullptr && context->help->help_callback != nullptr;
}

// The text of a field as typed, in UTF-8 (the dialog's controls are wide windows).
std::string FieldText(HWND dialog, int id) {
    return ItemTextUtf8(dialog, id);
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// UTF-8 text as ISO-8859-1 octets; false when a character lies outside ISO-8859-1.
bool ToLatin1(const std::string& utf8, std::string& latin1) {
    latin1.clear();
    for (wchar_t c : WideFromUtf8(utf8)) {
        if (static_cast<unsigned>(c) > 0xFF) {
            return false;
        }
        latin1 += static_cast<char>(c);
    }
    return true;
}

// Typed header text outside US-ASCII as RFC 2047 words: ISO-8859-1 when every character is in
// it (as the dialog always labelled such text), UTF-8 otherwise.
bool EncodeTypedHeaderText(const std::string& utf8, xamo::FieldText& encoded) noexcept {
    try {
        std::string latin1;
        if (ToLatin1(utf8, latin1)) {
            // 'B' selects the base64 form of encoded words. The label must name the charset of the
            // octets passed with it, which is why the two calls differ in both.
            return EncodeHeaderText(encoded, latin1.c_str(), "ISO-8859-1", 'B', 66);
        }
        return EncodeHeaderText(encoded, utf8.c_str(), "UTF-8", 'B', 66);
    } catch (...) {
        return false; // out of memory: the subject is left out
    }
}

// A file's title (the system's 8-bit text) as the attachment's name in the header: as it is when
// it is US-ASCII, else as UTF-8 encoded words, which a parameter may hold when they are joined by
// blanks rather than folded. Empty when it cannot be made.
std::string AttachmentNameForHeader(const char* title) noexcept {
    try {
        if (title == nullptr || IsAscii(title)) {
            return std::string();
        }
        xamo::FieldText encoded;
        if (!EncodeHeaderText(encoded, Utf8FromSystemText(title).c_str(), "UTF-8", 'B', 75)) {
            return std::string();
        }
        std::string name(encoded.View());
        // Each fold of CR, LF and blank shrinks to one blank, so the five characters of A, fold, B
        // become three. The search can resume at the same place because the blank left there
        // cannot start another fold.
        for (std::size_t fold = name.find("\r\n "); fold != std::string::npos;
             fold = name.find("\r\n ", fold)) {
            name.replace(fold, 3, " ");
        }
        return name;
    } catch (...) {
        return std::string();
    }
}

// A typed body goes out as US-ASCII when it is; otherwise as UTF-8, quoted-printable while few
// octets need escaping (mostly Latin text) and base64 when many do.
void SetTypedBody(ComposedMessage& target, const std::string& utf8) {
    if (IsAscii(utf8)) {
        target.SetBody(utf8.c_str(), "plain", "US-ASCII", 0);
        return;
    }
    std::size_t eight_bit = 0;
    for (char c : utf8) {
        eight_bit += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    }
    const std::int32_t encoding = eight_bit * 6 <= utf8.size() ? 3 : 2;
    target.SetBody(utf8.c_str(), "plain", "UTF-8", encoding);
}

// Null matches nothing, not even another null, so a missing header name or charset counts as
// different.
bool EqualsIgnoringCase(const char* left, const char* right) {
    if (left == nullptr || right == nullptr) {
        return false;
    }
    while (*left != '\0' && *right != '\0') {
        // std::tolower is defined only for values of unsigned char and EOF, so a plain char with
        // its high bit set must be converted first.
        if (std::tolower(static_cast<unsigned char>(*left)) !=
            std::tolower(static_cast<unsigned char>(*right))) {
            return false;
        }
        ++left;
        ++right;
    }
    // At least one text has ended here. They are equal only if both have: "Low" against "Lower"
    // compares NUL with 'e'.
    return *left == *right;
}

// The recipients of one kind as the fields show them: single addresses, then the members of
// groups that list them, each followed by "; ".
std::string RecipientText(const ComposedMessage& message, std::int32_t kind) {
    std::string text;
    for (std::int32_t i = 0; i < message.RecipientCount(kind); ++i) {
        const char* address = message.RecipientAt(i, kind)->Address();
        text += address != nullptr ? address : "";
        text += "; ";
    }
    for (std::int32_t g = 0; g < message.GroupCount(kind); ++g) {
        const ComposedGroup* group = message.GroupAt(g, kind);
        if (group->list_members == 0) {
            continue;
        }
        for (const Mailbox& member : group->members) {
            text += member.Address() != nullptr ? member.Address() : "";
            text += "; ";
        }
    }
    return text;
}

// The importance is kept in the lParam of its toolbar button and nowhere else in the dialog. A
// value outside 0 to 2 reads as Normal.
Importance CurrentImportance(HWND dialog) {
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_LPARAM;
    SendMessageA(ToolbarOf(dialog), TB_GETBUTTONINFOA, IDB_IMPORTANCE,
                 reinterpret_cast<LPARAM>(&info));
    const auto value = static_cast<std::int32_t>(info.lParam);
    return value >= 0 && value <= 2 ? static_cast<Importance>(value) : Importance::Normal;
}

// Changes the picture first and the stored value second. If the icon cannot be loaded the old
// picture stays, but the new value still takes effect. The modified mark is set even when the
// value is the same, so callers check for that when it matters.
void SetImportance(HWND dialog, ComposeDialogContext* context, Importance importance) {
    context->modified = 1;
    HWND toolbar = ToolbarOf(dialog);
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_IMAGE;
    SendMessageA(toolbar, TB_GETBUTTONINFOA, IDB_IMPORTANCE, reinterpret_cast<LPARAM>(&info));
    // The toolbar's user data is expected to hold its image list. The icon is replaced in that
    // list at the button's own index, so the button needs no new image number.
    auto images = reinterpret_cast<HIMAGELIST>(GetWindowLongPtrA(toolbar, GWLP_USERDATA));
    if (HICON icon = LoadLibraryIcon(kImportanceIcons[static_cast<int>(importance)], 16, 16)) {
        ImageList_ReplaceIcon(images, info.iImage, icon);
        // The image list keeps its own copy of the picture, so the loaded icon can be destroyed.
        DestroyIcon(icon);
    }
    TBBUTTONINFOA update{};
    update.cbSize = sizeof update;
    update.dwMask = TBIF_LPARAM;
    update.lParam = static_cast<LPARAM>(importance);
    SendMessageA(toolbar, TB_SETBUTTONINFOA, IDB_IMPORTANCE, reinterpret_cast<LPARAM>(&update));
    // The toolbar is not told that a picture in its image list has changed, so it has to be
    // repainted explicitly.
    InvalidateRect(toolbar, nullptr, TRUE);
    UpdateWindow(toolbar);
}

// Opens below the button when its arrow is clicked. The button's rectangle serves both as the
// anchor and as the area the menu must not cover.
void ShowImportanceMenu(HWND dialog, ComposeDialogContext* context) {
    HWND toolbar = ToolbarOf(dialog);
    RECT rect{};
    SendMessageA(toolbar, TB_GETRECT, IDB_IMPORTANCE, reinterpret_cast<LPARAM>(&rect));
    // A RECT is passed as its two corner points, hence the count of 2.
    MapWindowPoints(toolbar, HWND_DESKTOP, reinterpret_cast<POINT*>(&rect), 2);
    HMENU menu = LoadMenuA(LibraryModule(), "ImportanceMenu");
    if (menu == nullptr) {
        return;
    }
    HMENU popup = GetSubMenu(menu, 0);
    const Importance current = CurrentImportance(dialog);
    // The three menu ids must be consecutive and in the order of Importance: High, with value 2,
    // selects IDM_IMPORTANCE_LOW + 2.
    CheckMenuRadioItem(popup, IDM_IMPORTANCE_LOW, IDM_IMPORTANCE_HIGH,
                       IDM_IMPORTANCE_LOW + static_cast<UINT>(current), MF_BYCOMMAND);
    TPMPARAMS exclude{};
    exclude.cbSize = sizeof exclude;
    exclude.rcExclude = rect;
    const int command = TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_VERTICAL,
                                         rect.left, rect.bottom, dialog, &exclude);
    DestroyMenu(menu);
    // A dismissed menu returns 0, which lies outside the range and changes nothing.
    if (command >= IDM_IMPORTANCE_LOW && command <= IDM_IMPORTANCE_HIGH) {
        const auto chosen = static_cast<Importance>(command - IDM_IMPORTANCE_LOW);
        // Choosing the importance already set must not mark the message as modified.
        if (chosen != current) {
            SetImportance(dialog, context, chosen);
        }
    }
}

// The first number of each button is an index into `icons`, so the order of that array matters.
// The importance button starts with its value as button data, which is where CurrentImportance
// later reads it.
void SetupComposeToolbar(HWND dialog, Importance importance) {
    const char* const icons[] = {"SendIcon",
                                 "UndoIcon",
                                 "CutIcon",
                                 "CopyIcon",
                                 "PasteIcon",
                                 "AttachIcon",
                                 kImportanceIcons[static_cast<int>(importance)]};
    // Static, so that the pointer in the button table stays valid after this function returns.
    static char send_text[64] = "";
    LoadStringA(LibraryModule(), IDS_SEND, send_text, sizeof send_text);
    const BYTE on = TBSTATE_ENABLED;
    const BYTE button = BTNS_BUTTON | BTNS_AUTOSIZE;
    const BYTE separator = BTNS_SEP | BTNS_AUTOSIZE;
    TBBUTTON buttons[] = {
        {0, IDB_SEND, on, button, {0}, 0, reinterpret_cast<INT_PTR>(send_text)},
        {-1, -1, on, separator, {0}, 0, -1},
        {1, IDB_UNDO, on, button, {0}, 0, -1},
        {2, IDB_CUT, on, button, {0}, 0, -1},
        {3, IDB_COPY, on, button, {0}, 0, -1},
        {4, IDB_PASTE, on, button, {0}, 0, -1},
        {-1, -1, on, separator, {0}, 0, -1},
        {5, IDB_ATTACH, on, button, {0}, 0, -1},
        {-1, -1, on, separator, {0}, 0, -1},
        {6,
         IDB_IMPORTANCE,
         on,
         BTNS_DROPDOWN | BTNS_AUTOSIZE,
         {0},
         static_cast<DWORD_PTR>(importance),
         -1},
    };
    HWND toolbar = ToolbarOf(dialog);
    // The toolbar must know the size of the structure before buttons are added.
    SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Splits the importance button into two parts: its face sends an ordinary command, which steps
    // to the next value, and its arrow sends TBN_DROPDOWN, which opens the menu.
    SendMessageA(toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    // The 7 icons and 10 buttons, separators included, must match the two arrays above.
    SetupToolbar(dialog, icons, 7, ILC_COLOR4 | ILC_MASK, buttons, 10);
}

void StartCompose(HWND dialog, ComposeDialogContext* context) {
    SetWindowTextA(dialog, context->title != nullptr ? context->title : "");
    if (HICON icon = LoadLibraryIcon("MsgDlgIcon", 32, 32)) {
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (HMENU menu =
            LoadMenuA(LibraryModule(), HasHelp(context) ? "CompDlgMenu2" : "CompDlgMenu")) {
        SetMenu(dialog, menu);
    }
    if ((context->flags & kComposeTopmost) != 0) {
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    SubclassControl(GetDlgItem(dialog, IDC_BODY), ComposeBodyProc);
    for (int id : {IDC_TO, IDC_CC, IDC_BCC, IDC_SUBJECT}) {
        SubclassControl(GetDlgItem(dialog, id), SelectAllFieldProc);
    }
    SetFocus(GetDlgItem(dialog, IDC_TO));
    const ComposedMessage& message = *context->message;
    SetupComposeToolbar(dialog, ImportanceOfMessage(message));
    InitAttachmentList(dialog, true);
    SetDlgItemTextA(dialog, IDC_TO, RecipientText(message, 1).c_str());
    SetDlgItemTextA(dialog, IDC_CC, RecipientText(message, 2).c_str());
    SetDlgItemTextA(dialog, IDC_BCC, RecipientText(message, 3).c_str());
    if (!message.Subject().IsNull()) {
        SetDlgItemTextA(dialog, IDC_SUBJECT, message.Subject().Chars());
    }
    const ComposedBody& body = message.Body();
    if (!body.text.IsNull() && EqualsIgnoringCase(body.subtype.Chars(), "plain")) {
        // A body this dialog wrote back in UTF-8 reads as such; any other as the system's text.
        if (EqualsIgnoringCase(body.charset.Chars(), "UTF-8")) {
            SetItemTextUtf8(dialog, IDC_BODY, body.text.View());
        } else {
            SetDlgItemTextA(dialog, IDC_BODY, body.text.Chars());
        }
    }
    FillFromComposedMessage(dialog, *context, message);
    context->modified = 0;
}

// Rebuilds `target` from the fields. Interactive: a bad recipient, no recipient or a file that
// cannot be attached is shown to the user and stops the build (false). Otherwise those are
// skipped silently.
bool BuildFromFields(HWND dialog, ComposedMessage& target, bool interactive) {
    target.ClearContents(kClearRecipients | kClearHeaders | kClearAttachments | kClearEncapsulated |
                         kClearEntities);
    target.SetSubject(nullptr);
    target.SetBody(nullptr, "plain", "US-ASCII", 0);

    static const struct {
        int id;
        std::int32_t kind;
        const char* name;
    } kRecipientFields[] = {{IDC_TO, 1, "To"}, {IDC_CC, 2, "Cc"}, {IDC_BCC, 3, "Bcc"}};
    for (const auto& field : kRecipientFields) {
        const std::string text = FieldText(dialog, field.id);
        std::size_t at = 0;
        // Splits at semicolons and blanks. In "ab; cd" the first piece ends at 2, positions 2 and
        // 3 are skipped and the second piece starts at 4. A comma is not a separator and stays
        // part of its piece.
        while (at < text.size()) {
            if (text[at] == ';' || text[at] == ' ') {
                ++at;
                continue;
            }
            std::size_t end = text.find_first_of("; ", at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string token = text.substr(at, end - at);
            at = end;
            std::size_t signs = 0;
            for (char c : token) {
                signs += c == '@' ? 1 : 0;
            }
            // Exactly one "@" is the whole test. A display name typed before an address is a piece
            // of its own without "@" and is rejected in interactive mode.
            if (signs == 1) {
                target.AddRecipient(token.c_str(), nullptr, field.kind);
            } else if (interactive) {
                HWND control = GetDlgItem(dialog, field.id);
                // The field gets the focus and a full selection before the box appears, so the
                // user can correct it right after closing the box.
                SetFocus(control);
                SendMessageA(control, EM_SETSEL, 0, -1);
                ShowStringBox(dialog, IDS_INVALID_RECIPIENT, field.name, "Error",
                              MB_ICONEXCLAMATION);
                return false;
            }
        }
    }
    // Checked only after all three fields, since a message with nothing but Bcc recipients is
    // allowed.
    if (interactive && target.EnvelopeRecipientCount() == 0) {
        HWND to = GetDlgItem(dialog, IDC_TO);
        SetFocus(to);
        SendMessageA(to, EM_SETSEL, 0, -1);
        ShowStringBox(dialog, IDS_NO_RECIPIENTS, nullptr, "Error", MB_ICONEXCLAMATION);
        return false;
    }

    const std::string subject = FieldText(dialog, IDC_SUBJECT);
    // The typed text is tried as it is. Only when SetSubject refuses it is it encoded, and if that
    // fails too the message has no subject.
    if (!target.SetSubject(subject.c_str())) {
        xamo::FieldText encoded;
        if (EncodeTypedHeaderText(subject, encoded)) {
            target.SetSubject(encoded.Chars());
        }
    }
    SetTypedBody(target, FieldText(dialog, IDC_BODY));

    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    const std::int32_t count = EntryCount(list);
    for (std::int32_t position = 0; position < count; ++position) {
        const AttachmentItem* item = EntryAt(list, position);
        // Without a record or a temporary file there is no content that could be added.
        if (item == nullptr || item->temporary_file.IsNull()) {
            continue;
        }
        if (item->kind == AttachmentItemKind::File) {
            // The content comes from the temporary copy but the name from the entry, so a number
            // added to make the copy's name unique does not reach the recipient.
            const std::string name = AttachmentNameForHeader(item->display_name.Chars());
            if (target.AddAttachment(item->temporary_file.Chars(), 2,
                                     name.empty() ? item->display_name.Chars() : name.c_str(),
                                     nullptr)) {
                continue;
            }
            if (interactive) {
                SetFocus(list);
                // Position -1 addresses all items at once. This clears the old selection before
                // the entry that failed is marked.
                ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
                ListView_SetItemState(list, position, LVIS_SELECTED | LVIS_FOCUSED,
                                      LVIS_SELECTED | LVIS_FOCUSED);
                ShowStringBox(dialog, IDS_CANNOT_ATTACH, item->display_name.Chars(), "Error",
                              MB_ICONEXCLAMATION);
                return false;
            }
        } else if (item->kind == AttachmentItemKind::Message) {
            std::string text;
            if (!platform::ReadWholeFile(item->temporary_file.Chars(), text)) {
                continue;
            }
            // An encapsulated message was stored as text, so it is parsed into a message again
            // before it can be added.
            ParsedMessage inner;
            inner.SetRawText(std::move(text));
            inner.Parse(true);
            target.AddEncapsulatedMessage(inner);
        }
    }
    // Low, Normal and High become 4, 3 and 1. ImportanceOfMessage reads these back to the same
    // values, so the importance survives closing and reopening the dialog.
    static const char* const kPriority[] = {"4", "3", "1"};
    target.AddHeader("X-Priority", kPriority[static_cast<int>(CurrentImportance(dialog))]);
    return true;
}

// The cleanup runs before EndDialog, while the controls still exist. Send and Close do not touch
// the context after this call, and code added there must keep to that.
void EndCompose(HWND dialog, INT_PTR result) {
    DialogCleanup(dialog);
    EndDialog(dialog, result);
}

void Send(HWND dialog, ComposeDialogContext* context) {
    std::unique_ptr<ComposedMessage> work(new (std::nothrow) ComposedMessage());
    if (!work) {
        return;
    }
    *work = *context->message;
    if (!BuildFromFields(dialog, *work, true)) {
        return;
    }
    *context->message = *work;
    work.reset();
    ShowWindow(dialog, SW_HIDE);
    SmtpSession& session = *context->session;
    // The send is the call the session's deadline bounds, not the time the dialog was open.
    Connection::CallClock clock(session);
    const bool ok =
        session.ConnectAndSend(*context->message, session.HasUserName(), context->progress == 1);
    const INT_PTR result = ok ? 2 : static_cast<INT_PTR>(session.LastError());
    HWND owner = GetParent(dialog);
    EndCompose(dialog, result);
    if (owner != nullptr) {
        SetFocus(owner);
    }
}

// Ends with 3 when the message was updated and with 4 when it was left alone. The question appears
// only for a modified message whose caller asked for it through kComposeAskUpdate; otherwise
// changes are dropped without asking. Cancel matches neither branch and leaves the dialog open.
void Close(HWND dialog, ComposeDialogContext* context) {
    if (context->modified != 0 && (context->flags & kComposeAskUpdate) != 0) {
        const int answer = ShowStringBox(dialog, IDS_UPDATE_MESSAGE, nullptr, "Message Update",
                                         MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        if (answer == IDYES) {
            // A build that is not interactive skips unusable recipients and files instead of
            // stopping, so it can write straight into the caller's message.
            BuildFromFields(dialog, *context->message, false);
            EndCompose(dialog, 3);
        } else if (answer == IDNO) {
            EndCompose(dialog, 4);
        }
        return;
    }
    EndCompose(dialog, 4);
}

// Replaces the whole body with the content of the chosen file. Attachments and the other fields
// are not affected.
void ImportFile(HWND dialog, ComposeDialogContext* context) {
    char name[kMaxPath] = "";
    OPENFILENAMEA info{};
    info.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    info.hwndOwner = dialog;
    // The filter list must end with two NULs; the second is the one that closes the string
    // literal.
    info.lpstrFilter = "Text Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";
    info.nFilterIndex = 1;
    info.lpstrFile = name;
    info.nMaxFile = kMaxPath;
    info.lpstrTitle = "Import File";
    info.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // The call returns false for a cancelled dialog as well as for an error, and neither changes
    // anything.
    if (!GetOpenFileNameA(&info)) {
        return;
    }
    std::string text;
    if (!platform::ReadWholeFile(name, text)) {
        ShowStringBox(dialog, IDS_CANNOT_IMPORT, nullptr, "Error", MB_ICONHAND);
        return;
    }
    // A file in UTF-8 is read as such; any other as the system's text.
    if (!IsAscii(text) && IsValidUtf8(text)) {
        SetItemTextUtf8(dialog, IDC_BODY, text);
    } else {
        SetDlgItemTextA(dialog, IDC_BODY, text.c_str());
    }
    // A multi-line edit control sends no EN_CHANGE for text set by the program, so the mark is set
    // directly.
    context->modified = 1;
}

void Attach(HWND dialog, ComposeDialogContext* context) {
    std::vector<char> buffer(kMaxPath, '\0');
    OPENFILENAMEA info{};
    info.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    info.hwndOwner = dialog;
    info.lpstrFilter = "All Files (*.*)\0*.*\0";
    info.lpstrFile = buffer.data();
    info.nMaxFile = kMaxPath;
    info.lpstrTitle = "Attach File";
    info.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT |
                 OFN_HIDEREADONLY;
    if (!GetOpenFileNameA(&info)) {
        return;
    }
    const std::size_t offset = info.nFileOffset;
    if (offset == 0 || offset >= buffer.size()) {
        return;
    }
    std::string folder(buffer.data(), std::min(offset, std::strlen(buffer.data())));
    if (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    std::size_t at = offset;
    while (at < buffer.size() && buffer[at] != '\0') {
        const std::size_t length = strnlen(&buffer[at], buffer.size() - at);
        const std::string name(&buffer[at], length);
        at += length + 1;
        const std::string path = name.find('\\') != std::string::npos ? name : folder + "\\" + name;
        if (AttachFileCopy(dialog, *context, path.c_str())) {
            context->modified = 1;
        }
    }
}

void CallHelp(ComposeDialogContext* context, std::int32_t id) {
    if (!HasHelp(context)) {
        return;
    }
    const XamoMessageHandle* help = context->help;
    help->help_callback(help->help_value, id, help->help_user_value);
}

// Returns whether the command was handled, which becomes the result of the dialog procedure. Menu
// items and toolbar buttons have separate ids that lead to the same action.
bool OnCommand(HWND dialog, ComposeDialogContext* context, WPARAM wparam) {
    const int command = LOWORD(wparam);
    // Relies on the field ids from IDC_TO to IDC_BODY being consecutive, with no other edit
    // control among them.
    if (HIWORD(wparam) == EN_CHANGE && command >= IDC_TO && command <= IDC_BODY) {
        context->modified = 1;
        return true;
    }
    switch (command) {
    case IDM_SEND:
    case IDB_SEND:
        Send(dialog, context);
        return true;
    case IDM_CLOSE:
    // Windows also sends IDCANCEL for the Escape key and the close box, so these ask about changes
    // too.
    case IDCANCEL:
        Close(dialog, context);
        return true;
    case IDM_UNDO:
    case IDB_UNDO:
        EditCommand(dialog, EM_UNDO);
        return true;
    case IDM_CUT:
    case IDB_CUT:
        EditCommand(dialog, WM_CUT);
        return true;
    case IDM_COPY:
    case IDB_COPY:
        EditCommand(dialog, WM_COPY);
        return true;
    case IDM_PASTE:
    case IDB_PASTE:
        EditCommand(dialog, WM_PASTE);
        return true;
    case IDM_SELECT_ALL:
        SelectAllCommand(dialog);
        return true;
    case IDM_IMPORT_FILE:
        ImportFile(dialog, context);
        return true;
    case IDB_ATTACH:
    case IDM_LIST_ATTACH:
        Attach(dialog, context);
        return true;
    case IDB_IMPORTANCE:
        SetImportance(
            dialog, context,
            static_cast<Importance>((static_cast<int>(CurrentImportance(dialog)) + 1) % 3));
        return true;
    case IDM_HELP:
        CallHelp(context, IDM_HELP);
        return HasHelp(context);
    default:
        return false;
    }
}

// The importance button has a different text for each value, so its tooltip is chosen from the
// current state. The result 0 stands for no text.
UINT TooltipString(HWND dialog, UINT_PTR command) {
    switch (command) {
    case IDB_SEND:
        return IDS_SEND;
    case IDB_ATTACH:
        return IDS_ATTACH_FILE;
    case IDB_IMPORTANCE:
        switch (CurrentImportance(dialog)) {
        case Importance::Low:
            return IDS_IMPORTANCE_LOW;
        case Importance::Normal:
            return IDS_IMPORTANCE_NORMAL;
        case Importance::High:
            return IDS_IMPORTANCE_HIGH;
        }
        return 0;
    default:
        return EditButtonTooltip(command);
    }
}

// Called from WM_TIMER, because an edit control does not report a changed selection and the dialog
// is not told about the clipboard here.
void UpdateEditButtons(HWND dialog) {
    HWND field = FocusedTextField(dialog);
    const bool focused = field != nullptr;
    const bool selection = focused && HasSelection(field);
    SyncButton(dialog, IDB_UNDO, focused && SendMessageA(field, EM_CANUNDO, 0, 0) != 0);
    SyncButton(dialog, IDB_CUT, selection);
    SyncButton(dialog, IDB_COPY, selection);
    // Windows offers CF_TEXT also when the clipboard holds Unicode text, so one format is enough
    // for the test.
    SyncButton(dialog, IDB_PASTE, focused && IsClipboardFormatAvailable(CF_TEXT));
}

// Brings the edit menu up to date just before it opens. Cut, copy and undo start greyed and are
// enabled if the focused field allows them; paste follows the clipboard and is greyed again when
// no text field has the focus.
void UpdateEditMenu(HWND dialog, HMENU menu) {
    EnableMenuItem(menu, IDM_PASTE,
                   MF_BYCOMMAND | (IsClipboardFormatAvailable(CF_TEXT) ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, IDM_CUT, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(menu, IDM_COPY, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(menu, IDM_UNDO, MF_BYCOMMAND | MF_GRAYED);
    HWND field = FocusedTextField(dialog);
    if (field == nullptr) {
        EnableMenuItem(menu, IDM_PASTE, MF_BYCOMMAND | MF_GRAYED);
        return;
    }
    if (HasSelection(field)) {
        EnableMenuItem(menu, IDM_CUT, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(menu, IDM_COPY, MF_BYCOMMAND | MF_ENABLED);
    }
    if (SendMessageA(field, EM_CANUNDO, 0, 0) != 0) {
        EnableMenuItem(menu, IDM_UNDO, MF_BYCOMMAND | MF_ENABLED);
    }
}

} // namespace

ComposeDialogContext::ComposeDialogContext() noexcept
    : DialogContext(Kind::Compose, kFieldIds,
                    static_cast<int>(sizeof kFieldIds / sizeof kFieldIds[0])) {}

void ComposeDialogContext::Start(HWND dialog) {
    StartCompose(dialog, this);
}

bool ComposeDialogContext::Command(HWND dialog, WPARAM wparam) {
    return OnCommand(dialog, this, wparam);
}

UINT ComposeDialogContext::ButtonTooltip(HWND dialog, UINT_PTR command) {
    return TooltipString(dialog, command);
}

// The importance button's text follows the importance, so its tooltip asks each time.
bool ComposeDialogContext::KeepsButtonTooltip(UINT_PTR command) const {
    return command != IDB_IMPORTANCE;
}

void ComposeDialogContext::SyncButtons(HWND dialog) {
    UpdateEditButtons(dialog);
}

void ComposeDialogContext::PrepareEditMenu(HWND dialog, HMENU menu) {
    UpdateEditMenu(dialog, menu);
}

bool ComposeDialogContext::OtherMessage(HWND dialog, UINT message, WPARAM, LPARAM lparam,
                                        INT_PTR& result) {
    if (message == WM_HELP && HasHelp(this)) {
        CallHelp(this, reinterpret_cast<HELPINFO*>(lparam)->iCtrlId);
        result = TRUE;
        return true;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        if (header->code == TBN_DROPDOWN &&
            reinterpret_cast<NMTOOLBARA*>(lparam)->iItem == IDB_IMPORTANCE) {
            ShowImportanceMenu(dialog, this);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TBDDRET_DEFAULT);
            result = TRUE;
            return true;
        }
    }
    return false;
}

void ComposeDialogContext::OnAttachRequested() noexcept {
    SendMessageA(window, WM_COMMAND, IDB_ATTACH, 0);
}

void ComposeDialogContext::OpenNested(std::unique_ptr<ParsedMessage> message) noexcept {
    RunNestedView(window, std::move(message), 0);
}

// The first header with a recognised value decides, whether it is X-Priority or Importance.
// Unknown values are passed over and the search goes on; if none is found the result is Normal.
Importance ImportanceOfMessage(const ComposedMessage& message) noexcept {
    for (std::int32_t i = 0; i < message.HeaderCount(); ++i) {
        const HeaderField* field = message.HeaderAt(i);
        const char* value = field->value.Chars();
        if (value == nullptr) {
            continue;
        }
        if (EqualsIgnoringCase(field->name.Chars(), "X-Priority")) {
            // strtol reads the leading digits and ignores what follows, so "1 (Highest)" gives 1.
            // Text without a number gives 0, which matches none of the cases.
            const long priority = std::strtol(value, nullptr, 10);
            if (priority == 1 || priority == 2) {
                return Importance::High;
            }
            if (priority == 3) {
                return Importance::Normal;
            }
            if (priority == 4 || priority == 5) {
                return Importance::Low;
            }
        } else if (EqualsIgnoringCase(field->name.Chars(), "Importance")) {
            if (EqualsIgnoringCase(value, "Low")) {
                return Importance::Low;
            }
            if (EqualsIgnoringCase(value, "Normal")) {
                return Importance::Normal;
            }
            if (EqualsIgnoringCase(value, "High")) {
                return Importance::High;
            }
        }
    }
    return Importance::Normal;
}

std::int32_t RunComposeDialog(HWND owner, ComposeDialogContext* context) noexcept {
    return RunDialog("CompDlg", owner, context, true);
}

std::int32_t ShowSendDialog(SmtpSession& session, ComposedMessage& message,
                            const XamoMessageHandle& help, void* owner, const char* title,
                            std::uint32_t flags, XamoSendProgressCallback progress,
                            std::uintptr_t user_data) noexcept {
    auto* context = new (std::nothrow) ComposeDialogContext();
    if (context == nullptr) {
        return -1;
    }
    context->session = &session;
    context->message = &message;
    context->title = title;
    context->flags = flags;
    context->help = &help;
    context->progress = progress != nullptr ? 1 : 0;
    ProgressInstall install(session, progress, user_data);
    return RunComposeDialog(static_cast<HWND>(owner), context);
}

} // namespace xamo::ui
