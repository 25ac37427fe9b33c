// Reading exports: loading a message file, and handing out entities and
// encapsulated messages.
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "compose/composed_message.h"
#include "core/message_handle.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <memory>
#include <new>

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailLoadMessage(XamoMessageHandle** message,
                                                            const char* path) {
    return api::Guarded([&] {
        if (message == nullptr || path == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::unique_ptr<ParsedMessage> parsed(new (std::nothrow) ParsedMessage());
        if (!parsed) {
            return api::Code(EmailResult::NoMemory);
        }
        if (!parsed->LoadFromFile(path)) {
            return api::Code(parsed->LastError());
        }
        return api::HandOut(std::move(parsed), MessageKind::Parsed, message);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncapsulatedMessage(
    XamoMessageHandle* message, XamoMessageHandle** encapsulated, int32_t index) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (encapsulated == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        std::unique_ptr<ParsedMessage> inner;
        if (!parsed->OpenEncapsulated(index, inner)) {
            return api::Code(parsed->LastError());
        }
        return api::HandOut(std::move(inner), MessageKind::Parsed, encapsulated);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntity(XamoMessageHandle* message,
                                                              XamoMessageHandle** entity,
                                                              int32_t index) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (entity == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::unique_ptr<MimeEntity> copy;
        if (ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed)) {
            if (!parsed->CopyEntity(index, copy)) {
                return api::Code(parsed->LastError());
            }
        } else if (MimeEntity* part = ObjectOf<MimeEntity>(message, MessageKind::Entity)) {
            bool no_memory = false;
            if (!CopyEntityPart(*part, index, copy, no_memory)) {
                return api::Code(no_memory ? EmailResult::NoMemory : EmailResult::InvalidParameter);
            }
        } else {
            return api::Code(EmailResult::InvalidHandle);
        }
        return api::HandOut(std::move(copy), MessageKind::Entity, entity);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntitiesCount(XamoMessageHandle* message,
                                                                     int32_t* count) {
    return api::Guarded([&] {
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (count == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (ComposedMessage* composed = ObjectOf<ComposedMessage>(message, MessageKind::Composed)) {
            *count = composed->EntityCount();
        } else if (ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed)) {
            *count = parsed->EntityCount();
        } else if (MimeEntity* part = ObjectOf<MimeEntity>(message, MessageKind::Entity)) {
            *count = CountEntityParts(*part);
        } else {
            return api::Code(EmailResult::InvalidHandle);
        }
        return api::Code(EmailResult::Success);
    });
}
