#include "codec/base64.h"

#include "platform/simd.h"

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

namespace {

#ifdef XAMO_SSE2
// The alphabet characters among 16 at `p`, one bit each (bit k for p[k]). Octets from 0x80 up
// compare as negative numbers and so fall outside every range.
inline unsigned AlphabetMask(const unsigned char* p) noexcept {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20)); // "A" to "Z" onto "a" to "z"
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), folded));
    // "/" (0x2F) comes right before the digits.
    const __m128i slash_digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('/' - 1)),
                                              _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
    const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, slash_digit), plus)));
}

// A whole line as encoders write it: four blocks of 16 and the last 16 characters (which overlap
// the fourth block).
inline bool LineInAlphabet(const unsigned char* p) noexcept {
    static_assert(kLineLength > 64 && kLineLength <= 80, "the line is checked in five blocks");
    return (AlphabetMask(p) & AlphabetMask(p + 16) & AlphabetMask(p + 32) & AlphabetMask(p + 48) &
            AlphabetMask(p + kLineLength - 16)) == 0xFFFFu;
}
#else
// Whether `count` characters are all in the alphabet. Written without table look-ups, so that
// compilers check many characters per instruction.
inline bool AllInAlphabet(const unsigned char* p, std::size_t count) noexcept {
    unsigned char bad = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char c = p[k];
        const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
        const bool digit = static_cast<unsigned char>(c - '0') < 10;
        bad |= static_cast<unsigned char>(!(letter || digit || c == '+' || c == '/'));
    }
    return bad == 0;
}

// A whole line as encoders write it, in two runs of fixed length that vectorise without a tail.
inline bool LineInAlphabet(const unsigned char* p) noexcept {
    return AllInAlphabet(p, 64) && AllInAlphabet(p + 64, kLineLength - 64);
}
#endif

// The 24 bits of a group of four alphabet characters.
inline std::uint32_t GroupBits(const unsigned char* in) noexcept {
    return kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]] |
           kDecode.shifted[3][in[3]];
}

// Where decoded octets go: into memory, or only counted.
struct WriteOctets {
    unsigned char* cursor;
    void Three(std::uint32_t bits) noexcept {
        cursor[0] = static_cast<unsigned char>(bits >> 16);
        cursor[1] = static_cast<unsigned char>(bits >> 8);
        cursor[2] = static_cast<unsigned char>(bits);
        cursor += 3;
    }
    void One(unsigned char octet) noexcept { *cursor++ = octet; }
    // A line of kLineLength characters: decoded when all are in the alphabet, else false and
    // nothing written.
    bool Line(const unsigned char* in) noexcept {
        if (!LineInAlphabet(in)) {
            return false;
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Each group but the last is stored as four octets, the fourth overwritten by the next
        // group: one store instead of three.
        unsigned char* out = cursor;
        for (std::size_t g = 0; g + 1 < kGroupsPerLine; ++g, in += 4, out += 3) {
            const std::uint32_t bits = GroupBits(in);
            const std::uint32_t word = (bits >> 16) | (bits & 0xFF00u) | ((bits & 0xFFu) << 16);
            std::memcpy(out, &word, 4);
        }
        cursor = out;
        Three(GroupBits(in));
#else
        for (std::size_t g = 0; g < kGroupsPerLine; ++g, in += 4) {
            Three(GroupBits(in));
        }
#endif
        return true;
    }
};

struct CountOctets {
    std::size_t count = 0;
    bool Line(const unsigned char* in) noexcept {
        if (!LineInAlphabet(in)) {
            return false;
        }
        count += kGroupsPerLine * 3;
        return true;
    }
    void Three(std::uint32_t) noexcept { count += 3; }
    void One(unsigned char) noexcept { ++count; }
};

} // namespace

template <class Sink>
void Base64Decoder::Run(const char* text, std::size_t length, bool last, Sink& sink) noexcept {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length && !ended_) {
        if (filled_ == 0) {
            // Whole lines of 76 alphabet characters and CR LF, as encoders write them: checked
            // at once, then decoded without a test per group.
            while (i + kLineLength + 2 <= length && in[i + kLineLength] == '\r' &&
                   in[i + kLineLength + 1] == '\n') {
                if (!sink.Line(in + i)) {
                    break;
                }
                i += kLineLength + 2;
            }
            // Whole groups of four alphabet characters: the common case, three octets each.
            while (i + 4 <= length) {
                std::uint32_t bits = kDecode.shifted[0][in[i]] | kDecode.shifted[1][in[i + 1]] |
                                     kDecode.shifted[2][in[i + 2]] | kDecode.shifted[3][in[i + 3]];
                if (bits & kInvalid) {
                    break;
                }
                sink.Three(bits);
                i += 4;
            }
            if (i >= length) {
                break;
            }
        }
        const unsigned char c = in[i++];
        if (InAlphabet(c)) {
            pads_ = 0;
            Take(c, sink);
        } else if (c == '=' && filled_ >= 2) {
            // Padding that completes a group ends the data: what follows is not decoded.
            if (filled_ + ++pads_ >= 4) {
                Flush(sink);
                ended_ = true;
            }
        }
        // Every other character (line breaks, spaces, stray "=", any octet outside the
        // alphabet) is skipped.
    }
    if (last) {
        Flush(sink);
        ended_ = true;
    }
}

template <class Sink> void Base64Decoder::Take(unsigned char c, Sink& sink) noexcept {
    group_[filled_++] = c;
    if (filled_ < 4) {
        return;
    }
    sink.Three(kDecode.shifted[0][group_[0]] | kDecode.shifted[1][group_[1]] |
               kDecode.shifted[2][group_[2]] | kDecode.shifted[3][group_[3]]);
    filled_ = 0;
}

template <class Sink> void Base64Decoder::Flush(Sink& sink) noexcept {
    const std::uint8_t* v = kDecode.value;
    if (filled_ >= 2) {
        sink.One(static_cast<unsigned char>((v[group_[0]] << 2) | (v[group_[1]] >> 4)));
    }
    if (filled_ == 3) {
        sink.One(static_cast<unsigned char>(((v[group_[1]] & 15) << 4) | (v[group_[2]] >> 2)));
    }
    filled_ = 0;
}

std::size_t Base64Decoder::Decode(const char* text, std::size_t length, bool last,
                                  void* out) noexcept {
    WriteOctets sink{static_cast<unsigned char*>(out)};
    Run(text, length, last, sink);
    return static_cast<std::size_t>(sink.cursor - static_cast<unsigned char*>(out));
}

std::size_t Base64Decoder::Count(const char* text, std::size_t length, bool last) noexcept {
    CountOctets sink;
    Run(text, length, last, sink);
    return sink.count;
}

std::size_t DecodedBase64Length(const char* text, std::size_t length) noexcept {
    if (text == nullptr) {
        return 0;
    }
    return Base64Decoder().Count(text, length, true);
}

std::size_t DecodeBase64Into(void* out, const char* text, std::size_t length) noexcept {
    if (text == nullptr) {
        return 0;
    }
    return Base64Decoder().Decode(text, length, true, out);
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
    const std::size_t count = DecodeBase64Into(work.Data(), text, length);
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
