// Modified UTF-7, the form IMAP folder names travel in (RFC 3501 section 5.1.3): printable
// US-ASCII stands for itself except "&", which is written "&-"; every other character is UTF-16
// in base64 (with "," for "/" and no padding) between "&" and "-". These convert between it and
// UTF-8; both are strict and reject what the other side could not have produced.
#pragma once

#include <string>
#include <string_view>

namespace xamo {

// Encodes a UTF-8 name into `out` (replacing it). False, with `out` empty, when the name is not
// well-formed UTF-8 or holds a NUL. Throws std::bad_alloc.
bool EncodeModifiedUtf7(std::string_view utf8, std::string& out);

// Decodes a modified UTF-7 name into UTF-8 in `out` (replacing it). False, with `out` empty, when
// the text is not modified UTF-7: an octet outside printable US-ASCII, an unterminated or empty
// shift, a printable character, "&" or NUL encoded, a broken surrogate pair, leftover bits that are
// not zero, or two shifts that touch. Throws std::bad_alloc.
bool DecodeModifiedUtf7(std::string_view encoded, std::string& out);

} // namespace xamo
