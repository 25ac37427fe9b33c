#include "codec/quoted_printable.h"

#include "platform/simd.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace xamo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kEscapeLimit = 73; // an escape may start below this column
constexpr std::size_t kPlainLimit = 75;  // a plain character may start below this column

// What one octet becomes: its output characters, padded to four so that they can be stored in
// one move, and how many of them count (1 plain, 3 encoded).
struct alignas(8) Output {
    char chars[4];
    std::uint8_t count;
};

struct EncodeTables {
    std::uint8_t body[256]; // 1 where the octet is encoded in body (text and binary) mode
    std::uint8_t q[256];    // 1 where the octet is encoded in Q mode
    Output body_output[256];
    Output q_output[256];
};

constexpr bool IsLetterOrDigit(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr EncodeTables MakeEncodeTables() {
    EncodeTables tables{};
    constexpr char kUnsafe[] = "!\"#$-@[\\]^`{|}~=";
    for (int c = 0; c < 256; ++c) {
        bool encoded = c < 33 || c > 126;
        for (const char* u = kUnsafe; *u != '\0'; ++u) {
            encoded = encoded || c == *u;
        }
        tables.body[c] = encoded ? 1 : 0;
        tables.q[c] = (IsLetterOrDigit(c) || c == '*' || c == '+' || c == '/') ? 0 : 1;
        for (int q = 0; q < 2; ++q) {
            Output& output = q ? tables.q_output[c] : tables.body_output[c];
            bool escape = (q ? tables.q[c] : tables.body[c]) != 0;
            output.chars[0] = escape ? '=' : static_cast<char>(c);
            output.chars[1] = escape ? kHexDigits[c >> 4] : '\0';
            output.chars[2] = escape ? kHexDigits[c & 15] : '\0';
            output.chars[3] = '\0';
            output.count = escape ? 3 : 1;
        }
    }
    return tables;
}

constexpr EncodeTables kEncode = MakeEncodeTables();

// Character classes of the decoder.
enum : std::uint8_t { kCopy, kDrop, kEquals, kCarriageReturn, kUnderscore };

struct DecodeTables {
    std::uint8_t klass[256];
    std::uint8_t hex[256]; // the digit's value, or 0xFF
};

constexpr std::uint8_t kNotHex = 0xFF;

constexpr DecodeTables MakeDecodeTables() {
    DecodeTables tables{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t klass = kCopy;
        if (c == '=') {
            klass = kEquals;
        } else if (c == '\r') {
            klass = kCarriageReturn;
        } else if (c == '_') {
            klass = kUnderscore;
        } else if (c == ' ' || c == '\t') {
            klass = kCopy;
        } else if (c < 33 || c == 127) {
            klass = kDrop; // controls, DEL and a bare LF
        }
        // Octets of 128 or more are kept: mail often carries 8-bit text unescaped, and dropping
        // it would lose letters.
        tables.klass[c] = klass;
        tables.hex[c] = kNotHex;
        if (c >= '0' && c <= '9') {
            tables.hex[c] = static_cast<std::uint8_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            tables.hex[c] = static_cast<std::uint8_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            tables.hex[c] = static_cast<std::uint8_t>(c - 'a' + 10);
        }
    }
    return tables;
}

constexpr DecodeTables kDecode = MakeDecodeTables();

// Encodes octets from `in` up to `end` while the cursor stands before `limit` (null: no limit),
// stopping before a CR in text mode. Stores four characters per octet and moves the cursor by the
// number that count. Returns where it stopped.
template <bool kTextMode>
const unsigned char* EncodeRun(const unsigned char* in, const unsigned char* end,
                               const Output* outputs, char*& cursor, const char* limit) {
    char* out = cursor;
    for (; in < end && (limit == nullptr || out < limit); ++in) {
        unsigned char c = *in;
        if (kTextMode && c == '\r') {
            break;
        }
        const Output& output = outputs[c];
        std::memcpy(out, output.chars, 4);
        out += output.count;
    }
    cursor = out;
    return in;
}

inline bool FollowedByCrLf(const unsigned char* in, std::size_t i, std::size_t length) {
    return i + 2 < length && in[i + 1] == '\r' && in[i + 2] == '\n';
}

} // namespace

bool NeedsEncoding(unsigned char octet, bool q_mode) noexcept {
    return (q_mode ? kEncode.q : kEncode.body)[octet] != 0;
}

