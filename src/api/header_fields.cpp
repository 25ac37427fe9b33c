// Header field exports: the fields of a parsed message (kind 2) or of an entity (kind 3).
#include "api/api_guard.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeadersCount(XamoMessageHandle* message,
                                                                int32_t* count) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const MimeEntity* entity = EntityOf(message);
        if (entity == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        entity->GetHeadersCount(count);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByName(XamoMessageHandle* message,
                                                                const char* name, char* buffer,
                                                                int32_t* size, int32_t occurrence) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const MimeEntity* entity = EntityOf(message);
        if (entity == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        entity->GetHeaderByName(name, buffer, size, occurrence);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByIndex(
    XamoMessageHandle* message, int32_t index, char* name_buffer, int32_t* name_size,
    char* value_buffer, int32_t* value_size, int32_t occurrence) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (name_size == nullptr || value_size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const MimeEntity* entity = EntityOf(message);
        if (entity == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        entity->GetHeaderByIndex(index, name_buffer, name_size, value_buffer, value_size,
                                 occurrence);
        return api::Code(EmailResult::Success);
    });
}
