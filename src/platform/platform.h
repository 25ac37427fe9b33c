// The one interface between the library and the operating system: files, the temporary folder,
// the local clock and zone, timers and the local host name. One implementation per platform lives
// in platform/win32 and platform/posix; no other file includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xamo::platform {

// An open file, closed when the value goes away. Paths are 8-bit texts in the platform's own
// form (the Windows build passes them to the ANSI file functions).
class File {
public:
    enum class Mode {
        Read,         // open an existing file for reading
        CreateNew,    // create a file that must not exist yet
        CreateAlways, // create a file, or truncate an existing one
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const char* path, Mode mode);
    bool IsOpen() const { return handle_ != kInvalid; }
    void Close();

    // The size in octets of an open file.
    bool Size(std::uint64_t& size) const;
    // Reads up to `capacity` octets; `got` is 0 at the end of the file.
    bool Read(void* buffer, std::size_t capacity, std::size_t& got);
    // Writes all `length` octets or fails.
    bool Write(const void* data, std::size_t length);

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t handle_ = kInvalid;
};

// Reads a whole file into `contents` (replacing it). False when it cannot be opened, sized or read.
bool ReadWholeFile(const char* path, std::string& contents);

bool FileExists(const char* path);
bool RemoveFile(const char* path);
// Copies a file; with `fail_if_exists` an existing target is left alone and the copy fails.
bool CopyFileTo(const char* from, const char* to, bool fail_if_exists);

// The folder for temporary files, ending in the path separator.
bool TemporaryDirectory(std::string& directory);
// The platform's path separator.
char PathSeparator();

// The local wall-clock time and the zone offset in force at that moment.
struct LocalClock {
    int year = 0;
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int weekday = 0; // 0 is Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    // Minutes to add to local time to get UTC (so negative east of Greenwich).
    std::int32_t bias_minutes = 0;
};
bool ReadLocalClock(LocalClock& clock);

// A monotonic millisecond count, for time-outs and unique values.
std::uint64_t TickCountMilliseconds();
// A high-resolution counter value, for unique values.
std::uint64_t PerformanceCounter();

// The name of this machine as the network knows it.
bool LocalHostName(std::string& name);

} // namespace xamo::platform
