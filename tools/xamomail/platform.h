// The tool's only contact with the operating system beyond the standard library: the
// terminal, the command line's charset, and the file-system questions that must be asked
// with the same 8-bit path functions the library uses.
#ifndef XAMOMAIL_PLATFORM_H
#define XAMOMAIL_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xamomail {

bool StderrIsTerminal();

// Calls `handler` once, on a thread of its own (never inside a signal handler), when the user
// first presses Ctrl-C (SIGINT; on Windows the console's Ctrl-C or Ctrl-Break); a second press
// ends the program as it always does. Only the first call installs anything.
void OnFirstInterrupt(void (*handler)());

// Makes standard output pass octets unchanged (no CR added before LF on Windows).
void SetStdoutBinary();

// The charset that texts given on the command line are written in: "UTF-8" on POSIX systems,
// the ANSI code page on Windows ("windows-1252", or "UTF-8" for code page 65001).
std::string CommandLineCharset();
// The program's arguments from `first` on, as UTF-8: on Windows taken from the wide command line
// (argv carries only what the ANSI code page can), elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// fopen for a UTF-8 path (through the wide functions on Windows, so any name can be opened).
std::FILE* OpenUtf8File(const std::string& path, const char* mode);

// A file name taken from a message, as the system's file functions want it: on Windows a
// UTF-8 name is converted to the ANSI code page (characters it lacks become '_'); elsewhere,
// and for names that are not UTF-8, the octets stay as they are.
std::string FileNameForSystem(const std::string& name);

// File-system entries, links not followed.
bool EntryExists(const std::string& path);
bool IsRegularFile(const std::string& path); // false for a link
bool IsDirectory(const std::string& path);
bool MakeDirectories(const std::string& path);
bool FileSize(const std::string& path, uint64_t& size);
std::string TempDirectory();
// Creates an empty file that must not exist yet, readable only by its owner where the
// system has owners; false if it exists or cannot be made.
bool CreateNewPrivateFile(const std::string& path);
// A folder opened once, so that every entry made or replaced in it lands in that very folder,
// whatever its path comes to name meanwhile (on POSIX systems all calls go through the open
// folder; on Windows through its path). Names are single components.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    bool Open(const std::string& path);
    const std::string& path() const { return path_; }

    enum class Entry { None, RegularFile, Other }; // Other: a link, a folder, a device...
    Entry Look(const std::string& name) const;     // links not followed

    enum class Created { Written, NameTaken, Failed };
    // Creates the entry as a new file, never opening one that exists and never following a
    // link, and writes data into it; a file that cannot be written whole is removed again.
    Created WriteNew(const std::string& name, const std::string& data);
    // Moves the entry `from` to the name `to`, replacing the directory entry `to` (never the
    // file a link or another name of it leads to).
    bool Replace(const std::string& from, const std::string& to);
    bool Remove(const std::string& name);

private:
    std::string path_;
#ifndef _WIN32
    int fd_ = -1;
#endif
};

// The last component of a path ('/' separates, and '\' on Windows).
std::string BaseName(const std::string& path);
// path + separator + name.
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace xamomail

#endif
