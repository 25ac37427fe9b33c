// The check sequence of the exports that read a parsed message or an entity: a null handle
// gives InvalidHandle, then a missing caller pointer InvalidParameter, then a handle of another
// kind InvalidHandle; only then does the query run on the object behind the handle.
#pragma once

#include "api/api_guard.h"
#include "core/message_handle.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <cstdint>

namespace xamo::api {

template <class Object, class Body>
std::int32_t WithObject(XamoMessageHandle* handle, bool pointers_ok, MessageKind kind,
                        Body&& body) {
    return Guarded([&]() -> std::int32_t {
        if (handle == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        if (!pointers_ok) {
            return Code(EmailResult::InvalidParameter);
        }
        Object* object = ObjectOf<Object>(handle, kind);
        if (object == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        return body(*object);
    });
}

// A query on a parsed message (kind 2).
template <class Body>
std::int32_t WithMessage(XamoMessageHandle* message, bool pointers_ok, Body&& body) {
    return WithObject<ParsedMessage>(message, pointers_ok, MessageKind::Parsed, body);
}

// A query on an entity handed out as its own handle (kind 3).
template <class Body>
std::int32_t WithEntity(XamoMessageHandle* entity, bool pointers_ok, Body&& body) {
    return WithObject<MimeEntity>(entity, pointers_ok, MessageKind::Entity, body);
}

} // namespace xamo::api
