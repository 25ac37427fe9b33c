#include "core/field_text.h"

#include "core/text_buffer.h"

#include <cstdlib>
#include <cstring>

namespace xamo {

FieldText::FieldText(const char* text) noexcept {
    if (text != nullptr) {
        Assign(text, std::strlen(text));
    }
}

FieldText::FieldText(const FieldText& other) noexcept : FieldText(other.chars_) {}

FieldText& FieldText::operator=(const FieldText& other) noexcept {
    if (this != &other) {
        if (other.chars_ == nullptr) {
            Release();
        } else {
            Assign(other.chars_, std::strlen(other.chars_));
        }
    }
    return *this;
}

FieldText& FieldText::operator=(FieldText&& other) noexcept {
    if (this != &other) {
        Release();
        chars_ = other.chars_;
        other.chars_ = nullptr;
    }
    return *this;
}

void FieldText::Release() noexcept {
    std::free(chars_);
    chars_ = nullptr;
}

std::size_t FieldText::Length() const noexcept {
    return chars_ ? std::strlen(chars_) : 0;
}

char* FieldText::Allocate(std::size_t length) noexcept {
    Release();
    chars_ = static_cast<char*>(std::malloc(length + 1));
    if (chars_ != nullptr) {
        chars_[length] = '\0';
    }
    return chars_;
}

bool FieldText::Assign(const char* data, std::size_t length) noexcept {
    char* block = static_cast<char*>(std::malloc(length + 1));
    if (block == nullptr) {
        Release();
        return false;
    }
    std::memcpy(block, data, length);
    block[length] = '\0';
    Release();
    chars_ = block;
    return true;
}

} // namespace xamo

// ---- Clean-up operations ----------------------------------------------------------------------

