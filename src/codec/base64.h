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
// octets (zero octets included; a NUL follows them). Every character outside the alphabet (line
// breaks, spaces, tabs, any other octet) is skipped, and "=" padding that completes a group ends
// the data: nothing after it is decoded. A final group of two or three characters without padding
// gives one or two octets. Null text or a length of 0 gives the null buffer.
// False (and `out` null) if the output block cannot be allocated.
bool DecodeBase64(TextBuffer& out, const char* text, std::size_t length) noexcept;

// The number of octets DecodeBase64 gives for the same text, found without writing them.
std::size_t DecodedBase64Length(const char* text, std::size_t length) noexcept;
// Decodes as DecodeBase64 does, into `out`, which holds at least DecodedBase64Length octets;
// returns their count. Null text gives 0.
std::size_t DecodeBase64Into(void* out, const char* text, std::size_t length) noexcept;

// Base64 decoding of a text given in pieces that may end anywhere, with the same octets as
// DecodeBase64 over the whole text: the decoder keeps an incomplete group (and padding begun)
// for the next piece, and the piece marked last flushes it.
class Base64Decoder {
public:
    // The most octets one piece of `length` characters can give.
    static constexpr std::size_t MaxOutput(std::size_t length) noexcept {
        return (length + 3) / 4 * 3 + 2;
    }
    // Decodes the next piece into `out` (at least MaxOutput(length) octets); returns the count.
    std::size_t Decode(const char* text, std::size_t length, bool last, void* out) noexcept;
    // The count Decode would give, without writing.
    std::size_t Count(const char* text, std::size_t length, bool last) noexcept;

private:
    template <class Sink>
    void Run(const char* text, std::size_t length, bool last, Sink& sink) noexcept;
    template <class Sink> void Take(unsigned char c, Sink& sink) noexcept;
    template <class Sink> void Flush(Sink& sink) noexcept;

    unsigned char group_[4] = {0, 0, 0, 0};
    std::size_t filled_ = 0;
    std::size_t pads_ = 0; // "=" seen after the current group's second character
    bool ended_ = false;   // padding ended the data
};

} // namespace xamo
