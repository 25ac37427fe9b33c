#include "platform.h"

#include "common.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <thread>

namespace xamomail {

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

namespace {

void (*g_interrupt_handler)() = nullptr;

#ifdef _WIN32
std::atomic<bool> g_interrupt_seen{false};

// Runs on the thread the console starts for the event: the handler may be called from here.
BOOL WINAPI NoteConsoleInterrupt(DWORD event) {
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || g_interrupt_seen.exchange(true)) {
        return FALSE; // the system's own handling: the program ends
    }
    g_interrupt_handler();
    return TRUE;
}
#else
int g_interrupt_pipe[2] = {-1, -1};

// A signal handler may do little: it only wakes the watching thread (write is
// async-signal-safe). SA_RESETHAND has already put back the default for a second press.
extern "C" void NoteInterruptSignal(int) {
    const int saved = errno;
    const char one = 1;
    if (::write(g_interrupt_pipe[1], &one, 1) < 0) {
        // Nothing more can be done inside a signal handler.
    }
    errno = saved;
}
#endif

} // namespace

void OnFirstInterrupt(void (*handler)()) {
    if (g_interrupt_handler != nullptr || handler == nullptr) {
        return;
    }
    g_interrupt_handler = handler;
#ifdef _WIN32
    SetConsoleCtrlHandler(NoteConsoleInterrupt, TRUE);
#else
    if (::pipe(g_interrupt_pipe) != 0) {
        return;
    }
    ::fcntl(g_interrupt_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_interrupt_pipe[1], F_SETFD, FD_CLOEXEC);
    std::thread([] {
        char octet = 0;
        ssize_t got;
        do {
            got = ::read(g_interrupt_pipe[0], &octet, 1);
        } while (got < 0 && errno == EINTR);
        if (got == 1) {
            g_interrupt_handler();
        }
    }).detach();
    struct sigaction action = {};
    action.sa_handler = NoteInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

void SetStdoutBinary() {
    // Text printed earlier has to leave the buffer first, or it would be written in the new mode.
    std::fflush(stdout);
#ifdef _WIN32
    // In text mode Windows turns each "\n" into "\r\n", which would change binary output.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string CommandLineCharset() {
#ifdef _WIN32
    unsigned code_page = GetACP();
    // 65001 is the UTF-8 code page. Others are named by number, so 1252 gives "windows-1252".
    if (code_page == 65001) {
        return "UTF-8";
    }
    return "windows-" + std::to_string(code_page);
#else
    return "UTF-8";
#endif
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    if (count == argc) {
        for (int i = 0; i < count; ++i) {
            const int length =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            if (length <= 0) {
                continue;
            }
            std::string text(static_cast<std::size_t>(length), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], length, nullptr, nullptr);
            text.resize(static_cast<std::size_t>(length - 1));
            arguments[static_cast<std::size_t>(i)] = text;
        }
    }
    LocalFree(wide);
#endif
    return arguments;
}

std::FILE* OpenUtf8File(const std::string& path, const char* mode) {
#ifdef _WIN32
    auto wide = [](const std::string& text) {
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0) {
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                length);
        }
        return out;
    };
    // A path that is not UTF-8 is taken in the code page, as it always was.
    if (IsAscii(path) || LenientUtf8(path) != path) {
        return std::fopen(path.c_str(), mode);
    }
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string FileNameForSystem(const std::string& name) {
#ifdef _WIN32
    // Nothing to convert for plain ASCII or when the ANSI code page is UTF-8. A name that
    // LenientUtf8 would change is also returned as it is.
    if (IsAscii(name) || LenientUtf8(name) != name || GetACP() == 65001) {
        return name;
    }
    // The "A" file functions expect the ANSI code page, so the name goes from UTF-8 through UTF-16
    // to that page. Lengths are passed explicitly, so no terminating null is counted.
    int wide_length =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (wide_length <= 0) {
        return name;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &wide[0],
                        wide_length);
    // Characters the code page lacks become "_", so two different names can turn into the same
    // one.
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, "_", nullptr);
    if (length <= 0) {
        return name;
    }
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, &converted[0], length, "_", nullptr);
    return converted;
#else
    return name;
#endif
}

#ifdef _WIN32

