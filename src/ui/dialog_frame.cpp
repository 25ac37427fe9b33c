#include "ui/dialog_frame.h"

#include "core/module_handle.h"
#include "ui/attachment_list.h"

#include <objbase.h>

#include <cstring>
#include <string>

namespace xamo::ui {

namespace {

constexpr UINT_PTR kButtonTimer = 1;

// Set by Shift+Tab in the compose body so that the tab character the key produces is not typed.
bool g_swallow_tab = false;

// Relies on the text fields having consecutive resource ids from IDC_TO to IDC_BODY; a control
// numbered inside that range counts as a text field. IDC_FROM counts only in the View dialog.
bool IsTextFieldId(DialogContext::Kind kind, int id) {
    if (id >= IDC_TO && id <= IDC_BODY) {
        return true;
    }
    return kind == DialogContext::Kind::View && id == IDC_FROM;
}

// The result is in the dialog's client coordinates, which MoveWindow expects for a child window.
// Both corners are mapped in one call by treating the RECT as two points.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

} // namespace

// Null before StartDialog has stored the context and again after DialogCleanup, so callers reached
// by early or late messages must check for it.
DialogContext* ContextOf(HWND dialog) noexcept {
    return reinterpret_cast<DialogContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

HINSTANCE LibraryModule() noexcept {
    return static_cast<HINSTANCE>(ModuleHandle());
}

std::int32_t RunDialog(const char* template_name, HWND owner, DialogContext* context,
                       bool unicode) noexcept {
    InitCommonControls();
    if (owner == nullptr) {
        owner = GetDesktopWindow();
    }
    INT_PTR result;
    if (unicode) {
        // Template names are ASCII.
        wchar_t wide_name[64] = L"";
        for (std::size_t i = 0; template_name[i] != '\0' && i + 1 < 64; ++i) {
            wide_name[i] = static_cast<wchar_t>(template_name[i]);
        }
        result = DialogBoxParamW(LibraryModule(), wide_name, owner, DialogProcedure,
                                 reinterpret_cast<LPARAM>(context));
    } else {
        result = DialogBoxParamA(LibraryModule(), template_name, owner, DialogProcedure,
                                 reinterpret_cast<LPARAM>(context));
    }
    if (result == 0 || result == -1) {
        // The dialog never ran, so the context is still ours.
        delete context;
        return result == 0 ? -102 : -103;
    }
    return static_cast<std::int32_t>(result);
}

namespace {

// First step of WM_INITDIALOG: stores the context and starts COM. When COM cannot be started the
// dialog is ended with -5, the context deleted, and false returned.
bool StartDialog(HWND dialog, DialogContext* context) noexcept {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
    context->window = dialog;
    HRESULT hr = CoInitialize(nullptr);
    if (hr == S_OK || hr == S_FALSE) {
        context->com_initialised = 1;
        return true;
    }
    if (hr == RPC_E_CHANGED_MODE) {
        context->com_initialised = 0;
        return true;
    }
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    delete context;
    EndDialog(dialog, -5);
    return false;
}

} // namespace

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* context = reinterpret_cast<DialogContext*>(lparam);
        if (!StartDialog(dialog, context)) {
            return TRUE;
        }
        context->Start(dialog);
        return FALSE; // the focus was set
    }
    DialogContext* context = ContextOf(dialog);
    if (context == nullptr) {
        return FALSE;
    }
    switch (message) {
    case WM_COMMAND:
        return context->Command(dialog, wparam) ? TRUE : FALSE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        if (header->code == TTN_NEEDTEXTA || header->code == TTN_NEEDTEXTW) {
            AnswerTooltip(header, context->ButtonTooltip(dialog, header->idFrom),
                          context->KeepsButtonTooltip(header->idFrom));
            return TRUE;
        }
        if (header->idFrom == IDC_ATTACHMENTS) {
            return OnListNotify(dialog, *context, header);
        }
        break;
    }
    case WM_TIMER:
        context->SyncButtons(dialog);
        return TRUE;
    case WM_INITMENUPOPUP:
        if (LOWORD(lparam) == 1 && HIWORD(lparam) == 0) {
            context->PrepareEditMenu(dialog, reinterpret_cast<HMENU>(wparam));
            return TRUE;
        }
        return FALSE;
    case WM_SIZE:
        ResizeDialogFields(dialog, LOWORD(lparam), HIWORD(lparam), context->resized_ids,
                           context->resized_count);
        return TRUE;
    default:
        break;
    }
    INT_PTR result = FALSE;
    return context->OtherMessage(dialog, message, wparam, lparam, result) ? result : FALSE;
}