namespace xamo {

namespace {

// Whether the character at `position` follows an odd run of backslashes.
bool FollowsOddBackslashes(const char* text, std::size_t position) noexcept {
    std::size_t run = 0;
    while (position > run && text[position - run - 1] == '\\') {
        ++run;
    }
    return (run & 1u) != 0;
}

// The absolute value of a caller's position. The most negative value, whose magnitude does not
// fit, reads as the largest position, which lies beyond any text just as its magnitude does.
std::int64_t Magnitude(std::int64_t position) noexcept {
    if (position >= 0) {
        return position;
    }
    return position == INT64_MIN ? INT64_MAX : -position;
}

} // namespace

bool FieldText::Set(const char* text) noexcept {
    if (text == nullptr) {
        Release();
        return true;
    }
    // Assign copies before it frees, so a text taken from this value's own block is safe.
    return Assign(text, std::strlen(text));
}

bool FieldText::RemoveComments() noexcept {
    if (chars_ == nullptr) {
        return true;
    }
    char* s = chars_;
    const std::size_t n = std::strlen(s);
    std::size_t read = 0;
    std::size_t write = 0;
    bool escaped = false; // the text written so far ends in an odd run of backslashes
    bool closed = true;
    while (read < n) {
        const char c = s[read];
        if (c == '"' && !escaped) {
            // A quoted string is copied whole, through its unescaped closing quote.
            s[write++] = s[read++];
            bool inner_escaped = false;
            while (read < n) {
                const char d = s[read++];
                s[write++] = d;
                if (d == '"' && !inner_escaped) {
                    break;
                }
                inner_escaped = d == '\\' ? !inner_escaped : false;
            }
            escaped = false;
            continue;
        }
        if (c == '(' && !escaped) {
            std::size_t depth = 1;
            std::size_t scan = read + 1;
            bool inner_escaped = false;
            for (; scan < n; ++scan) {
                const char d = s[scan];
                if (!inner_escaped && d == '(') {
                    ++depth;
                } else if (!inner_escaped && d == ')' && --depth == 0) {
                    break;
                }
                inner_escaped = d == '\\' ? !inner_escaped : false;
            }
            if (depth != 0) {
                closed = false;
                break; // an unclosed comment takes the rest of the text
            }
            read = scan + 1; // the comment is gone; what follows takes its place
            continue;
        }
        s[write++] = c;
        ++read;
        escaped = c == '\\' ? !escaped : false;
    }
    s[write] = '\0';
    return closed;
}

std::size_t FieldText::RemoveLineBreaks() noexcept {
    if (chars_ == nullptr) {
        return 0;
    }
    char* s = chars_;
    std::size_t read = 0;
    std::size_t write = 0;
    std::size_t removed = 0;
    while (s[read] != '\0') {
        if (s[read] == '\r' && s[read + 1] == '\n') {
            read += 2;
            ++removed;
            continue;
        }
        s[write++] = s[read++];
    }
    s[write] = '\0';
    return removed;
}

void FieldText::TabsToSpaces() noexcept {
    if (chars_ == nullptr) {
        return;
    }
    for (char* p = chars_; *p != '\0'; ++p) {
        if (*p == '\t') {
            *p = ' ';
        }
    }
}

void FieldText::TrimSpaces() noexcept {
    ::xamo::TrimSpaces(chars_);
}

void FieldText::CollapseSpaces() noexcept {
    if (chars_ == nullptr) {
        return;
    }
    TrimSpaces();
    char* s = chars_;
    const std::size_t n = std::strlen(s);
    std::size_t read = 0;
    std::size_t write = 0;
    bool escaped = false;
    while (read < n) {
        const char c = s[read];
        if (c == '"' && !escaped) {
            // Spaces inside a quoted string stay as written.
            std::size_t close = n == 0 ? n : FindClosingQuote(std::string_view(s, n), read, n - 1);
            std::size_t stop = close == std::string_view::npos ? n : close + 1;
            while (read < stop) {
                s[write++] = s[read++];
            }
            escaped = false;
            continue;
        }
        if (c == ' ' && write > 0 && s[write - 1] == ' ') {
            ++read;
            continue;
        }
        s[write++] = c;
        ++read;
        escaped = c == '\\' ? !escaped : false;
    }
    s[write] = '\0';
}

bool FieldText::CleanFieldBody() noexcept {
    bool closed = RemoveComments();
    RemoveLineBreaks();
    TabsToSpaces();
    CollapseSpaces();
    return closed;
}

std::size_t FindClosingQuote(std::string_view text, std::size_t open, std::size_t last) noexcept {
    if (open >= text.size()) {
        return std::string_view::npos;
    }
    const char closer = text[open] == '[' ? ']' : '"';
    if (last >= text.size()) {
        last = text.size() - 1;
    }
    bool escaped = false;
    for (std::size_t i = open + 1; i <= last; ++i) {
        const char d = text[i];
        if (d == closer && !escaped) {
            return i;
        }
        escaped = d == '\\' ? !escaped : false;
    }
    return std::string_view::npos;
}

std::size_t SkipQuotedAt(std::string_view text, std::size_t start, std::size_t end) noexcept {
    const char c = text[start];
    if ((c != '"' && c != '[') || FollowsOddBackslashes(text.data(), start)) {
        return start;
    }
    if (start == end) {
        return start + 1;
    }
    const std::size_t close = FindClosingQuote(text, start, end);
    return close == std::string_view::npos ? end + 1 : close;
}

std::int64_t FieldText::SkipQuoted(std::int64_t start, std::int64_t end) const noexcept {
    if (chars_ == nullptr) {
        return -1;
    }
    start = Magnitude(start);
    end = Magnitude(end);
    const std::size_t length = std::strlen(chars_);
    if (start > end || static_cast<std::uint64_t>(end) >= length) {
        return -1;
    }
    return static_cast<std::int64_t>(SkipQuotedAt(std::string_view(chars_, length),
                                                  static_cast<std::size_t>(start),
                                                  static_cast<std::size_t>(end)));
}

void FieldText::DropThrough(std::int64_t position) noexcept {
    if (chars_ == nullptr) {
        return;
    }
    position = Magnitude(position);
    const std::size_t length = std::strlen(chars_);
    if (static_cast<std::uint64_t>(position) >= length) {
        return;
    }
    const std::size_t from = static_cast<std::size_t>(position) + 1;
    std::memmove(chars_, chars_ + from, length - from + 1);
}

void FieldText::Truncate(std::size_t length) noexcept {
    if (chars_ != nullptr && std::memchr(chars_, '\0', length) == nullptr) {
        chars_[length] = '\0';
    }
}

bool IsCleanFieldBody(std::string_view text) noexcept {
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
        return false;
    }
    // One pass, with no call per character (a set search costs one per character).
    char previous = '\0';
    for (const char c : text) {
        if (c == '(' || c == '\r' || c == '\t' || (c == ' ' && previous == ' ')) {
            return false;
        }
        previous = c;
    }
    return true;
}

void RemoveEscapes(char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    std::size_t read = 0;
    std::size_t write = 0;
    while (text[read] != '\0') {
        if (text[read] == '\\' && text[read + 1] != '\0') {
            ++read;
        }
        text[write++] = text[read++];
    }
    text[write] = '\0';
}

std::string UnfoldedText(const char* value) {
    std::string out;
    for (const char* p = value; p != nullptr && *p != '\0'; ++p) {
        if (*p != '\r' && *p != '\n') {
            out += *p == '\t' ? ' ' : *p;
        }
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

} // namespace xamo
