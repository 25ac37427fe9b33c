// HandleTag: the start of every handle the library hands out, message or session. A message
// handle (XamoMessageHandle) begins with its object pointer and its kind; a session handle points
// at the HandleTag of its session, which has its kind at the same offset. So the kind of any
// handle is read from the same few octets, inside the record whatever the handle is, before the
// handle is taken for one thing or the other. Message kinds are small numbers and session kinds
// four-character codes, so the two never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xamo {

struct HandleTag {
    void* tag_object = nullptr; // a message handle's object; unused by sessions
    std::int32_t tag_kind = 0;
};

// The kind of the handle at `handle` (not null), read as octets so that any handle, of whatever
// type, may be asked.
inline std::int32_t HandleKindAt(const void* handle) noexcept {
    std::int32_t kind = 0;
    std::memcpy(&kind, static_cast<const unsigned char*>(handle) + offsetof(HandleTag, tag_kind),
                sizeof kind);
    return kind;
}

} // namespace xamo
