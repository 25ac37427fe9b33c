// The images of the attachment list's entries: the shell's icon for a file's type, or the
// library's message icon.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace xamo::ui {

// Appends one image to each of the list's image lists (large and small) for a new entry: the
// shell's icon for `file_name`'s type, or the library's message icon when `file_name` is null or
// the shell has no icon for it. An entry's image is its position, so an image is always
// appended.
void AppendEntryImages(HWND list, const char* file_name) noexcept;

} // namespace xamo::ui
