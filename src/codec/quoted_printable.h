// Quoted-printable content transfer encoding (RFC 2045) in three forms: text bodies, whose CR LF
// line breaks stay real breaks; binary data, where every octet travels by value; and the "Q" form
// of RFC 2047 encoded words, which never breaks lines. The encoder is conservative (every space,
// tab, "-" and the characters that do not survive EBCDIC gateways are encoded); the decoder is
// lenient and never fails on malformed input.
#pragma once

#include "core/field_text.h"
#include "core/text_buffer.h"

#include <cstddef>

namespace xamo {

// True if `octet` is written as "=" and two hexadecimal digits. In Q mode only letters, digits and
// "*", "+", "/" stay plain; otherwise everything outside 33 to 126, "=", and the characters
// ! " # $ - @ [ \ ] ^ ` { | } ~ are encoded.
bool NeedsEncoding(unsigned char octet, bool q_mode) noexcept;

// Encodes `length` octets of `data` into `out`, replacing what it held. Text mode keeps CR LF pairs
// as line breaks (otherwise they are encoded like any octet); outside Q mode lines are kept to 76
// characters with soft breaks ("=" CR LF), while Q mode never breaks. Null data gives the null
// text, a length of 0 the empty text. False (and `out` null) if the block cannot be allocated.
bool EncodeQuotedPrintable(FieldText& out, const void* data, std::size_t length, bool text_mode,
                           bool q_mode) noexcept;

// Decodes `length` characters of `text` into `out`, whose length becomes the number of decoded
// octets. Escapes take one or two hexadecimal digits of either case, "=" CR LF is a soft break,
// CR LF, spaces, tabs and octets of 128 or more are kept, other control octets and bare CR and LF
// are dropped, and malformed escapes are kept as written. With `underscore_is_space` each "_"
// gives a space. Null text or a length of 0 gives the null buffer. False (and `out` null) if the
// output block cannot be allocated.
bool DecodeQuotedPrintable(TextBuffer& out, const char* text, std::size_t length,
                           bool underscore_is_space) noexcept;

// The number of octets DecodeQuotedPrintable gives for the same text, found without writing.
std::size_t DecodedQuotedPrintableLength(const char* text, std::size_t length,
                                         bool underscore_is_space) noexcept;
// Decodes as DecodeQuotedPrintable does, into `out` (at least `length` octets, or the exact
// decoded length); returns the count. Null text gives 0.
std::size_t DecodeQuotedPrintableInto(void* out, const char* text, std::size_t length,
                                      bool underscore_is_space) noexcept;
// Decodes one piece of a longer text into `out` (at least `length` octets). Unless `last`, it
// stops before an "=" or a CR that the characters after the piece could complete: `consumed`
// tells how many characters were used, and the next piece starts there. Pieces decoded this
// way give the same octets as the whole text at once.
std::size_t DecodeQuotedPrintablePiece(void* out, const char* text, std::size_t length,
                                       bool underscore_is_space, bool last,
                                       std::size_t& consumed) noexcept;

} // namespace xamo
