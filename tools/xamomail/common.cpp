#include "common.h"

#include "interrupt.h"
#include "platform.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace xamomail {

std::string ResultText(int32_t code) {
    // The library's sentence without its full stop, so that the code can follow it.
    std::string text = Xamo_EmailGetResultText(code);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text + " (" + std::to_string(code) + ")";
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "xamomail: %s\n", ForTerminal(what).c_str());
    return kExitFailed;
}

int FailCode(const std::string& what, int32_t code) {
    if (code == XAMO_ABORTED && Interrupted()) {
        return Fail(what + ": interrupted");
    }
    return Fail(what + ": " + ResultText(code));
}

int FailDialog(const std::string& command, int32_t code) {
#ifdef _WIN32
    return FailCode(command + ": cannot show the dialog", code);
#else
    if (code == XAMO_DIALOG_ERROR) {
        return Fail(command + ": dialogs are available only on Windows: dialog error (" +
                    std::to_string(code) + ")");
    }
    return FailCode(command + ": cannot show the dialog", code);
#endif
}

int UsageError(const std::string& command, const std::string& what) {
    std::fprintf(stderr, "xamomail %s: %s\nTry 'xamomail %s --help'.\n", command.c_str(),
                 ForTerminal(what).c_str(), command.c_str());
    return kExitUsage;
}

Arguments::Arguments(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        args_.emplace_back(argv[i]);
    }
}

bool Arguments::Matches(const char* name, const char* alias, std::string* inline_value) const {
    if (Done()) {
        return false;
    }
    const std::string& arg = args_[index_];
    for (const char* option : {name, alias}) {
        if (option == nullptr) {
            continue;
        }
        std::size_t length = std::strlen(option);
        if (arg == option) {
            return true;
        }
        // "--name=value" for long options only.
        if (inline_value != nullptr && length > 2 && arg.compare(0, length, option) == 0 &&
            arg.size() > length && arg[length] == '=') {
            *inline_value = arg.substr(length + 1);
            return true;
        }
    }
    return false;
}

bool Arguments::Flag(const char* name, const char* alias) {
    if (!Matches(name, alias, nullptr)) {
        return false;
    }
    ++index_;
    return true;
}

bool Arguments::Value(const char* name, std::string& value, const char* alias) {
    std::string inline_value;
    if (!Matches(name, alias, &inline_value)) {
        return false;
    }
    const std::string option = args_[index_++];
    if (option != name && (alias == nullptr || option != alias)) {
        value = inline_value; // "--name=value"
        return true;
    }
    if (Done()) {
        error_ = "option '" + option + "' needs a value";
        value.clear();
        return true;
    }
    value = args_[index_++];
    return true;
}

std::string GetText(const TextGetter& getter, int32_t* code) {
    std::vector<char> buffer(256);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int32_t size = static_cast<int32_t>(buffer.size());
        int32_t rc = getter(buffer.data(), &size);
        // A text with a charset unknown to the library still came back (its octets kept).
        if (rc != XAMO_SUCCESS && rc != XAMO_CHARSET_UNKNOWN) {
            if (code != nullptr) {
                *code = rc;
            }
            return std::string();
        }
        if (size >= 0 && static_cast<std::size_t>(size) < buffer.size()) {
            if (code != nullptr) {
                *code = rc;
            }
            return std::string(buffer.data(), static_cast<std::size_t>(size));
        }
        // Did not fit: size holds the length plus one.
        if (size <= 0) {
            break;
        }
        buffer.assign(static_cast<std::size_t>(size) + 1, '\0');
    }
    if (code != nullptr) {
        *code = XAMO_NO_MEMORY;
    }
    return std::string();
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 128) {
            return false;
        }
    }
    return true;
}

std::string Unfold(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += value[i];
    }
    return out;
}

std::string CrlfToNewline(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string Trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return std::string();
    }
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string FormatSize(uint64_t octets) {
    char text[64];
    if (octets < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(octets));
    } else if (octets < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KB", octets / 1024.0);
    } else if (octets < 1024ull * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MB", octets / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", octets / (1024.0 * 1024.0 * 1024.0));
    }
    return text;
}

bool ReadFile(const std::string& path, std::string& out) {
    std::FILE* file = OpenUtf8File(path, "rb");
    if (file == nullptr) {
        return false;
    }
    out.clear();
    char block[65536];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        out.append(block, got);
        if (got < sizeof block) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return ok;
}

bool ReadStdin(std::string& out) {
    std::ostringstream text;
    text << std::cin.rdbuf();
    out = text.str();
    return !std::cin.bad();
}

bool FileExists(const std::string& path) {
    std::FILE* file = OpenUtf8File(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// ---- JSON -----------------------------------------------------------------------------------

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not well formed.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    uint32_t min = 0;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    uint32_t code = c & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string LenientUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8Length(text, i);
        if (length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            unsigned char c = static_cast<unsigned char>(text[i++]);
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string EscapeControls(const std::string& text, bool utf8) {
    std::string source = utf8 ? LenientUtf8(text) : text;
    std::string out;
    out.reserve(source.size());
    char escape[8];
    for (std::size_t i = 0; i < source.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(source[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else if (utf8 && c == 0xC2 && i + 1 < source.size() &&
                   static_cast<unsigned char>(source[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: C2 followed by 80 to 9F (the text is well formed here).
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned char>(source[i + 1]));
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ForTerminal(const std::string& text) {
    static const bool utf8 = CommandLineCharset() == "UTF-8";
    return EscapeControls(text, utf8);
}

std::string JsonQuote(const std::string& value) {
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size();) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        std::size_t length = Utf8Length(value, i);
        if (length > 0) {
            out.append(value, i, length);
            i += length;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        }
    }
    out += '"';
    return out;
}

void JsonWriter::Newline() {
    std::fputc('\n', out_);
    for (std::size_t i = 0; i < first_.size(); ++i) {
        std::fputs("  ", out_);
    }
}

void JsonWriter::Separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) {
            std::fputc(',', out_);
        }
        first_.back() = false;
        Newline();
    }
}

void JsonWriter::BeginObject() {
    Separate();
    std::fputc('{', out_);
    first_.push_back(true);
}

void JsonWriter::EndObject() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        Newline();
    }
    std::fputc('}', out_);
}

void JsonWriter::BeginArray() {
    Separate();
    std::fputc('[', out_);
    first_.push_back(true);
}

void JsonWriter::EndArray() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        Newline();
    }
    std::fputc(']', out_);
}

void JsonWriter::Key(const std::string& key) {
    Separate();
    std::string quoted = JsonQuote(key);
    std::fputs(quoted.c_str(), out_);
    std::fputs(": ", out_);
    after_key_ = true;
}

void JsonWriter::String(const std::string& value) {
    Separate();
    std::string quoted = JsonQuote(value);
    std::fwrite(quoted.data(), 1, quoted.size(), out_);
}

void JsonWriter::Number(int64_t value) {
    Separate();
    std::fprintf(out_, "%lld", static_cast<long long>(value));
}

void JsonWriter::Bool(bool value) {
    Separate();
    std::fputs(value ? "true" : "false", out_);
}

void JsonWriter::Null() {
    Separate();
    std::fputs("null", out_);
}

void JsonWriter::Finish() {
    std::fputc('\n', out_);
}

} // namespace xamomail
