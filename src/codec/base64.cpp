#include "codec/base64.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace xamo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;
constexpr std::size_t kGroupsPerLine = kLineLength / 4;
constexpr std::uint8_t kNotInAlphabet = 0xFF;

struct DecodeTables {
    std::uint8_t value[256];
    // The value of a character shifted into place for each of the four group positions, or
    // kInvalid when it is not an alphabet character, so that one OR tests a whole group.
    std::uint32_t shifted[4][256];
};

constexpr std::uint32_t kInvalid = 0x80000000u;

constexpr DecodeTables MakeDecodeTables() {
    DecodeTables tables{};
    for (int c = 0; c < 256; ++c) {
        tables.value[c] = kNotInAlphabet;
        for (int position = 0; position < 4; ++position) {
            tables.shifted[position][c] = kInvalid;
        }
    }
    for (int v = 0; v < 64; ++v) {
        auto c = static_cast<unsigned char>(kAlphabet[v]);
        tables.value[c] = static_cast<std::uint8_t>(v);
        for (int position = 0; position < 4; ++position) {
            tables.shifted[position][c] = static_cast<std::uint32_t>(v) << (18 - 6 * position);
        }
    }
    return tables;
}

constexpr DecodeTables kDecode = MakeDecodeTables();

inline bool InAlphabet(unsigned char c) {
    return kDecode.value[c] != kNotInAlphabet;
}

// The two characters of every 12-bit value, so that a group of three octets takes two look-ups.
struct PairTable {
    char pairs[4096][2];
};

constexpr PairTable MakePairTable() {
    PairTable table{};
    for (int bits = 0; bits < 4096; ++bits) {
        table.pairs[bits][0] = kAlphabet[bits >> 6];
        table.pairs[bits][1] = kAlphabet[bits & 63];
    }
    return table;
}

constexpr PairTable kPairs = MakePairTable();

inline char* EncodeGroup(char* out, const unsigned char* in) {
    std::uint32_t bits = (static_cast<std::uint32_t>(in[0]) << 16) |
                         (static_cast<std::uint32_t>(in[1]) << 8) | in[2];
    std::memcpy(out, kPairs.pairs[bits >> 12], 2);
    std::memcpy(out + 2, kPairs.pairs[bits & 0xFFF], 2);
    return out + 4;
}

// The final group of one or two octets, padded with "=".
inline char* EncodeTail(char* out, const unsigned char* in, std::size_t count) {
    std::uint32_t b0 = in[0];
    std::uint32_t b1 = count > 1 ? in[1] : 0;
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? kAlphabet[(b1 & 15) << 2] : '=';
    out[3] = '=';
    return out + 4;
}

} // namespace

bool EncodeBase64(FieldText& out, const void* data, std::size_t length, bool unbroken) noexcept {
    out.Release();
    if (data == nullptr) {
        return true;
    }
    if (length > (static_cast<std::size_t>(-1) / 4 - 4) / 4 * 3) {
        return false; // the encoded text could not be addressed
    }
    const std::size_t groups = (length + 2) / 3;
    const std::size_t characters = groups * 4;
    const std::size_t breaks = (unbroken || characters == 0) ? 0 : (characters - 1) / kLineLength;
    char* block = out.Allocate(characters + 2 * breaks);
    if (block == nullptr) {
        return false;
    }

    const auto* in = static_cast<const unsigned char*>(data);
    const std::size_t whole = length / 3;
    char* cursor = block;
    std::size_t group = 0;
    if (unbroken) {
        for (; group < whole; ++group, in += 3) {
            cursor = EncodeGroup(cursor, in);
        }
    } else {
        // Whole lines of 19 groups, each but the first preceded by CR LF; a line break is only
        // written before a group that follows a full line, so the text never ends with CR LF.
        while (group < whole) {
            if (group != 0) {
                *cursor++ = '\r';
                *cursor++ = '\n';
            }
            std::size_t line_end = group + kGroupsPerLine < whole ? group + kGroupsPerLine : whole;
            for (; group < line_end; ++group, in += 3) {
                cursor = EncodeGroup(cursor, in);
            }
        }
        if (length % 3 != 0 && group != 0 && group % kGroupsPerLine == 0) {
            *cursor++ = '\r';
            *cursor++ = '\n';
        }
    }
    if (length % 3 != 0) {
        cursor = EncodeTail(cursor, in, length % 3);
    }
    *cursor = '\0';
    return true;
}

