// Handing a list of UIDs out to the caller as a malloc'd array, freed with Xamo_EmailImapFreeUids.
#pragma once

#include "api/api_guard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace xamo::api {

// *uids receives the array (null for an empty list) and *count its length; NoMemory, with
// neither written, when the array cannot be allocated.
inline std::int32_t HandOutUids(const std::vector<std::uint32_t>& found, std::uint32_t** uids,
                                std::int32_t* count) {
    std::uint32_t* list = nullptr;
    if (!found.empty()) {
        list = static_cast<std::uint32_t*>(std::malloc(found.size() * sizeof(std::uint32_t)));
        if (list == nullptr) {
            return Code(EmailResult::NoMemory);
        }
        std::memcpy(list, found.data(), found.size() * sizeof(std::uint32_t));
    }
    *uids = list;
    *count = static_cast<std::int32_t>(found.size());
    return Code(EmailResult::Success);
}

} // namespace xamo::api
