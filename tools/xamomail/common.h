// Shared pieces of the xamomail commands: argument reading, result texts, text getters that
// follow the library's size-then-copy protocol, handle guards and a small JSON writer.
#ifndef XAMOMAIL_COMMON_H
#define XAMOMAIL_COMMON_H

#include "xamoemail.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace xamomail {

// Exit statuses: 0 only when the command did all it was asked.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The library's text for a result code and the code: "The server refused the login:
// authentication failed (-8)".
std::string ResultText(int32_t code);

// Prints "xamomail: <what>" on standard error; returns kExitFailed.
int Fail(const std::string& what);
// Prints "xamomail: <what>: <result text>" on standard error; returns kExitFailed.
int FailCode(const std::string& what, int32_t code);
// For a dialog that could not be shown: names the reason (only the Windows build has
// dialogs; elsewhere the library answers XAMO_DIALOG_ERROR); returns kExitFailed.
int FailDialog(const std::string& command, int32_t code);
// Prints a usage error and the hint to --help; returns kExitUsage.
int UsageError(const std::string& command, const std::string& what);

// Command-line reading: options may come in any order, "--name value" or "--name=value".
class Arguments {
public:
    Arguments(int argc, char** argv, int first);
    bool Done() const { return index_ >= args_.size(); }
    // The next argument; Done() must be false.
    const std::string& Peek() const { return args_[index_]; }
    std::string Take() { return args_[index_++]; }
    // If the next argument is the option (or one of its spellings), consumes it and, for an
    // option with a value, stores the value; a missing value sets error().
    bool Flag(const char* name, const char* alias = nullptr);
    bool Value(const char* name, std::string& value, const char* alias = nullptr);
    const std::string& error() const { return error_; }

private:
    bool Matches(const char* name, const char* alias, std::string* inline_value) const;
    std::vector<std::string> args_;
    std::size_t index_ = 0;
    std::string error_;
};

// Calls a reading function under the text-return protocol until the text fits, and returns
// it. A failing call leaves the empty text and stores its code in *code when given.
using TextGetter = std::function<int32_t(char* buffer, int32_t* size)>;
std::string GetText(const TextGetter& getter, int32_t* code = nullptr);

// Frees a message handle when it leaves scope.
class MessageGuard {
public:
    explicit MessageGuard(XamoMessageHandle* message = nullptr) : message_(message) {}
    ~MessageGuard() { Reset(); }
    MessageGuard(const MessageGuard&) = delete;
    MessageGuard& operator=(const MessageGuard&) = delete;
    XamoMessageHandle** Out() {
        Reset();
        return &message_;
    }
    XamoMessageHandle* get() const { return message_; }
    void Reset() {
        if (message_ != nullptr) {
            Xamo_EmailFreeMessage(&message_);
        }
    }

private:
    XamoMessageHandle* message_;
};

// Header text helpers.
bool IsAscii(const std::string& text);
std::string Unfold(const std::string& value);       // drops CR LF pairs of folded lines
std::string CrlfToNewline(const std::string& text); // mail text to terminal text
std::string ToLower(std::string text);
std::string Trim(const std::string& text);
std::string FormatSize(uint64_t octets); // "12.3 MB"

// Files through the standard library.
bool ReadFile(const std::string& path, std::string& out);
bool ReadStdin(std::string& out);
bool FileExists(const std::string& path);

// A JSON writer that keeps the output valid UTF-8: bytes that do not form UTF-8 are taken as
// ISO-8859-1, which the library's texts usually are when they are not UTF-8.
class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : out_(out) {}
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(const std::string& key);
    void String(const std::string& value);
    void Number(int64_t value);
    void Bool(bool value);
    void Null();
    void Finish(); // final newline

private:
    void Separate();
    void Newline();
    std::FILE* out_;
    std::vector<bool> first_; // per open container: no element yet
    bool after_key_ = false;
};
std::string JsonQuote(const std::string& value);
// The text with every octet that is not part of a UTF-8 sequence read as ISO-8859-1.
std::string LenientUtf8(const std::string& text);

// Text from a message or a server made safe to show: control characters other than tab and
// line feed (C0, DEL and, in UTF-8 text, C1 U+0080 to U+009F) become visible escapes ("\x1b",
// "\u009b"), so that no text can drive the terminal. With utf8, octets that are not part of a
// UTF-8 sequence are first read as ISO-8859-1.
std::string EscapeControls(const std::string& text, bool utf8);
// EscapeControls for the charset of this system's terminal; used for everything the tool
// prints as text, on a terminal or not.
std::string ForTerminal(const std::string& text);

} // namespace xamomail

#endif
