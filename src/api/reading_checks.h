// The check sequence of every export that reads a message handle: a null handle gives
// InvalidHandle, then a missing caller pointer InvalidParameter, then a handle of a kind the
// export does not accept InvalidHandle; only then does the query run.
#pragma once

#include "api/api_guard.h"
#include "api/message_handle.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

#include <cstdint>

namespace xamo::api {

// The kinds an export accepts, as a set of bits.
enum KindSet : std::uint32_t {
    kComposedKind = 1u << XAMO_KIND_COMPOSED,
    kParsedKind = 1u << XAMO_KIND_PARSED,
    kEntityKind = 1u << XAMO_KIND_ENTITY,
};

inline bool Accepts(std::uint32_t kinds, const XamoMessageHandle& handle) {
    return handle.kind >= XAMO_KIND_COMPOSED && handle.kind <= XAMO_KIND_ENTITY &&
           (kinds & (1u << handle.kind)) != 0;
}

// Runs `body` on the checked handle record itself, for exports that treat each kind their own way.
template <class Body>
std::int32_t WithHandle(XamoMessageHandle* handle, bool pointers_ok, std::uint32_t kinds,
                        Body&& body) {
    return Guarded([&]() -> std::int32_t {
        if (handle == nullptr) {
            return Code(EmailResult::InvalidHandle);
        }
        if (!pointers_ok) {
            return Code(EmailResult::InvalidParameter);
        }
        if (!Accepts(kinds, *handle)) {
            return Code(EmailResult::InvalidHandle);
        }
        return body(*handle);
    });
}

// A query on a parsed message (kind 2).
template <class Body>
std::int32_t WithMessage(XamoMessageHandle* message, bool pointers_ok, Body&& body) {
    return WithHandle(message, pointers_ok, kParsedKind, [&](XamoMessageHandle& handle) {
        return body(*static_cast<ParsedMessage*>(handle.object));
    });
}

// A query on an entity handed out as its own handle (kind 3).
template <class Body>
std::int32_t WithEntity(XamoMessageHandle* entity, bool pointers_ok, Body&& body) {
    return WithHandle(entity, pointers_ok, kEntityKind, [&](XamoMessageHandle& handle) {
        return body(*static_cast<MimeEntity*>(handle.object));
    });
}

// A query on the fields of a parsed message (kind 2) or of an entity (kind 3).
template <class Body>
std::int32_t WithFields(XamoMessageHandle* message, bool pointers_ok, Body&& body) {
    return WithHandle(message, pointers_ok, kParsedKind | kEntityKind,
                      [&](XamoMessageHandle& handle) { return body(*EntityOf(&handle)); });
}

} // namespace xamo::api
