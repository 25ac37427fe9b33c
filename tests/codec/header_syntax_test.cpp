/*
 * Runs header syntax checks over tables of C strings and compares each verdict with the expected
 * one. Checks that share one function pointer type go through RunTable; the mailbox, display name
 * and comment cases are parameterized, so each is a test of its own. The rules build up: seven-bit
 * text, CR LF breaks and folding come first, and later tables show them holding inside header
 * text, parameter values and addresses.
 */
#include "codec/header_syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace xamo {
namespace {

struct TextCase {
    const char* text;
    bool expected;
};

std::string Describe(const char* text) {
    if (text == nullptr) {
        return "(null)";
    }
    std::string out;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 32 || c >= 127) {
            out += "\\x" + std::to_string(c);
        } else {
            out += *p;
        }
    }
    return '"' + out + '"';
}

using Check = bool (*)(const char*) noexcept;

// The list doesn't own its cases. The array behind it lives until the end of the RunTable call
// that builds the table, so a table must not be copied and kept.
struct CheckTable {
    const char* name;
    Check check;
    std::initializer_list<TextCase> cases;
};

// A failure doesn't stop the loop, and all cases report from the same statement, so the message
// has to name the check and its input.
void RunTable(const CheckTable& table) {
    for (const TextCase& c : table.cases) {
        EXPECT_EQ(table.check(c.text), c.expected) << table.name << "(" << Describe(c.text) << ")";
    }
}

TEST(HeaderSyntax, SevenBitAndLineBreakChecks) {
    RunTable({"IsSevenBit", IsSevenBit,
              {{nullptr, true}, {"", true}, {"plain\x7f", true}, {"caf\xe9", false}}});
    RunTable({"HasOnlyCrLfBreaks", HasOnlyCrLfBreaks,
              {{nullptr, true},
               {"", true},
               {"a\r\n b", true},
               {"a\rb", false},
               {"a\nb", false},
               {"\n", false},
               {"a\r", false}}});
    // A CR LF is a valid fold only when a space or tab comes next, which is why text ending in CR
    // LF fails.
    RunTable({"IsFoldingValid", IsFoldingValid,
              {{nullptr, true},
               {"", true},
               {"x", true},
               {"a\r\n b", true},
               {"a\r\n\tb", true},
               {"a\r\nb", false},
               {"a\r\n", false}}});
}

TEST(HeaderSyntax, HeaderText) {
    // The false rows each break one rule of the three checks above: folding, paired line breaks or
    // seven-bit octets.
    RunTable({"IsHeaderText", IsHeaderText,
              {{nullptr, true},
               {"", true},
               {"Subject text\r\n folded on", true},
               {"ends in a break\r\n", false},
               {"bare\rCR", false},
               {"bare\nLF", false},
               {"a\r\nletter", false},
               {"high \x80 octet", false}}});
}

TEST(HeaderSyntax, TokensAndFieldNames) {
    RunTable({"IsToken", IsToken,
              {{nullptr, false},
               {"", false},
               {"ISO-8859-1", true},
               {"vnd.ms-excel", true},
               {"a b", false},
               {"a/b", false},
               {"a=b", false},
               {"a\"b", false},
               {"caf\xe9", false},
               {"tab\t", false}}});
    // A field name may hold characters that a token bars, such as "/" and "=", but not a space or
    // the colon.
    RunTable({"IsFieldName", IsFieldName,
              {{nullptr, false},
               {"", false},
               {"X-Priority", true},
               {"X Priority", false},
               {"Subject:", false},
               {"weird()<>@,;\\/[]?=name", true}}});
}

TEST(HeaderSyntax, QuotedStrings) {
    // Blanks and balanced comments may surround the string, nothing else. A quote closes it only
    // after an even run of backslashes: one backslash leaves the string open, two are an escaped
    // backslash followed by a real close. A parenthesis inside the quotes is plain text.
    RunTable({"IsQuotedString", IsQuotedString,
              {{nullptr, false},
               {"", false},
               {"\"with spaces inside\"", true},
               {"  \"spaced around\" \t", true},
               {"(before) \"quoted\" (after)", true},
               {"\r\n \"after a fold\"", true},
               {"x\"quoted\"", false},
               {"\"quoted\"x", false},
               {"\"never closed", false},
               {"\"escaped close\\\"", false},
               {"\"two backslashes\\\\\"", true},
               {"(unterminated \"quoted\"", false},
               {"\"a\" (b) )", false},
               {"\"a (not a comment\"", true},
               {"no quotes", false}}});
}

