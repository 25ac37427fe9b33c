// Header field exports: the fields of a parsed message (kind 2) or of an entity (kind 3).
#include "api/reading_checks.h"
#include "api/return_text.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

using namespace xamo;

// Reads header fields in three ways: by count, by name, and by index. The count is of distinct
// names, so to walk all headers a caller takes each index below the count and then varies the
// occurrence for names that repeat.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeadersCount(XamoMessageHandle* message,
                                                                int32_t* count) {
    return api::WithFields(message, count != nullptr, [&](const MimeEntity& entity) {
        *count = entity.DistinctHeaderCount();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByName(XamoMessageHandle* message,
                                                                const char* name, char* buffer,
                                                                int32_t* size, int32_t occurrence) {
    return api::WithFields(message, size != nullptr, [&](const MimeEntity& entity) {
        // A null name is treated as a header that was not found, not as an invalid parameter.
        api::ReturnText(name != nullptr ? entity.FindHeader(name, occurrence) : nullptr, buffer,
                        size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByIndex(
    XamoMessageHandle* message, int32_t index, char* name_buffer, int32_t* name_size,
    char* value_buffer, int32_t* value_size, int32_t occurrence) {
    return api::WithFields(
        message, name_size != nullptr && value_size != nullptr, [&](const MimeEntity& entity) {
            // The name decides for both outputs. If the index has no name, the value is returned
            // as missing too and the result is still Success, so both sizes are set in either
            // case.
            const char* name = entity.HeaderNameAt(index);
            api::ReturnText(name, name_buffer, name_size);
            api::ReturnText(name != nullptr ? entity.HeaderValueAt(index, occurrence) : nullptr,
                            value_buffer, value_size);
            return api::Code(EmailResult::Success);
        });
}
