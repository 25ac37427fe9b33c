/*
 * Converts folder names between UTF-8 and modified UTF-7 in a single pass each way. Encoding takes
 * one code point at a time and opens or closes a shift as characters change between direct and
 * non-direct, while ShiftWriter holds the bits left between UTF-16 units. Decoding gathers six
 * bits per digit, cuts out 16-bit units, joins surrogate pairs and writes UTF-8. Both directions
 * append to the output as they go and clear it on failure, so no partial name remains.
 */
#include "codec/modified_utf7.h"

#include "codec/charset_text.h"

#include <cstddef>
#include <cstdint>

namespace xamo {

namespace {

// A digit's index is its value, so the order must agree with AlphabetValue.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// The value of a character of the alphabet, or -1.
int AlphabetValue(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == ',') {
        return 63;
    }
    return -1;
}

bool IsDirect(std::uint32_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// Expects a whole code point: the decoder joins surrogate pairs and rejects lone halves before
// calling. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Collects UTF-16 units and writes them as base64 digits.
class ShiftWriter {
public:
    explicit ShiftWriter(std::string& out) : out_(out) {}
    // Between units 0, 2 or 4 bits wait in bits_, so at most 20 are held. For 00E9 the digits A
    // and O go out and the bits 1001 stay.
    void Unit(std::uint32_t unit) {
        bits_ = (bits_ << 16) | unit;
        count_ += 16;
        while (count_ >= 6) {
            count_ -= 6;
            out_ += kAlphabet[(bits_ >> count_) & 0x3F];
        }
        bits_ &= (1u << count_) - 1;
    }
    // Pads the waiting bits with zeros on the right: 1001 becomes 100100, 36, the digit k, so
    // U+00E9 reads "&AOk-". The reset lets the same writer serve the next shift.
    void Finish() {
        if (count_ > 0) {
            out_ += kAlphabet[(bits_ << (6 - count_)) & 0x3F];
        }
        bits_ = 0;
        count_ = 0;
    }

private:
    std::string& out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

} // namespace

bool EncodeModifiedUtf7(std::string_view utf8, std::string& out) {
    out.clear();
    // A starting size, not a bound: two octets of U+00E9 grow to five characters.
    out.reserve(utf8.size() + utf8.size() / 2);
    ShiftWriter writer(out);
    bool shifted = false;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::uint32_t code = 0;
        // The loop relies on this call to move pos forward.
        if (!NextUtf8CodePoint(utf8, pos, code) || code == 0) {
            out.clear();
            return false;
        }
        if (IsDirect(code)) {
            // "&" is direct too, so an open shift is closed before "&-" is written.
            if (shifted) {
                writer.Finish();
                out += '-';
                shifted = false;
            }
            out += static_cast<char>(code);
            if (code == '&') {
                out += '-';
            }
            continue;
        }
        if (!shifted) {
            out += '&';
            shifted = true;
        }
        if (code >= 0x10000) {
            // The remaining 20 bits split into two halves of ten: U+1F600 leaves F600, giving D83D
            // and DE00.
            code -= 0x10000;
            writer.Unit(0xD800 | (code >> 10));
            writer.Unit(0xDC00 | (code & 0x3FF));
        } else {
            writer.Unit(code);
        }
    }
    if (shifted) {
        writer.Finish();
        out += '-';
    }
    return true;
}

bool DecodeModifiedUtf7(std::string_view encoded, std::string& out) {
    out.clear();
    out.reserve(encoded.size());
    const auto fail = [&out] {
        out.clear();
        return false;
    };
    bool last_was_shift = false; // a shift just ended: another may not follow at once
    std::size_t pos = 0;
    while (pos < encoded.size()) {
        const char c = encoded[pos];
        if (!IsDirect(static_cast<unsigned char>(c))) {
            return fail();
        }
        if (c != '&') {
            out += c;
            ++pos;
            last_was_shift = false;
            continue;
        }
        ++pos;
        if (pos < encoded.size() && encoded[pos] == '-') {
            out += '&';
            ++pos;
            last_was_shift = false;
            continue;
        }
        // Tested after "&-", which may follow a shift. "&AOk-&AOk-" fails because the encoder
        // keeps neighbours in one shift, "&AOkA6Q-".
        if (last_was_shift) {
            return fail();
        }
        std::uint32_t bits = 0;
        int count = 0;
        // Zero can mean none, as a high surrogate is at least D800.
        std::uint32_t high = 0; // a high surrogate waiting for its low half
        bool any = false;
        for (;;) {
            if (pos >= encoded.size()) {
                return fail();
            }
            const char d = encoded[pos++];
            if (d == '-') {
                break;
            }
            const int value = AlphabetValue(d);
            if (value < 0) {
                return fail();
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            count += 6;
            if (count < 16) {
                continue;
            }
            count -= 16;
            const std::uint32_t unit = (bits >> count) & 0xFFFF;
            // Keeps just the unread bits, which the padding test below needs.
            bits &= (1u << count) - 1;
            any = true;
            if (high != 0) {
                if (unit < 0xDC00 || unit > 0xDFFF) {
                    return fail();
                }
                AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                high = 0;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                high = unit;
            } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || IsDirect(unit) || unit == 0) {
                return fail();
            } else {
                AppendUtf8(out, unit);
            }
        }
        // Padding bits must be fewer than a digit's worth and all zero.
        if (!any || high != 0 || count >= 6 || bits != 0) {
            return fail();
        }
        last_was_shift = true;
    }
    return true;
}

} // namespace xamo
