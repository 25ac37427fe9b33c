#include "api/message_handle.h"

#include "compose/composed_message.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

#include <new>

namespace xamo {

MessageHandle* NewMessageHandle(MessageKind kind, void* object) noexcept {
    MessageHandle* handle = new (std::nothrow) MessageHandle{};
    if (handle != nullptr) {
        handle->object = object;
        handle->kind = static_cast<std::int32_t>(kind);
    }
    return handle;
}

void DestroyMessageHandle(MessageHandle* handle) noexcept {
    if (handle == nullptr) {
        return;
    }
    switch (static_cast<MessageKind>(HandleKindAt(handle))) {
    case MessageKind::Composed:
        delete static_cast<ComposedMessage*>(handle->object);
        break;
    case MessageKind::Parsed:
        delete static_cast<ParsedMessage*>(handle->object);
        break;
    case MessageKind::Entity:
        delete static_cast<MimeEntity*>(handle->object);
        break;
    default:
        break;
    }
    delete handle;
}

MimeEntity* EntityOf(MessageHandle* handle) noexcept {
    if (handle == nullptr) {
        return nullptr;
    }
    switch (static_cast<MessageKind>(HandleKindAt(handle))) {
    case MessageKind::Entity:
        return static_cast<MimeEntity*>(handle->object);
    case MessageKind::Parsed:
        return static_cast<ParsedMessage*>(handle->object);
    default:
        return nullptr;
    }
}

} // namespace xamo
