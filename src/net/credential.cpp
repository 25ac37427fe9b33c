#include "net/credential.h"

#include <cstdlib>
#include <cstring>

namespace xamo {

void WipeMemory(void* data, std::size_t length) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    while (length-- > 0) {
        *bytes++ = 0;
    }
}

bool Credential::Set(const char* text) noexcept {
    Clear();
    if (text == nullptr) {
        return true;
    }
    std::size_t length = std::strlen(text);
    chars_ = static_cast<char*>(std::malloc(length + 1));
    if (chars_ == nullptr) {
        return false;
    }
    std::memcpy(chars_, text, length + 1);
    length_ = length;
    return true;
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
