// HeaderField: one field of a header block, its name and its value as they stand in the text
// (folding kept, only the single space after the colon left out). Used by parsed entities and by
// the extra fields of composed messages.
#pragma once

#include "core/text_buffer.h"

#include <utility>

namespace xamo {

struct HeaderField {
    TextBuffer name;  // never empty in a parsed entity
    TextBuffer value; // never null: an empty value is the empty text

    HeaderField() = default;
    HeaderField(TextBuffer field_name, TextBuffer field_value) noexcept
        : name(std::move(field_name)), value(std::move(field_value)) {}
};

// True when two field names (or any two short ASCII words) are equal without regard to case.
bool NamesEqual(std::string_view left, std::string_view right) noexcept;

} // namespace xamo
