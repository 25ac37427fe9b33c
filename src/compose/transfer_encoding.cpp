#include "compose/transfer_encoding.h"

namespace xamo {

const char* TransferEncodingName(std::int32_t encoding) noexcept {
    switch (static_cast<TransferEncoding>(encoding)) {
    case TransferEncoding::Base64:
        return "base64";
    case TransferEncoding::QuotedPrintable:
        return "quoted-printable";
    default:
        return "7bit";
    }
}

} // namespace xamo
