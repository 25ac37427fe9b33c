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

} // namespace xamo::ui
