// The protected file on POSIX systems: mode 0600, owned by the user, never followed through a
// symbolic link.
#include "platform/http_client.h"
#include "platform/protected_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace xamo::platform {

ProtectedRead ReadProtectedFile(const char* path, std::string& contents) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT  ? ProtectedRead::Missing
               : errno == ELOOP ? ProtectedRead::Unsafe
                                : ProtectedRead::Failed;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return ProtectedRead::Failed;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        return ProtectedRead::Unsafe;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > (1u << 20)) {
            ::close(fd);
            WipeString(text);
            return ProtectedRead::Failed;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    volatile char* wipe = chunk;
    for (std::size_t i = 0; i < sizeof chunk; ++i) {
        wipe[i] = 0;
    }
    ::close(fd);
    WipeString(contents);
    contents.swap(text);
    return ProtectedRead::Read;
}

bool WriteProtectedFile(const char* path, const std::string& contents) {
    const std::string temporary = std::string(path) + ".new";
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < contents.size()) {
        const ssize_t wrote = ::write(fd, contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        ok = wrote > 0;
        done += ok ? static_cast<std::size_t>(wrote) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

} // namespace xamo::platform
