#include "codec/xtext.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

struct XtextCase {
    std::string text;
    std::string xtext;
};

TEST(Xtext, EncodesPlusEqualsAndEveryOctetOutsideTheGraphicRange) {
    const XtextCase cases[] = {
        {"", ""},
        {"abc-XYZ.019@example.com", "abc-XYZ.019@example.com"},
        // The two octets that xtext itself uses, and the range ends on either side.
        {"+", "+2B"},
        {"=", "+3D"},
        {"!~", "!~"},
        {" ", "+20"},
        {"\x7f", "+7F"},
        {std::string("\0\x01\t\r\n", 5), "+00+01+09+0D+0A"},
        // Upper-case hexadecimal digits, octet by octet for 8-bit text.
        {"\xc3\xa9\xff", "+C3+A9+FF"},
        {"a+b=c d", "a+2Bb+3Dc+20d"},
        // Angle brackets, semicolons and commas stand for themselves.
        {"<x;y,z>", "<x;y,z>"},
    };
    for (const XtextCase& c : cases) {
        std::string out = "prefix ";
        AppendXtext(out, c.text);
        EXPECT_EQ(out, "prefix " + c.xtext) << c.xtext;
        EXPECT_EQ(XtextLength(c.text), c.xtext.size()) << c.xtext;
    }
}

TEST(Xtext, EveryOctetHasOneEncoding) {
    for (int octet = 0; octet < 256; ++octet) {
        const std::string text(1, static_cast<char>(octet));
        std::string out;
        AppendXtext(out, text);
        const bool itself = octet >= 33 && octet <= 126 && octet != '+' && octet != '=';
        if (itself) {
            EXPECT_EQ(out, text);
        } else {
            ASSERT_EQ(out.size(), 3u) << octet;
            EXPECT_EQ(out[0], '+');
            EXPECT_EQ(std::stoi(out.substr(1), nullptr, 16), octet);
        }
    }
}

} // namespace
} // namespace xamo
