// ComposedAttachment: a file attached to a composed message, read when it was added.
#pragma once

#include "compose/file_data.h"
#include "compose/transfer_encoding.h"
#include "core/text_buffer.h"

#include <cstdint>

namespace xamo {

struct ComposedAttachment {
    FileData file;
    std::int32_t encoding =
        static_cast<std::int32_t>(TransferEncoding::Base64); // or QuotedPrintable
    TextBuffer file_name;   // the "filename" parameter: a token or a quoted string
    TextBuffer description; // null when none
};

} // namespace xamo
