// Shared helpers of the exported functions: no exception crosses the boundary, and results are
// reported as the public integer codes.
#pragma once

#include "core/email_result.h"

#include <cstdint>
#include <new>

namespace xamo::api {

constexpr std::int32_t Code(EmailResult result) { return static_cast<std::int32_t>(result); }

// Runs the body of an exported function; an allocation failure (or any other escaping
// exception) becomes NoMemory.
template <class Body> std::int32_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return Code(EmailResult::NoMemory);
    }
}

// Maps a member operation's outcome to the exported result: Success, or the object's last error.
template <class Object> std::int32_t Outcome(bool ok, const Object& object) {
    return ok ? Code(EmailResult::Success) : Code(object.LastError());
}

} // namespace xamo::api
