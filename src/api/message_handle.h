// The record behind every message handle: the object it owns, its kind and the three help fields
// of the compose dialog. The record is the public XamoMessageHandle itself, so callers and the
// library agree on its layout by construction.
#pragma once

#include "core/handle_tag.h"

#include "xamoemail.h"

#include <cstddef>
#include <cstdint>

namespace xamo {

class MimeEntity;

using MessageHandle = ::XamoMessageHandle;

enum class MessageKind : std::int32_t {
    Composed = 1, // ComposedMessage
    Parsed = 2,   // ParsedMessage
    Entity = 3,   // MimeEntity
};

// A message handle begins as every handle does, so a session given as a message is told apart
// by the same octets.
static_assert(offsetof(MessageHandle, object) == offsetof(HandleTag, tag_object) &&
                  offsetof(MessageHandle, kind) == offsetof(HandleTag, tag_kind),
              "a message handle begins with the handle tag");

// Whether a handle is a message handle of the given kind; the kind is read before anything else,
// from where every handle has it.
inline bool HasKind(const MessageHandle* handle, MessageKind kind) {
    return handle != nullptr && HandleKindAt(handle) == static_cast<std::int32_t>(kind);
}

// Creates a record that owns `object` (already allocated by its creator), with no help callback.
// Returns null if the record cannot be allocated; the object is then still the caller's.
MessageHandle* NewMessageHandle(MessageKind kind, void* object) noexcept;

// Destroys the record's object as its kind says, then the record itself. A record of an unknown
// kind owns no object.
void DestroyMessageHandle(MessageHandle* handle) noexcept;

// The typed object behind a handle of the given kind, or null for a null handle or another kind.
template <class T> T* ObjectOf(MessageHandle* handle, MessageKind kind) {
    return HasKind(handle, kind) ? static_cast<T*>(handle->object) : nullptr;
}

// The entity behind a message handle of kind 2 (a parsed message's own fields) or kind 3; null
// for a null handle or any other kind.
MimeEntity* EntityOf(MessageHandle* handle) noexcept;

} // namespace xamo
