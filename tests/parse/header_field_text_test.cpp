// The clean-up toolkit that every reader of a field body uses.
#include "core/field_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace xamo {
namespace {

std::string Cleaned(const char* text) {
    FieldText field(text);
    field.CleanFieldBody();
    return std::string(field.View());
}

TEST(FieldTextCleanup, CleanFieldBodyTable) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"word (a (nested) comment) second", "word second"},
        {"\"two  inner  spaces\"", "\"two  inner  spaces\""},
        {"open (never closed", "open"},
        {"  a \t\tb  ", "a b"},
        {"folded\r\n\tline", "folded line"},
        {"a\\(not a comment) b", "a\\(not a comment) b"},
        {"\"quoted (kept)\" (gone)", "\"quoted (kept)\""},
        {"x(\"quote in comment)\"y", "x\"y"},
        {"a\\\\(comment)b", "a\\\\b"},
        {"a)b", "a)b"},
        {"\"unterminated  quote", "\"unterminated  quote"},
        {"\"esc\\\"aped  \"  after", "\"esc\\\"aped  \" after"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cleaned(c.in), c.out) << "input: " << c.in;
    }
}

// Readers skip the cleaning copy for a text that is clean already, so every text called clean
// must come out of CleanFieldBody unchanged; common field bodies are clean.
TEST(FieldTextCleanup, CleanTextsAreLeftAsTheyAre) {
    const char* const clean[] = {"",
                                 "text/plain; charset=utf-8",
                                 "Alice <a@example.com>, b@c.d",
                                 "\"Quoted, name\" <x@y.z>",
                                 "base64",
                                 "a \\\" b"};
    for (const char* text : clean) {
        EXPECT_TRUE(IsCleanFieldBody(text)) << text;
        EXPECT_EQ(Cleaned(text), text);
    }
    const char* const not_clean[] = {" lead",       "trail ",    "two  spaces", "\"in  quotes\"",
                                     "a (comment)", "tab\there", "fold\r\n x",  "bare\r"};
    for (const char* text : not_clean) {
        EXPECT_FALSE(IsCleanFieldBody(text)) << text;
    }
    // Every mix of the characters cleaning looks at: clean means unchanged.
    const char alphabet[] = {'a', ' ', '(', ')', '"', '\\', '\r', '\n', '\t'};
    std::string text;
    for (int n = 0; n < 9 * 9 * 9 * 9; ++n) {
        text.clear();
        for (int k = n; k > 0 || text.empty(); k /= 9) {
            text += alphabet[k % 9];
        }
        if (IsCleanFieldBody(text)) {
            EXPECT_EQ(Cleaned(text.c_str()), text) << "[" << text << "]";
        }
    }
}

TEST(FieldTextCleanup, RemoveCommentsReportsAnUnclosedComment) {
    FieldText closed("a (b) c");
    EXPECT_TRUE(closed.RemoveComments());
    EXPECT_EQ(closed.View(), "a  c");
    FieldText open("a (b (c) d");
    EXPECT_FALSE(open.RemoveComments());
    EXPECT_EQ(open.View(), "a ");
}

TEST(FieldTextCleanup, RemoveLineBreaksCountsPairsAndKeepsBareBreaks) {
    FieldText text("a\r\n b\rc\nd\r\n");
    EXPECT_EQ(text.RemoveLineBreaks(), 2u);
    EXPECT_EQ(text.View(), "a b\rc\nd");
}

TEST(FieldTextCleanup, NullTextIsLeftAlone) {
    FieldText text;
    EXPECT_TRUE(text.CleanFieldBody());
    EXPECT_EQ(text.RemoveLineBreaks(), 0u);
    text.DropThrough(3);
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(text.SkipQuoted(0, 0), -1);
    EXPECT_TRUE(text.Set(nullptr));
    EXPECT_TRUE(text.IsNull());
}

TEST(FieldTextCleanup, SetFromItsOwnTextKeepsTheText) {
    FieldText text("keep this");
    ASSERT_TRUE(text.Set(text.Chars() + 5));
    EXPECT_EQ(text.View(), "this");
}

TEST(FieldTextCleanup, SkipQuotedTable) {
    struct Case {
        const char* text;
        std::int64_t start;
        std::int64_t end;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"\"abc\" d", 0, 6, 4},        // closing quote
        {"[1.2.3.4] x", 0, 10, 8},     // domain literal
        {"\"ab\\\"c\" d", 0, 8, 6},    // escaped quote inside
        {"\"abc", 0, 3, 4},            // unclosed: end + 1
        {"\"abc\"", 0, 2, 3},          // closing quote beyond end
        {"x\"", 1, 1, 2},              // start equals end
        {"abc", 1, 2, 1},              // not a quote
        {"\\\"ab\"", 1, 4, 1},         // escaped opener
        {"\"abc\"", -0, -4, 4},        // negative positions count as absolute values
        {"abc", 2, 1, -1},             // start beyond end
        {"abc", 0, 3, -1},             // end at the length
        {"\"abc\"", INT64_MIN, 4, -1}, // the most negative position lies beyond any text
        {"\"abc\"", 0, INT64_MIN, -1},
    };
    for (const Case& c : cases) {
        FieldText text(c.text);
        EXPECT_EQ(text.SkipQuoted(c.start, c.end), c.expected) << c.text << " " << c.start;
    }
}

TEST(FieldTextCleanup, DropThroughRemovesThroughPosition) {
    FieldText text("abcdef");
    text.DropThrough(-1);
    EXPECT_EQ(text.View(), "cdef");
    text.DropThrough(4);
    EXPECT_EQ(text.View(), "cdef");
    text.DropThrough(INT64_MIN); // beyond the length: nothing happens
    EXPECT_EQ(text.View(), "cdef");
    text.DropThrough(3);
    EXPECT_EQ(text.View(), "");
}

TEST(FieldTextCleanup, RemoveEscapesKeepsTheEscapedCharacter) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\\\"", "\""}, {"a\\\\b", "a\\b"}, {"\\\\\\\"x", "\\\"x"}, {"end\\", "end\\"}, {"", ""}};
    for (const Case& c : cases) {
        std::string text = c.in;
        RemoveEscapes(text.data());
        EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
    }
    RemoveEscapes(nullptr);
}

TEST(FieldTextCleanup, CleaningIsLinearOnHugeInput) {
    // Ten megabytes of alternating quotes, comments, backslashes and spaces finish promptly.
    std::string text;
    const std::string unit = "\"a  b\" (c (d) e)   \\\\\\( x\t\r\n ";
    while (text.size() < 10u << 20) {
        text += unit;
    }
    FieldText field(text.c_str());
    field.CleanFieldBody();
    EXPECT_FALSE(field.IsNull());
    EXPECT_LT(field.Length(), text.size());
}

} // namespace
} // namespace xamo
