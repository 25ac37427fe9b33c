#include "api/return_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace xamo::api {
namespace {

TEST(TextReturnProtocol, Table) {
    struct Case {
        const char* text;
        bool with_buffer;
        std::int32_t capacity;
        std::int32_t size_after;
        const char* written; // null: buffer untouched
    };
    const Case cases[] = {
        {"hello", false, 0, 6, nullptr},  // null buffer: need
        {"hello", true, 5, 6, nullptr},   // one short
        {"hello", true, 6, 5, "hello"},   // exact fit
        {"hello", true, 0, 6, nullptr},   // zero capacity
        {"hello", true, -20, 6, nullptr}, // negative capacity
        {"", true, 1, 0, ""},             // empty text
        {"", false, 1, 1, nullptr},       // empty text, no buffer
        {nullptr, true, 10, 0, ""},       // absent: the empty text
        {nullptr, true, 0, 1, nullptr},   // absent, no room
        {nullptr, false, 10, 1, nullptr}, // absent, no buffer
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        std::int32_t size = c.capacity;
        ReturnText(c.text, c.with_buffer ? buffer : nullptr, &size);
        EXPECT_EQ(size, c.size_after) << (c.text ? c.text : "<null>") << " " << c.capacity;
        if (c.written != nullptr) {
            EXPECT_STREQ(buffer, c.written);
        } else {
            EXPECT_EQ(buffer[0], 'X');
        }
    }
}

} // namespace
} // namespace xamo::api
