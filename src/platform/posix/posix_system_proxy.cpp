#include "platform/system_proxy.h"

#include <cstdlib>

namespace xamo::platform {

namespace {

// The first of the two variables that is set, as curl takes them: the lowercase name first.
std::string FirstSet(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if (value == nullptr) {
        value = std::getenv(upper);
    }
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

bool ReadSystemProxy(SystemProxySettings& settings) {
    settings.style = SystemProxySettings::Style::Environment;
    settings.proxy = FirstSet("all_proxy", "ALL_PROXY");
    settings.bypass = FirstSet("no_proxy", "NO_PROXY");
    return true;
}

} // namespace xamo::platform
