#include "compose/encapsulated_message.h"

#include "parse/parsed_message.h"

#include <utility>

namespace xamo {

EncapsulatedMessage::EncapsulatedMessage(const ParsedMessage& parsed)
    : message_(std::make_unique<ParsedMessage>(parsed)) {}

EncapsulatedMessage::EncapsulatedMessage(const EncapsulatedMessage& other)
    : message_(std::make_unique<ParsedMessage>(*other.message_)) {}

EncapsulatedMessage::EncapsulatedMessage(EncapsulatedMessage&& other) noexcept = default;

EncapsulatedMessage& EncapsulatedMessage::operator=(const EncapsulatedMessage& other) {
    if (this != &other) {
        message_ = std::make_unique<ParsedMessage>(*other.message_);
    }
    return *this;
}

EncapsulatedMessage& EncapsulatedMessage::operator=(EncapsulatedMessage&& other) noexcept = default;

EncapsulatedMessage::~EncapsulatedMessage() = default;

bool EncapsulatedMessage::WriteAsText(TextBuffer& out) const {
    return message_->WriteAsText(out);
}

} // namespace xamo
