#include "codec/xtext.h"

namespace xamo {

namespace {

bool StandsForItself(unsigned char c) noexcept {
    return c >= '!' && c <= '~' && c != '+' && c != '=';
}

} // namespace

void AppendXtext(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + XtextLength(text));
    for (const char c : text) {
        const unsigned char octet = static_cast<unsigned char>(c);
        if (StandsForItself(octet)) {
            out += c;
        } else {
            out += '+';
            out += kHex[octet >> 4];
            out += kHex[octet & 0x0F];
        }
    }
}

std::size_t XtextLength(std::string_view text) noexcept {
    std::size_t length = 0;
    for (const char c : text) {
        length += StandsForItself(static_cast<unsigned char>(c)) ? 1 : 3;
    }
    return length;
}

} // namespace xamo
