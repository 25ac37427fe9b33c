// The browser through the shell's handler for https URLs.
#include "platform/browser.h"

#include <windows.h>

#include <shellapi.h>

namespace xamo::platform {

bool OpenInBrowser(const std::string& url) {
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
    if (count <= 0) {
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), &wide[0], count);
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace xamo::platform
