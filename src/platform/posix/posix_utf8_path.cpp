// Files named by UTF-8 paths on POSIX systems, whose paths are octets already.
#include "platform/platform.h"

namespace xamo::platform {

bool File::OpenUtf8(const char* path, Mode mode) {
    return Open(path, mode);
}

} // namespace xamo::platform
