// ComposedEntity: one MIME part given by the caller of a composed message.
#pragma once

#include "core/header_field.h"
#include "core/text_buffer.h"

#include <cstdint>
#include <vector>

namespace xamo {

struct ComposedEntity {
    TextBuffer text;
    TextBuffer subtype;        // null: the entity is not text
    TextBuffer charset;        // null: none given
    std::int32_t encoding = 1; // 1, 2, 3, or -1 for content the caller encoded itself
    TextBuffer file_name;      // a token or quoted string, null when none
    TextBuffer description;    // null when none
    std::vector<HeaderField> header_fields;
    std::int32_t alternative = 0; // nonzero asks for multipart/alternative
};

} // namespace xamo
