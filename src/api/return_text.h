// The text-return protocol of the reading exports. *size holds the capacity on entry. A text
// that fits (capacity >= length + 1) is copied with its NUL and *size receives the length; a text
// that does not fit (or a null buffer) writes nothing and *size receives length + 1 (at most
// INT32_MAX). An absent text writes the empty text when the buffer holds at least one octet (*size
// 0), otherwise *size receives 1.
#pragma once

#include "core/field_text.h"
#include "core/shared_text.h"
#include "core/text_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xamo::api {

void ReturnText(const char* text, std::size_t length, char* buffer, std::int32_t* size) noexcept;
inline void ReturnText(std::string_view text, char* buffer, std::int32_t* size) noexcept {
    ReturnText(text.data() != nullptr ? text.data() : "", text.size(), buffer, size);
}
void ReturnText(const char* text, char* buffer, std::int32_t* size) noexcept; // NUL-terminated
void ReturnText(const TextBuffer* text, char* buffer, std::int32_t* size) noexcept; // null: absent
inline void ReturnText(const TextBuffer& text, char* buffer, std::int32_t* size) noexcept {
    ReturnText(&text, buffer, size);
}
void ReturnText(const FieldText& text, char* buffer, std::int32_t* size) noexcept;  // null: absent
void ReturnText(const SharedText& text, char* buffer, std::int32_t* size) noexcept; // null: absent
inline void ReturnAbsentText(char* buffer, std::int32_t* size) noexcept {
    ReturnText(static_cast<const char*>(nullptr), 0, buffer, size);
}

// A text whose backslash escapes are removed once it is copied: the need reported is that of the
// escaped text, the length reported after a copy that of the unescaped one. Null: absent.
void ReturnUnescapedText(const FieldText& escaped, char* buffer, std::int32_t* size) noexcept;

// Octets without a terminator, as the decoded-body export returns them: the count goes to *size
// (at most INT32_MAX), and the octets are copied only when the capacity holds them all.
void ReturnOctets(std::string_view octets, char* buffer, std::int32_t* size) noexcept;

// A 64-bit need or length as the 32-bit *size reports it.
std::int32_t ClampSize(std::int64_t value) noexcept;

} // namespace xamo::api
