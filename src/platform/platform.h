// The one interface between the library and the operating system: files, the temporary folder,
// the local clock and zone, timers, the local host name, character sets and sockets. One
// implementation per platform lives in platform/win32 and platform/posix; no other file includes a
// system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // The same for a UTF-8 path, which the Windows build gives to the wide file functions, so
    // that any name can be used whatever the system's code page.
    bool OpenUtf8(const char* path, Mode mode);
    bool IsOpen() const { return handle_ != kInvalid; }
    void Close();

    // The size in octets of an open file.
    bool Size(std::uint64_t& size) const;
    // Reads up to `capacity` octets; `got` is 0 at the end of the file.
    bool Read(void* buffer, std::size_t capacity, std::size_t& got);
    // Writes all `length` octets or fails.
    bool Write(const void* data, std::size_t length);
    // Whether the open file is an ordinary file on disk (not a device, pipe or console).
    bool IsRegular() const;

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t handle_ = kInvalid;
};

// Memory for the whole contents of a large file, released with the value. On POSIX systems it
// is asked for in huge pages where the kernel offers them, so that filling it takes a few page
// faults instead of one per 4 KiB; elsewhere it is ordinary heap memory.
class FileBlock {
public:
    FileBlock() = default;
    ~FileBlock();
    FileBlock(const FileBlock&) = delete;
    FileBlock& operator=(const FileBlock&) = delete;

    // Makes room for `size` octets (more than 0), dropping any earlier block. False when the
    // memory cannot be had.
    bool Allocate(std::size_t size);
    char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void Release();
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads a whole file into `contents` (replacing it). False when it cannot be opened, sized or read.
bool ReadWholeFile(const char* path, std::string& contents);

// Gives up a file being written: closes it and removes it, so that no partial file is left,
// unless it is not an ordinary file (a device such as /dev/null stays).
void DiscardWrittenFile(File& file, const char* path);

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

// Tells the system that a large block about to be filled is best backed by large pages, so that
// filling it takes far fewer page faults. Only a hint: nothing happens where there are none.
void AdviseLargeBlock(void* block, std::size_t length);

// A monotonic millisecond count, for time-outs and unique values.
std::uint64_t TickCountMilliseconds();
// A high-resolution counter value, for unique values.
std::uint64_t PerformanceCounter();

// The name of this machine as the network knows it.
bool LocalHostName(std::string& name);

// The media type ("type/subtype") the system's own table gives a file name extension (without
// its dot, any letter case): the "Content Type" value of the extension's registry key on Windows,
// /etc/mime.types elsewhere. False when the system knows none.
bool SystemMediaType(std::string_view extension, std::string& type);

// ---- Character sets ----------------------------------------------------------------------------
// Text in a charset named as mail names it ("ISO-8859-1", "Shift_JIS", "windows-1252", any letter
// case), converted by the platform (iconv on POSIX systems, the charset's code page on Windows).

// Appends `text`, read in `charset`, to `out` as UTF-8; octets that are no character of the
// charset become U+FFFD. False, with `out` unchanged, when the platform does not know the
// charset.
bool ConvertToUtf8(std::string_view charset, std::string_view text, std::string& out);

// ---- Sockets -----------------------------------------------------------------------------------
// Blocking IPv4 and IPv6 stream sockets. On Windows they are Windows Sockets; on POSIX systems
// plain BSD sockets (sending never raises SIGPIPE).

// Starts the socket layer for one user of it (WSAStartup requesting version 1.1 on Windows; nothing
// elsewhere). False when it cannot be started or does not grant exactly version 1.1. Every
// successful call is matched by one SocketCleanup.
bool SocketStartup();
void SocketCleanup();

// An IPv4 address, octets in network order.
struct Ipv4Address {
    std::uint8_t octets[4] = {0, 0, 0, 0};
};

// Reads a dotted IPv4 address ("127.0.0.1"). False when the text is not one.
bool ParseDottedAddress(const char* text, Ipv4Address& address);
// Resolves a host name to its first IPv4 address. False when it cannot be resolved.
bool ResolveHostName(const char* name, Ipv4Address& address);
// The official (canonical) name of a host as the resolver knows it.
bool OfficialHostName(const char* name, std::string& official);

// A socket address of either family, as the resolver gives it.
struct SocketAddress {
    // Room for the largest address of either family (sockaddr_in6 is 28 octets).
    alignas(8) unsigned char storage[32] = {};
    int length = 0;
    int family = 0; // the system's own family number
    bool ipv6 = false;
};

// Every stream address of `host` (a name, or an IPv4 or IPv6 literal) with `port`, in the
// resolver's order (IPv6 included). False when the host cannot be resolved.
bool ResolveAddresses(const char* host, std::uint16_t port, std::vector<SocketAddress>& found);
// Reads an IPv4 or IPv6 literal ("127.0.0.1", "::1") as an address with `port`.
bool ParseAddressLiteral(const char* text, std::uint16_t port, SocketAddress& address);

// The result of a readiness wait: Cancelled when the watched cancel signal was raised.
enum class SocketWait { Ready, TimedOut, Failed, Cancelled };

class CancelSignal;

// An open stream socket, closed when the value goes away.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Creates an IPv4 stream socket (closing any socket held before).
    bool Create();
    // Creates a stream socket of the family of `address`.
    bool CreateFor(const SocketAddress& address);
    bool IsOpen() const { return handle_ != kInvalid; }
    // Closes the socket. False when closing fails; the socket is then still held.
    bool Close();

