// The Save As dialog the view dialog and its attachment list run to ask where to save.
#pragma once

#include <windows.h>

#include <string>

namespace xamo::ui {

// Runs the Save As dialog owned by `dialog`, proposing `text` (null: nothing) as the file name,
// made a file name by ProposedFileName. `default_extension` may be null. Returns the chosen
// path, or an empty string when the user cancelled or the dialog failed.
std::string AskSaveFileName(HWND dialog, const char* text, const char* filter,
                            const char* default_extension, const char* title) noexcept;

// The same through the wide save dialog, so that any name can be proposed and chosen whatever
// the system's code page: `text` and the path returned are UTF-8.
std::string AskSaveFileNameUtf8(HWND dialog, const char* text, const wchar_t* filter,
                                const wchar_t* default_extension, const wchar_t* title) noexcept;

} // namespace xamo::ui
