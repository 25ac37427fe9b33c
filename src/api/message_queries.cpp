// Message query exports: date, subject, body, attachments and
// encapsulated-message count of a parsed message (kind 2), and the file name
// and saving of an attachment entity (kind 3).
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "core/message_handle.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <memory>

using namespace xamo;

namespace {

// The standard checks of a kind 2 query with one required pointer: handle null,
// then the pointer, then the kind. Null when a check failed; `code` then holds
// the result.
ParsedMessage* CheckedMessage(XamoMessageHandle* message, const void* required,
                              std::int32_t& code) {
    if (message == nullptr) {
        code = api::Code(EmailResult::InvalidHandle);
        return nullptr;
    }
    if (required == nullptr) {
        code = api::Code(EmailResult::InvalidParameter);
        return nullptr;
    }
    ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
    if (parsed == nullptr) {
        code = api::Code(EmailResult::InvalidHandle);
    }
    return parsed;
}

MimeEntity* CheckedEntity(XamoMessageHandle* entity, const void* required, std::int32_t& code) {
    if (entity == nullptr) {
        code = api::Code(EmailResult::InvalidHandle);
        return nullptr;
    }
    if (required == nullptr) {
        code = api::Code(EmailResult::InvalidParameter);
        return nullptr;
    }
    MimeEntity* object = ObjectOf<MimeEntity>(entity, MessageKind::Entity);
    if (object == nullptr) {
        code = api::Code(EmailResult::InvalidHandle);
    }
    return object;
}

// Runs a query after the standard checks; the checks' code is returned when one fails.
template <class Body>
std::int32_t WithMessage(XamoMessageHandle* message, const void* required, Body&& body) {
    return api::Guarded([&] {
        std::int32_t code = 0;
        ParsedMessage* parsed = CheckedMessage(message, required, code);
        return parsed == nullptr ? code : body(*parsed);
    });
}

template <class Body>
std::int32_t WithEntity(XamoMessageHandle* entity, const void* required, Body&& body) {
    return api::Guarded([&] {
        std::int32_t code = 0;
        MimeEntity* checked = CheckedEntity(entity, required, code);
        return checked == nullptr ? code : body(*checked);
    });
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetDate(XamoMessageHandle* message, char* buffer,
                                                        int32_t* size, uint32_t flags) {
    return WithMessage(message, size, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetDate(buffer, size, flags), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetSubject(XamoMessageHandle* message, char* buffer,
                                                           int32_t* size) {
    return WithMessage(message, size, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetSubject(buffer, size), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetBody(XamoMessageHandle* message, char* buffer,
                                                        int32_t* size, uint32_t format,
                                                        const char* subtype) {
    return WithMessage(message, size, [&](ParsedMessage& parsed) {
        parsed.GetBody(buffer, size, format, subtype);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyFormat(XamoMessageHandle* message,
                                                              char* buffer, int32_t* size,
                                                              uint32_t format,
                                                              const char* subtype) {
    return WithMessage(message, size, [&](ParsedMessage& parsed) {
        parsed.GetBodyFormat(buffer, size, format, subtype);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyCharSet(XamoMessageHandle* message,
                                                               char* buffer, int32_t* size,
                                                               uint32_t format,
                                                               const char* subtype) {
    return WithMessage(message, size, [&](ParsedMessage& parsed) {
        parsed.GetBodyCharSet(buffer, size, format, subtype);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentsCount(XamoMessageHandle* message,
                                                                    int32_t* count) {
    return WithMessage(message, count, [&](ParsedMessage& parsed) {
        *count = parsed.AttachmentCount();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachment(XamoMessageHandle* message,
                                                              XamoMessageHandle** attachment,
                                                              int32_t index) {
    return WithMessage(message, attachment, [&](ParsedMessage& parsed) {
        std::unique_ptr<MimeEntity> copy;
        if (!parsed.CopyAttachment(index, copy)) {
            return api::Code(parsed.LastError());
        }
        return api::HandOut(std::move(copy), MessageKind::Entity, attachment);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentFilename(XamoMessageHandle* attachment,
                                                                      char* buffer, int32_t* size) {
    return WithEntity(attachment, size, [&](MimeEntity& entity) {
        GetAttachmentFilename(entity, buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSaveAttachment(XamoMessageHandle* attachment,
                                                               const char* path, uint32_t flags) {
    return WithEntity(attachment, path, [&](MimeEntity& entity) {
        return api::Outcome(entity.SaveBodyToFile(path, (flags & 1) != 0), entity);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailGetEncapsulatedMessagesCount(XamoMessageHandle* message, int32_t* count) {
    return WithMessage(message, count, [&](ParsedMessage& parsed) {
        *count = parsed.EncapsulatedCount();
        return api::Code(EmailResult::Success);
    });
}
