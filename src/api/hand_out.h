// Handing a new object out to the caller as a message handle.
#pragma once

#include "api/api_guard.h"
#include "api/message_handle.h"

#include <memory>

namespace xamo::api {

// Wraps `object` in a new handle record of `kind` and stores it through `out`.
// NoMemory (and the object destroyed, `out` unwritten) when the record cannot
// be allocated.
template <class T>
std::int32_t HandOut(std::unique_ptr<T> object, MessageKind kind, XamoMessageHandle** out) {
    MessageHandle* handle = NewMessageHandle(kind, object.get());
    if (handle == nullptr) {
        return Code(EmailResult::NoMemory);
    }
    object.release();
    *out = handle;
    return Code(EmailResult::Success);
}

} // namespace xamo::api
