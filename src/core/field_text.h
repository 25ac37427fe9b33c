// FieldText: an owned NUL-terminated 8-bit text without a stored length. Encoders deliver their
// output in one, and header field bodies are cleaned and consumed in one. Its length is found by
// scanning to the terminator.
//
// The clean-up operations work in place on the held text, each in one pass; a null text is left
// alone. Positions given to them are signed; negative values count as their absolute value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

class FieldText {
public:
    FieldText() noexcept = default;
    // Copies a NUL-terminated text; null gives the null value.
    explicit FieldText(const char* text) noexcept;
    FieldText(const FieldText& other) noexcept;
    FieldText(FieldText&& other) noexcept : chars_(other.chars_) { other.chars_ = nullptr; }
    FieldText& operator=(const FieldText& other) noexcept;
    FieldText& operator=(FieldText&& other) noexcept;
    ~FieldText() { Release(); }

    void Release() noexcept;
    const char* Chars() const noexcept { return chars_; }
    char* Data() noexcept { return chars_; }
    std::size_t Length() const noexcept;
    bool IsNull() const noexcept { return chars_ == nullptr; }
    std::string_view View() const noexcept {
        return chars_ ? std::string_view(chars_) : std::string_view();
    }

    // Replaces the text with a copy of `length` octets. False (and null) if it cannot allocate.
    bool Assign(const char* data, std::size_t length) noexcept;
    // Replaces the text with a writable block of `length` octets plus a terminator (contents
    // unspecified). Returns the block, or null if it cannot be allocated.
    char* Allocate(std::size_t length) noexcept;
    // Releases the text, then copies `text` (null stays null). False when the copy fails.
    bool Set(const char* text) noexcept;

    // Deletes every comment, nested ones included; quoted strings stay whole and escaped
    // parentheses are ordinary. False when a comment was not closed (the rest is deleted).
    bool RemoveComments() noexcept;
    // Deletes every CR LF pair, leaving the blanks of a folded line; returns how many.
    std::size_t RemoveLineBreaks() noexcept;
    void TabsToSpaces() noexcept;
    // Trims spaces at both ends, then reduces every run of spaces outside quoted strings to one.
    void CollapseSpaces() noexcept;
    // RemoveComments, RemoveLineBreaks, TabsToSpaces and CollapseSpaces, in this order: the
    // clean-up applied to a field body before it is read. Returns RemoveComments' result.
    bool CleanFieldBody() noexcept;
    // Removes leading and trailing spaces.
    void TrimSpaces() noexcept;

    // At an unescaped double quote or "[": the position of its unescaped closing '"' or ']' at
    // or before `end`, or end + 1 when there is none (start + 1 when start equals end). For any
    // other character, start itself. -1 when the text is null, start is beyond end, or either
    // lies at or beyond the length.
    std::int64_t SkipQuoted(std::int64_t start, std::int64_t end) const noexcept;
    // Removes the characters from the start through `position`; nothing happens when position
    // is at or beyond the length.
    void DropThrough(std::int64_t position) noexcept;
    // Cuts the text to its first `length` characters (nothing when it is not longer).
    void Truncate(std::size_t length) noexcept;

private:
    char* chars_ = nullptr;
};

// True when CleanFieldBody would leave the text as it is: no comment, line break, tab, space at
// either end or run of spaces (judged without regard to quoted strings, so a text that only
// might change reads as not clean). Lets readers skip the copy that cleaning needs.
bool IsCleanFieldBody(std::string_view text) noexcept;

// A field body as one line: CR and LF removed, tabs as spaces, spaces trimmed at both ends
// (null: the empty text). Comments and quoted strings stay. Throws std::bad_alloc.
std::string UnfoldedText(const char* value);

// Deletes the backslash of every backslash-character pair of a writable NUL-terminated text,
// left to right, so that the escaped character stays and is not looked at again.
void RemoveEscapes(char* text) noexcept;

// The position of the unescaped closing '"' (or ']' for '[') that matches the opener at
// text[open], searching no further than text[last]; npos when there is none. Backslashes before
// the opener are not looked at: the caller has checked it is not escaped.
std::size_t FindClosingQuote(std::string_view text, std::size_t open, std::size_t last) noexcept;

// FieldText::SkipQuoted over a text of known length, for scanners that step over many quoted
// strings; the caller keeps start <= end < text.size().
std::size_t SkipQuotedAt(std::string_view text, std::size_t start, std::size_t end) noexcept;

} // namespace xamo
