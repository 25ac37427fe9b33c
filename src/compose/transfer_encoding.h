// TransferEncoding: how a body, attachment or entity is written.
#pragma once

#include <cstdint>

namespace xamo {

enum class TransferEncoding : std::int32_t {
    Own = -1, // entity only: the caller's own encoding, text written unchanged
    Auto = 0, // input only: 7bit when the text allows it, else base64
    SevenBit = 1,
    Base64 = 2,
    QuotedPrintable = 3,
};

// The name written in a Content-Transfer-Encoding field for a body text: "base64",
// "quoted-printable", or "7bit" for every other value.
const char* TransferEncodingName(std::int32_t encoding) noexcept;

} // namespace xamo
