// EncapsulatedMessage: a composed message's own copy of a parsed message, sent as a
// message/rfc822 part. Keeps the parsed message's type out of the composing code's headers.
#pragma once

#include "core/text_buffer.h"

#include <memory>

namespace xamo {

class ParsedMessage;

class EncapsulatedMessage {
public:
    // A deep copy of `parsed`. Throws std::bad_alloc when it cannot be made.
    explicit EncapsulatedMessage(const ParsedMessage& parsed);
    EncapsulatedMessage(const EncapsulatedMessage& other);
    EncapsulatedMessage(EncapsulatedMessage&& other) noexcept;
    EncapsulatedMessage& operator=(const EncapsulatedMessage& other);
    EncapsulatedMessage& operator=(EncapsulatedMessage&& other) noexcept;
    ~EncapsulatedMessage();

    const ParsedMessage& Message() const noexcept { return *message_; }
    // The message rebuilt as RFC 822 text from its header fields and entities; false when the
    // text cannot be allocated.
    bool WriteAsText(TextBuffer& out) const;

private:
    std::unique_ptr<ParsedMessage> message_;
};

} // namespace xamo
