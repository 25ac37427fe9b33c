// Finding the entity behind a message handle of either reading kind.
#include "parse/mime_entity.h"

#if __has_include("parse/parsed_message.h")
#include "parse/parsed_message.h"
#define XAMO_HAVE_PARSED_MESSAGE 1
#endif

namespace xamo {

MimeEntity* EntityOf(MessageHandle* handle) noexcept {
    if (handle == nullptr) {
        return nullptr;
    }
    switch (static_cast<MessageKind>(handle->kind)) {
    case MessageKind::Entity:
        return static_cast<MimeEntity*>(handle->object);
#ifdef XAMO_HAVE_PARSED_MESSAGE
    case MessageKind::Parsed:
        return static_cast<ParsedMessage*>(handle->object);
#endif
    default:
        return nullptr;
    }
}

} // namespace xamo
