/*
 * Converts mailbox names between UTF-8 and modified UTF-7 and checks both directions against fixed
 * pairs. Each call replaces its output and empties it on failure. The decoder accepts just the
 * form the encoder writes, so one name can't have two encodings.
 */
#include "codec/modified_utf7.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

struct NamePair {
    const char* utf8;
    const char* encoded;
};

class ModifiedUtf7Pairs : public ::testing::TestWithParam<NamePair> {};

TEST_P(ModifiedUtf7Pairs, EncodesAndDecodesBothWays) {
    std::string out;
    ASSERT_TRUE(EncodeModifiedUtf7(GetParam().utf8, out));
    EXPECT_EQ(out, GetParam().encoded);
    ASSERT_TRUE(DecodeModifiedUtf7(GetParam().encoded, out));
    EXPECT_EQ(out, GetParam().utf8);
}

// U+00FC is the 16 bits 00FC; padded with two zero bits they split into 0, 15 and 48, which is
// "APw". Characters past U+FFFF go in as surrogate pairs, "," stands for base64's "/", and a real
// "/" stays unencoded.
INSTANTIATE_TEST_SUITE_P(
    Names, ModifiedUtf7Pairs,
    ::testing::Values(
        NamePair{"INBOX", "INBOX"}, NamePair{"", ""}, NamePair{"&", "&-"},
        NamePair{"Tom & Jerry", "Tom &- Jerry"},
        NamePair{"Entw\xC3\xBC"
                 "rfe",
                 "Entw&APw-rfe"},
        NamePair{"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                 "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        NamePair{"\xF0\x9F\x98\x80", "&2D3eAA-"}, NamePair{"caf\xC3\xA9&", "caf&AOk-&-"},
        NamePair{"tab\there", "tab&AAk-here"}));

TEST(ModifiedUtf7, EncodeRefusesMalformedUtf8AndNul) {
    std::string out = "left over";
    for (const std::string& bad :
         {std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
          std::string("\xF4\x90\x80\x80"), std::string("a\0b", 3), std::string("\xFF")}) {
        EXPECT_FALSE(EncodeModifiedUtf7(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
}

TEST(ModifiedUtf7, DecodeRefusesWhatNoEncoderWrites) {
    std::string out;
    // "&AOk-" is U+00E9 with two spare zero bits, while in "&AOl-" those bits are 01. Two such
    // characters in a row belong in one shift, "&AOkA6Q-", so touching shifts are refused.
    for (const char* bad : {
             "&Jjo",        // unterminated shift
             "&AGE-",       // a printable character encoded
             "&ACY-",       // "&" encoded instead of "&-"
             "&AOk-&AOk-",  // two shifts that touch
             "&2D0-",       // a high surrogate alone
             "&3gA-",       // a low surrogate alone
             "&A-",         // no whole character
             "&AOl-",       // leftover bits that are not zero
             "&AOk.-",      // a character outside the alphabet
             "caf\xC3\xA9", // raw 8-bit octets
             "a\tb",        // a control character unencoded
         }) {
        EXPECT_FALSE(DecodeModifiedUtf7(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
}

TEST(ModifiedUtf7, EveryPlaneRoundTrips) {
    std::string name;
    for (const char* piece : {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x90\x8D\x88", "&", "-", " "}) {
        // The name grows by one piece per round, so the encoded run lengthens from 16 to 32 and 64
        // bits before "&" ends it.
        name += piece;
        std::string encoded;
        std::string decoded;
        ASSERT_TRUE(EncodeModifiedUtf7(name, encoded));
        ASSERT_TRUE(DecodeModifiedUtf7(encoded, decoded)) << encoded;
        EXPECT_EQ(decoded, name);
    }
}

} // namespace
} // namespace xamo