bool DecodeBase64(TextBuffer& out, const char* text, std::size_t length) noexcept {
    out.Release();
    if (text == nullptr || length == 0) {
        return true;
    }
    // Every octet needs two of the four positions of a group, so this bounds the output.
    const std::size_t bound = length / 4 * 3 + 2;
    TextBuffer work;
    if (!work.Allocate(bound)) {
        return false;
    }

    const auto* in = reinterpret_cast<const unsigned char*>(text);
    auto* cursor = reinterpret_cast<unsigned char*>(work.Data());
    unsigned char group[4];
    std::size_t filled = 0;
    bool had_group = false;
    bool last_group_padded = false;
    std::size_t i = 0;
    while (i < length) {
        if (filled == 0) {
            // Whole groups of four alphabet characters: the common case, three octets each.
            while (i + 4 <= length) {
                std::uint32_t bits = kDecode.shifted[0][in[i]] | kDecode.shifted[1][in[i + 1]] |
                                     kDecode.shifted[2][in[i + 2]] | kDecode.shifted[3][in[i + 3]];
                if (bits & kInvalid) {
                    break;
                }
                cursor[0] = static_cast<unsigned char>(bits >> 16);
                cursor[1] = static_cast<unsigned char>(bits >> 8);
                cursor[2] = static_cast<unsigned char>(bits);
                cursor += 3;
                i += 4;
                had_group = true;
                last_group_padded = false;
            }
            if (i >= length) {
                break;
            }
        }
        unsigned char c = in[i];
        if (c == '\r' && i + 1 < length && in[i + 1] == '\n') {
            i += 2; // CR LF is transparent, also inside a group
            continue;
        }
        ++i;
        group[filled++] = c;
        if (filled == 4) {
            const std::uint8_t* v = kDecode.value;
            if (InAlphabet(group[0]) && InAlphabet(group[1])) {
                *cursor++ = static_cast<unsigned char>((v[group[0]] << 2) | (v[group[1]] >> 4));
            }
            if (InAlphabet(group[1]) && InAlphabet(group[2])) {
                *cursor++ =
                    static_cast<unsigned char>(((v[group[1]] & 15) << 4) | (v[group[2]] >> 2));
            }
            if (InAlphabet(group[2]) && InAlphabet(group[3])) {
                *cursor++ = static_cast<unsigned char>(((v[group[2]] & 3) << 6) | v[group[3]]);
            }
            had_group = true;
            last_group_padded = group[3] == '=';
            filled = 0;
        }
    }
    if (!(had_group && last_group_padded) && filled >= 2) {
        const std::uint8_t* v = kDecode.value;
        if (InAlphabet(group[0]) && InAlphabet(group[1])) {
            *cursor++ = static_cast<unsigned char>((v[group[0]] << 2) | (v[group[1]] >> 4));
        }
        if (filled == 3 && InAlphabet(group[1]) && InAlphabet(group[2])) {
            *cursor++ = static_cast<unsigned char>(((v[group[1]] & 15) << 4) | (v[group[2]] >> 2));
        }
    }

    const std::size_t count =
        static_cast<std::size_t>(cursor - reinterpret_cast<unsigned char*>(work.Data()));
    if (count + count / 8 >= bound) {
        work.Truncate(count);
        out = std::move(work);
        return true;
    }
    // Much of the input was not base64: keep an exact-size copy rather than the large block.
    TextBuffer exact(work.Chars(), count);
    if (exact.IsNull()) {
        return false;
    }
    out = std::move(exact);
    return true;
}

} // namespace xamo
