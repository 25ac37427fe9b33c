/*
 * Keeps a secret in a heap block of length_ + 1 octets and zeroes that block before freeing it.
 * Set goes through Assign, and Clear is the one place that releases a held block. A null chars_
 * means no secret, while an empty secret still has a block with its terminator.
 */
#include "net/credential.h"

#include <cstdlib>
#include <cstring>

namespace xamo {

void WipeMemory(void* data, std::size_t length) noexcept {
    // Writes through a volatile pointer must be kept by the compiler, even when the block is freed
    // right after.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    while (length-- > 0) {
        *bytes++ = 0;
    }
}

bool Credential::Set(const char* text) noexcept {
    if (text == nullptr) {
        Clear();
        return true;
    }
    return Assign(text, std::strlen(text));
}

bool Credential::Assign(const char* data, std::size_t length) noexcept {
    Clear();
    chars_ = static_cast<char*>(std::malloc(length + 1));
    if (chars_ == nullptr) {
        return false;
    }
    if (length > 0) {
        std::memcpy(chars_, data, length);
    }
    chars_[length] = '\0';
    length_ = length;
    return true;
}

bool Credential::Append(const char* data, std::size_t length) noexcept {
    char* grown = static_cast<char*>(std::malloc(length_ + length + 1));
    if (grown == nullptr) {
        Clear();
        return false;
    }
    if (length_ > 0) {
        std::memcpy(grown, chars_, length_);
    }
    if (length > 0) {
        std::memcpy(grown + length_, data, length);
    }
    grown[length_ + length] = '\0';
    const std::size_t total = length_ + length;
    // The old block goes only now because `data` may point into it; Clear also zeroes length_,
    // hence `total`.
    Clear();
    chars_ = grown;
    length_ = total;
    return true;
}

bool Credential::Append(const char* text) noexcept {
    return Append(text, std::strlen(text));
}

void Credential::Clear() noexcept {
    if (chars_ != nullptr) {
        WipeMemory(chars_, length_ + 1);
        std::free(chars_);
    }
    chars_ = nullptr;
    length_ = 0;
}

} // namespace xamo
