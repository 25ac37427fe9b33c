#include "core/mailbox.h"

#include "codec/header_syntax.h"

namespace xamo {

Mailbox::Mailbox(const char* address, const char* display_name) noexcept
    : address_(address), display_name_(display_name) {}

const char* Mailbox::SetAddress(const char* address) noexcept {
    address_ = TextBuffer(address);
    return address_.Chars();
}

const char* Mailbox::SetDisplayName(const char* display_name) noexcept {
    display_name_ = TextBuffer(display_name);
    return display_name_.Chars();
}

void Mailbox::Clear() noexcept {
    address_.Release();
    display_name_.Release();
}

bool Mailbox::IsAddressValid() const noexcept {
    const char* address = address_.Chars();
    if (address == nullptr || !IsHeaderText(address) || address[0] == '\0') {
        return false;
    }
    std::uint32_t length = address_.Length();
    std::uint32_t at_count = 0;
    std::uint32_t at_position = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (address[i] == '@') {
            ++at_count;
            at_position = i;
        }
    }
    return at_count == 1 && at_position != 0 && at_position != length - 1;
}

bool Mailbox::IsDisplayNameValid() const noexcept { return IsHeaderText(display_name_.Chars()); }

} // namespace xamo
