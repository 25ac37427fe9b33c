// Content field and entity body exports: the MIME fields of a parsed message (kind 2) or of an
// entity (kind 3), and the body of an entity (kind 3 only).
#include "api/reading_checks.h"
#include "api/return_text.h"
#include "parse/content_type_field.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

#include <cstdint>

using namespace xamo;

namespace {

// The family's checks (reading_checks.h) with a required size; `read` returns nothing.
template <class Read>
int32_t ReadFields(XamoMessageHandle* message, const int32_t* size, Read&& read) {
    // The size pointer is tested before the lambda is built and goes in as a plain flag, because
    // every reader below hands size on to a helper that reports through it. A new export of this
    // family should come through here rather than call WithFields with its own test.
    return api::WithFields(message, size != nullptr, [&](const MimeEntity& entity) {
        read(entity);
        return api::Code(EmailResult::Success);
    });
}

// The same wrapper for exports that apply to an entity only: it goes through WithEntity instead of
// WithFields, so a parsed message that ReadFields would accept is not served here.
template <class Read>
int32_t ReadEntity(XamoMessageHandle* message, const int32_t* size, Read&& read) {
    // The flag again carries the null test of size; the body readers dereference size directly, so
    // they depend on it.
    return api::WithEntity(message, size != nullptr, [&](const MimeEntity& entity) {
        read(entity);
        return api::Code(EmailResult::Success);
    });
}

// Parses the field afresh on each call and returns it by value, so nothing is cached on the
// entity. Any outcome of ReadContentType is not looked at: callers get whatever state the field is
// left in, starting from a default-constructed one.
ContentTypeField ContentTypeOf(const MimeEntity& entity) {
    ContentTypeField field;
    entity.ReadContentType(field);
    return field;
}

// The Content-Disposition counterpart of ContentTypeOf, with the same by-value result and the same
// default state when the reading fills nothing in.
DispositionField DispositionOf(const MimeEntity& entity) {
    DispositionField field;
    entity.ReadDisposition(field);
    return field;
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentType(XamoMessageHandle* message,
                                                               char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        // The temporary field lives until the end of the full expression, so its type text stays
        // valid while ReturnText works on it. Splitting this line must keep the field in a named
        // variable.
        api::ReturnText(ContentTypeOf(entity).type, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentSubtype(XamoMessageHandle* message,
                                                                  char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        api::ReturnText(ContentTypeOf(entity).subtype, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentParameter(XamoMessageHandle* message,
                                                                    const char* attribute,
                                                                    char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        // FindParameter works on a temporary that outlives the ReturnText call, so a result that
        // points into the field is still good here.
        api::ReturnText(FindParameter(ContentTypeOf(entity), attribute), buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDescription(XamoMessageHandle* message,
                                                               char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        // This field has no parts to pick from, so the header value is returned directly without a
        // parsing step.
        api::ReturnText(entity.FindHeader("Content-Description", 0), buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncoding(XamoMessageHandle* message,
                                                            char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        const FieldText encoding = entity.TransferEncoding();
        // A null encoding is kept apart from a text that is present, and takes the separate
        // ReturnAbsentText path instead of passing null characters to ReturnText.
        if (encoding.IsNull()) {
            api::ReturnAbsentText(buffer, size);
        } else {
            api::ReturnText(encoding.Chars(), buffer, size);
        }
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionType(XamoMessageHandle* message,
                                                                   char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        api::ReturnText(DispositionOf(entity).type, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionParameter(XamoMessageHandle* message,
                                                                        const char* attribute,
                                                                        char* buffer,
                                                                        int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        // Disposition parameters go through the same FindParameter call as content type
        // parameters; again the temporary field must last until ReturnText is done.
        api::ReturnText(FindParameter(DispositionOf(entity), attribute), buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentID(XamoMessageHandle* message,
                                                             char* buffer, int32_t* size) {
    return ReadFields(message, size, [&](const MimeEntity& entity) {
        api::ReturnUnescapedText(entity.ContentId(), buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetRawMimeEntityBody(XamoMessageHandle* message,
                                                                     char* buffer, int32_t* size) {
    return ReadEntity(message, size, [&](const MimeEntity& entity) {
        // The raw body comes from one of two accessors depending on HasBody. No transfer decoding
        // is requested on either path; that is left to the two decoding exports below.
        if (entity.HasBody()) {
            api::ReturnText(entity.TextBody(), buffer, size); // a text ends at a zero octet
        } else {
            api::ReturnText(entity.Body(), buffer, size);
        }
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDecodedMimeEntityBody(XamoMessageHandle* message,
                                                                         char* buffer,
                                                                         int32_t* size) {
    return ReadEntity(message, size, [&](const MimeEntity& entity) {
        // On entry size holds the buffer's capacity, on return the count given by DecodedBody.
        // Zero or negative becomes capacity 0; casting -1 directly would turn it into the largest
        // size_t and lift the limit on the copy. The result is narrowed by ClampSize, since a
        // count may not fit in 32 bits.
        const std::size_t capacity = *size > 0 ? static_cast<std::size_t>(*size) : 0;
        *size = api::ClampSize(static_cast<std::int64_t>(entity.DecodedBody(buffer, capacity)));
    });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailGetDecodedMimeEntityBody64(XamoMessageHandle* message, char* buffer, int64_t* size) {
    // Calls WithEntity itself because ReadEntity takes a 32-bit size pointer. The null test
    // therefore has to be repeated here, as the lambda dereferences size.
    return api::WithEntity(message, size != nullptr, [&](const MimeEntity& entity) {
        // A capacity beyond what this process can address never limits the copy.
        const std::uint64_t wanted = *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
        // Matters where size_t has 32 bits: a capacity of 5,000,000,000 becomes 4,294,967,295,
        // while a bare cast would wrap it to 705,032,704. With a 64-bit size_t the comparison is
        // never true.
        const std::size_t capacity =
            wanted > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(wanted);
        *size = static_cast<int64_t>(entity.DecodedBody(buffer, capacity));
        return api::Code(EmailResult::Success);
    });
}
