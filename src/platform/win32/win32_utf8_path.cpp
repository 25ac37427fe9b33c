// Files named by UTF-8 paths on Windows, through the wide file functions.
#include "platform/platform.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

namespace xamo::platform {

bool File::OpenUtf8(const char* path, Mode mode) {
    // The former file is closed whatever follows, so a failed call leaves the object closed.
    Close();
    if (path == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(path);
    // Keeps the cast to int below in range, and refuses an empty path.
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX / 2)) {
        return false;
    }
    // This pass only measures, and malformed UTF-8 fails instead of being turned into a different
    // name.
    const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path,
                                                static_cast<int>(length), nullptr, 0);
    if (wide_length <= 0) {
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length), &wide[0],
                        wide_length);
    // These values serve Read as they stand; the write modes replace all three.
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Read:
        break;
    case Mode::CreateNew:
        access = GENERIC_WRITE;
        share = 0;
        // Fails if the file exists, whereas CREATE_ALWAYS below empties it.
        disposition = CREATE_NEW;
        break;
    case Mode::CreateAlways:
        access = GENERIC_WRITE;
        share = 0;
        disposition = CREATE_ALWAYS;
        break;
    }
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Stored only after success; Close later releases it.
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

} // namespace xamo::platform