TEST(HeaderSyntax, ParameterValues) {
    // Being a token or a quoted string isn't enough: a bad fold or an 8-bit octet inside the
    // quotes still fails.
    RunTable({"IsParameterValue", IsParameterValue,
              {{nullptr, false},
               {"", false},
               {"us-ascii", true},
               {"\"my file.txt\"", true},
               {"my file.txt", false},
               {"\"folded\r\n name\"", true},
               {"\"broken\r\nname\"", false},
               {"\"caf\xe9\"", false}}});
}

// A character is escaped when an odd number of backslashes stands right before it: runs of 0, 1, 2
// and 3 give false, true, false, true. Null text and an index outside the text give false.
TEST(HeaderSyntax, IsEscapedCountsTheBackslashRun) {
    EXPECT_FALSE(IsEscaped(nullptr, 0));
    EXPECT_FALSE(IsEscaped("a\"", -1));
    EXPECT_FALSE(IsEscaped("a\"", 2));
    EXPECT_FALSE(IsEscaped("\"", 0));
    EXPECT_TRUE(IsEscaped("\\\"", 1));
    EXPECT_FALSE(IsEscaped("\\\\\"", 2));
    EXPECT_TRUE(IsEscaped("\\\\\\\"", 3));
}

// The output is as long as the input, because comments are overwritten with blanks in place. An
// unclosed comment is blanked to the end of the text, and an unmatched ")" blanks itself and the
// text before it, as "a ) b" becomes four blanks and "b"; both return false.
struct StripCase {
    const char* input;
    const char* output;
    bool well_formed;
};

class StripCommentsCases : public testing::TestWithParam<StripCase> {};

TEST_P(StripCommentsCases, BlanksCommentsOnly) {
    std::string text = GetParam().input;
    EXPECT_EQ(StripComments(&text[0]), GetParam().well_formed);
    EXPECT_EQ(text, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripCommentsCases,
    testing::Values(StripCase{"a (b) c", "a     c", true},
                    StripCase{"a (b (nested) c) d", "a                d", true},
                    StripCase{"\"(kept)\" (gone)", "\"(kept)\"       ", true},
                    StripCase{"a \\(not\\) b", "a \\(not\\) b", true},
                    StripCase{"(x \\) y) z", "         z", true},
                    StripCase{"a (open", "a      ", false},
                    StripCase{"a ) b", "    b", false},
                    StripCase{"x) \"q)\" y", "   \"q)\" y", false}));

TEST(HeaderSyntax, StripCommentsStaysLinearOnLongBackslashRuns) {
    // The run has 1,048,576 backslashes, an even number, so the "(" and the closing quote after it
    // count as unescaped. Nothing is timed here: recounting the run at each backslash would take
    // about 2^39 steps, and the test would seem to hang.
    std::string text(1 << 20, '\\');
    text += "(x)";
    EXPECT_TRUE(StripComments(&text[0]));
    std::string quoted = "\"" + std::string(1 << 20, '\\') + "\"";
    EXPECT_TRUE(IsQuotedString(quoted.c_str()));
}

struct AddressCase {
    const char* address;
    bool valid;
};

class MailboxAddressCheck : public testing::TestWithParam<AddressCase> {};

TEST_P(MailboxAddressCheck, IsValidOnlyWithOneInnerAt) {
    EXPECT_EQ(IsMailboxAddress(GetParam().address), GetParam().valid) << (GetParam().address ? GetParam().address : "(null)");
}

// The check asks for one "@" with text on both sides, in valid header text. It doesn't parse the
// address, so blanks and stray dots pass. Null fails here, while a null display name is valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxAddressCheck,
    testing::Values(AddressCase{"joe@example.com", true}, AddressCase{"j oe@x", true},
                    AddressCase{".a..@.b.", true}, AddressCase{"@example.com", false},
                    AddressCase{"joe@", false}, AddressCase{"a@b@c", false},
                    AddressCase{"joe", false}, AddressCase{"", false},
                    AddressCase{nullptr, false}, AddressCase{"j\xe9@x", false},
                    AddressCase{"a\r\n b@x", true}, AddressCase{"a\nb@x", false},
                    AddressCase{"a@b\r\n", false}));

struct NameCase {
    const char* name;
    bool valid;
};

class DisplayNameCheck : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameCheck, IsValidWhenHeaderText) {
    EXPECT_EQ(IsDisplayName(GetParam().name), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayNameCheck,
                         testing::Values(NameCase{nullptr, true}, NameCase{"", true},
                                         NameCase{"Joe Bloggs", true},
                                         NameCase{"Joe\nBloggs", false},
                                         NameCase{"Joe\r\n Bloggs", true},
                                         NameCase{"Joe Bloggs\r\n", false},
                                         NameCase{"Jos\xe9", false}));

} // namespace
} // namespace xamo