namespace {

bool Attributes(const std::string& path, DWORD& attributes) {
    attributes = GetFileAttributesA(FileNameForSystem(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool EntryExists(const std::string& path) {
    DWORD attributes;
    return Attributes(path, attributes);
}

bool IsRegularFile(const std::string& path) {
    DWORD attributes;
    // Links and junctions are reparse points and do not count as regular files, in line with lstat
    // in the POSIX branch.
    return Attributes(path, attributes) &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool IsDirectory(const std::string& path) {
    DWORD attributes;
    return Attributes(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileSize(const std::string& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(FileNameForSystem(path).c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

std::string TempDirectory() {
    char buffer[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // For a buffer that is too small the call returns the needed length, which is then no length
    // of a text in the buffer.
    if (length == 0 || length > MAX_PATH) {
        return ".";
    }
    return std::string(buffer, length);
}

bool CreateNewPrivateFile(const std::string& path) {
    HANDLE file = CreateFileA(FileNameForSystem(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

OutputFolder::~OutputFolder() = default;

bool OutputFolder::Open(const std::string& path) {
    // The names written in it are already in the system's form.
    path_ = FileNameForSystem(path);
    return IsDirectory(path);
}

OutputFolder::Entry OutputFolder::Look(const std::string& name) const {
    std::string path = JoinPath(path_, name);
    if (!EntryExists(path)) {
        return Entry::None;
    }
    return IsRegularFile(path) ? Entry::RegularFile : Entry::Other;
}

OutputFolder::Created OutputFolder::WriteNew(const std::string& name, const std::string& data) {
    std::string path = JoinPath(path_, name);
    // CREATE_NEW fails for any existing entry, links included; a reparse point is never
    // followed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Keeps a name in use apart from real failures, so a caller can react by choosing another
        // name.
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Created::NameTaken
                                                                           : Created::Failed;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < data.size();) {
        std::size_t left = data.size() - done;
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        // A write that reports success but no progress counts as failure, or the loop would not
        // end.
        ok = WriteFile(file, data.data() + done, chunk, &written, nullptr) != 0 && written > 0;
        done += written;
    }
    // CloseHandle stands first so that the file is closed even after a failed write.
    ok = CloseHandle(file) != 0 && ok;
    if (!ok) {
        // Removes the partial file. This has to follow the close, since the handle was opened
        // without sharing.
        DeleteFileA(path.c_str());
        return Created::Failed;
    }
    return Created::Written;
}

bool OutputFolder::Replace(const std::string& from, const std::string& to) {
    return MoveFileExA(JoinPath(path_, from).c_str(), JoinPath(path_, to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool OutputFolder::Remove(const std::string& name) {
    return DeleteFileA(JoinPath(path_, name).c_str()) != 0;
}

namespace {

bool MakeOne(const std::string& path) {
    return CreateDirectoryA(FileNameForSystem(path).c_str(), nullptr) != 0 ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

#else

// lstat looks at the link itself, so a link whose target is gone still counts as an existing
// entry.
bool EntryExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Follows links, unlike the two checks above, so a link to a folder can be used as one.
bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileSize(const std::string& path, uint64_t& size) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

bool CreateNewPrivateFile(const std::string& path) {
    // O_EXCL refuses an existing name, and mode 0600 keeps other users out from the moment the
    // file exists.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool OutputFolder::Open(const std::string& path) {
    // Opening a second folder gives up the first descriptor, which would otherwise leak.
    if (fd_ >= 0) {
        close(fd_);
    }
    path_ = path;
    // Later calls work relative to this descriptor, so they stay in the same folder even if its
    // path is renamed or replaced.
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0;
}

OutputFolder::Entry OutputFolder::Look(const std::string& name) const {
    struct stat info;
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only ENOENT means that the name is free. Other errors are reported as Other, so a name
        // that could not be checked is not taken for unused.
        return errno == ENOENT ? Entry::None : Entry::Other;
    }
    return S_ISREG(info.st_mode) ? Entry::RegularFile : Entry::Other;
}

OutputFolder::Created OutputFolder::WriteNew(const std::string& name, const std::string& data) {
    // O_EXCL fails for any existing entry, a link or another name of a file included.
    int fd;
    do {
        fd = openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno == EEXIST ? Created::NameTaken : Created::Failed;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < data.size();) {
        ssize_t written = write(fd, data.data() + done, data.size() - done);
        // A signal arrived before anything was written. The same piece is tried again, with ok
        // still true.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        // write may take only part of the data, so the next round goes on from the octets really
        // written.
        done += ok ? static_cast<std::size_t>(written) : 0;
    }
    // Some file systems report a write error only at close, so its result counts too. The close
    // runs whatever ok says.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlinkat(fd_, name.c_str(), 0);
        return Created::Failed;
    }
    return Created::Written;
}

bool OutputFolder::Replace(const std::string& from, const std::string& to) {
    // rename puts the new file in place of an existing one in a single step, so the target name is
    // not missing in between.
    return renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool OutputFolder::Remove(const std::string& name) {
    return unlinkat(fd_, name.c_str(), 0) == 0;
}

namespace {

bool MakeOne(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool IsSeparator(char c) {
    return c == '/';
}

} // namespace

#endif

// Creates each missing level from the left: "a/b/c" tries "a", "a/b" and "a/b/c". Starting at 1
// skips a leading separator, and running up to path.size() includes the last level.
bool MakeDirectories(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            std::string prefix = path.substr(0, i);
            // Skips prefixes that name no new folder: the "a/" that a doubled separator in "a//b"
            // gives, a drive such as "C:", and folders that already exist.
            if (prefix.empty() || IsSeparator(prefix.back()) ||
                (prefix.size() == 2 && prefix[1] == ':') || IsDirectory(prefix)) {
                continue;
            }
            if (!MakeOne(prefix)) {
                return false;
            }
        }
    }
    // Confirms the result, since MakeOne also accepts an existing file. An empty path skips the
    // loop and fails here.
    return IsDirectory(path);
}

std::string BaseName(const std::string& path) {
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // IsSeparator('\\') holds only in the Windows build, so there "C:a.eml" gives "a.eml",
        // while POSIX keeps the whole name. A path ending in a separator gives an empty name.
        if (IsSeparator(path[i]) || (i == 1 && path[i] == ':' && IsSeparator('\\'))) {
            cut = i;
        }
    }
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Without this case an empty folder would give "/name", which points at the root and not at
    // the current folder.
    if (folder.empty()) {
        return name;
    }
    return IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

} // namespace xamomail
