#include "net/oauth2_pkce.h"

#include "platform/crypto.h"

#include <cstdint>

namespace xamo {

namespace {

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

void AppendPercentEncoded(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        const auto octet = static_cast<unsigned char>(c);
        if (IsUnreserved(octet)) {
            out += c;
        } else {
            out += '%';
            out += kHex[octet >> 4];
            out += kHex[octet & 0x0F];
        }
    }
}

} // namespace

void AppendBase64Url(std::string& out, const void* data, std::size_t length) {
    const auto* octets = static_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t group = (octets[i] << 16) | (octets[i + 1] << 8) | octets[i + 2];
        out += kBase64Url[(group >> 18) & 0x3F];
        out += kBase64Url[(group >> 12) & 0x3F];
        out += kBase64Url[(group >> 6) & 0x3F];
        out += kBase64Url[group & 0x3F];
    }
    const std::size_t rest = length - i;
    if (rest == 1) {
        const std::uint32_t group = octets[i] << 16;
        out += kBase64Url[(group >> 18) & 0x3F];
        out += kBase64Url[(group >> 12) & 0x3F];
    } else if (rest == 2) {
        const std::uint32_t group = (octets[i] << 16) | (octets[i + 1] << 8);
        out += kBase64Url[(group >> 18) & 0x3F];
        out += kBase64Url[(group >> 12) & 0x3F];
        out += kBase64Url[(group >> 6) & 0x3F];
    }
}

bool MakeCodeVerifier(Credential& verifier) {
    std::uint8_t octets[32];
    if (!platform::RandomBytes(octets, sizeof octets)) {
        return false;
    }
    std::string text;
    text.reserve(64);
    AppendBase64Url(text, octets, sizeof octets);
    WipeMemory(octets, sizeof octets);
    const bool ok = verifier.Assign(text.data(), text.size());
    WipeMemory(&text[0], text.size());
    return ok;
}

bool CodeChallengeS256(std::string_view verifier, std::string& challenge) {
    std::uint8_t digest[platform::kSha256Size];
    if (!platform::Sha256(verifier.data(), verifier.size(), digest)) {
        return false;
    }
    challenge.clear();
    AppendBase64Url(challenge, digest, sizeof digest);
    return true;
}

bool MakeState(std::string& state) {
    std::uint8_t octets[16];
    if (!platform::RandomBytes(octets, sizeof octets)) {
        return false;
    }
    state.clear();
    AppendBase64Url(state, octets, sizeof octets);
    return true;
}

void AppendFormField(std::string& out, std::string_view name, std::string_view value) {
    if (!out.empty()) {
        out += '&';
    }
    AppendPercentEncoded(out, name);
    out += '=';
    AppendPercentEncoded(out, value);
}

bool DecodeFormValue(std::string_view text, std::string& value) {
    value.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            value += ' ';
        } else if (c == '%') {
            const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return false;
            }
            value += static_cast<char>((high << 4) | low);
            i += 2;
        } else {
            value += c;
        }
    }
    return true;
}

bool FindFormField(std::string_view query, std::string_view name, std::string& value) {
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view field = query.substr(at, end - at);
        const std::size_t equals = field.find('=');
        const std::string_view key = field.substr(0, equals);
        if (key == name) {
            return DecodeFormValue(equals == std::string_view::npos ? std::string_view()
                                                                    : field.substr(equals + 1),
                                   value);
        }
        at = end + 1;
    }
    return false;
}

} // namespace xamo
