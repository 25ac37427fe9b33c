/*
 * Copies texts and octets into caller buffers, with *size carrying the capacity in and the length
 * or the need out. The ReturnText overloads reduce their text types to a pointer and a length and
 * meet in the first function, where a null pointer stands for an absent text. Only that function
 * tolerates a null size; the unescaping and octet variants read *size at once, so their callers
 * must check it first.
 */
#include "api/return_text.h"

#include <cstring>

namespace xamo::api {

void ReturnText(const char* text, std::size_t length, char* buffer, std::int32_t* size) noexcept {
    if (size == nullptr) {
        return;
    }
    const std::int32_t capacity = *size;
    if (text == nullptr) {
        if (buffer != nullptr && capacity >= 1) {
            buffer[0] = '\0';
            *size = 0;
        } else {
            *size = 1;
        }
        return;
    }
    // The sign test must come before the widening cast, which would turn a negative capacity into
    // a huge one. The strict comparison leaves room for the NUL: a text of 5 with capacity 6 is
    // copied and *size becomes 5, while capacity 5 leaves the buffer alone and *size becomes 6.
    if (buffer != nullptr && capacity > 0 && static_cast<std::uint64_t>(capacity) > length) {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        *size = static_cast<std::int32_t>(length);
        return;
    }
    *size = length >= static_cast<std::size_t>(INT32_MAX) ? INT32_MAX
                                                          : static_cast<std::int32_t>(length + 1);
}

void ReturnText(const char* text, char* buffer, std::int32_t* size) noexcept {
    ReturnText(text, text != nullptr ? std::strlen(text) : 0, buffer, size);
}

void ReturnText(const TextBuffer* text, char* buffer, std::int32_t* size) noexcept {
    if (text == nullptr || text->IsNull()) {
        ReturnAbsentText(buffer, size);
    } else {
        ReturnText(text->Chars(), text->Length(), buffer, size);
    }
}

void ReturnText(const SharedText& text, char* buffer, std::int32_t* size) noexcept {
    if (text.IsNull()) {
        ReturnAbsentText(buffer, size);
    } else {
        ReturnText(text.View(), buffer, size);
    }
}

void ReturnText(const FieldText& text, char* buffer, std::int32_t* size) noexcept {
    if (text.IsNull()) {
        ReturnAbsentText(buffer, size);
    } else {
        ReturnText(text.Chars(), text.Length(), buffer, size);
    }
}

void ReturnUnescapedText(const FieldText& escaped, char* buffer, std::int32_t* size) noexcept {
    if (escaped.IsNull()) {
        ReturnAbsentText(buffer, size);
        return;
    }
    // The fit is judged on the escaped length because the escapes are removed in place, after the
    // copy. The escaped text a\"b has 4 octets and needs a capacity of 5, though only 3 octets
    // remain afterwards.
    const std::size_t length = escaped.Length();
    if (buffer != nullptr && *size > 0 && static_cast<std::uint64_t>(*size) > length) {
        std::memcpy(buffer, escaped.Chars(), length + 1);
        RemoveEscapes(buffer);
        *size = static_cast<std::int32_t>(std::strlen(buffer));
        return;
    }
    *size = ClampSize(static_cast<std::int64_t>(length) + 1);
}

// No NUL is added, so 10 octets fit a capacity of exactly 10. A zero or negative capacity counts
// as 0. *size receives the full count whether or not anything was copied, so a caller must compare
// it with the capacity it passed.
void ReturnOctets(std::string_view octets, char* buffer, std::int32_t* size) noexcept {
    const std::size_t capacity = *size > 0 ? static_cast<std::size_t>(*size) : 0;
    if (buffer != nullptr && capacity >= octets.size() && !octets.empty()) {
        std::memcpy(buffer, octets.data(), octets.size());
    }
    *size = ClampSize(static_cast<std::int64_t>(octets.size()));
}

std::int32_t ClampSize(std::int64_t value) noexcept {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace xamo::api
