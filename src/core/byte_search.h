// Searching a block of octets for one octet value, as memchr does, for the loops that split and
// scan message text; and for any octet of 128 or more. The Windows C runtime's memchr goes one
// octet at a time (Wine's too), and a call per line costs more than the line's own work there, so
// the Windows build searches inline with SSE2 (which the DLL requires), 16 octets per comparison.
// Elsewhere the C library's memchr is already vectorised and is used as it is.
#pragma once

#include "platform/simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(_WIN32) && defined(XAMO_SSE2)
#define XAMO_INLINE_BYTE_SEARCH 1
#endif

namespace xamo {

#ifdef XAMO_INLINE_BYTE_SEARCH
namespace byte_search_detail {

inline const char* FirstOf(const char* at, int mask) noexcept {
    return at + __builtin_ctz(static_cast<unsigned>(mask));
}

inline int MatchMask(const char* at, __m128i needle) noexcept {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle));
}

} // namespace byte_search_detail
#endif

// The first octet equal to `value` among the `length` octets at `data`, or null if none is.
inline const char* FindByte(const char* data, std::size_t length, char value) noexcept {
#ifdef XAMO_INLINE_BYTE_SEARCH
    using byte_search_detail::FirstOf;
    using byte_search_detail::MatchMask;
    if (length < 16) {
        for (std::size_t i = 0; i < length; ++i) {
            if (data[i] == value) {
                return data + i;
            }
        }
        return nullptr;
    }
    const __m128i needle = _mm_set1_epi8(value);
    const char* at = data;
    const char* const end = data + length;
    // Long stretches, such as the search for a zero octet in a whole message, four blocks at a
    // time with one test for the four.
    while (end - at >= 64) {
        const __m128i* p = reinterpret_cast<const __m128i*>(at);
        const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(p), needle);
        const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), needle);
        const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(p + 2), needle);
        const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), needle);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            break; // found in these 64: the loop below finds where
        }
        at += 64;
    }
    for (; end - at >= 16; at += 16) {
        if (const int mask = MatchMask(at, needle)) {
            return FirstOf(at, mask);
        }
    }
    if (at == end) {
        return nullptr;
    }
    // The last few octets: the final 16, overlapping octets already searched (none matched).
    at = end - 16;
    const int mask = MatchMask(at, needle);
    return mask != 0 ? FirstOf(at, mask) : nullptr;
#else
    return static_cast<const char*>(std::memchr(data, static_cast<unsigned char>(value), length));
#endif
}

// The position of the first `value` in `text` at or after `from`, or `npos` (as
// std::string_view::find with one character).
inline std::size_t FindByteIn(std::string_view text, char value, std::size_t from = 0) noexcept {
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const char* found = FindByte(text.data() + from, text.size() - from, value);
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(found - text.data());
}

// The position of the first occurrence of `wanted` (not empty) in `text` at or after `from`, or
// `npos` (as std::string_view::find, whose search for the first character is a call per
// occurrence of it).
inline std::size_t FindTextIn(std::string_view text, std::string_view wanted,
                              std::size_t from = 0) noexcept {
    if (wanted.empty() || wanted.size() > text.size()) {
        return wanted.empty() && from <= text.size() ? from : std::string_view::npos;
    }
    const std::size_t last = text.size() - wanted.size(); // the last place it can start
    while (from <= last) {
        const char* found = FindByte(text.data() + from, last - from + 1, wanted[0]);
        if (found == nullptr) {
            return std::string_view::npos;
        }
        const std::size_t at = static_cast<std::size_t>(found - text.data());
        std::size_t k = 1;
        while (k < wanted.size() && text[at + k] == wanted[k]) {
            ++k;
        }
        if (k == wanted.size()) {
            return at;
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

// Whether `text` holds an octet of 128 or more (8-bit text in the sense of RFC 6152).
inline bool HasEightBitOctet(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    // Eight octets at a time: any high bit in the word shows.
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return true;
        }
    }
    for (; left > 0; ++p, --left) {
        if ((static_cast<unsigned char>(*p) & 0x80) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace xamo
