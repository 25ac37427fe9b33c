// Header text export.
#include "codec/header_text.h"
#include "api/api_guard.h"
#include "api/return_text.h"
#include "core/field_text.h"
#include "core/text_buffer.h"

#include "xamoemail.h"

#include <cstring>
#include <string>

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
        // Any encoding value other than XAMO_ENCODING_BASE64 selects Q; none is refused.
        if (!EncodeHeaderText(encoded, text, charset, encoding == XAMO_ENCODING_BASE64 ? 'B' : 'Q',
                              kFirstWordLimit)) {
            return api::Code(EmailResult::NoMemory);
        }
        const std::size_t length = encoded.Length();
        // One more for the terminator must still fit the uint32_t size: 4,294,967,295 + 1 would be
        // stored as 0.
        if (length >= UINT32_MAX) {
            return api::Code(EmailResult::NoMemory); // the size could not be reported
        }
        // For 10 characters the buffer needs 11 bytes. If it has them, *size becomes 10, without
        // the terminator; otherwise *size becomes the 11 needed. Both cases return Success, so a
        // null buffer serves to ask for the size.
        if (buffer != nullptr && *size >= length + 1) {
            // The copy includes the terminator; the literal supplies it when nothing was encoded.
            std::memcpy(buffer, length > 0 ? encoded.Chars() : "", length + 1);
            *size = static_cast<uint32_t>(length);
        } else {
            *size = static_cast<uint32_t>(length + 1);
        }
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailDecodeHeaderText(const char* text, uint32_t flags,
                                                                 char* buffer, int32_t* size) {
    return api::Guarded([&] {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if ((flags & XAMO_DECODE_TO_UTF8) == 0) {
            TextBuffer decoded;
            if (!DecodeHeaderText(decoded, text)) {
                return api::Code(EmailResult::NoMemory);
            }
            // A null buffer after a successful decode goes out as empty text, not as a missing
            // value.
            api::ReturnText(decoded.IsNull() ? "" : decoded.Chars(), buffer, size);
            return api::Code(EmailResult::Success);
        }
        std::string decoded;
        bool charset_unknown = false;
        if (!DecodeHeaderTextToUtf8(decoded, text, charset_unknown)) {
            return api::Code(EmailResult::NoMemory);
        }
        // The text is returned before the charset is judged, so with CharsetUnknown the caller
        // still gets what was decoded.
        api::ReturnText(decoded.c_str(), buffer, size);
        return api::Code(charset_unknown ? EmailResult::CharsetUnknown : EmailResult::Success);
    });
}
