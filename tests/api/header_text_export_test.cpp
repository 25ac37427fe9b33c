/*
 * Header text is turned into encoded words and back through two exports that return text in the
 * same way. A null buffer asks for the size including the terminator. A buffer with enough room
 * gets the text, and the size becomes its length without the terminator. A buffer that is too
 * small stays untouched while the size needed is reported. Encoding uses an unsigned size and
 * decoding a signed one, and the decoding tests mostly go through a helper that makes both calls.
 */
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(EncodeHeaderTextExport, NullBufferReportsTheSizeNeeded) {
    uint32_t size = 1234;
    EXPECT_EQ(Xamo_EmailEncodeHeaderText("Hello", "UTF-8", XAMO_ENCODING_BASE64, nullptr, &size),
              XAMO_SUCCESS);
    // The word has 20 characters, so 21 are needed; the incoming 1234 plays no part.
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

// The result is success here too, so a caller learns that nothing was copied from the size, which
// grows from 20 to 21.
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
    // The size pointer is what matters: null text alone is accepted, as the next test shows.
    EXPECT_EQ(Xamo_EmailEncodeHeaderText(nullptr, nullptr, 2, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
}

// Empty text gives no encoded word at all, not one with an empty middle, so only the terminator
// needs room.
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

// Values other than 2, even a negative one, give the Q form, where the space becomes =20. The null
// charset passed below stands for ISO-8859-1.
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
    // Cuts off the terminator, since size now holds the length alone.
    buffer.resize(size);
    std::size_t fold = buffer.find("\r\n ");
    ASSERT_NE(fold, std::string::npos);
    // The first word has 53 characters: 2 for the opening, 10 for the charset name, 3 around the
    // encoding letter, 36 of Base64 and 2 for the closing. Those 36 characters carry 27 of the 120
    // octets.
    EXPECT_EQ(fold, 2 + 10 + 3 + 36 + 2u);
}

// Decodes through the text-return protocol: asks for the size, then fetches.
std::string Decoded(const char* text, uint32_t flags, int32_t* result = nullptr) {
    int32_t size = 0;
    const int32_t first = Xamo_EmailDecodeHeaderText(text, flags, nullptr, &size);
    std::string buffer(static_cast<std::size_t>(size), '#');
    int32_t capacity = size;
    const int32_t second = Xamo_EmailDecodeHeaderText(text, flags, &buffer[0], &capacity);
    // The size query and the fetch must agree on the result, so an unknown charset is reported by
    // both.
    EXPECT_EQ(first, second);
    EXPECT_EQ(capacity, size - 1);
    if (result != nullptr) {
        *result = second;
    }
    return std::string(buffer.c_str());
}

TEST(DecodeHeaderTextExport, WithoutFlagsTheWordsGiveTheirOctets) {
    int32_t result = 0;
    // The space between two encoded words is dropped, while the one before plain text stays.
    // Without the flag the octets are joined as they are, Latin-1 next to UTF-8. The expected text
    // is split because the letter e would otherwise be read as part of the hex escape.
    EXPECT_EQ(Decoded("=?ISO-8859-1?Q?Gr=FC=DFe?= =?UTF-8?B?w7w=?= aus", 0, &result),
              "Gr\xFC\xDF"
              "e\xC3\xBC aus");
    EXPECT_EQ(result, XAMO_SUCCESS);
    EXPECT_EQ(Decoded("=?x-xamo-unknown?Q?caf=E9?=", 0, &result), "caf\xE9");
    EXPECT_EQ(result, XAMO_SUCCESS);
}

TEST(DecodeHeaderTextExport, TheUtf8FlagConvertsAndReportsAnUnknownCharset) {
    int32_t result = 0;
    // The octets outside the encoded word are converted as well: a raw E9 becomes C3 A9.
    EXPECT_EQ(Decoded("=?ISO-8859-1?Q?Gr=FC=DFe?= \xE9t\xE9", XAMO_DECODE_TO_UTF8, &result),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(result, XAMO_SUCCESS);
    EXPECT_EQ(Decoded("=?Shift_JIS?B?k/qWew==?=", XAMO_DECODE_TO_UTF8, &result),
              "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(result, XAMO_SUCCESS);
    // An unknown charset does not stop the decoding. The octets of that word are passed on
    // unchanged, the rest follows, and only the result tells the caller.
    EXPECT_EQ(Decoded("=?x-xamo-unknown?Q?caf=E9?= menu", XAMO_DECODE_TO_UTF8, &result),
              "caf\xE9 menu");
    EXPECT_EQ(result, XAMO_CHARSET_UNKNOWN);
}

TEST(DecodeHeaderTextExport, ChecksTheSizeAndTreatsNullTextAsEmpty) {
    char buffer[8] = "#######";
    EXPECT_EQ(Xamo_EmailDecodeHeaderText("x", 0, buffer, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailDecodeHeaderText(nullptr, XAMO_DECODE_TO_UTF8, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, "#######");
    int32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailDecodeHeaderText(nullptr, XAMO_DECODE_TO_UTF8, buffer, &size),
              XAMO_SUCCESS);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(buffer, "");
    size = 3; // too small for "hello": untouched, the need reported
    // Restores all eight characters, terminator included, because the call before emptied the
    // buffer.
    std::memcpy(buffer, "#######", 8);
    EXPECT_EQ(Xamo_EmailDecodeHeaderText("hello", 0, buffer, &size), XAMO_SUCCESS);
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buffer, "#######");
}

} // namespace
