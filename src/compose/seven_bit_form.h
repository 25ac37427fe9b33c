// MakeSevenBit: a MIME entity (a whole message or one part of it) rewritten so that it travels
// where only 7-bit text may: to a server that does not offer 8BITMIME (RFC 6152), or under a
// signature that must survive such a hop. Each leaf whose body holds octets of 128 or more is
// re-encoded, quoted-printable when it is text and base64 otherwise, its
// Content-Transfer-Encoding field replaced in place (or added at the end of its header). A
// multipart body and an enclosed message/rfc822 cannot themselves be encoded (RFC 2046), so the
// walk goes into them and their own encoding becomes 7bit. An entity without such octets is
// copied octet for octet.
#pragma once

#include "core/email_result.h"

#include <string>
#include <string_view>

namespace xamo {

// Appends the 7-bit form of `entity` (CR LF line ends) to `out`. EightBitNotAccepted when an
// 8-bit octet sits where no encoding can reach it: in a header field, in a multipart's
// preamble, delimiter lines or epilogue, in a body already declared base64 or
// quoted-printable, in a multipart without a boundary, or nested deeper than 32 levels; NoMemory
// when the text cannot be made. `out` may then hold a part of the text.
EmailResult MakeSevenBit(std::string_view entity, std::string& out);

} // namespace xamo
