// Base64 content transfer encoding (RFC 2045, standard alphabet with "=" padding). The encoder
// writes lines of 76 characters separated by CR LF, or one unbroken line; the decoder is lenient
// and never fails on malformed input.
#pragma once

#include "core/field_text.h"
#include "core/text_buffer.h"

#include <cstddef>

namespace xamo {

// Encodes `length` octets of `data` into `out`, replacing what it held. Lines are broken every 76
// characters with CR LF unless `unbroken` is set. Null data gives the null text, a length of 0 the
// empty text. False (and `out` null) if the output block cannot be allocated.
bool EncodeBase64(FieldText& out, const void* data, std::size_t length, bool unbroken) noexcept;

// Decodes `length` characters of `text` into `out`, whose length becomes the number of decoded
// octets (zero octets included; a NUL follows them). CR LF pairs are skipped; every other
// character, whether in the alphabet or not, takes one of the four positions of a group, and only
// pairs of alphabet characters produce octets. Null text or a length of 0 gives the null buffer.
// False (and `out` null) if the output block cannot be allocated.
bool DecodeBase64(TextBuffer& out, const char* text, std::size_t length) noexcept;

} // namespace xamo
