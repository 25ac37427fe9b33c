// Credential: an owned NUL-terminated secret (a user name, password or token, or a mechanism's
// answer, which may hold NUL octets of its own) that is overwritten before its memory is given
// back, when it is replaced, grown and when it goes away. WipeMemory does the same for working
// copies such as an encoded answer or a command line holding a password.
#pragma once

#include <cstddef>

namespace xamo {

// Overwrites `length` octets with zeros in a way the compiler may not leave out.
void WipeMemory(void* data, std::size_t length) noexcept;

class Credential {
public:
    Credential() noexcept = default;
    ~Credential() { Clear(); }
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;

    // Replaces the secret with a copy of `text` (null clears it). False, with the field cleared,
    // when the copy cannot be allocated.
    bool Set(const char* text) noexcept;
    // Replaces the secret with a copy of `length` octets (a terminator follows them). False, with
    // the field cleared, when the copy cannot be allocated.
    bool Assign(const char* data, std::size_t length) noexcept;
    // Adds `length` octets at the end; the old block is wiped before it is freed. False, with the
    // field cleared, when the larger block cannot be allocated.
    bool Append(const char* data, std::size_t length) noexcept;
    bool Append(const char* text) noexcept;
    // Wipes and frees the secret.
    void Clear() noexcept;

    const char* Chars() const noexcept { return chars_; }
    bool IsNull() const noexcept { return chars_ == nullptr; }
    std::size_t Length() const noexcept { return length_; }

private:
    char* chars_ = nullptr;
    std::size_t length_ = 0;
};

} // namespace xamo
