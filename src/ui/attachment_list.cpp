#include "ui/attachment_list.h"

#include "compose/composed_message.h"
#include "core/file_name.h"
#include "parse/attachment_name.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"
#include "ui/dialog_frame.h"
#include "ui/save_as_dialog.h"
#include "ui/shell_icons.h"
#include "ui/wide_text.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace xamo::ui {

namespace {

// Counts the terminating NUL, so the longest path accepted below has 259 characters.
constexpr int kMaxPath = 260;

HWND ListOf(HWND dialog) {
    return GetDlgItem(dialog, IDC_ATTACHMENTS);
}

// Returns an empty string when no folder is known. Callers append file names directly, so they
// rely on the path ending in a separator. The result of CreateDirectoryA is ignored because the
// folder usually exists already; a real failure shows when the first file cannot be created.
std::string TemporaryFolder() {
    std::string folder;
    if (!platform::TemporaryDirectory(folder)) {
        return std::string();
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Separates a name collision, which is worth another try with the next number, from an error that
// another name would not cure.
enum class MakeOutcome { Made, NameTaken, Failed };

// Tries folder + each of the numbered names (see NumberedFileNames); `make` creates the file at a
// candidate path. Stops at the first failure that is not a taken name.
template <class Make>
bool MakeTemporaryFile(const std::string& first, const std::string& base, const std::string& ext,
                       int first_number, Make&& make, std::string& made) {
    const std::string folder = TemporaryFolder();
    if (folder.empty()) {
        return false;
    }
    NumberedFileNames names(first, base, ext, first_number);
    std::string name;
    while (names.Next(name)) {
        const std::string candidate = folder + name;
        // A path of 259 characters still passes; 260 would leave no room for the NUL within
        // kMaxPath.
        if (candidate.size() >= kMaxPath) {
            return false;
        }
        switch (make(candidate)) {
        case MakeOutcome::Made:
            made = candidate;
            return true;
        case MakeOutcome::Failed:
            return false;
        case MakeOutcome::NameTaken:
            // This leaves only the switch, so the while loop goes on to the next numbered name.
            break;
        }
    }
    return false;
}

// Creates the file new (never replacing one) and writes `length` octets into it.
MakeOutcome WriteNewFile(const std::string& path, const void* data, std::size_t length) {
    platform::File file;
    if (!file.Open(path.c_str(), platform::File::Mode::CreateNew)) {
        // CreateNew fails both for an existing file and for a real error, so the existence of the
        // path is checked afterwards to tell the two apart.
        return platform::FileExists(path.c_str()) ? MakeOutcome::NameTaken : MakeOutcome::Failed;
    }
    // Empty content needs no write but still leaves a file of zero length, so an empty attachment
    // also gets an entry that can be opened.
    bool ok = length == 0 || file.Write(data, length);
    file.Close();
    if (!ok) {
        // The file is closed before this point because Windows normally refuses to delete a file
        // that is still open. Removing it keeps a half-written copy from being listed.
        platform::RemoveFile(path.c_str());
        return MakeOutcome::Failed;
    }
    return MakeOutcome::Made;
}

std::string FileTitleOf(const char* path) {
    char title[kMaxPath + 1] = "";
    // GetFileTitleA returns 0 on success. For any other result the name is cut out of the path
    // instead.
    if (GetFileTitleA(path, title, kMaxPath) != 0) {
        std::string base;
        std::string ext;
        SplitFileName(path, base, ext);
        return base + ext;
    }
    return title;
}

// Ends the life of a record and its temporary file. The caller must then delete the list item or
// clear its lParam, since EntryAt would otherwise return a dangling pointer. Null is accepted
// because an item whose lParam was cleared yields no record.
void ReleaseItem(AttachmentItem* item) {
    if (item == nullptr) {
        return;
    }
    if (!item->temporary_file.IsNull()) {
        platform::RemoveFile(item->temporary_file.Chars());
    }
    delete item;
}

// A UTF-8 name in the system's code page, for the 8-bit file functions of the temporary copies;
// characters the code page lacks become "_" (the name only has to keep its extension).
std::string SystemFileName(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    // WideCharToMultiByte treats a source length of zero as an error, so empty text is answered
    // here.
    if (wide.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), nullptr, 0, "_", nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string name(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        &name[0], length, "_", nullptr);
    return name;
}

bool IsSelected(HWND list, int position) {
    return (ListView_GetItemState(list, position, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

// The subject of a message as the subject query gives it, or `fallback` when it is empty.
std::string SubjectOr(ParsedMessage& message, const char* fallback) {
    std::string subject = SubjectText(message);
    return subject.empty() ? std::string(fallback) : subject;
}

void OpenSelected(HWND dialog, AttachmentListHost& host) {
    HWND list = ListOf(dialog);
    for (int position = 0; position < ListView_GetItemCount(list); ++position) {
        if (!IsSelected(list, position)) {
            continue;
        }
        if (AttachmentItem* item = EntryAt(list, position)) {
            // A nested view may run meanwhile; work on a copy of the record.
            AttachmentItem copy = *item;
            OpenEntry(dialog, host, copy);
            // The host, the dialog's context, is gone when the dialog ended meanwhile.
            if (ContextOf(dialog) == nullptr) {
                return;
            }
        }
    }
}

void ShowListMenu(HWND dialog, AttachmentListHost& host, NMITEMACTIVATE* click) {
    HWND list = ListOf(dialog);
    POINT point = click->ptAction;
    ClientToScreen(list, &point);
    HMENU menu = LoadMenuA(LibraryModule(), "ListViewMenu");
    if (menu == nullptr) {
        return;
    }
    const bool compose = host.EditableAttachments();
    const int selected = static_cast<int>(ListView_GetSelectedCount(list));
    const int count = ListView_GetItemCount(list);
    int position = compose ? (selected == 0 ? 0 : 1) : (selected == 0 ? 2 : 3);
    HMENU popup = GetSubMenu(menu, position);
    if (selected == 0) {
        EnableMenuItem(popup, IDM_LIST_SELECT_ALL,
                       MF_BYCOMMAND | (count == 0 ? MF_GRAYED : MF_ENABLED));
    } else if (!compose) {
        bool file = false;
        if (selected == 1) {
            int first = ListView_GetNextItem(list, -1, LVNI_SELECTED);
            AttachmentItem* item = EntryAt(list, first);
            file = item != nullptr && item->kind == AttachmentItemKind::File;
        }
        EnableMenuItem(popup, IDM_LIST_SAVE_AS, MF_BYCOMMAND | (file ? MF_ENABLED : MF_GRAYED));
    }
    const LONG_PTR view = GetWindowLongPtrA(list, GWL_STYLE) & LVS_TYPEMASK;
    HMENU view_menu = GetSubMenu(popup, GetMenuItemCount(popup) - 1);
    if (view == LVS_ICON) {
        CheckMenuRadioItem(view_menu, IDM_LIST_LARGE_ICONS, IDM_LIST_LIST, IDM_LIST_LARGE_ICONS,
                           MF_BYCOMMAND);
    } else if (view == LVS_SMALLICON) {
        CheckMenuRadioItem(view_menu, IDM_LIST_LARGE_ICONS, IDM_LIST_LIST, IDM_LIST_SMALL_ICONS,
                           MF_BYCOMMAND);
    } else if (view == LVS_LIST) {
        CheckMenuRadioItem(view_menu, IDM_LIST_LARGE_ICONS, IDM_LIST_LIST, IDM_LIST_LIST,
                           MF_BYCOMMAND);
    }
    const int command = TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                       point.x, point.y, 0, dialog, nullptr);
    DestroyMenu(menu);

    auto set_view = [&](LONG_PTR type) {
        LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
        SetWindowLongPtrA(list, GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | type);
    };
    auto send_key = [&](WORD key) {
        NMLVKEYDOWN down{};
        down.hdr.hwndFrom = list;
        down.hdr.idFrom = IDC_ATTACHMENTS;
        down.hdr.code = LVN_KEYDOWN;
        down.wVKey = key;
        OnListNotify(dialog, host, &down.hdr);
    };
    switch (command) {
    case IDM_LIST_ATTACH:
        if (compose) {
            host.OnAttachRequested();
        }
        break;
    case IDM_LIST_SELECT_ALL:
        SelectAllListItems(list);
        break;
    case IDM_LIST_LARGE_ICONS:
        set_view(LVS_ICON);
        break;
    case IDM_LIST_SMALL_ICONS:
        set_view(LVS_SMALLICON);
        break;
    case IDM_LIST_LIST:
        set_view(LVS_LIST);
        break;
    case IDM_LIST_OPEN:
        send_key(VK_RETURN);
        break;
    case IDM_LIST_REMOVE:
        if (compose) {
            send_key(VK_DELETE);
        }
        break;
    case IDM_LIST_SAVE_AS:
        if (!compose) {
            int first = ListView_GetNextItem(list, -1, LVNI_SELECTED);
            AttachmentItem* item = EntryAt(list, first);
            if (item != nullptr && item->kind == AttachmentItemKind::File) {
                std::string name = item->display_name.IsNull() ? "" : item->display_name.Chars();
                SaveAttachmentAs(dialog, host, item->index, name.c_str());
            }
        }
        break;
    default:
        break;
    }
}

} // namespace

// Must run before entries are added, since AddFileEntry appends to the image lists made here. Both
// start empty and grow by one image at a time, so that an image index can equal the position of
// its entry.
void InitAttachmentList(HWND dialog, bool compose) noexcept {
    HWND list = ListOf(dialog);
    SetWindowLongPtrA(list, GWL_STYLE, GetWindowLongPtrA(list, GWL_STYLE) | LVS_AUTOARRANGE);
    const UINT flags = compose ? (ILC_COLOR4 | ILC_MASK) : ILC_MASK;
    HIMAGELIST large =
        ImageList_Create(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), flags, 0, 1);
    HIMAGELIST small =
        ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), flags, 0, 1);
    // A list view without LVS_SHAREIMAGELISTS takes ownership of its image lists and destroys them
    // with itself, which is why the handles are not kept.
    ListView_SetImageList(list, large, LVSIL_NORMAL);
    ListView_SetImageList(list, small, LVSIL_SMALL);
    SubclassControl(list, compose ? ComposeListProc : ViewListProc);
}

std::int32_t EntryCount(HWND list) noexcept {
    return ListView_GetItemCount(list);
}

// Returns a pointer that still belongs to the list and is valid until the record is released. A
// negative position, one past the end and an entry whose lParam was cleared give null, so the -1
// of an unsuccessful ListView_GetNextItem may be passed straight in.
AttachmentItem* EntryAt(HWND list, std::int32_t position) noexcept {
    if (position < 0) {
        return nullptr;
    }
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = position;
    if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) {
        return nullptr;
    }
    return reinterpret_cast<AttachmentItem*>(item.lParam);
}