HICON LoadLibraryIcon(const char* name, int width, int height) noexcept {
    return static_cast<HICON>(
        LoadImageA(LibraryModule(), name, IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
}

HWND ToolbarOf(HWND dialog) noexcept {
    return GetDlgItem(dialog, IDC_TOOLBAR);
}

void SetupToolbar(HWND dialog, const char* const* icon_names, int icon_count, UINT list_flags,
                  const TBBUTTON* buttons, int button_count) noexcept {
    HWND toolbar = ToolbarOf(dialog);
    // The toolbar must learn the structure size before any buttons are added.
    SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    HIMAGELIST images = ImageList_Create(16, 16, list_flags, 7, 0);
    for (int i = 0; i < icon_count; ++i) {
        HICON icon = LoadLibraryIcon(icon_names[i], 16, 16);
        if (icon != nullptr) {
            ImageList_AddIcon(images, icon);
            // The image list keeps its own copy of the picture, so the icon can go at once.
            DestroyIcon(icon);
        }
    }
    // DialogCleanup finds the image list here and destroys it, since a toolbar does not free its
    // image list itself.
    SetWindowLongPtrA(toolbar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(images));
    SendMessageA(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    SendMessageA(toolbar, TB_ADDBUTTONSA, static_cast<WPARAM>(button_count),
                 reinterpret_cast<LPARAM>(buttons));
    SendMessageA(toolbar, TB_AUTOSIZE, 0, 0);
    SetTimer(dialog, kButtonTimer, 100, nullptr);
    ShowWindow(toolbar, SW_SHOW);
}

// Asks for the current state first and sends a change only when it differs, so repeated calls with
// the same state do not make the button repaint.
void SyncButton(HWND dialog, int command, bool enabled) noexcept {
    HWND toolbar = ToolbarOf(dialog);
    bool now = SendMessageA(toolbar, TB_ISBUTTONENABLED, static_cast<WPARAM>(command), 0) != 0;
    if (now != enabled) {
        SendMessageA(toolbar, TB_ENABLEBUTTON, static_cast<WPARAM>(command),
                     MAKELPARAM(enabled, 0));
    }
}

// Returns 0 for other commands, which AnswerTooltip turns into an empty text.
UINT EditButtonTooltip(UINT_PTR command) noexcept {
    switch (command) {
    case IDB_UNDO:
        return IDS_UNDO;
    case IDB_CUT:
        return IDS_CUT;
    case IDB_COPY:
        return IDS_COPY;
    case IDB_PASTE:
        return IDS_PASTE;
    default:
        return 0;
    }
}

void AnswerTooltip(NMHDR* header, UINT string_id, bool keep) noexcept {
    if (header->code == TTN_NEEDTEXTA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
        info->hinst = nullptr;
        // TTF_DI_SETITEM makes the tooltip store the text and not ask again, so keep suits only
        // texts that do not change.
        info->uFlags = keep ? TTF_DI_SETITEM : 0;
        info->szText[0] = '\0';
        if (string_id != 0) {
            LoadStringA(LibraryModule(), string_id, info->szText, 64);
        }
        // Points at the structure's own buffer, so the text lives as long as the request does.
        info->lpszText = info->szText;
    } else if (header->code == TTN_NEEDTEXTW) {
        // A tooltip that talks Unicode to the dialog gets the same text.
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        info->hinst = nullptr;
        info->uFlags = keep ? TTF_DI_SETITEM : 0;
        info->szText[0] = L'\0';
        if (string_id != 0) {
            char text[80] = "";
            LoadStringA(LibraryModule(), string_id, text, 64);
            MultiByteToWideChar(CP_ACP, 0, text, -1, info->szText, 80);
        }
        info->lpszText = info->szText;
    }
}

// Returns null unless the focus is on a direct child of this dialog that counts as a text field
// for its kind.
HWND FocusedTextField(HWND dialog) noexcept {
    DialogContext* context = ContextOf(dialog);
    HWND focus = GetFocus();
    if (context == nullptr || focus == nullptr || GetParent(focus) != dialog) {
        return nullptr;
    }
    return IsTextFieldId(context->kind, GetDlgCtrlID(focus)) ? focus : nullptr;
}

// The positions are fetched through pointers because the message's return value packs them into 16
// bits each. With a bare caret both are equal.
bool HasSelection(HWND field) noexcept {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return start != end;
}

void EditCommand(HWND dialog, UINT message) noexcept {
    if (HWND field = FocusedTextField(dialog)) {
        SendMessageA(field, message, 0, 0);
    }
}

void SelectAllListItems(HWND list) noexcept {
    // Index -1 applies the state to every item.
    ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
}

void SelectAllCommand(HWND dialog) noexcept {
    if (HWND field = FocusedTextField(dialog)) {
        SendMessageA(field, EM_SETSEL, 0, -1);
        return;
    }
    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    if (list != nullptr && GetFocus() == list) {
        SelectAllListItems(list);
    }
}

// Works once per control. A second call would overwrite the saved procedure with the first
// replacement, which would then forward to itself without end. The control's user data must be
// free for this use.
void SubclassControl(HWND control, WNDPROC procedure) noexcept {
    if (control == nullptr) {
        return;
    }
    // Setting a procedure through the ANSI function would turn a wide control into an ANSI one.
    if (IsWindowUnicode(control)) {
        LONG_PTR previous = GetWindowLongPtrW(control, GWLP_WNDPROC);
        // The old procedure is saved before the new one goes in, because the new one looks it up
        // as soon as it forwards a message.
        SetWindowLongPtrW(control, GWLP_USERDATA, previous);
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        return;
    }
    LONG_PTR previous = GetWindowLongPtrA(control, GWLP_WNDPROC);
    SetWindowLongPtrA(control, GWLP_USERDATA, previous);
    SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

// Goes through CallWindowProc because the saved value may be a handle that only this function can
// resolve, not a plain address. The A or W variant must match the one SubclassControl used.
LRESULT CallPreviousProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (IsWindowUnicode(control)) {
        auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_USERDATA));
        return CallWindowProcW(previous, control, message, wparam, lparam);
    }
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_USERDATA));
    return CallWindowProcA(previous, control, message, wparam, lparam);
}

