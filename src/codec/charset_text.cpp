#include "codec/charset_text.h"

#include "core/header_field.h"
#include "platform/platform.h"

#include <cstdint>

namespace xamo {

bool IsValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t value;
        std::uint32_t smallest;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1Fu;
            smallest = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0Fu;
            smallest = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07u;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3Fu);
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string_view CharsetWithoutLanguage(std::string_view charset) noexcept {
    const std::size_t star = charset.find('*');
    if (star != std::string_view::npos) {
        charset = charset.substr(0, star);
    }
    while (!charset.empty() && charset.front() == ' ') {
        charset.remove_prefix(1);
    }
    while (!charset.empty() && charset.back() == ' ') {
        charset.remove_suffix(1);
    }
    return charset;
}

bool AppendAsUtf8(std::string_view charset, std::string_view octets, std::string& out) {
    // UTF-8 and its subset US-ASCII need no converter when the octets are already well formed.
    if ((NamesEqual(charset, "utf-8") || NamesEqual(charset, "us-ascii")) && IsValidUtf8(octets)) {
        out += octets;
        return true;
    }
    if (platform::ConvertToUtf8(charset, octets, out)) {
        return true;
    }
    out += octets;
    return false;
}

void AppendUndeclaredAsUtf8(std::string_view octets, std::string& out) {
    if (IsValidUtf8(octets) || !platform::ConvertToUtf8("windows-1252", octets, out)) {
        out += octets;
    }
}

} // namespace xamo
