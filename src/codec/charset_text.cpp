/*
 * Validates UTF-8 one code point at a time and uses the result to decide whether octets can be
 * appended as they stand or go through the platform converter. IsValidUtf8 drives
 * NextUtf8CodePoint across a text, and the append functions consult it before converting. When
 * conversion fails, they append the raw octets.
 */
#include "codec/charset_text.h"

#include "core/header_field.h"
#include "platform/platform.h"

#include <cstdint>

namespace xamo {

bool NextUtf8CodePoint(std::string_view text, std::size_t& pos, std::uint32_t& code) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t extra = 0;
    // The smallest code point that needs a sequence of this length; a lower result is an overlong
    // form. E0 80 80 decodes to 0, below 0x800, and is refused.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        ++pos;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return false;
    }
    // The sequence takes extra + 1 octets from pos. E2 82 at the end leaves 2 octets with extra at
    // 2, so it is refused before byte() reads past the view.
    if (text.size() - pos <= extra) {
        return false;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0u) != 0x80u) {
            return false;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
    }
    // pos moves only on success, whereas code may hold a partial value after a failure.
    pos += extra + 1;
    return true;
}

bool IsValidUtf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    std::uint32_t code = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else if (!NextUtf8CodePoint(text, pos, code)) {
            return false;
        }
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
    // Malformed octets labelled utf-8 or us-ascii also reach the converter.
    if (platform::ConvertToUtf8(charset, octets, out)) {
        return true;
    }
    out += octets;
    return false;
}

void AppendUndeclaredAsUtf8(std::string_view octets, std::string& out) {
    // Valid UTF-8 short-circuits the conversion, so the converter sees only octets that fail the
    // check.
    if (IsValidUtf8(octets) || !platform::ConvertToUtf8("windows-1252", octets, out)) {
        out += octets;
    }
}

} // namespace xamo