bool EncodeQuotedPrintable(FieldText& out, const void* data, std::size_t length, bool text_mode,
                           bool q_mode) noexcept {
    out.Release();
    if (data == nullptr) {
        return true;
    }
    if (length > static_cast<std::size_t>(-1) / 4 - 8) {
        return false; // the encoded text could not be addressed
    }
    const auto* in = static_cast<const unsigned char*>(data);
    const std::uint8_t* encoded = q_mode ? kEncode.q : kEncode.body;

    // Size the block from the encoded characters; every soft break ends a line of at least 73 of
    // them, which bounds the breaks. Three spare octets let the main loop store four characters for
    // every octet.
    std::size_t escapes[4] = {0, 0, 0, 0}; // four sums, so that the additions overlap
    std::size_t scan = 0;
    for (; scan + 4 <= length; scan += 4) {
        escapes[0] += encoded[in[scan]];
        escapes[1] += encoded[in[scan + 1]];
        escapes[2] += encoded[in[scan + 2]];
        escapes[3] += encoded[in[scan + 3]];
    }
    for (; scan < length; ++scan) {
        escapes[0] += encoded[in[scan]];
    }
    const std::size_t characters = length + 2 * (escapes[0] + escapes[1] + escapes[2] + escapes[3]);
    const std::size_t bound = characters + (q_mode ? 0 : 3 * (characters / kEscapeLimit));
    char* block = out.Allocate(bound + 3);
    if (block == nullptr) {
        return false;
    }

    const Output* outputs = q_mode ? kEncode.q_output : kEncode.body_output;
    char* cursor = block;
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < length) {
        // Octets that start below the escape limit need no other line check: each adds at most
        // three characters. In Q mode lines are never broken.
        const char* limit = nullptr;
        if (!q_mode) {
            limit = cursor + (column < kEscapeLimit ? kEscapeLimit - column : 0);
        }
        char* const run_start = cursor;
        const unsigned char* stop =
            text_mode ? EncodeRun<true>(in + i, in + length, outputs, cursor, limit)
                      : EncodeRun<false>(in + i, in + length, outputs, cursor, limit);
        i = static_cast<std::size_t>(stop - in);
        column += static_cast<std::size_t>(cursor - run_start);
        if (i >= length) {
            break;
        }
        unsigned char c = in[i];
        if (text_mode && c == '\r' && i + 1 < length && in[i + 1] == '\n') {
            *cursor++ = '\r';
            *cursor++ = '\n';
            column = 0;
            i += 2;
            continue;
        }
        if (!encoded[c]) {
            if (q_mode || column < kPlainLimit || (text_mode && FollowedByCrLf(in, i, length))) {
                *cursor++ = static_cast<char>(c);
                ++column;
                ++i;
                continue;
            }
        } else if (q_mode || column < kEscapeLimit ||
                   (text_mode && column == kEscapeLimit && FollowedByCrLf(in, i, length))) {
            cursor[0] = '=';
            cursor[1] = kHexDigits[c >> 4];
            cursor[2] = kHexDigits[c & 15];
            cursor += 3;
            column += 3;
            ++i;
            continue;
        }
        // Soft line break; the same octet is considered again on the new line.
        *cursor++ = '=';
        *cursor++ = '\r';
        *cursor++ = '\n';
        column = 0;
    }
    *cursor = '\0';
    return true;
}

namespace {

struct WriteOctets {
    unsigned char* cursor;
    void One(unsigned char octet) noexcept { *cursor++ = octet; }
#ifdef XAMO_SSE2
    void Sixteen(const unsigned char* in) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        cursor += 16;
    }
#endif
};

struct CountOctets {
    std::size_t count = 0;
    void One(unsigned char) noexcept { ++count; }
#ifdef XAMO_SSE2
    void Sixteen(const unsigned char*) noexcept {
        count += 16;
    }
#endif
};

#ifdef XAMO_SSE2
// The octets among 16 at `in` that are not copied as they are (one bit each, bit k for in[k]):
// controls but tab, space being copied, DEL, "=" and "_". Octets from 0x80 up compare as
// negative numbers, below every range, and are copied.
inline unsigned SpecialMask(const unsigned char* in) noexcept {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i control =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(-1)), _mm_cmpgt_epi8(_mm_set1_epi8(' '), c));
    const __m128i tab = _mm_cmpeq_epi8(c, _mm_set1_epi8('\t'));
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('=')), _mm_cmpeq_epi8(c, _mm_set1_epi8('_'))),
        _mm_cmpeq_epi8(c, _mm_set1_epi8(127)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(tab, control), marks)));
}
#endif

