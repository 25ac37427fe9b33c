// Header text export.
#include "codec/header_text.h"
#include "api/api_guard.h"
#include "core/field_text.h"

#include "xamoemail.h"

#include <cstring>

using namespace xamo;

namespace {

// The longest first encoded word a caller's header text gets, delimiters included.
constexpr int kFirstWordLimit = 55;

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailEncodeHeaderText(const char* text,
                                                                 const char* charset,
                                                                 int32_t encoding, char* buffer,
                                                                 uint32_t* size) {
    return api::Guarded([&] {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        FieldText encoded;
        if (!EncodeHeaderText(encoded, text, charset, encoding == XAMO_ENCODING_BASE64 ? 'B' : 'Q',
                              kFirstWordLimit)) {
            return api::Code(EmailResult::NoMemory);
        }
        const std::size_t length = encoded.Length();
        if (length >= UINT32_MAX) {
            return api::Code(EmailResult::NoMemory); // the size could not be reported
        }
        if (buffer != nullptr && *size >= length + 1) {
            std::memcpy(buffer, length > 0 ? encoded.Chars() : "", length + 1);
            *size = static_cast<uint32_t>(length);
        } else {
            *size = static_cast<uint32_t>(length + 1);
        }
        return api::Code(EmailResult::Success);
    });
}
