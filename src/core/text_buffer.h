// TextBuffer: an owned, NUL-terminated run of 8-bit characters with its length. A buffer that was
// never given text (or was released) has null characters; that is a different state from the
// empty text "". Allocation failures are silent: the value is left empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xamo {

class TextBuffer {
public:
    TextBuffer() noexcept = default;
    // Copies a NUL-terminated text; null gives the null buffer.
    explicit TextBuffer(const char* text) noexcept;
    // Copies exactly `length` octets (which may include NULs) and terminates them.
    TextBuffer(const char* data, std::size_t length) noexcept;
    TextBuffer(const TextBuffer& other) noexcept;
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(const TextBuffer& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    ~TextBuffer() { Release(); }

    // Frees the block; characters become null.
    void Release() noexcept;

    // The left text followed by the right one; two empty sides give the null buffer.
    static TextBuffer Concat(const TextBuffer& left, const TextBuffer& right) noexcept;
    // Appends in amortised constant time per octet.
    TextBuffer& operator+=(const TextBuffer& other) noexcept;
    bool Append(const char* data, std::size_t length) noexcept;
    bool Append(std::string_view text) noexcept { return Append(text.data(), text.size()); }

    const char* Chars() const noexcept { return chars_; }
    std::uint32_t Length() const noexcept { return length_; }
    bool IsNull() const noexcept { return chars_ == nullptr; }
    std::string_view View() const noexcept {
        return chars_ ? std::string_view(chars_, length_) : std::string_view();
    }
    // The character at `index`; the caller guarantees index < Length().
    char At(std::uint32_t index) const noexcept { return chars_[index]; }

    // Makes the buffer hold `length` writable octets (contents unspecified) followed by a NUL, for
    // code that fills a block in place. False, and the buffer null, if it cannot be allocated.
    bool Allocate(std::size_t length) noexcept;
    char* Data() noexcept { return chars_; }
    // Shortens the text to `length` octets (at most the current length).
    void Truncate(std::size_t length) noexcept;

    // Remove leading or trailing spaces (0x20 only). A null buffer stays null; a text of spaces
    // only becomes the empty text, keeping its block.
    void TrimLeft() noexcept;
    void TrimRight() noexcept;

private:
    bool Reserve(std::size_t capacity) noexcept;
    void ShrinkToFit() noexcept;

    char* chars_ = nullptr;
    std::uint32_t length_ = 0;
    std::size_t capacity_ = 0; // octets available before the terminator
};

// Removes leading and trailing spaces (0x20 only) from a writable NUL-terminated text in place.
void TrimSpaces(char* text) noexcept;

} // namespace xamo