// Decodes text[0, length) into `sink`. Unless `last`, it stops before an "=" or a CR whose
// meaning depends on characters beyond the text; the position reached is returned.
template <class Sink>
std::size_t DecodePiece(const unsigned char* in, std::size_t length, bool underscore_is_space,
                        bool last, Sink& sink) noexcept {
    const unsigned char underscore = underscore_is_space ? ' ' : '_';
    std::size_t i = 0;
    while (i < length) {
#ifdef XAMO_SSE2
        // Runs of octets copied as they are (most of a text), 16 at a time.
        while (length - i >= 16) {
            const unsigned special = SpecialMask(in + i);
            if (special == 0) {
                sink.Sixteen(in + i);
                i += 16;
                continue;
            }
            for (const std::size_t copied = i + __builtin_ctz(special); i < copied; ++i) {
                sink.One(in[i]);
            }
            break;
        }
        if (i >= length) {
            break;
        }
#endif
        unsigned char c = in[i];
        switch (kDecode.klass[c]) {
        case kCopy:
            sink.One(c);
            ++i;
            break;
        case kDrop:
            ++i;
            break;
        case kUnderscore:
            sink.One(underscore);
            ++i;
            break;
        case kCarriageReturn:
            if (i + 1 == length && !last) {
                return i;
            }
            if (i + 1 < length && in[i + 1] == '\n') {
                sink.One('\r');
                sink.One('\n');
                i += 2;
            } else {
                ++i; // a CR without its LF
            }
            break;
        default: { // "="
            if (i + 2 >= length && !last) {
                return i;
            }
            if (i + 1 == length) {
                sink.One('=');
                ++i;
                break;
            }
            unsigned char next = in[i + 1];
            std::uint8_t high = kDecode.hex[next];
            if (high != kNotHex) {
                std::uint8_t low = i + 2 < length ? kDecode.hex[in[i + 2]] : kNotHex;
                if (low != kNotHex) {
                    sink.One(static_cast<unsigned char>((high << 4) | low));
                    i += 3;
                } else {
                    sink.One(high); // a single digit gives its own value
                    i += 2;
                }
            } else if (next == '\r' && i + 2 < length && in[i + 2] == '\n') {
                i += 3; // soft line break
            } else {
                sink.One('=');
                sink.One(next);
                i += 2;
            }
            break;
        }
        }
    }
    return i;
}

const unsigned char* Octets(const char* text) noexcept {
    return reinterpret_cast<const unsigned char*>(text);
}

} // namespace

std::size_t DecodedQuotedPrintableLength(const char* text, std::size_t length,
                                         bool underscore_is_space) noexcept {
    if (text == nullptr) {
        return 0;
    }
    CountOctets sink;
    DecodePiece(Octets(text), length, underscore_is_space, true, sink);
    return sink.count;
}

std::size_t DecodeQuotedPrintableInto(void* out, const char* text, std::size_t length,
                                      bool underscore_is_space) noexcept {
    std::size_t consumed = 0;
    return DecodeQuotedPrintablePiece(out, text, length, underscore_is_space, true, consumed);
}

std::size_t DecodeQuotedPrintablePiece(void* out, const char* text, std::size_t length,
                                       bool underscore_is_space, bool last,
                                       std::size_t& consumed) noexcept {
    consumed = 0;
    if (text == nullptr) {
        return 0;
    }
    WriteOctets sink{static_cast<unsigned char*>(out)};
    consumed = DecodePiece(Octets(text), length, underscore_is_space, last, sink);
    return static_cast<std::size_t>(sink.cursor - static_cast<unsigned char*>(out));
}

bool DecodeQuotedPrintable(TextBuffer& out, const char* text, std::size_t length,
                           bool underscore_is_space) noexcept {
    out.Release();
    if (text == nullptr || length == 0) {
        return true;
    }
    // No rule writes more octets than it takes, so the input length bounds the output.
    TextBuffer work;
    if (!work.Allocate(length)) {
        return false;
    }
    const std::size_t count =
        DecodeQuotedPrintableInto(work.Data(), text, length, underscore_is_space);
    if (count + count / 8 >= length) {
        work.Truncate(count);
        out = std::move(work);
        return true;
    }
    // Much of the input was escapes or dropped octets: keep an exact-size copy instead.
    TextBuffer exact(work.Chars(), count);
    if (exact.IsNull()) {
        return false;
    }
    out = std::move(exact);
    return true;
}

} // namespace xamo
