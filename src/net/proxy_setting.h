// ProxySetting: how a session reaches its server. Directly (the default), through a SOCKS5 or an
// HTTP CONNECT proxy named by a URL, or through the proxy the system names for the user: the
// all_proxy / ALL_PROXY variable with no_proxy / NO_PROXY as curl reads them on POSIX systems, the
// user's fixed proxy with its bypass list on Windows (automatic configuration, WPAD or a PAC
// script, is not followed). Proxy credentials are kept as Credentials: wiped when they go.
#pragma once

#include "net/credential.h"
#include "platform/system_proxy.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

enum class ProxyKind { Direct, Socks5, HttpConnect };

// One proxy server as a URL names it.
struct ProxyServer {
    // The port of a proxy URL that gives none (curl's default for both kinds).
    static constexpr std::uint16_t kDefaultPort = 1080;

    ProxyKind kind = ProxyKind::Direct;
    std::string host; // a name or an address literal, without brackets
    std::uint16_t port = 0;
    Credential user;     // null: no credentials
    Credential password; // with a user: its password (possibly empty)

    // Copies `other` into this one; false (this one direct) when a copy cannot be allocated.
    bool CopyFrom(const ProxyServer& other);
};

// Reads `scheme://[user[:password]@]host[:port][/]`: the schemes socks5 and socks5h (both: the
// proxy resolves the server's name) and http, in any letter case; with `scheme_optional` a text
// without "://" is an http proxy (as curl reads its variables). Host: a name, an IPv4 address or
// a bracketed IPv6 address; port 1 to 65535 (default kDefaultPort); user and password
// percent-decoded, each 1 to 255 octets (the password may be empty). False, with `out` direct,
// for any other text.
bool ParseProxyUrl(std::string_view url, bool scheme_optional, ProxyServer& out);

// Whether `host` is exempt by a no_proxy list as curl reads it: entries separated by commas
// (spaces around them ignored), "*" alone exempts every host, an entry exempts that host and
// every name under it (a leading dot is the same entry), letter case aside.
bool ExemptByNoProxy(std::string_view list, std::string_view host);

// Whether `host` is exempt by a Windows bypass list: entries separated by semicolons or spaces,
// "*" matching any run of characters, "<local>" every name without a dot, letter case aside.
bool ExemptByBypassList(std::string_view list, std::string_view host);

// The server a tunnel uses out of a Windows proxy list: "host:port" alone (an HTTP proxy), or
// from "scheme=host:port" entries separated by semicolons the https one (HTTP CONNECT), else the
// socks one (SOCKS5). False, with `out` direct, when the list names none of them.
bool ParseWindowsProxyList(std::string_view list, ProxyServer& out);

// The choice a session keeps.
class ProxySetting {
public:
    enum class Mode { Direct, Fixed, System };

    // Reads the argument of the proxy export: null, "" or "none" (letter case aside) for direct,
    // "system" for the system's proxy, otherwise a proxy URL (ParseProxyUrl without the optional
    // scheme). False, with nothing changed, for a text that is none of these or when memory runs
    // out (`out_of_memory` then set).
    bool Set(const char* url, bool& out_of_memory);
    Mode GetMode() const noexcept { return mode_; }

    // The proxy to use for `host`: null for a direct connection, else `fixed_` or `scratch`
    // filled from the system's settings. False, with `problem` saying why, when the system names
    // a proxy this library cannot use.
    bool ServerFor(std::string_view host, ProxyServer& scratch, const ProxyServer*& server,
                   std::string& problem) const;
    // The same for settings given rather than read from the system (for tests).
    static bool ServerFromSystem(const platform::SystemProxySettings& settings,
                                 std::string_view host, ProxyServer& server, std::string& problem);

private:
    Mode mode_ = Mode::Direct;
    ProxyServer fixed_;
};

} // namespace xamo
