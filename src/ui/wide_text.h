// Text between the library's UTF-8 and the wide (UTF-16) window functions, so that a message
// reads the same whatever the system's code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace xamo::ui {

// UTF-8 as UTF-16; malformed sequences become U+FFFD. Throws std::bad_alloc.
std::wstring WideFromUtf8(std::string_view utf8);
// UTF-16 as UTF-8. Throws std::bad_alloc.
std::string Utf8FromWide(std::wstring_view wide);
// Text in the system's code page (what the 8-bit window and file functions give) as UTF-8.
// Throws std::bad_alloc.
std::string Utf8FromSystemText(std::string_view text);

// Sets the text of a window or of a dialog's control from UTF-8, through the wide functions.
void SetWindowTextUtf8(HWND window, std::string_view utf8) noexcept;
void SetItemTextUtf8(HWND dialog, int id, std::string_view utf8) noexcept;
// The text of a dialog's control as UTF-8, read through the wide functions; empty on failure.
std::string ItemTextUtf8(HWND dialog, int id) noexcept;

} // namespace xamo::ui
