// Reading exports: loading a message file, and handing out entities and
// encapsulated messages.
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "api/reading_checks.h"
#include "compose/composed_message.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <memory>
#include <new>

using namespace xamo;

// Hands out a new message handle only once the file has loaded. Each earlier failure returns
// before HandOut, so *message keeps whatever the caller had in it, and the unique_ptr destroys the
// half-loaded object.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailLoadMessage(XamoMessageHandle** message,
                                                            const char* path) {
    return api::Guarded([&] {
        if (message == nullptr || path == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // The nothrow form yields null when memory runs out, so this failure gets its own result
        // code here instead of travelling as an exception.
        std::unique_ptr<ParsedMessage> parsed(new (std::nothrow) ParsedMessage());
        if (!parsed) {
            return api::Code(EmailResult::NoMemory);
        }
        // The reason for a failed load is kept in the object itself, so LastError must be read
        // while parsed still owns it. The return value is computed before the unique_ptr deletes
        // the object.
        if (!parsed->LoadFromFile(path)) {
            return api::Code(parsed->LastError());
        }
        return api::HandOut(std::move(parsed), MessageKind::Parsed, message);
    });
}

// Accepts parsed messages only; an entity handle gives InvalidHandle. The index goes unchecked to
// OpenEncapsulated, whose failure is read from the outer message, since inner may still be null
// then. The result is again a Parsed handle, so the same export can descend into nested messages.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncapsulatedMessage(
    XamoMessageHandle* message, XamoMessageHandle** encapsulated, int32_t index) {
    return api::WithMessage(message, encapsulated != nullptr, [&](ParsedMessage& parsed) {
        std::unique_ptr<ParsedMessage> inner;
        if (!parsed.OpenEncapsulated(index, inner)) {
            return api::Code(parsed.LastError());
        }
        return api::HandOut(std::move(inner), MessageKind::Parsed, encapsulated);
    });
}

// The result is an Entity handle whether the source was a message or an entity. A caller can
// therefore walk a nested tree by passing each returned handle back in.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntity(XamoMessageHandle* message,
                                                              XamoMessageHandle** entity,
                                                              int32_t index) {
    return api::WithHandle(message, entity != nullptr, api::kParsedKind | api::kEntityKind,
                           [&](XamoMessageHandle& handle) {
                               std::unique_ptr<MimeEntity> copy;
                               // WithHandle has let through only Parsed and Entity, so when this
                               // lookup finds no parsed message the object must be a MimeEntity.
                               // The unchecked cast in the else branch depends on that, and a
                               // wider kind set would need another branch.
                               if (ParsedMessage* parsed =
                                       ObjectOf<ParsedMessage>(&handle, MessageKind::Parsed)) {
                                   if (!parsed->CopyEntity(index, copy)) {
                                       return api::Code(parsed->LastError());
                                   }
                               } else {
                                   // CopyEntityPart reports failure as a plain bool, so this flag
                                   // is what separates exhausted memory from an index it could not
                                   // serve.
                                   bool no_memory = false;
                                   if (!CopyEntityPart(*static_cast<MimeEntity*>(handle.object),
                                                       index, copy, no_memory)) {
                                       return api::Code(no_memory ? EmailResult::NoMemory
                                                                  : EmailResult::InvalidParameter);
                                   }
                               }
                               return api::HandOut(std::move(copy), MessageKind::Entity, entity);
                           });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntitiesCount(XamoMessageHandle* message,
                                                                     int32_t* count) {
    return api::WithHandle(
        message, count != nullptr, api::kComposedKind | api::kParsedKind | api::kEntityKind,
        [&](XamoMessageHandle& handle) {
            // The three cases match the three kinds admitted above. A kind added to that set needs
            // a case here too, or the export would return Success with *count never written.
            switch (static_cast<MessageKind>(handle.kind)) {
            case MessageKind::Composed:
                *count = static_cast<ComposedMessage*>(handle.object)->EntityCount();
                break;
            case MessageKind::Parsed:
                *count = static_cast<ParsedMessage*>(handle.object)->EntityCount();
                break;
            case MessageKind::Entity:
                *count = CountEntityParts(*static_cast<MimeEntity*>(handle.object));
                break;
            }
            return api::Code(EmailResult::Success);
        });
}
