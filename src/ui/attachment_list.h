// AttachmentList: the list view at the bottom of both dialogs (control 1017). Each entry is
// backed by an AttachmentItem and, for files, by a temporary copy of the file's content in the
// temporary folder, so that the shell can show the file-type icon and open the file.
#pragma once

#include "core/text_buffer.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace xamo {
class ComposedMessage;
class ParsedMessage;
} // namespace xamo

namespace xamo::ui {

enum class AttachmentItemKind : std::int32_t { File = 1, Message = 2, MultipartEntity = 3 };

struct AttachmentItem {
    AttachmentItemKind kind = AttachmentItemKind::File;
    // View dialog: position in the attachment list (File, MultipartEntity) or the encapsulated
    // list (Message). Compose dialog: -1.
    std::int32_t index = -1;
    TextBuffer display_name;   // null for MultipartEntity entries; UTF-8 in the view dialog
    TextBuffer temporary_file; // null when there is none
};

// What the list needs from the dialog that hosts it, and what it tells that dialog. The list
// never calls a dialog itself: every step that belongs to its host goes through this interface.
class AttachmentListHost {
public:
    // True for the compose dialog's list: entries can be attached and removed, and their texts
    // are the system's 8-bit texts. False for a view dialog's list, whose texts are UTF-8.
    virtual bool EditableAttachments() const noexcept = 0;
    // The message a view dialog's entries come from (their indexes are its positions); null in
    // the compose dialog.
    virtual ParsedMessage* AttachmentSource() const noexcept = 0;
    // Entries were removed from the list.
    virtual void OnAttachmentsModified() noexcept = 0;
    // The list's menu asked to attach files.
    virtual void OnAttachRequested() noexcept = 0;
    // Shows a message opened from an entry in a nested view, which owns it.
    virtual void OpenNested(std::unique_ptr<ParsedMessage> message) noexcept = 0;

protected:
    ~AttachmentListHost() = default;
};

// Adds the auto-arrange style, creates both image lists and subclasses the list.
void InitAttachmentList(HWND dialog, bool compose) noexcept;

void FillFromComposedMessage(HWND dialog, AttachmentListHost& host,
                             const ComposedMessage& message) noexcept;
void FillFromParsedMessage(HWND dialog, AttachmentListHost& host, ParsedMessage& message) noexcept;

// Appends an entry that takes over the temporary file. False (and the temporary file deleted)
// when it cannot be added.
bool AddFileEntry(HWND dialog, const AttachmentListHost& host, AttachmentItemKind kind,
                  std::int32_t index, const char* display_name,
                  const char* temporary_path) noexcept;

// The compose Attach command for one chosen file: copies it into the temporary folder and adds
// its entry. False when no copy could be made.
bool AttachFileCopy(HWND dialog, const AttachmentListHost& host, const char* path) noexcept;

// WM_NOTIFY from the list: keys, right click and double click. Always 1. The host may be gone
// when this returns (a nested view can outlive its opener).
LRESULT OnListNotify(HWND dialog, AttachmentListHost& host, NMHDR* header) noexcept;

void OpenEntry(HWND dialog, AttachmentListHost& host, const AttachmentItem& item) noexcept;
void RemoveSelected(HWND dialog, AttachmentListHost& host) noexcept;
void SaveAttachmentAs(HWND dialog, const AttachmentListHost& host, std::int32_t index,
                      const char* display_name) noexcept;

std::int32_t EntryCount(HWND list) noexcept;
AttachmentItem* EntryAt(HWND list, std::int32_t position) noexcept;

// Releases every entry's record and deletes its temporary file (the entries stay in the list).
void ReleaseAllEntries(HWND list) noexcept;

// A message's decoded subject up to its first NUL octet, or empty when it has none (or on a
// failure).
std::string SubjectText(ParsedMessage& message) noexcept;

} // namespace xamo::ui
