#include "net/proxy_setting.h"

#include <cstddef>
#include <string>

namespace xamo {

namespace {

char Lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decodes a user or password into `out`; false for a broken escape, a NUL, or a result
// outside 1 (0 with `may_be_empty`) to 255 octets.
bool DecodeUserPart(std::string_view text, bool may_be_empty, Credential& out) {
    std::string decoded;
    bool ok = true;
    for (std::size_t i = 0; i < text.size() && ok; ++i) {
        char c = text[i];
        if (c == '%') {
            const bool whole = i + 2 < text.size();
            const int high = whole ? HexValue(text[i + 1]) : -1;
            const int low = whole ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                ok = false;
                break;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        ok = c != '\0';
        decoded.push_back(c);
    }
    ok = ok && decoded.size() <= 255 && (may_be_empty || !decoded.empty()) &&
         out.Assign(decoded.data(), decoded.size());
    WipeMemory(&decoded[0], decoded.size());
    return ok;
}

// A host name or address as a URL gives it: letters, digits, '-', '.', '_' (IPv6 in brackets).
bool ReadHost(std::string_view text, std::string& host) {
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 3 || text.back() != ']') {
            return false;
        }
        const std::string_view inside = text.substr(1, text.size() - 2);
        for (char c : inside) {
            if (HexValue(c) < 0 && c != ':' && c != '.') {
                return false;
            }
        }
        host.assign(inside);
        return true;
    }
    if (text.empty() || text.size() > 255) {
        return false;
    }
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    host.assign(text);
    return true;
}

bool ReadPort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// "host[:port]" or "[v6][:port]".
bool ReadHostPort(std::string_view text, ProxyServer& out) {
    std::size_t colon = std::string_view::npos;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return false;
            }
            colon = close + 1;
        }
    } else {
        colon = text.rfind(':');
    }
    out.port = ProxyServer::kDefaultPort;
    if (colon != std::string_view::npos && !ReadPort(text.substr(colon + 1), out.port)) {
        return false;
    }
    return ReadHost(text.substr(0, colon), out.host);
}

