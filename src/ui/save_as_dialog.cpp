/*
 * Both functions follow one path: ProposedFileName turns the text into a file name, which is
 * placed in a fixed buffer of kMaxPath characters, and the common save dialog edits that buffer in
 * place. The buffer therefore carries the proposal in and the chosen path out. Exceptions are
 * turned into the same empty result as a cancel.
 */
#include "ui/save_as_dialog.h"

#include "core/file_name.h"
#include "ui/wide_text.h"

#include <commdlg.h>

#include <cstring>

namespace xamo::ui {

namespace {

constexpr int kMaxPath = 260;

} // namespace

std::string AskSaveFileName(HWND dialog, const char* text, const char* filter,
                            const char* default_extension, const char* title) noexcept {
    try {
        char name[kMaxPath] = "";
        const std::string proposed = ProposedFileName(text != nullptr ? text : "");
        // The extra byte copies the terminating null along with the name.
        std::memcpy(name, proposed.c_str(), proposed.size() + 1);
        OPENFILENAMEA info{};
        info.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
        info.hwndOwner = dialog;
        info.lpstrFilter = filter;
        info.lpstrFile = name;
        info.nMaxFile = kMaxPath;
        info.lpstrDefExt = default_extension;
        info.lpstrTitle = title;
        info.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                     OFN_NOREADONLYRETURN | OFN_EXPLORER;
        if (!GetSaveFileNameA(&info)) {
            return std::string();
        }
        return name;
    } catch (...) {
        return std::string();
    }
}

std::string AskSaveFileNameUtf8(HWND dialog, const char* text, const wchar_t* filter,
                                const wchar_t* default_extension, const wchar_t* title) noexcept {
    try {
        std::wstring name = WideFromUtf8(ProposedFileName(text != nullptr ? text : ""));
        // The dialog writes up to kMaxPath characters, so the string must really have that length.
        // A 10-character proposal gains 250 nulls; a longer one is cut to 259 characters plus the
        // null set next.
        name.resize(kMaxPath, L'\0');
        name[kMaxPath - 1] = L'\0';
        OPENFILENAMEW info{};
        info.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
        info.hwndOwner = dialog;
        info.lpstrFilter = filter;
        info.lpstrFile = &name[0];
        info.nMaxFile = kMaxPath;
        info.lpstrDefExt = default_extension;
        info.lpstrTitle = title;
        info.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                     OFN_NOREADONLYRETURN | OFN_EXPLORER;
        if (!GetSaveFileNameW(&info)) {
            return std::string();
        }
        // Going through c_str stops at the first null, so the padding is left out of the result.
        return Utf8FromWide(name.c_str());
    } catch (...) {
        return std::string();
    }
}

} // namespace xamo::ui
