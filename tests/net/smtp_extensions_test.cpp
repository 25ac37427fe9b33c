// What an EHLO reply offers of SIZE and 8BITMIME, and the facts of a message the MAIL FROM
// parameters are made from.
#include "net/data_text.h"
#include "net/smtp_extensions.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

struct OfferCase {
    const char* name;
    const char* reply;
    bool size;
    std::uint64_t size_limit;
    bool eight_bit_mime;
};

class SmtpExtensionsOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(SmtpExtensionsOffer, ReadsSizeAndEightBitMimeFromTheEhloReply) {
    const OfferCase& c = GetParam();
    const SmtpExtensions offered = SmtpExtensions::FromEhloReply(c.reply);
    EXPECT_EQ(offered.size, c.size);
    EXPECT_EQ(offered.size_limit, c.size_limit);
    EXPECT_EQ(offered.eight_bit_mime, c.eight_bit_mime);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SmtpExtensionsOffer,
    ::testing::Values(
        OfferCase{"Nothing", "", false, 0, false},
        OfferCase{"OneLine", "250 mail.test\r\n", false, 0, false},
        OfferCase{"Both", "250-mail.test\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n", true, 10240000,
                  true},
        OfferCase{"LowerCase", "250-mail.test\r\n250-size 5\r\n250 8bitmime\r\n", true, 5, true},
        OfferCase{"SizeWithoutLimit", "250-mail.test\r\n250 SIZE\r\n", true, 0, false},
        OfferCase{"SizeZeroIsNoLimit", "250-mail.test\r\n250 SIZE 0\r\n", true, 0, false},
        OfferCase{"SizeNotANumber", "250-mail.test\r\n250 SIZE 12k\r\n", true, 0, false},
        OfferCase{"SizePastSixtyFourBits", "250-mail.test\r\n250 SIZE 99999999999999999999\r\n",
                  true, 0, false},
        OfferCase{"LongestLimit", "250-mail.test\r\n250 SIZE 18446744073709551615\r\n", true,
                  UINT64_MAX, false},
        // The first line names the server, and a keyword must match whole.
        OfferCase{"ServerNamedSize", "250-SIZE\r\n250 8BITMIMEX\r\n", false, 0, false},
        OfferCase{"SizeAsPrefix", "250-mail.test\r\n250-SIZES 10\r\n250 X8BITMIME\r\n", false, 0,
                  false}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

TEST(SmtpExtensionsDataText, MeasureCountsTheStuffedDotsAndFindsEightBitText) {
    // Two lines begin with a dot; the text ends without CR LF, which the data text adds.
    const std::string text = ".one\r\ntwo\r\n..three\r\nfour";
    DataText data(text, nullptr);
    EXPECT_EQ(data.Measure(), text.size() + 2 + 2 + 3);
    EXPECT_EQ(data.StuffedDots(), 2u);
    EXPECT_FALSE(data.HasEightBit());

    const std::string accented = "caf\xc3\xa9\r\n";
    DataText eight_bit(accented, nullptr);
    eight_bit.Measure();
    EXPECT_TRUE(eight_bit.HasEightBit());
    EXPECT_EQ(eight_bit.StuffedDots(), 0u);
}

} // namespace
} // namespace xamo
