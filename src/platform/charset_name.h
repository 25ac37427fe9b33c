// Charset names as mail gives them, checked before they reach the platform's converter: only
// letters, digits and "-", "_", ".", ":", "+" pass, so that no name can carry a converter option
// (such as iconv's "//" suffixes) or select the locale's own charset (the empty name).
#pragma once

#include <string_view>

namespace xamo::platform {

inline bool IsPlainCharsetName(std::string_view name) noexcept {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool letter_or_digit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && c != '-' && c != '_' && c != '.' && c != ':' && c != '+') {
            return false;
        }
    }
    return true;
}

} // namespace xamo::platform
