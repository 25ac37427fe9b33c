// The body format selectors of the building functions and the body queries (the header's
// XamoBodyFormat values).
#pragma once

#include <cstdint>

namespace xamo {

constexpr std::int32_t kFormatPlain = 1;    // text/plain
constexpr std::int32_t kFormatHtml = 2;     // text/html
constexpr std::int32_t kFormatEnriched = 3; // text/enriched
constexpr std::int32_t kFormatSubtype = 4;  // the subtype text passed alongside

// The subtype of "text" a selector names: "plain", "html", "enriched", or `subtype` itself for
// kFormatSubtype; null for any other value.
inline const char* TextSubtypeOfFormat(std::int64_t format, const char* subtype) noexcept {
    switch (format) {
    case kFormatPlain:
        return "plain";
    case kFormatHtml:
        return "html";
    case kFormatEnriched:
        return "enriched";
    case kFormatSubtype:
        return subtype;
    default:
        return nullptr;
    }
}

} // namespace xamo