bool IsControlDown() noexcept {
    // The high bit means the key is down; the low bit only tells the toggle state.
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}
bool IsShiftDown() noexcept {
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

LRESULT CALLBACK SelectAllFieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && wparam == 'A' && IsControlDown()) {
        SendMessageA(field, EM_SETSEL, 0, -1);
        return 0;
    }
    return CallPreviousProcedure(field, message, wparam, lparam);
}

LRESULT CALLBACK ComposeBodyProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETDLGCODE:
        // Claims every key, so the dialog manager does not use Tab or Enter for navigation and the
        // body receives them as text. Shift+Tab therefore has to be handled below.
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (wparam == 'A' && IsControlDown()) {
            SendMessageA(field, EM_SETSEL, 0, -1);
            return 0;
        }
        if (wparam == VK_TAB && IsShiftDown()) {
            // The character message for this key press is already queued for the body and arrives
            // after the focus has moved.
            g_swallow_tab = true;
            SetFocus(GetDlgItem(GetParent(field), IDC_SUBJECT));
            return 0;
        }
        break;
    case WM_CHAR:
        if (wparam == '\t' && g_swallow_tab) {
            g_swallow_tab = false;
            return 0;
        }
        break;
    case WM_SYSKEYDOWN:
        // Alt+Backspace is the old Windows shortcut for undo.
        if (wparam == VK_BACK) {
            SendMessageA(field, EM_UNDO, 0, 0);
            return 0;
        }
        break;
    default:
        break;
    }
    return CallPreviousProcedure(field, message, wparam, lparam);
}

LRESULT CALLBACK ComposeListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_GETDLGCODE) {
        return DLGC_WANTALLKEYS;
    }
    if (message == WM_KEYDOWN) {
        if (wparam == 'A' && IsControlDown()) {
            SelectAllListItems(list);
            return 0;
        }
        if (wparam == VK_TAB) {
            // With all keys claimed, the list must move the focus itself: Tab wraps round to the
            // first recipient field, Shift+Tab goes back to the body.
            SetFocus(GetDlgItem(GetParent(list), IsShiftDown() ? IDC_BODY : IDC_TO));
            return 0;
        }
    }
    return CallPreviousProcedure(list, message, wparam, lparam);
}

LRESULT CALLBACK ViewListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_GETDLGCODE) {
        return DLGC_WANTALLKEYS;
    }
    if (message == WM_KEYDOWN && wparam == 'A' && IsControlDown()) {
        SelectAllListItems(list);
        return 0;
    }
    return CallPreviousProcedure(list, message, wparam, lparam);
}

