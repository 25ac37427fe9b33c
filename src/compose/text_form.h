// TextForm: how a UTF-8 body text goes into a message: its line ends made CR LF, its charset,
// and the transfer encoding that carries it through any relay unchanged and at the least cost.
#pragma once

#include "compose/transfer_encoding.h"

#include <string>
#include <string_view>

namespace xamo {

struct TextForm {
    const char* charset;       // "US-ASCII" or "UTF-8"
    TransferEncoding encoding; // SevenBit, QuotedPrintable or Base64
};

// `text` with every bare LF and every bare CR made CR LF.
std::string WithCrLfLineEnds(std::string_view text);

// For a text with CR LF line ends: US-ASCII when every octet is below 128, else UTF-8; 7bit when
// it is ASCII without control octets (tab and CR LF aside) in lines of at most 998 octets;
// quoted-printable when fewer than one octet in six would need an escape; base64 otherwise.
TextForm ChooseTextForm(std::string_view text) noexcept;

} // namespace xamo
