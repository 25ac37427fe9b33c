// FieldText: an owned NUL-terminated 8-bit text without a stored length. Encoders deliver their
// output in one, and header field bodies are cleaned and consumed in one. Its length is found by
// scanning to the terminator.
#pragma once

#include <cstddef>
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

private:
    char* chars_ = nullptr;
};

} // namespace xamo
