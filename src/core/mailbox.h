// Mailbox: an owned address and display name naming one correspondent. The building functions
// check them with IsMailboxAddress and IsDisplayName (codec/header_syntax.h).
#pragma once

#include "core/text_buffer.h"

#include <utility>

namespace xamo {

class Mailbox {
public:
    Mailbox() noexcept = default;
    // Copies each non-null text; a null text leaves its field null.
    Mailbox(const char* address, const char* display_name) noexcept;

    const char* SetAddress(const char* address) noexcept;
    const char* SetDisplayName(const char* display_name) noexcept;
    // Takes a display name over without copying it.
    void TakeDisplayName(TextBuffer display_name) noexcept {
        display_name_ = std::move(display_name);
    }
    const char* Address() const noexcept { return address_.Chars(); }
    const char* DisplayName() const noexcept { return display_name_.Chars(); }
    void Clear() noexcept;

private:
    TextBuffer address_;
    TextBuffer display_name_;
};

} // namespace xamo
