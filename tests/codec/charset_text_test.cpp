/*
 * Checks UTF-8 validation and the conversion to UTF-8 of octets in a named or undeclared charset.
 * The conversions append to the caller's string, so the tests start from a prefix or clear the
 * string between calls. A charset that can't be resolved still yields text: the octets go through
 * unchanged and the false result is the sign of it.
 */
#include "codec/charset_text.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

TEST(Utf8Text, WellFormedSequencesOnly) {
    for (const char* good : {"", "plain", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                             "\xF0\x9F\x93\x8E", "\xEF\xBF\xBD"}) {
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    }
    // In order: two sequences cut short, two overlong forms of "/", the surrogate U+D800, U+110000
    // just past the last code point, an octet UTF-8 never uses, and a stray continuation octet.
    for (const char* bad : {"\xE9", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xFF", "a\x80z"}) {
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    }
}

struct ConversionCase {
    const char* charset;
    std::string octets;
    std::string utf8;
};

class KnownCharset : public testing::TestWithParam<ConversionCase> {};

TEST_P(KnownCharset, ConvertsToUtf8) {
    std::string out = "kept:";
    EXPECT_TRUE(AppendAsUtf8(GetParam().charset, GetParam().octets, out)) << GetParam().charset;
    EXPECT_EQ(out, "kept:" + GetParam().utf8) << GetParam().charset;
}

// The literals break before "e" because a hex escape takes in the hex digits that follow, so
// "\xDFe" would be one escape. In the last case a bad octet becomes U+FFFD and the conversion
// still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Charsets, KnownCharset,
    testing::Values(ConversionCase{"ISO-8859-1",
                                   "Gr\xFC\xDF"
                                   "e",
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e"},
                    ConversionCase{"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
                    ConversionCase{"windows-1252", "\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
                    ConversionCase{"Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
                    ConversionCase{"koi8-r", "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
                    ConversionCase{"UTF-8", "\xE6\x97\xA5", "\xE6\x97\xA5"},
                    ConversionCase{"utf-8", "a\xFFz", "a\xEF\xBF\xBDz"}));

TEST(CharsetText, AnUnknownCharsetKeepsTheOctets) {
    for (const char* name : {"x-xamo-unknown", "", "UTF-8//TRANSLIT", "ISO-8859-1 ", "../x"}) {
        std::string out = "kept:";
        EXPECT_FALSE(AppendAsUtf8(name, "caf\xE9", out)) << name;
        EXPECT_EQ(out, "kept:caf\xE9") << name;
    }
}

TEST(CharsetText, UndeclaredOctetsAreUtf8OrWindows1252) {
    std::string out;
    AppendUndeclaredAsUtf8("\xC3\xA9t\xC3\xA9", out);
    EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9");
    out.clear();
    // 0x80 is the euro sign in windows-1252 but a control in ISO-8859-1, so this input tells the
    // two apart.
    AppendUndeclaredAsUtf8("\xE9t\xE9 \x80", out);
    EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
}

TEST(CharsetText, TheLanguageSuffixIsNotPartOfTheCharset) {
    EXPECT_EQ(CharsetWithoutLanguage("UTF-8*de"), "UTF-8");
    EXPECT_EQ(CharsetWithoutLanguage(" us-ascii "), "us-ascii");
}

} // namespace
} // namespace xamo
