#include "net/smtp_dsn.h"
#include "net/smtp_extensions.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

TEST(SmtpDsnChecks, NotifyIsAnyOfTheThreeOrNeverAlone) {
    for (std::uint32_t notify = 0; notify < 32; ++notify) {
        const bool valid = notify <= 7 || notify == SmtpDsn::kNotifyNever;
        EXPECT_EQ(SmtpDsn::IsValidNotify(notify), valid) << notify;
    }
    EXPECT_FALSE(SmtpDsn::IsValidNotify(0x80000000u));
}

TEST(SmtpDsnChecks, ReturnIsUnsetFullOrHeaders) {
    EXPECT_TRUE(SmtpDsn::IsValidReturn(0));
    EXPECT_TRUE(SmtpDsn::IsValidReturn(1));
    EXPECT_TRUE(SmtpDsn::IsValidReturn(2));
    EXPECT_FALSE(SmtpDsn::IsValidReturn(3));
    EXPECT_FALSE(SmtpDsn::IsValidReturn(-1));
}

TEST(SmtpDsnChecks, EnvelopeIdIsUpToAHundredPrintableCharacters) {
    EXPECT_TRUE(SmtpDsn::IsValidEnvelopeId(nullptr));
    EXPECT_TRUE(SmtpDsn::IsValidEnvelopeId(""));
    EXPECT_TRUE(SmtpDsn::IsValidEnvelopeId(" order 12+3=15 ~"));
    EXPECT_TRUE(SmtpDsn::IsValidEnvelopeId(std::string(100, 'x').c_str()));
    EXPECT_FALSE(SmtpDsn::IsValidEnvelopeId(std::string(101, 'x').c_str()));
    EXPECT_FALSE(SmtpDsn::IsValidEnvelopeId("tab\there"));
    EXPECT_FALSE(SmtpDsn::IsValidEnvelopeId("line\r\nRSET"));
    EXPECT_FALSE(SmtpDsn::IsValidEnvelopeId("del\x7f"));
    EXPECT_FALSE(SmtpDsn::IsValidEnvelopeId("caf\xc3\xa9"));
}

struct ParameterCase {
    std::uint32_t notify;
    SmtpDsn::Return ret;
    const char* envid;
    const char* address;
    std::string mail;
    std::string recipient;
};

TEST(SmtpDsnParameters, EachRequestMakesItsParametersInAFixedOrder) {
    using R = SmtpDsn::Return;
    const ParameterCase cases[] = {
        {0, R::Unset, nullptr, "bob@example.com", "", ""},
        {0, R::Unset, "", "bob@example.com", "", ""},
        {SmtpDsn::kNotifyFailure, R::Unset, nullptr, "bob@example.com", "",
         " NOTIFY=FAILURE ORCPT=rfc822;bob@example.com"},
        {SmtpDsn::kNotifyDelay | SmtpDsn::kNotifySuccess | SmtpDsn::kNotifyFailure, R::Full,
         nullptr, "bob@example.com", " RET=FULL",
         " NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;bob@example.com"},
        {SmtpDsn::kNotifyDelay | SmtpDsn::kNotifyFailure, R::Headers, "id-1", "bob@example.com",
         " RET=HDRS ENVID=id-1", " NOTIFY=FAILURE,DELAY ORCPT=rfc822;bob@example.com"},
        {SmtpDsn::kNotifyNever, R::Unset, nullptr, "bob@example.com", "",
         " NOTIFY=NEVER ORCPT=rfc822;bob@example.com"},
        // An envelope ID alone still names each recipient's original address.
        {0, R::Unset, "a b+c=d", "bob@example.com", " ENVID=a+20b+2Bc+3Dd",
         " ORCPT=rfc822;bob@example.com"},
        {0, R::Headers, nullptr, "\"x=y+z\"@example.com", " RET=HDRS",
         " ORCPT=rfc822;\"x+3Dy+2Bz\"@example.com"},
        // An 8-bit address is no RFC 822 address: NOTIFY goes, ORCPT does not.
        {SmtpDsn::kNotifySuccess, R::Unset, nullptr, "j\xc3\xb6rg@example.com", "",
         " NOTIFY=SUCCESS"},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.recipient);
        SmtpDsn dsn;
        dsn.Set(c.notify, c.ret, c.envid);
        EXPECT_EQ(dsn.IsRequested(), !c.recipient.empty() || !c.mail.empty());
        std::string mail = " SIZE=1";
        dsn.AppendMailParameters(mail);
        EXPECT_EQ(mail, " SIZE=1" + c.mail);
        std::string recipient;
        dsn.AppendRecipientParameters(c.address, recipient);
        EXPECT_EQ(recipient, c.recipient);
    }
}

TEST(SmtpDsnParameters, NothingAskedAgainClearsTheRequest) {
    SmtpDsn dsn;
    dsn.Set(SmtpDsn::kNotifyFailure, SmtpDsn::Return::Full, "id");
    ASSERT_TRUE(dsn.IsRequested());
    dsn.Set(0, SmtpDsn::Return::Unset, nullptr);
    EXPECT_FALSE(dsn.IsRequested());
    std::string parameters;
    dsn.AppendMailParameters(parameters);
    dsn.AppendRecipientParameters("bob@example.com", parameters);
    EXPECT_EQ(parameters, "");
}

TEST(SmtpDsnOffer, EhloReplyOffersDsnByItsWholeKeywordInAnyCase) {
    const struct {
        const char* reply;
        bool dsn;
    } cases[] = {
        {"", false},
        {"250-mail.test\r\n250-PIPELINING\r\n250-DSN\r\n250 8BITMIME\r\n", true},
        {"250-mail.test\r\n250 dsn\r\n", true},
        // The first line names the server; a longer keyword is another extension.
        {"250-DSN\r\n250 HELP\r\n", false},
        {"250-mail.test\r\n250-DSNX\r\n250 XDSN\r\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmtpExtensions::FromEhloReply(c.reply).dsn, c.dsn) << c.reply;
    }
}

} // namespace
} // namespace xamo
