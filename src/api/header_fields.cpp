// Header field exports: the fields of a parsed message (kind 2) or of an entity (kind 3).
#include "api/api_guard.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

using namespace xamo;

namespace {

// The checks every export of this family makes: a null handle, then a missing required
// pointer, then a kind not accepted. Runs `read` on the entity when they pass.
template <class Read>
int32_t ReadFields(XamoMessageHandle* message, bool pointers_ok, Read&& read) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (!pointers_ok) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const MimeEntity* entity = EntityOf(message);
        if (entity == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        read(*entity);
        return api::Code(EmailResult::Success);
    });
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeadersCount(XamoMessageHandle* message,
                                                                int32_t* count) {
    return ReadFields(message, count != nullptr,
                      [&](const MimeEntity& entity) { entity.GetHeadersCount(count); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByName(XamoMessageHandle* message,
                                                                const char* name, char* buffer,
                                                                int32_t* size, int32_t occurrence) {
    return ReadFields(message, size != nullptr, [&](const MimeEntity& entity) {
        entity.GetHeaderByName(name, buffer, size, occurrence);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByIndex(
    XamoMessageHandle* message, int32_t index, char* name_buffer, int32_t* name_size,
    char* value_buffer, int32_t* value_size, int32_t occurrence) {
    return ReadFields(message, name_size != nullptr && value_size != nullptr,
                      [&](const MimeEntity& entity) {
                          entity.GetHeaderByIndex(index, name_buffer, name_size, value_buffer,
                                                  value_size, occurrence);
                      });
}