// Stretches the listed fields to the right margin, gives the body the spare height and keeps the
// list's height. Nothing moves if the label, body or list is missing.
void ResizeDialogFields(HWND dialog, int width, int height, const int* ids, int count) noexcept {
    HWND label = GetDlgItem(dialog, IDC_TO_LABEL);
    HWND body = GetDlgItem(dialog, IDC_BODY);
    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    if (label == nullptr || body == nullptr || list == nullptr) {
        return;
    }
    // The label's left edge serves as the margin for the right and bottom sides too.
    const int margin = ClientRectOf(dialog, label).left;
    for (int i = 0; i < count; ++i) {
        HWND field = GetDlgItem(dialog, ids[i]);
        if (field == nullptr) {
            continue;
        }
        RECT r = ClientRectOf(dialog, field);
        // With width 400, margin 10 and a field starting at 70, the field becomes 320 wide and
        // ends at 390.
        MoveWindow(field, r.left, r.top, width - r.left - margin, r.bottom - r.top, TRUE);
    }
    // Read after the loop, so that widths set there are kept if the body or list is among the ids.
    RECT body_rect = ClientRectOf(dialog, body);
    RECT list_rect = ClientRectOf(dialog, list);
    // With height 300, margin 10, a body from 100 to 200 and a list from 210 to 260, the body gets
    // 300 - 10 - 100 - 60 = 130. It ends at 230, and the list runs from 240 to 290.
    const int body_height = height - margin - body_rect.top - (list_rect.bottom - body_rect.bottom);
    MoveWindow(body, body_rect.left, body_rect.top, body_rect.right - body_rect.left, body_height,
               TRUE);
    // The list follows the body's computed bottom edge, not the one the window reports: a
    // height of zero or less is clamped by the window system, and the list must still end
    // margin pixels above the client's bottom.
    const int gap = list_rect.top - body_rect.bottom;
    MoveWindow(list, list_rect.left, body_rect.top + body_height + gap,
               list_rect.right - list_rect.left, list_rect.bottom - list_rect.top, TRUE);
    SendMessageA(ToolbarOf(dialog), TB_AUTOSIZE, 0, 0);
}

void DialogCleanup(HWND dialog) noexcept {
    DialogContext* context = ContextOf(dialog);
    KillTimer(dialog, kButtonTimer);
    HWND toolbar = ToolbarOf(dialog);
    if (auto images = reinterpret_cast<HIMAGELIST>(GetWindowLongPtrA(toolbar, GWLP_USERDATA))) {
        // Detached first, so the toolbar never draws from a destroyed list.
        SendMessageA(toolbar, TB_SETIMAGELIST, 0, 0);
        ImageList_Destroy(images);
        SetWindowLongPtrA(toolbar, GWLP_USERDATA, 0);
    }
    HWND list = GetDlgItem(dialog, IDC_ATTACHMENTS);
    if (list != nullptr) {
        ReleaseAllEntries(list);
        // Setting a null list returns the previous one, which is then destroyed here.
        if (HIMAGELIST large = ListView_SetImageList(list, nullptr, LVSIL_NORMAL)) {
            ImageList_Destroy(large);
        }
        if (HIMAGELIST small = ListView_SetImageList(list, nullptr, LVSIL_SMALL)) {
            ImageList_Destroy(small);
        }
    }
    // The caption icon was loaded for this dialog alone.
    if (auto icon = reinterpret_cast<HICON>(SendMessageA(dialog, WM_SETICON, ICON_BIG, 0))) {
        DestroyIcon(icon);
    }
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    if (context != nullptr) {
        // Read before the delete. COM is released only afterwards, so it is still up while the
        // context's destructor runs.
        const bool uninitialise = context->com_initialised == 1;
        delete context;
        if (uninitialise) {
            CoUninitialize();
        }
    }
}

// Replaces only the first "%s", as plain text and not through printf, so percent signs in the
// argument are harmless. "Cannot open %s" with "a.txt" gives "Cannot open a.txt"; a null argument
// gives an empty insertion.
int ShowStringBox(HWND dialog, UINT string_id, const char* argument, const char* caption,
                  UINT type) noexcept {
    char format[512] = "";
    LoadStringA(LibraryModule(), string_id, format, sizeof format);
    std::string text;
    try {
        text = format;
        std::size_t at = text.find("%s");
        if (at != std::string::npos) {
            text.replace(at, 2, argument != nullptr ? argument : "");
        }
    } catch (...) {
        // An allocation failure must not leave this noexcept function, so the box is shown without
        // text instead.
        text.clear();
    }
    return MessageBoxA(dialog, text.c_str(), caption, type);
}

} // namespace xamo::ui
