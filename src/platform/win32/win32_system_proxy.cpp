#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

namespace xamo::platform {

namespace {

// A wide string of the settings as UTF-8, freed with GlobalFree as WinHTTP asks.
std::string TakeWide(LPWSTR text) {
    std::string converted;
    if (text == nullptr) {
        return converted;
    }
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed > 1) {
        converted.resize(static_cast<std::size_t>(needed));
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &converted[0], needed, nullptr, nullptr);
        converted.resize(static_cast<std::size_t>(needed) - 1);
    }
    GlobalFree(text);
    return converted;
}

} // namespace

bool ReadSystemProxy(SystemProxySettings& settings) {
    settings.style = SystemProxySettings::Style::Windows;
    settings.proxy.clear();
    settings.bypass.clear();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return false;
    }
    // The configuration script's address is not followed; it is only freed.
    TakeWide(config.lpszAutoConfigUrl);
    try {
        settings.proxy = TakeWide(config.lpszProxy);
        settings.bypass = TakeWide(config.lpszProxyBypass);
    } catch (...) {
        settings.proxy.clear();
        settings.bypass.clear();
        return false;
    }
    return true;
}

} // namespace xamo::platform
