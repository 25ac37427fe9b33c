// ComposedBody: the text body of a composed message with its subtype, charset and encoding.
#pragma once

#include "compose/transfer_encoding.h"
#include "core/text_buffer.h"

#include <cstdint>

namespace xamo {

struct ComposedBody {
    TextBuffer text; // null: the message has no body of its own
    TextBuffer subtype;
    TextBuffer charset; // written unchanged as the charset parameter
    std::int32_t encoding = static_cast<std::int32_t>(TransferEncoding::Auto);
};

} // namespace xamo
