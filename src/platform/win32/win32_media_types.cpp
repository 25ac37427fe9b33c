// The system's table of media types by file name extension: the "Content Type" value under the
// extension's key in HKEY_CLASSES_ROOT, where Windows and installed programs register them.
#include "platform/platform.h"

#include <windows.h>

#include <string>

namespace xamo::platform {

bool SystemMediaType(std::string_view extension, std::string& type) {
    if (extension.empty() || extension.size() > 200) {
        return false;
    }
    std::string key = ".";
    key.append(extension.data(), extension.size());
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    char value[256];
    DWORD size = sizeof value;
    DWORD kind = 0;
    const LONG status = RegQueryValueExA(handle, "Content Type", nullptr, &kind,
                                         reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || kind != REG_SZ || size == 0) {
        return false;
    }
    type.assign(value, value[size - 1] == '\0' ? size - 1 : size);
    return !type.empty();
}

} // namespace xamo::platform
