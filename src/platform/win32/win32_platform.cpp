// Win32 implementation of the platform interface (ANSI file functions: texts are 8-bit; UTF-8
// paths through the wide ones).
#include "platform/platform.h"

#include <winsock2.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace xamo::platform {

namespace {
// Undoes the cast made when a file is opened; the handle is kept as an integer between calls.
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// CreateFile's access, sharing and disposition for a mode.
struct CreateFileArguments {
    // The defaults are those for reading: the file must exist, and others may open it for reading
    // but not for writing while it is open.
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
};

// Every mode but Read gets write access alone, shared with nobody, so File::Read fails on such a
// file. CreateNew fails if the file exists; otherwise an existing file is emptied.
CreateFileArguments ArgumentsFor(File::Mode mode) {
    CreateFileArguments arguments;
    if (mode != File::Mode::Read) {
        arguments.access = GENERIC_WRITE;
        arguments.share = 0;
        arguments.disposition = mode == File::Mode::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
    }
    return arguments;
}

} // namespace

// The object owns its handle, so a file left open is closed here.
File::~File() { Close(); }

// Closes the current file before anything else, so after a failure, even for a null path, the
// object is closed and not still on its former file.
bool File::Open(const char* path, Mode mode) {
    Close();
    if (path == nullptr) {
        return false;
    }
    const CreateFileArguments a = ArgumentsFor(mode);
    HANDLE h = CreateFileA(path, a.access, a.share, nullptr, a.disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    // CreateFile signals failure with INVALID_HANDLE_VALUE, not null. handle_ is set only past
    // this test, so it stays kInvalid on failure.
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

// A UTF-8 path goes to the wide file functions, so that any name can be used whatever the
// system's code page.
bool File::OpenUtf8(const char* path, Mode mode) {
    Close();
    if (path == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(path);
    // The length is cast to int below, so it is bounded first; an empty path names no file and is
    // refused.
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX / 2)) {
        return false;
    }
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail; without it the bad bytes would be replaced
    // and another name would be opened. The first call only measures: "é.txt" has 6 bytes and
    // needs 5 wide characters.
    const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path,
                                                static_cast<int>(length), nullptr, 0);
    if (wide_length <= 0) {
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length), &wide[0],
                        wide_length);
    const CreateFileArguments a = ArgumentsFor(mode);
    // The measured length leaves out the terminator; c_str() supplies the one CreateFileW needs.
    HANDLE h = CreateFileW(wide.c_str(), a.access, a.share, nullptr, a.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

// Resetting handle_ makes a second call harmless, which matters because Open, OpenUtf8 and the
// destructor all call it whatever the state.
void File::Close() {
    if (handle_ != kInvalid) {
        CloseHandle(AsHandle(handle_));
        handle_ = kInvalid;
    }
}

// Writes size only on success, so a caller's earlier value survives a closed file or a failed
// query.
bool File::Size(std::uint64_t& size) const {
    LARGE_INTEGER value;
    if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &value)) {
        return false;
    }
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

FileBlock::~FileBlock() { Release(); }

// Frees the old block first, so its contents are gone even if the new request fails. Afterwards
// size_ is nonzero exactly when data_ is not null. A size of 0 counts as failure.
bool FileBlock::Allocate(std::size_t size) {
    Release();
    if (size == 0) {
        return false;
    }
    // The nothrow form returns null when memory runs out, which becomes a false result instead of
    // an exception. The bytes are not initialized.
    data_ = new (std::nothrow) char[size];
    size_ = data_ != nullptr ? size : 0;
    return data_ != nullptr;
}

