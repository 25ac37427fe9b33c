/*
 * Converts text between UTF-8, UTF-16 and the system code page, and passes it to and from windows
 * through the wide calls. Each conversion first asks the Windows function for the length it needs,
 * then fills a string of exactly that size. Empty, oversized or unconvertible input gives an empty
 * string. Code-page text takes two steps, through UTF-16 to UTF-8. The window functions catch
 * exceptions themselves, since they are noexcept.
 */
#include "ui/wide_text.h"

#include <climits>

namespace xamo::ui {

std::wstring WideFromUtf8(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::wstring();
    }
    // The explicit length matters because a string_view need not end in a null character; it also
    // keeps a terminator out of the result.
    const int length = static_cast<int>(utf8.size());
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wide_length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], wide_length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    // One UTF-16 unit becomes at most 3 UTF-8 bytes, so a quarter of INT_MAX keeps the result's
    // length within an int.
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX / 4)) {
        return std::string();
    }
    const int length = static_cast<int>(wide.size());
    const int utf8_length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (utf8_length <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], utf8_length, nullptr, nullptr);
    return utf8;
}

std::string Utf8FromSystemText(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string();
    }
    const int length = static_cast<int>(text.size());
    const int wide_length = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (wide_length <= 0) {
        return std::string();
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], wide_length);
    return Utf8FromWide(wide);
}

void SetWindowTextUtf8(HWND window, std::string_view utf8) noexcept {
    try {
        // Empty or unconvertible text clears the window's text.
        SetWindowTextW(window, WideFromUtf8(utf8).c_str());
    } catch (...) {
        // Out of memory: the text stays as it was.
    }
}

void SetItemTextUtf8(HWND dialog, int id, std::string_view utf8) noexcept {
    SetWindowTextUtf8(GetDlgItem(dialog, id), utf8);
}

std::string ItemTextUtf8(HWND dialog, int id) noexcept {
    try {
        HWND item = GetDlgItem(dialog, id);
        const int length = GetWindowTextLengthW(item);
        if (length <= 0) {
            return std::string();
        }
        // The extra character is for the terminator: "abc" needs a buffer of 4.
        std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
        const int got = GetWindowTextW(item, &wide[0], length + 1);
        // The reported length can exceed the real one, so the string is cut to what was copied.
        wide.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return Utf8FromWide(wide);
    } catch (...) {
        return std::string();
    }
}

} // namespace xamo::ui
