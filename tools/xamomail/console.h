// The tool's only contact with the operating system beyond the standard library: whether
// standard error is a terminal (for the progress bar) and the charset of command-line text.
#ifndef XAMOMAIL_CONSOLE_H
#define XAMOMAIL_CONSOLE_H

#include <cstdint>
#include <string>

namespace xamomail {

bool StderrIsTerminal();

// Makes standard output pass octets unchanged (no CR added before LF on Windows).
void SetStdoutBinary();

// The charset that texts given on the command line are written in: "UTF-8" on POSIX systems,
// the ANSI code page on Windows ("windows-1252", or "UTF-8" for code page 65001).
std::string CommandLineCharset();

// A file name taken from a message, as the system's file functions want it: on Windows a
// UTF-8 name is converted to the ANSI code page (characters it lacks become '_'); elsewhere,
// and for names that are not UTF-8, the octets stay as they are.
std::string FileNameForSystem(const std::string& name);

// A one-line progress bar on standard error, drawn only when standard error is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(const std::string& label);
    ~ProgressBar();
    bool enabled() const { return enabled_; }
    // total 0: unknown, only the count is shown.
    void Update(uint64_t done, uint64_t total);
    void Finish();

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    int last_permille_ = -1;
    uint64_t last_done_ = 0;
};

} // namespace xamomail

#endif
