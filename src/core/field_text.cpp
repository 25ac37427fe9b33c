#include "core/field_text.h"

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

std::size_t FieldText::Length() const noexcept { return chars_ ? std::strlen(chars_) : 0; }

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
