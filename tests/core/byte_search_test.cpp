#include "core/byte_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace xamo {
namespace {

// The first match at every place of blocks of every length around the sizes searched at once
// (16 and 64 octets), with the same value also later and octets from 0x80 up elsewhere.
TEST(ByteSearch, FindsTheFirstMatchAtEveryPlaceAndLength) {
    for (std::size_t length = 0; length <= 200; ++length) {
        std::string block(length, '\xC3');
        EXPECT_EQ(FindByte(block.data(), length, '\r'), nullptr) << length;
        for (std::size_t place = 0; place < length; ++place) {
            std::string text = block;
            text[place] = '\r';
            if (place + 17 < length) {
                text[place + 17] = '\r';
            }
            EXPECT_EQ(FindByte(text.data(), length, '\r'), text.data() + place)
                << length << " " << place;
            EXPECT_EQ(FindByte(text.data(), length, '\xC3'),
                      length == 1 ? nullptr : text.data() + (place == 0 ? 1 : 0));
        }
    }
}

// Only the given octets are searched, wherever the block starts.
TEST(ByteSearch, SearchesOnlyTheGivenOctets) {
    std::string text(300, 'a');
    text[100] = '\0';
    for (std::size_t start = 0; start < 40; ++start) {
        for (std::size_t length = 0; start + length <= 100; length += 7) {
            EXPECT_EQ(FindByte(text.data() + start, length, '\0'), nullptr);
        }
        EXPECT_EQ(FindByte(text.data() + start, 101 - start, '\0'), text.data() + 100);
    }
}

TEST(ByteSearch, FindsInATextFromAPlace) {
    const std::string_view text("ab\r\ncd\r\n");
    EXPECT_EQ(FindByteIn(text, '\r'), 2u);
    EXPECT_EQ(FindByteIn(text, '\r', 2), 2u);
    EXPECT_EQ(FindByteIn(text, '\r', 3), 6u);
    EXPECT_EQ(FindByteIn(text, '\r', 7), std::string_view::npos);
    EXPECT_EQ(FindByteIn(text, '\r', 8), std::string_view::npos);
    EXPECT_EQ(FindByteIn(text, '\r', 100), std::string_view::npos);
    EXPECT_EQ(FindByteIn(std::string_view(), 'a'), std::string_view::npos);
}

// The same answers as std::string_view::find, for texts with partial and overlapping matches.
TEST(ByteSearch, FindsATextAsStringViewFindDoes) {
    const std::string_view texts[] = {"",
                                      "\r\n.\r\n",
                                      "a\r\n.\r",
                                      "\r\n\r\n.\r\n",
                                      "line\r\n..\r\n\r\n.\r\nafter",
                                      "\r\r\n.\r\n\r\n.\r\n"};
    const std::string_view wanted[] = {"\r\n.\r\n", "\r\n", ".", "\r\n\r\n.\r\n", ""};
    for (std::string_view text : texts) {
        for (std::string_view w : wanted) {
            for (std::size_t from = 0; from <= text.size() + 1; ++from) {
                EXPECT_EQ(FindTextIn(text, w, from), text.find(w, from))
                    << "[" << text << "] [" << w << "] " << from;
            }
        }
    }
    std::string long_text(5000, 'x');
    long_text.replace(4000, 5, "\r\n.\r\n");
    long_text[100] = '\r';
    EXPECT_EQ(FindTextIn(long_text, "\r\n.\r\n"), 4000u);
}

TEST(EightBitOctetTest, FindsAHighOctetAnywhere) {
    EXPECT_FALSE(HasEightBitOctet(""));
    EXPECT_FALSE(HasEightBitOctet(std::string(1000, '\x7f')));
    // Each position of an eight-octet word, and the tail after the last whole word.
    for (std::size_t at = 0; at < 21; ++at) {
        std::string text(21, 'a');
        text[at] = '\x80';
        EXPECT_TRUE(HasEightBitOctet(text)) << at;
        text[at] = '\xff';
        EXPECT_TRUE(HasEightBitOctet(text)) << at;
    }
}

} // namespace
} // namespace xamo
