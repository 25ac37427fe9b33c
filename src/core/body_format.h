// The body format selectors (XAMO_FORMAT_*) of the building functions and the body queries.
#pragma once

#include "xamoemail.h"

#include <cstdint>

namespace xamo {

// The subtype of "text" a selector names: "plain", "html", "enriched", or `subtype` itself for
// XAMO_FORMAT_SUBTYPE; null for any other value.
inline const char* TextSubtypeOfFormat(std::int64_t format, const char* subtype) noexcept {
    switch (format) {
    case XAMO_FORMAT_PLAIN:
        return "plain";
    case XAMO_FORMAT_HTML:
        return "html";
    case XAMO_FORMAT_ENRICHED:
        return "enriched";
    case XAMO_FORMAT_SUBTYPE:
        return subtype;
    default:
        return nullptr;
    }
}

} // namespace xamo