void MakeDirect(ProxyServer& out) {
    out.kind = ProxyKind::Direct;
    out.host.clear();
    out.port = 0;
    out.user.Clear();
    out.password.Clear();
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether `text` matches `pattern`, where '*' stands for any run of characters, letter case aside.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool ProxyServer::CopyFrom(const ProxyServer& other) {
    MakeDirect(*this);
    try {
        host = other.host;
    } catch (...) {
        return false;
    }
    if ((!other.user.IsNull() && !user.Assign(other.user.Chars(), other.user.Length())) ||
        (!other.password.IsNull() &&
         !password.Assign(other.password.Chars(), other.password.Length()))) {
        MakeDirect(*this);
        return false;
    }
    kind = other.kind;
    port = other.port;
    return true;
}

bool ParseProxyUrl(std::string_view url, bool scheme_optional, ProxyServer& out) {
    MakeDirect(out);
    ProxyKind kind = ProxyKind::HttpConnect;
    const std::size_t separator = url.find("://");
    if (separator != std::string_view::npos) {
        const std::string_view scheme = url.substr(0, separator);
        if (EqualsNoCase(scheme, "socks5") || EqualsNoCase(scheme, "socks5h")) {
            kind = ProxyKind::Socks5;
        } else if (!EqualsNoCase(scheme, "http")) {
            return false;
        }
        url.remove_prefix(separator + 3);
    } else if (!scheme_optional) {
        return false;
    }
    if (!url.empty() && url.back() == '/') {
        url.remove_suffix(1);
    }
    const std::size_t at = url.rfind('@');
    bool ok = true;
    if (at != std::string_view::npos) {
        const std::string_view user_info = url.substr(0, at);
        const std::size_t colon = user_info.find(':');
        ok = DecodeUserPart(user_info.substr(0, colon), false, out.user) &&
             DecodeUserPart(colon == std::string_view::npos ? std::string_view()
                                                            : user_info.substr(colon + 1),
                            true, out.password);
        url.remove_prefix(at + 1);
    }
    try {
        ok = ok && ReadHostPort(url, out);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        MakeDirect(out);
        return false;
    }
    out.kind = kind;
    return true;
}

bool ExemptByNoProxy(std::string_view list, std::string_view host) {
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view entry = Trimmed(list.substr(0, comma));
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        if (entry == "*") {
            return true;
        }
        if (!entry.empty() && entry.front() == '.') {
            entry.remove_prefix(1);
        }
        if (!entry.empty() && entry.back() == '.') {
            entry.remove_suffix(1);
        }
        if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
            entry = entry.substr(1, entry.size() - 2);
        }
        if (entry.empty() || entry.size() > host.size()) {
            continue;
        }
        const std::string_view tail = host.substr(host.size() - entry.size());
        if (EqualsNoCase(tail, entry) &&
            (tail.size() == host.size() || host[host.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

bool ExemptByBypassList(std::string_view list, std::string_view host) {
    while (!list.empty()) {
        const std::size_t end = list.find_first_of("; \t");
        const std::string_view entry = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (entry.empty()) {
            continue;
        }
        if (EqualsNoCase(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos &&
                host.find(':') == std::string_view::npos) {
                return true;
            }
            continue;
        }
        if (WildcardMatch(entry, host)) {
            return true;
        }
    }
    return false;
}

bool ParseWindowsProxyList(std::string_view list, ProxyServer& out) {
    MakeDirect(out);
    std::string_view https;
    std::string_view socks;
    while (!list.empty()) {
        const std::size_t end = list.find_first_of("; \t");
        const std::string_view entry = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (entry.empty()) {
            continue;
        }
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // One server for every scheme, perhaps written as a URL.
            return ParseProxyUrl(entry, true, out) && out.kind == ProxyKind::HttpConnect;
        }
        const std::string_view scheme = entry.substr(0, equals);
        if (EqualsNoCase(scheme, "https")) {
            https = entry.substr(equals + 1);
        } else if (EqualsNoCase(scheme, "socks")) {
            socks = entry.substr(equals + 1);
        }
    }
    if (!https.empty()) {
        return ParseProxyUrl(https, true, out) && out.kind == ProxyKind::HttpConnect;
    }
    if (!socks.empty() && socks.find("://") == std::string_view::npos) {
        try {
            if (!ParseProxyUrl("socks5://" + std::string(socks), false, out)) {
                return false;
            }
        } catch (...) {
            MakeDirect(out);
            return false;
        }
        return true;
    }
    return false;
}

bool ProxySetting::Set(const char* url, bool& out_of_memory) {
    out_of_memory = false;
    const std::string_view text = url != nullptr ? std::string_view(url) : std::string_view();
    if (text.empty() || EqualsNoCase(text, "none")) {
        MakeDirect(fixed_);
        mode_ = Mode::Direct;
        return true;
    }
    if (EqualsNoCase(text, "system")) {
        MakeDirect(fixed_);
        mode_ = Mode::System;
        return true;
    }
    ProxyServer parsed;
    if (!ParseProxyUrl(text, false, parsed)) {
        return false;
    }
    if (!fixed_.CopyFrom(parsed)) {
        out_of_memory = true;
        return false;
    }
    mode_ = Mode::Fixed;
    return true;
}

bool ProxySetting::ServerFromSystem(const platform::SystemProxySettings& settings,
                                    std::string_view host, ProxyServer& server,
                                    std::string& problem) {
    MakeDirect(server);
    const std::string_view proxy = Trimmed(settings.proxy);
    if (proxy.empty()) {
        return true;
    }
    if (settings.style == platform::SystemProxySettings::Style::Environment) {
        if (ExemptByNoProxy(settings.bypass, host)) {
            return true;
        }
        if (!ParseProxyUrl(proxy, true, server)) {
            problem = "the system's proxy is not a SOCKS5 or HTTP proxy URL";
            return false;
        }
        return true;
    }
    if (ExemptByBypassList(settings.bypass, host)) {
        return true;
    }
    if (!ParseWindowsProxyList(proxy, server)) {
        problem = "the system's proxy list names no HTTP or SOCKS proxy";
        return false;
    }
    return true;
}

bool ProxySetting::ServerFor(std::string_view host, ProxyServer& scratch,
                             const ProxyServer*& server, std::string& problem) const {
    server = nullptr;
    switch (mode_) {
    case Mode::Direct:
        return true;
    case Mode::Fixed:
        server = &fixed_;
        return true;
    case Mode::System:
        break;
    }
    platform::SystemProxySettings settings;
    platform::ReadSystemProxy(settings);
    const bool usable = ServerFromSystem(settings, host, scratch, problem);
    // The settings may hold credentials.
    if (!settings.proxy.empty()) {
        WipeMemory(&settings.proxy[0], settings.proxy.size());
    }
    if (!usable) {
        return false;
    }
    if (scratch.kind != ProxyKind::Direct) {
        server = &scratch;
    }
    return true;
}

} // namespace xamo
