// POSIX implementation of the platform interface.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace xamo::platform {

File::~File() { Close(); }

// The file held before is closed first, so it is gone even if the new open fails.
bool File::Open(const char* path, Mode mode) {
    Close();
    if (path == nullptr) {
        return false;
    }
    // Keeps the descriptor from passing to programs started with exec.
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::CreateNew:
        // O_EXCL makes the test for an existing file and its creation one step, so two processes
        // cannot both create it.
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    case Mode::CreateAlways:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // Opening a directory for reading succeeds on POSIX and only the later reads fail, so it is
    // refused here. The writing modes already fail on a directory in open.
    if (mode == Mode::Read) {
        struct stat info;
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            ::close(fd);
            return false;
        }
    }
    handle_ = fd;
    return true;
}

void File::Close() {
    if (handle_ != kInvalid) {
        ::close(static_cast<int>(handle_));
        handle_ = kInvalid;
    }
}

bool File::Size(std::uint64_t& size) const {
    struct stat info;
    if (!IsOpen() || ::fstat(static_cast<int>(handle_), &info) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Smaller blocks come from the heap: a mapping of their own would cost more than it saves.
constexpr std::size_t kMappedBlockSize = 1024 * 1024;

FileBlock::~FileBlock() { Release(); }

// Drops the previous block before getting the new one, so nothing is carried over and a failed
// call leaves the object empty.
bool FileBlock::Allocate(std::size_t size) {
    Release();
    if (size == 0) {
        return false;
    }
    // The size alone decides the source: 1048575 octets come from the heap, 1048576 from a
    // mapping. Release applies the same test to size_, so the two must change together.
    if (size < kMappedBlockSize) {
        data_ = new (std::nothrow) char[size];
        size_ = data_ != nullptr ? size : 0;
        return data_ != nullptr;
    }
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return false;
    }
#ifdef MADV_HUGEPAGE
    ::madvise(block, size, MADV_HUGEPAGE); // advice only: without it the block still works
#endif
    data_ = static_cast<char*>(block);
    size_ = size;
    return true;
}

void FileBlock::Release() {
    if (data_ != nullptr && size_ < kMappedBlockSize) {
        delete[] data_;
    } else if (data_ != nullptr) {
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    // With both members cleared, a second Release does nothing.
    size_ = 0;
}

bool File::IsRegular() const {
    struct stat info;
    return IsOpen() && ::fstat(static_cast<int>(handle_), &info) == 0 && S_ISREG(info.st_mode);
}

// Makes one read, which may return less than `capacity`. True with `got` at 0 means the end of the
// file when `capacity` is above 0.
bool File::Read(void* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (!IsOpen()) {
        return false;
    }
    ssize_t n;
    do {
        n = ::read(static_cast<int>(handle_), buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return false;
    }
    got = static_cast<std::size_t>(n);
    return true;
}

// Repeats until everything is written, since write may take only a part. After false, some of the
// data may already be in the file.
bool File::Write(const void* data, std::size_t length) {
    if (!IsOpen()) {
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(static_cast<int>(handle_), p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FileExists(const char* path) {
    struct stat info;
    // stat follows symbolic links, so a link without a target counts as missing; a directory
    // counts as existing.
    return path != nullptr && ::stat(path, &info) == 0;
}

bool RemoveFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

bool CopyFileTo(const char* from, const char* to, bool fail_if_exists) {
    File in;
    File out;
    // The source is opened first, so a missing source neither creates nor empties the target.
    if (!in.Open(from, File::Mode::Read) ||
        !out.Open(to, fail_if_exists ? File::Mode::CreateNew : File::Mode::CreateAlways)) {
        return false;
    }
    char block[65536];
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(block, sizeof block, got)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!out.Write(block, got)) {
            return false;
        }
    }
}

bool TemporaryDirectory(std::string& directory) {
    const char* dir = std::getenv("TMPDIR");
    // TMPDIR unset or empty gives "/tmp". The text is therefore never empty, which back() below
    // requires.
    directory = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    // The result ends in a slash, so a file name can be appended directly.
    if (directory.back() != '/') {
        directory += '/';
    }
    return true;
}

char PathSeparator() { return '/'; }

bool ReadLocalClock(LocalClock& clock) {
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    time_t seconds = now.tv_sec;
    struct tm local;
    if (::localtime_r(&seconds, &local) == nullptr) {
        return false;
    }
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become year 2024, month 1.
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    clock.weekday = local.tm_wday;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    // A leap second arrives as 60 and is held at 59.
    clock.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    clock.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    // tm_gmtoff is seconds east of UTC, while the bias has the opposite sign: two hours east is
    // 7200 and gives -120, five hours west is -18000 and gives 300.
    clock.bias_minutes = static_cast<std::int32_t>(-local.tm_gmtoff / 60);
    return true;
}

void AdviseLargeBlock(void* block, std::size_t length) {
#ifdef MADV_HUGEPAGE
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || length < 2 * static_cast<std::size_t>(page)) {
        return;
    }
    const std::uintptr_t mask = static_cast<std::uintptr_t>(page) - 1;
    // madvise needs a page-aligned start, and rounding inwards keeps the advice off neighbouring
    // memory. With 4096-octet pages, a block at 0x1100 of length 0x3000 gives 0x2000 to 0x4000.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + length) & ~mask;
    if (end > start) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)length;
#endif
}

// The monotonic clock does not jump when the system time is set. Its starting point is arbitrary,
// so only differences mean something.
std::uint64_t TickCountMilliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

// The same clock as TickCountMilliseconds, but counted in nanoseconds.
std::uint64_t PerformanceCounter() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

bool LocalHostName(std::string& name) {
    char buffer[256];
    if (::gethostname(buffer, sizeof buffer) != 0) {
        return false;
    }
    // gethostname need not terminate a name that it had to cut.
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
    return !name.empty();
}

} // namespace xamo::platform