    bool Connect(const Ipv4Address& address, std::uint16_t port);
    // Connects to `address`, waiting at most `seconds` (negative: as long as the system does).
    // The socket stays blocking afterwards.
    SocketWait ConnectWithin(const SocketAddress& address, int seconds);
    // The same with the limit in milliseconds.
    SocketWait ConnectWithinMs(const SocketAddress& address, int milliseconds);
    // Sends all `length` octets, blocking as long as needed. False on an error.
    bool Send(const void* data, std::size_t length);
    // Sends all `length` octets, waiting at most `milliseconds` in all for the system to take
    // them (negative: without a limit; exactly Send unless a cancel signal is watched).
    // TimedOut when the time ran out first, part of the octets perhaps sent; Failed on an
    // error; Cancelled when the watched signal was raised.
    SocketWait SendWithinMs(const void* data, std::size_t length, int milliseconds);
    // Receives at most `capacity` octets; `got` is 0 when the peer has closed the connection.
    bool Receive(void* buffer, std::size_t capacity, std::size_t& got);
    // Waits until data (or the peer's close) can be read, or until there is room to send, for at
    // most `seconds` whole seconds: 0 polls, a negative value waits without a time-out.
    SocketWait WaitReadable(int seconds);
    SocketWait WaitWritable(int seconds);
    // The same two waits with the limit in milliseconds.
    SocketWait WaitReadableMs(int milliseconds);
    SocketWait WaitWritableMs(int milliseconds);
    // As WaitReadableMs, but first waits up to `batch_ms` milliseconds for `octets` to be
    // readable at once: fewer wake-ups while a long transfer streams in. Where the system cannot
    // wait for an amount, exactly WaitReadableMs.
    SocketWait WaitReadableBatchMs(int milliseconds, std::size_t octets, int batch_ms);

    // Listening side, for local test servers: binds to `address` and `port` (0 picks a free one)
    // and listens; LocalPort tells which port was bound; Accept waits for one connection.
    bool Listen(const Ipv4Address& address, std::uint16_t port);
    // The same on an address of either family, with the given backlog of unaccepted connections.
    bool Listen(const SocketAddress& address, int backlog);
    bool LocalPort(std::uint16_t& port) const;
    bool Accept(Socket& connection);
    // Ends sending (the peer then reads the end of the stream) but keeps receiving.
    bool ShutdownSend();
    // Has the connect, send and readiness waits watch `signal` (null: none) beside the socket:
    // once it is raised they return Cancelled, before and instead of any readiness. The signal
    // outlives the socket's use of it; it stays watched when the socket is closed and created
    // again.
    void WatchCancel(const CancelSignal* signal) noexcept { cancel_ = signal; }

private:
    // The part of listening each system does its own way: binding the socket, already created
    // for `address`, and listening on it.
    bool BindAndListen(const SocketAddress& address, int backlog);
    // Sends what the system takes at once of `length` octets, without blocking: Ready with
    // `sent` (at least one octet), TimedOut when it would have to block, Failed on an error.
    SocketWait SendNow(const char* data, std::size_t length, std::size_t& sent);

    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t handle_ = kInvalid;
    const CancelSignal* cancel_ = nullptr;
};

} // namespace xamo::platform
