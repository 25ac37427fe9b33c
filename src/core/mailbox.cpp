/*
 * Each setter copies the new text before the old one is released and returns the stored copy, or
 * null when the text was null or allocation failed.
 */
#include "core/mailbox.h"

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

} // namespace xamo
