// The proxy the system names for the current user, as raw settings for the network layer to read.
// On POSIX systems the environment as curl reads it: all_proxy, else ALL_PROXY, and no_proxy, else
// NO_PROXY. On Windows the user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser): the
// fixed proxy list and its bypass list only; automatic detection and configuration scripts are
// not followed.
#pragma once

#include <string>

namespace xamo::platform {

struct SystemProxySettings {
    enum class Style {
        Environment, // proxy: a URL, perhaps without scheme; bypass: a no_proxy list
        Windows,     // proxy: a Windows proxy list; bypass: a Windows bypass list
    };
    Style style = Style::Environment;
    std::string proxy; // empty: none
    std::string bypass;
};

// Reads the settings; false (settings empty) when the system cannot tell, which means none.
bool ReadSystemProxy(SystemProxySettings& settings);

} // namespace xamo::platform