bool AddFileEntry(HWND dialog, const AttachmentListHost& host, AttachmentItemKind kind,
                  std::int32_t index, const char* display_name,
                  const char* temporary_path) noexcept {
    auto* record = new (std::nothrow) AttachmentItem();
    if (record == nullptr) {
        if (temporary_path != nullptr) {
            platform::RemoveFile(temporary_path);
        }
        return false;
    }
    record->kind = kind;
    record->index = index;
    if (kind != AttachmentItemKind::MultipartEntity) {
        record->display_name = TextBuffer(display_name);
    }
    record->temporary_file = TextBuffer(temporary_path);
    HWND list = ListOf(dialog);
    const int position = ListView_GetItemCount(list);
    AppendEntryImages(list, kind == AttachmentItemKind::File ? display_name : nullptr);
    std::string text = kind == AttachmentItemKind::MultipartEntity
                           ? std::string("Multipart Entity")
                           : std::string(display_name != nullptr ? display_name : "");
    LRESULT inserted = -1;
    // A view dialog's entries carry UTF-8 texts (decoded names and subjects); the compose
    // dialog's are the system's 8-bit texts.
    if (!host.EditableAttachments()) {
        std::wstring wide;
        try {
            wide = WideFromUtf8(text);
        } catch (...) {
            // Out of memory: the entry is shown without its text.
        }
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = position;
        item.pszText = wide.data();
        item.iImage = position;
        item.lParam = reinterpret_cast<LPARAM>(record);
        inserted = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    } else {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = position;
        item.pszText = text.data();
        item.iImage = position;
        item.lParam = reinterpret_cast<LPARAM>(record);
        inserted = SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (inserted == -1) {
        ImageList_Remove(ListView_GetImageList(list, LVSIL_NORMAL), position);
        ImageList_Remove(ListView_GetImageList(list, LVSIL_SMALL), position);
        ReleaseItem(record);
        return false;
    }
    return true;
}

bool AttachFileCopy(HWND dialog, const AttachmentListHost& host, const char* path) noexcept {
    try {
        const std::string title = FileTitleOf(path);
        std::string base;
        std::string ext;
        SplitFileName(path, base, ext);
        std::string made;
        auto copy = [&](const std::string& target) {
            if (platform::CopyFileTo(path, target.c_str(), true)) {
                return MakeOutcome::Made;
            }
            return platform::FileExists(target.c_str()) ? MakeOutcome::NameTaken
                                                        : MakeOutcome::Failed;
        };
        if (!MakeTemporaryFile(title, base, ext, 1, copy, made)) {
            return false;
        }
        return AddFileEntry(dialog, host, AttachmentItemKind::File, -1, title.c_str(),
                            made.c_str());
    } catch (...) {
        return false;
    }
}

void FillFromComposedMessage(HWND dialog, AttachmentListHost& host,
                             const ComposedMessage& message) noexcept {
    try {
        for (std::int32_t i = 0; i < message.AttachmentCount(); ++i) {
            const ComposedAttachment* attachment = message.AttachmentAt(i);
            const char* path = attachment->file.Path();
            if (path == nullptr) {
                continue;
            }
            const std::string title = FileTitleOf(path);
            std::string base;
            std::string ext;
            SplitFileName(path, base, ext);
            std::string made;
            auto write = [&](const std::string& target) {
                return WriteNewFile(target, attachment->file.Data(), attachment->file.Size());
            };
            if (MakeTemporaryFile(title, base, ext, 1, write, made)) {
                AddFileEntry(dialog, host, AttachmentItemKind::File, -1, title.c_str(),
                             made.c_str());
            }
        }
        for (std::int32_t i = 0; i < message.EncapsulatedCount(); ++i) {
            ParsedMessage copy(*message.EncapsulatedAt(i));
            const std::string subject = SubjectOr(copy, "Untitled Message");
            TextBuffer text;
            copy.WriteAsText(text);
            std::string made;
            auto write = [&](const std::string& target) {
                return WriteNewFile(target, text.Chars(), text.Length());
            };
            if (MakeTemporaryFile("Msg.tmp", "Msg", ".tmp", 1, write, made)) {
                AddFileEntry(dialog, host, AttachmentItemKind::Message, -1, subject.c_str(),
                             made.c_str());
            }
        }
    } catch (...) {
        // What could not be listed stays out of the list.
    }
}

void FillFromParsedMessage(HWND dialog, AttachmentListHost& host, ParsedMessage& message) noexcept {
    try {
        const std::vector<MimeEntity>& children = message.Children();
        const std::string folder = TemporaryFolder();
        const std::size_t room =
            folder.size() + 8 < kMaxPath ? kMaxPath - 1 - folder.size() - 5 : 0;
        // The part whose plain text the dialog shows as the body is not listed beside it.
        std::int32_t shown = -1;
        MimeEntity body_part;
        if (message.ChooseBodyPart(1, nullptr, body_part) &&
            NamesEqual(BodySubtype(body_part), "plain")) {
            shown = message.NestedBodyAttachment();
        }
        for (std::int32_t i = 0; i < message.AttachmentCount(); ++i) {
            const MimeEntity& entity = children[static_cast<std::size_t>(message.Attachments()[i])];
            const ContentClass content = entity.ClassifyContent();
            const bool multipart = content == ContentClass::Multipart ||
                                   content == ContentClass::Alternative ||
                                   content == ContentClass::Digest;
            if (multipart && i == shown) {
                continue;
            }
            if (multipart &&
                (entity.HasTransferEncoding("7bit") || entity.HasTransferEncoding("8bit") ||
                 entity.HasTransferEncoding("binary"))) {
                AddFileEntry(dialog, host, AttachmentItemKind::MultipartEntity, i, nullptr,
                             nullptr);
                continue;
            }
            // The name a reader expects, decoded to UTF-8; the temporary copy takes it in the
            // system's code page.
            bool charset_unknown = false;
            const std::string offered = OfferedFilenameUtf8(entity, charset_unknown);
            const std::string name = SafeFileName(SystemFileName(offered).c_str(), room);
            std::vector<char> body(entity.DecodedBody(nullptr, 0));
            if (!body.empty()) {
                entity.DecodedBody(body.data(), body.size());
            }
            std::string made;
            auto write = [&](const std::string& target) {
                return WriteNewFile(target, body.data(), body.size());
            };
            std::string display;
            if (!name.empty()) {
                std::string base;
                std::string ext;
                SplitFileName(name, base, ext);
                if (!MakeTemporaryFile(name, base, ext, 1, write, made)) {
                    continue;
                }
                display = ShowableFileName(offered);
            } else {
                if (!MakeTemporaryFile("ATT1.ATT", "ATT", ".ATT", 2, write, made)) {
                    continue;
                }
                std::string base;
                std::string ext;
                SplitFileName(made, base, ext);
                display = base + ext;
            }
            AddFileEntry(dialog, host, AttachmentItemKind::File, i, display.c_str(), made.c_str());
        }
        for (std::int32_t i = 0; i < message.EncapsulatedCount(); ++i) {
            const MimeEntity& entity =
                children[static_cast<std::size_t>(message.Encapsulated()[i])];
            ParsedMessage inner;
            inner.SetRawText(entity.Body());
            inner.SplitHeaderBlock(true);
            inner.Parse(false);
            bool charset_unknown = false;
            std::string subject = inner.SubjectUtf8(charset_unknown);
            if (subject.empty()) {
                subject = "Untitled Message";
            }
            AddFileEntry(dialog, host, AttachmentItemKind::Message, i, subject.c_str(), nullptr);
        }
    } catch (...) {
        // What could not be listed stays out of the list.
    }
}

LRESULT OnListNotify(HWND dialog, AttachmentListHost& host, NMHDR* header) noexcept {
    HWND list = ListOf(dialog);
    switch (header->code) {
    case LVN_KEYDOWN: {
        const WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
        if (key == VK_RETURN) {
            OpenSelected(dialog, host);
        } else if (key == VK_DELETE && host.EditableAttachments()) {
            RemoveSelected(dialog, host);
        }
        break;
    }
    case NM_RCLICK:
        ShowListMenu(dialog, host, reinterpret_cast<NMITEMACTIVATE*>(header));
        break;
    case NM_DBLCLK: {
        const int position = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
        if (position != -1) {
            if (AttachmentItem* item = EntryAt(list, position)) {
                AttachmentItem copy = *item;
                OpenEntry(dialog, host, copy);
            }
        }
        break;
    }
    default:
        break;
    }
    return 1;
}

void OpenEntry(HWND dialog, AttachmentListHost& host, const AttachmentItem& item) noexcept {
    try {
        if (item.kind == AttachmentItemKind::File) {
            if (!item.temporary_file.IsNull()) {
                ShellExecuteA(dialog, "open", item.temporary_file.Chars(), nullptr, nullptr,
                              SW_SHOWNORMAL);
            }
            return;
        }
        std::unique_ptr<ParsedMessage> message;
        if (host.EditableAttachments()) {
            std::string text;
            if (item.temporary_file.IsNull() ||
                !platform::ReadWholeFile(item.temporary_file.Chars(), text)) {
                return;
            }
            message.reset(new (std::nothrow) ParsedMessage());
            if (!message) {
                return;
            }
            message->SetRawText(std::move(text));
            message->Parse(true);
        } else {
            ParsedMessage* source = host.AttachmentSource();
            if (source == nullptr) {
                return;
            }
            if (item.kind == AttachmentItemKind::Message) {
                if (!source->OpenEncapsulated(item.index, message)) {
                    return;
                }
            } else {
                std::unique_ptr<MimeEntity> entity;
                if (!source->CopyAttachment(item.index, entity)) {
                    return;
                }
                message.reset(new (std::nothrow) ParsedMessage());
                if (!message) {
                    return;
                }
                static_cast<MimeEntity&>(*message) = *entity;
                message->Parse(false);
            }
        }
        if (message) {
            host.OpenNested(std::move(message));
        }
    } catch (...) {
        // Nothing is opened.
    }
}

void RemoveSelected(HWND dialog, AttachmentListHost& host) noexcept {
    HWND list = ListOf(dialog);
    HIMAGELIST large = ListView_GetImageList(list, LVSIL_NORMAL);
    HIMAGELIST small = ListView_GetImageList(list, LVSIL_SMALL);
    bool removed = false;
    int position = 0;
    while (position < ListView_GetItemCount(list)) {
        if (!IsSelected(list, position)) {
            ++position;
            continue;
        }
        ReleaseItem(EntryAt(list, position));
        ListView_DeleteItem(list, position);
        ImageList_Remove(large, position);
        ImageList_Remove(small, position);
        const int count = ListView_GetItemCount(list);
        for (int later = position; later < count; ++later) {
            LVITEMA item{};
            item.mask = LVIF_IMAGE;
            item.iItem = later;
            item.iImage = later;
            SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
        removed = true;
    }
    if (removed) {
        host.OnAttachmentsModified();
    }
}

void SaveAttachmentAs(HWND dialog, const AttachmentListHost& host, std::int32_t index,
                      const char* display_name) noexcept {
    ParsedMessage* source = host.AttachmentSource();
    if (source == nullptr) {
        return;
    }
    try {
        // The decoded name is proposed and the chosen path written through the wide file
        // functions, so that any name can be kept.
        const std::string name = AskSaveFileNameUtf8(
            dialog, display_name, L"All Files (*.*)\0*.*\0", nullptr, L"Save Attachment");
        if (name.empty()) {
            return;
        }
        std::unique_ptr<MimeEntity> entity;
        if (source->CopyAttachment(index, entity)) {
            std::vector<char> body(entity->DecodedBody(nullptr, 0));
            if (!body.empty()) {
                entity->DecodedBody(body.data(), body.size());
            }
            platform::File file;
            if (file.OpenUtf8(name.c_str(), platform::File::Mode::CreateAlways) &&
                (body.empty() || file.Write(body.data(), body.size()))) {
                file.Close();
            }
        }
    } catch (...) {
        // Save failures are silent.
    }
}

void ReleaseAllEntries(HWND list) noexcept {
    const int count = ListView_GetItemCount(list);
    for (int position = 0; position < count; ++position) {
        ReleaseItem(EntryAt(list, position));
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = position;
        // With the pointer cleared, EntryAt gives null for the remaining items, so late
        // notifications or a second call find no record to use.
        item.lParam = 0;
        SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
}

std::string SubjectText(ParsedMessage& message) noexcept {
    try {
        TextBuffer subject;
        // A std::string must not be built from a null pointer, so a subject without text is
        // handled here.
        if (!message.DecodedSubject(subject) || subject.Chars() == nullptr) {
            return std::string();
        }
        return std::string(subject.Chars());
    } catch (...) {
        return std::string();
    }
}

} // namespace xamo::ui
