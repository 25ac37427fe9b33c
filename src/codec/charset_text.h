// Octets in a declared charset turned into UTF-8 for readers that show text: converted through
// the platform, or kept as they are when the platform does not know the charset. Text without a
// declared charset is taken as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

// Reads the code point of well-formed UTF-8 at `pos` into `code`, advancing `pos` past it; false,
// with `pos` unchanged, on any malformation (overlong forms, surrogates, values above U+10FFFF,
// truncation). `pos` is inside `text`.
bool NextUtf8CodePoint(std::string_view text, std::size_t& pos, std::uint32_t& code) noexcept;

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text) noexcept;

// The charset of an encoded word or extended parameter without its RFC 2231 language suffix
// ("UTF-8*en" gives "UTF-8") and surrounding spaces.
std::string_view CharsetWithoutLanguage(std::string_view charset) noexcept;

// Appends `octets`, read in `charset`, to `out` as UTF-8. False when the charset is unknown here:
// the octets are then appended unchanged. Throws std::bad_alloc.
bool AppendAsUtf8(std::string_view charset, std::string_view octets, std::string& out);

// Appends octets of no declared charset as UTF-8: unchanged when they are valid UTF-8, else read
// as Windows-1252. Throws std::bad_alloc.
void AppendUndeclaredAsUtf8(std::string_view octets, std::string& out);

} // namespace xamo
