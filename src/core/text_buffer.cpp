/*
 * Manages an owned text with a stored 32-bit length and a separate capacity, so that repeated
 * appends need not reallocate each time. Allocate discards the old text and makes an exact block,
 * while Reserve enlarges the block and keeps the text. A non-null block has a terminator at its
 * length, and the changing methods restore it after each edit. Failed allocations are reported by
 * a false result or a null buffer, never by an exception.
 */
#include "core/text_buffer.h"

#include <cstdlib>
#include <cstring>

namespace xamo {

TextBuffer::TextBuffer(const char* text) noexcept {
    if (text != nullptr) {
        std::size_t length = std::strlen(text);
        if (Allocate(length)) {
            std::memcpy(chars_, text, length);
        }
    }
}

TextBuffer::TextBuffer(const char* data, std::size_t length) noexcept {
    if (data != nullptr && Allocate(length)) {
        std::memcpy(chars_, data, length);
    }
}

TextBuffer::TextBuffer(const TextBuffer& other) noexcept : TextBuffer() {
    *this = other;
}

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : chars_(other.chars_), length_(other.length_), capacity_(other.capacity_) {
    other.chars_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
}

TextBuffer& TextBuffer::operator=(const TextBuffer& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // The old text is given up first, so a failed allocation leaves this buffer null, not with its
    // former content.
    Release();
    if (other.chars_ != nullptr && Allocate(other.length_)) {
        std::memcpy(chars_, other.chars_, other.length_);
    }
    return *this;
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        chars_ = other.chars_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.chars_ = nullptr;
        other.length_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

void TextBuffer::Release() noexcept {
    std::free(chars_);
    chars_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

bool TextBuffer::Allocate(std::size_t length) noexcept {
    Release();
    // Keeps the length plus its terminator within 32 bits, since the length is stored in that
    // width.
    if (length > UINT32_MAX - 1) {
        return false;
    }
    chars_ = static_cast<char*>(std::malloc(length + 1));
    if (chars_ == nullptr) {
        return false;
    }
    chars_[length] = '\0';
    length_ = static_cast<std::uint32_t>(length);
    capacity_ = length;
    return true;
}

void TextBuffer::Truncate(std::size_t length) noexcept {
    if (chars_ != nullptr && length < length_) {
        length_ = static_cast<std::uint32_t>(length);
        chars_[length_] = '\0';
    }
}

// Only the capacity changes; on failure the old block and its text stay usable. On success the
// block may have moved, so pointers from Chars must be fetched again.
bool TextBuffer::Reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_ && chars_ != nullptr) {
        return true;
    }
    if (capacity > UINT32_MAX - 1) {
        return false;
    }
    char* grown = static_cast<char*>(std::realloc(chars_, capacity + 1));
    if (grown == nullptr) {
        return false;
    }
    // realloc of null acts as malloc and leaves the octets unset, so a null buffer has to be made
    // a valid empty text here.
    if (chars_ == nullptr) {
        grown[0] = '\0';
    }
    chars_ = grown;
    capacity_ = capacity;
    return true;
}

bool TextBuffer::Append(const char* data, std::size_t length) noexcept {
    if (length == 0) {
        return true;
    }
    std::size_t needed = static_cast<std::size_t>(length_) + length;
    if (needed > capacity_ || chars_ == nullptr) {
        // Grows by half to keep repeated appends cheap. A full buffer of 100 that gets 10 more
        // asks for 150, and falls back to exactly 110 if that is refused.
        std::size_t grown = capacity_ + capacity_ / 2;
        if (!Reserve(grown > needed ? grown : needed) && !Reserve(needed)) {
            return false;
        }
    }
    std::memmove(chars_ + length_, data, length);
    length_ = static_cast<std::uint32_t>(needed);
    chars_[length_] = '\0';
    return true;
}

TextBuffer TextBuffer::Concat(const TextBuffer& left, const TextBuffer& right) noexcept {
    TextBuffer result;
    std::size_t total = static_cast<std::size_t>(left.length_) + right.length_;
    // Two empty or null inputs give the null buffer, not an empty text.
    if (total == 0 || !result.Allocate(total)) {
        return result;
    }
    if (left.length_ > 0) {
        std::memcpy(result.chars_, left.chars_, left.length_);
    }
    if (right.length_ > 0) {
        std::memcpy(result.chars_ + left.length_, right.chars_, right.length_);
    }
    return result;
}

TextBuffer& TextBuffer::operator+=(const TextBuffer& other) noexcept {
    if (&other == this) {
        // Append may move the block while growing, which would leave its source pointer dangling,
        // so a self-append reads from a copy. If the copy fails, its length is 0 and the text
        // stays unchanged.
        TextBuffer copy(*this);
        Append(copy.chars_, copy.length_);
    } else {
        Append(other.chars_, other.length_);
    }
    return *this;
}

void TextBuffer::ShrinkToFit() noexcept {
    if (chars_ == nullptr || capacity_ == length_) {
        return;
    }
    // Shrinking in place: no second block of a long text at any moment.
    char* fitted = static_cast<char*>(std::realloc(chars_, static_cast<std::size_t>(length_) + 1));
    if (fitted == nullptr) {
        return; // keep the larger block
    }
    chars_ = fitted;
    capacity_ = length_;
}

void TextBuffer::TrimLeft() noexcept {
    if (chars_ == nullptr) {
        return;
    }
    std::uint32_t skip = 0;
    while (skip < length_ && chars_[skip] == ' ') {
        ++skip;
    }
    if (skip == 0) {
        return;
    }
    length_ -= skip;
    std::memmove(chars_, chars_ + skip, length_);
    chars_[length_] = '\0';
    // A text of nothing but spaces becomes empty, not null, and keeps its block.
    if (length_ > 0) {
        ShrinkToFit();
    }
}

void TextBuffer::TrimRight() noexcept {
    if (chars_ == nullptr) {
        return;
    }
    std::uint32_t end = length_;
    while (end > 0 && chars_[end - 1] == ' ') {
        --end;
    }
    if (end == length_) {
        return;
    }
    length_ = end;
    chars_[length_] = '\0';
    if (length_ > 0) {
        ShrinkToFit();
    }
}

void TrimSpaces(char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    char* start = text;
    // Stops at the terminator at the latest, so a text of only spaces ends with length 0 and
    // becomes empty.
    while (*start == ' ') {
        ++start;
    }
    std::size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == ' ') {
        --length;
    }
    // The result is moved back to `text` itself, so the caller's pointer still marks the start of
    // the block and can be freed.
    std::memmove(text, start, length);
    text[length] = '\0';
}

} // namespace xamo
