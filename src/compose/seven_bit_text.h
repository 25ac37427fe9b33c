// The test that decides whether a text may travel as "7bit": 7-bit octets, CR LF line breaks
// only, and no line longer than 78 characters.
#pragma once

namespace xamo {

// True for a null or empty text; otherwise every octet is below 128, every CR is followed by
// LF, every LF is preceded by CR, and no line (CR LF not counted) holds more than 78 characters.
bool IsSevenBitText(const char* text) noexcept;

} // namespace xamo
