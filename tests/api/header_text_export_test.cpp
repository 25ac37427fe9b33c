#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(EncodeHeaderTextExport, NullBufferReportsTheSizeNeeded) {
    uint32_t size = 1234;
    EXPECT_EQ(Xamo_EmailEncodeHeaderText("Hello", "UTF-8", XAMO_ENCODING_BASE64, nullptr, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, std::strlen("=?UTF-8?B?SGVsbG8=?=") + 1);
}

TEST(EncodeHeaderTextExport, CopiesTheTextWhenItFitsWithItsTerminator) {
    const std::string expected = "=?UTF-8?B?SGVsbG8=?=";
    std::string buffer(expected.size() + 1, '#');
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(Xamo_EmailEncodeHeaderText("Hello", "UTF-8", XAMO_ENCODING_BASE64, &buffer[0], &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, expected.size());
    EXPECT_STREQ(buffer.c_str(), expected.c_str());
}

TEST(EncodeHeaderTextExport, TooSmallBufferIsLeftAloneAndGetsTheSizeNeeded) {
    char buffer[20];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t size = sizeof buffer; // one short of the 20 characters and the terminator
    EXPECT_EQ(Xamo_EmailEncodeHeaderText("Hello", "UTF-8", XAMO_ENCODING_BASE64, buffer, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 21u);
    for (char c : buffer) {
        EXPECT_EQ(c, '#');
    }
}

TEST(EncodeHeaderTextExport, NullSizeIsAnInvalidParameter) {
    char buffer[64];
    EXPECT_EQ(Xamo_EmailEncodeHeaderText("Hello", "UTF-8", 2, buffer, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailEncodeHeaderText(nullptr, nullptr, 2, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
}

TEST(EncodeHeaderTextExport, EmptyOrNullTextGivesTheEmptyText) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        uint32_t size = 0;
        EXPECT_EQ(Xamo_EmailEncodeHeaderText(text, "UTF-8", 2, nullptr, &size), XAMO_SUCCESS);
        EXPECT_EQ(size, 1u);

        char buffer[4] = {'#', '#', '#', '#'};
        size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailEncodeHeaderText(text, "UTF-8", 2, buffer, &size), XAMO_SUCCESS);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(buffer[0], '\0');
    }
}

TEST(EncodeHeaderTextExport, OnlyEncodingTwoSelectsBase64) {
    const struct {
        int32_t encoding;
        const char* expected;
    } cases[] = {
        {XAMO_ENCODING_BASE64, "=?ISO-8859-1?B?YSBi?="},
        {XAMO_ENCODING_QUOTED_PRINTABLE, "=?ISO-8859-1?Q?a=20b?="},
        {XAMO_ENCODING_AUTO, "=?ISO-8859-1?Q?a=20b?="},
        {XAMO_ENCODING_7BIT, "=?ISO-8859-1?Q?a=20b?="},
        {-7, "=?ISO-8859-1?Q?a=20b?="},
    };
    for (const auto& c : cases) {
        char buffer[64];
        uint32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailEncodeHeaderText("a b", nullptr, c.encoding, buffer, &size),
                  XAMO_SUCCESS);
        EXPECT_STREQ(buffer, c.expected) << c.encoding;
        EXPECT_EQ(size, std::strlen(c.expected));
    }
}

TEST(EncodeHeaderTextExport, LongTextFoldsWithAFirstWordOf55Characters) {
    std::string text(120, '\xe9');
    uint32_t size = 0;
    ASSERT_EQ(Xamo_EmailEncodeHeaderText(text.c_str(), "ISO-8859-1", 2, nullptr, &size),
              XAMO_SUCCESS);
    std::string buffer(size, '#');
    ASSERT_EQ(Xamo_EmailEncodeHeaderText(text.c_str(), "ISO-8859-1", 2, &buffer[0], &size),
              XAMO_SUCCESS);
    buffer.resize(size);
    std::size_t fold = buffer.find("\r\n ");
    ASSERT_NE(fold, std::string::npos);
    EXPECT_EQ(fold, 2 + 10 + 3 + 36 + 2u);
}

} // namespace
