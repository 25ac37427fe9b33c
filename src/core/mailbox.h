// Mailbox: an owned address and display name naming one correspondent, with the two checks the
// building functions apply to them.
#pragma once

#include "core/text_buffer.h"

namespace xamo {

class Mailbox {
public:
    Mailbox() noexcept = default;
    // Copies each non-null text; a null text leaves its field null.
    Mailbox(const char* address, const char* display_name) noexcept;

    const char* SetAddress(const char* address) noexcept;
    const char* SetDisplayName(const char* display_name) noexcept;
    const char* Address() const noexcept { return address_.Chars(); }
    const char* DisplayName() const noexcept { return display_name_.Chars(); }
    void Clear() noexcept;

    // An address is valid when it is header text of at least one character holding exactly one
    // "@" that is neither its first nor its last character.
    bool IsAddressValid() const noexcept;
    // A display name is valid when it is header text; no name at all is valid too.
    bool IsDisplayNameValid() const noexcept;

private:
    TextBuffer address_;
    TextBuffer display_name_;
};

} // namespace xamo
