// Content field and entity body exports: the MIME fields of a parsed message (kind 2) or of an
// entity (kind 3), and the body of an entity (kind 3 only).
#include "api/api_guard.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

using namespace xamo;

namespace {

// The checks every export of this family makes: a null handle, then a null size, then a kind
// not accepted. Runs `read` on the entity when they pass.
template <class Read>
int32_t ReadEntity(XamoMessageHandle* message, const int32_t* size, bool entity_only, Read&& read) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const MimeEntity* entity =
            entity_only ? ObjectOf<MimeEntity>(message, MessageKind::Entity) : EntityOf(message);
        if (entity == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        read(*entity);
        return api::Code(EmailResult::Success);
    });
}

// The common case: a text query that takes only the caller's buffer and size.
using TextQuery = void (MimeEntity::*)(char* buffer, std::int32_t* size) const;

int32_t ReadText(XamoMessageHandle* message, char* buffer, int32_t* size, bool entity_only,
                 TextQuery query) {
    return ReadEntity(message, size, entity_only,
                      [&](const MimeEntity& entity) { (entity.*query)(buffer, size); });
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentType(XamoMessageHandle* message,
                                                               char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, false, &MimeEntity::GetContentType);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentSubtype(XamoMessageHandle* message,
                                                                  char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, false, &MimeEntity::GetContentSubtype);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentParameter(XamoMessageHandle* message,
                                                                    const char* attribute,
                                                                    char* buffer, int32_t* size) {
    return ReadEntity(message, size, false, [&](const MimeEntity& entity) {
        entity.GetContentParameter(attribute, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDescription(XamoMessageHandle* message,
                                                               char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, false, &MimeEntity::GetDescription);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncoding(XamoMessageHandle* message,
                                                            char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, false, &MimeEntity::GetEncoding);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionType(XamoMessageHandle* message,
                                                                   char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, false, &MimeEntity::GetDispositionType);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionParameter(XamoMessageHandle* message,
                                                                        const char* attribute,
                                                                        char* buffer,
                                                                        int32_t* size) {
    return ReadEntity(message, size, false, [&](const MimeEntity& entity) {
        entity.GetDispositionParameter(attribute, buffer, size);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentID(XamoMessageHandle* message,
                                                             char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, false, &MimeEntity::GetContentID);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetRawMimeEntityBody(XamoMessageHandle* message,
                                                                     char* buffer, int32_t* size) {
    return ReadText(message, buffer, size, true, &MimeEntity::GetRawBody);
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDecodedMimeEntityBody(XamoMessageHandle* message,
                                                                         char* buffer,
                                                                         int32_t* size) {
    return ReadText(message, buffer, size, true, &MimeEntity::GetDecodedBody);
}
