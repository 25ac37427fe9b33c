#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace xamo {
namespace {

TEST(TextBuffer, NullAndEmptyAreDifferentStates) {
    TextBuffer never;
    EXPECT_TRUE(never.IsNull());
    EXPECT_EQ(never.Length(), 0u);

    TextBuffer empty("");
    ASSERT_FALSE(empty.IsNull());
    EXPECT_STREQ(empty.Chars(), "");

    TextBuffer from_null(static_cast<const char*>(nullptr));
    EXPECT_TRUE(from_null.IsNull());
}

TEST(TextBuffer, AssigningANullBufferLeavesNullNotAnEmptyBlock) {
    TextBuffer target("something");
    TextBuffer source;
    target = source;
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.Length(), 0u);
}

TEST(TextBuffer, CopiesAreDeepAndSelfAssignmentKeepsTheText) {
    TextBuffer original("hello");
    TextBuffer copy(original);
    ASSERT_NE(copy.Chars(), original.Chars());
    EXPECT_STREQ(copy.Chars(), "hello");
    copy = *&copy;
    EXPECT_STREQ(copy.Chars(), "hello");
    EXPECT_EQ(copy.Length(), 5u);
}

TEST(TextBuffer, CopyKeepsDecodedOctetsAfterANul) {
    const char data[] = {'a', '\0', 'b'};
    TextBuffer decoded(data, sizeof data);
    TextBuffer copy = decoded;
    ASSERT_EQ(copy.Length(), 3u);
    EXPECT_EQ(std::memcmp(copy.Chars(), data, 3), 0);
}

TEST(TextBuffer, ConcatOfEmptiesIsNullAndOfOneSideIsThatSide) {
    TextBuffer none = TextBuffer::Concat(TextBuffer(), TextBuffer(""));
    EXPECT_TRUE(none.IsNull());

    TextBuffer abc = TextBuffer::Concat(TextBuffer("abc"), TextBuffer());
    EXPECT_STREQ(abc.Chars(), "abc");
    EXPECT_EQ(abc.Length(), 3u);

    TextBuffer both = TextBuffer::Concat(TextBuffer("ab"), TextBuffer("cd"));
    EXPECT_STREQ(both.Chars(), "abcd");
}

TEST(TextBuffer, AppendGrowsLinearlyAndStaysTerminated) {
    TextBuffer text;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        text += TextBuffer("xy");
        expected += "xy";
    }
    ASSERT_EQ(text.Length(), expected.size());
    EXPECT_EQ(text.Chars()[text.Length()], '\0');
    EXPECT_EQ(std::string(text.Chars()), expected);

    TextBuffer self("ab");
    self += self;
    EXPECT_STREQ(self.Chars(), "abab");
}

struct TrimCase {
    const char* input;
    const char* left;
    const char* right;
};

class TextBufferTrim : public testing::TestWithParam<TrimCase> {};

TEST_P(TextBufferTrim, RemovesOnlySpaces) {
    const TrimCase& c = GetParam();
    TextBuffer left(c.input);
    left.TrimLeft();
    ASSERT_FALSE(left.IsNull());
    EXPECT_STREQ(left.Chars(), c.left);
    EXPECT_EQ(left.Length(), std::strlen(c.left));

    TextBuffer right(c.input);
    right.TrimRight();
    ASSERT_FALSE(right.IsNull());
    EXPECT_STREQ(right.Chars(), c.right);
    EXPECT_EQ(right.Length(), std::strlen(c.right));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextBufferTrim,
                         testing::Values(TrimCase{"   ", "", ""}, TrimCase{"", "", ""},
                                         TrimCase{" \tx", "\tx", " \tx"},
                                         TrimCase{"  a b  ", "a b  ", "  a b"},
                                         TrimCase{"x\r\n ", "x\r\n ", "x\r\n"}));

TEST(TextBuffer, TrimOfNullStaysNull) {
    TextBuffer text;
    text.TrimLeft();
    text.TrimRight();
    EXPECT_TRUE(text.IsNull());
}

TEST(TrimSpaces, StripsBothSidesInPlace) {
    char weekday[] = "  Tue  ";
    TrimSpaces(weekday);
    EXPECT_STREQ(weekday, "Tue");
    char blanks[] = "    ";
    TrimSpaces(blanks);
    EXPECT_STREQ(blanks, "");
    char tab[] = "\tx ";
    TrimSpaces(tab);
    EXPECT_STREQ(tab, "\tx");
}

} // namespace
} // namespace xamo
