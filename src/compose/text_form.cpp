#include "compose/text_form.h"

#include <cstddef>

namespace xamo {

std::string WithCrLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

TextForm ChooseTextForm(std::string_view text) noexcept {
    constexpr std::size_t kLongestLine = 998;
    bool eight_bit = false;
    bool seven_bit_safe = true;
    std::size_t escapes = 0;
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            line = 0;
            continue;
        }
        if (++line > kLongestLine) {
            seven_bit_safe = false;
        }
        if (c >= 128) {
            eight_bit = true;
            ++escapes;
        } else if ((c < 32 && c != '\t') || c == 127) {
            seven_bit_safe = false;
            ++escapes;
        } else if (c == '=') {
            ++escapes;
        }
    }
    TextForm form{eight_bit ? "UTF-8" : "US-ASCII", TransferEncoding::SevenBit};
    if (eight_bit || !seven_bit_safe) {
        form.encoding = escapes * 6 < text.size() ? TransferEncoding::QuotedPrintable
                                                  : TransferEncoding::Base64;
    }
    return form;
}

} // namespace xamo