// Can be called repeatedly: deleting null does nothing, and both fields return to the empty state.
void FileBlock::Release() {
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

// Consoles, pipes and character devices have other types and give false, as does a closed file.
bool File::IsRegular() const {
    return IsOpen() && GetFileType(AsHandle(handle_)) == FILE_TYPE_DISK;
}

// Makes one ReadFile call, so got may be less than capacity. For a disk file and a nonzero
// capacity, true with got at 0 means the end of the file.
bool File::Read(void* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (!IsOpen()) {
        return false;
    }
    // ReadFile takes a 32-bit count. Without the cap a capacity of 4294967296 would be cut to 0
    // and look like the end of the file; with it, at most 1073741824 bytes come back per call.
    DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
    DWORD n = 0;
    if (!ReadFile(AsHandle(handle_), buffer, want, &n, nullptr)) {
        return false;
    }
    got = n;
    return true;
}

// Loops until everything is written, so true means the full length went out. After a failure the
// earlier chunks stay in the file. A length of 0 succeeds without a call.
bool File::Write(const void* data, std::size_t length) {
    if (!IsOpen()) {
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD n = 0;
        // A successful call that wrote nothing counts as failure, since length would not shrink
        // and the loop would not end.
        if (!WriteFile(AsHandle(handle_), p, chunk, &n, nullptr) || n == 0) {
            return false;
        }
        p += n;
        length -= n;
    }
    return true;
}

// A directory counts as existing too; a path whose attributes cannot be read counts as missing.
bool FileExists(const char* path) {
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const char* path) { return path != nullptr && DeleteFileA(path) != 0; }

bool CopyFileTo(const char* from, const char* to, bool fail_if_exists) {
    return from != nullptr && to != nullptr && CopyFileA(from, to, fail_if_exists ? TRUE : FALSE);
}

bool TemporaryDirectory(std::string& directory) {
    char buffer[MAX_PATH + 2];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    // On success the count leaves out the terminator; when the buffer is too small it is the size
    // needed instead, and the buffer holds no usable path. Past this test directory is not empty,
    // so back() is valid.
    if (n == 0 || n >= sizeof buffer) {
        return false;
    }
    directory.assign(buffer, n);
    // Ensures a trailing separator, so that a file name can be appended directly.
    if (directory.back() != '\\' && directory.back() != '/') {
        directory += '\\';
    }
    return true;
}

char PathSeparator() { return '\\'; }

bool ReadLocalClock(LocalClock& clock) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    clock.year = local.wYear;
    clock.month = local.wMonth;
    clock.day = local.wDay;
    // Windows counts weekdays from 0 for Sunday, while months start at 1 for January.
    clock.weekday = local.wDayOfWeek;
    clock.hour = local.wHour;
    clock.minute = local.wMinute;
    clock.second = local.wSecond;
    clock.millisecond = local.wMilliseconds;

    TIME_ZONE_INFORMATION zone;
    DWORD which = GetTimeZoneInformation(&zone);
    // The bias is the number of minutes to add to local time to get UTC, so zones east of
    // Greenwich are negative: a base of -60 with a daylight bias of -60 gives -120 in summer.
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    } else if (which == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (which == TIME_ZONE_ID_INVALID) {
        // If the zone cannot be read, the local time is reported with no offset and the call still
        // succeeds.
        bias = 0;
    }
    // A zone without daylight saving reports neither standard nor daylight time: its base bias
    // alone is the offset.
    clock.bias_minutes = static_cast<std::int32_t>(bias);
    return true;
}

void AdviseLargeBlock(void*, std::size_t) {
    // Large pages need a privilege ordinary programs lack: nothing to advise.
}

// Counts from system start; at 64 bits it does not wrap after about 49.7 days as a 32-bit count
// would.
std::uint64_t TickCountMilliseconds() { return GetTickCount64(); }

// The unit is the system's performance frequency, so only differences between two readings mean
// anything.
std::uint64_t PerformanceCounter() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
}

// gethostname needs Winsock started, so this brings its own startup. Startups are counted, so the
// matching cleanup does not end Winsock for others using it.
bool LocalHostName(std::string& name) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        return false;
    }
    char buffer[256];
    bool ok = gethostname(buffer, sizeof buffer) == 0;
    // Runs before the result is tested, so the startup is balanced on the failure path too.
    WSACleanup();
    if (!ok) {
        return false;
    }
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
    return !name.empty();
}

} // namespace xamo::platform
