// The SASL mechanisms as pure exchanges: the published examples, the escapes, and the server
// answers a client must refuse.
#include "net/auth_mechanism_set.h"
#include "net/sasl_cram_md5.h"
#include "net/sasl_login.h"
#include "net/sasl_oauthbearer.h"
#include "net/sasl_plain.h"
#include "net/sasl_scram_sha256.h"
#include "net/sasl_xoauth2.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

using Step = SaslMechanism::Step;

// Credentials and the answer buffer of one exchange.
class Exchange {
public:
    Exchange(const char* user, const char* secret, const char* host = "mail.example.com",
             std::uint16_t port = 587)
        : credentials_{user_, secret_, host, port} {
        // credentials_ is set up before these calls, yet the mechanisms must see the values set
        // here, so it depends on user_ and secret_ staying in place. Keep the Exchange alive as
        // long as any mechanism made from its credentials.
        user_.Set(user);
        secret_.Set(secret);
    }
    const SaslCredentials& Credentials() const { return credentials_; }
    // Runs one step and returns the answer as text ("" after a refusal).
    std::string Step(SaslMechanism& mechanism, std::string_view challenge,
                     SaslMechanism::Step expected = SaslMechanism::Step::Answer) {
        Credential answer;
        EXPECT_EQ(mechanism.Respond(challenge, answer), expected) << "challenge: " << challenge;
        return answer.IsNull() ? std::string() : std::string(answer.Chars(), answer.Length());
    }

private:
    Credential user_;
    Credential secret_;
    SaslCredentials credentials_;
};

TEST(SaslMechanismTest, PlainSendsUserAndPasswordBetweenNulsAndOnlyOnce) {
    Exchange exchange("tim", "tanstaaf");
    SaslPlain plain(exchange.Credentials());
    EXPECT_TRUE(plain.ClientFirst());
    // Whether it went with AUTH or after an empty challenge, the message is the same.
    EXPECT_EQ(exchange.Step(plain, ""), std::string("\0tim\0tanstaaf", 13));
    // The exchange is complete after one message, so any further challenge breaks it.
    exchange.Step(plain, "more?", Step::Broken);
}

TEST(SaslMechanismTest, LoginAnswersUserThenPasswordWhateverThePrompts) {
    Exchange exchange("alice", "s3cret");
    SaslLogin login(exchange.Credentials());
    EXPECT_FALSE(login.ClientFirst());
    // The prompts come in the wrong order on purpose. The position in the exchange decides what is
    // sent, not the wording of the prompt.
    EXPECT_EQ(exchange.Step(login, "Password:"), "alice");
    EXPECT_EQ(exchange.Step(login, "Username:"), "s3cret");
    exchange.Step(login, "again", Step::Broken);
}

// RFC 2195 section 2.
TEST(SaslMechanismTest, CramMd5MatchesTheRfcExample) {
    Exchange exchange("tim", "tanstaaftanstaaf");
    SaslCramMd5 cram(exchange.Credentials());
    EXPECT_FALSE(cram.ClientFirst());
    // The answer is the user name, a blank and the HMAC-MD5 of the challenge in lower-case hex,
    // keyed with the password.
    EXPECT_EQ(exchange.Step(cram, "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    // A new mechanism is needed, since the first one has already given its single answer. Without
    // a challenge there is nothing to sign.
    SaslCramMd5 empty(exchange.Credentials());
    exchange.Step(empty, "", Step::Broken);
}

const char kRfc7677ServerFirst[] =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";

// RFC 7677 section 3.
TEST(SaslMechanismTest, ScramSha256MatchesTheRfcExampleAndChecksTheServer) {
    Exchange exchange("user", "pencil");
    SaslScramSha256 scram(exchange.Credentials());
    // The proof and the server's signature both depend on the client nonce, so it has to be fixed
    // to reproduce the example.
    scram.SetNonceForTest("rOprNGfwEbeRWgbNEkqO");
    EXPECT_EQ(exchange.Step(scram, ""), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
    // c=biws is the base64 form of the header n,, from the first message, and r= repeats the full
    // nonce from the server.
    EXPECT_EQ(exchange.Step(scram, kRfc7677ServerFirst),
              "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
              "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    // Sending the proof says nothing about the server; only its matching signature in the last
    // message sets this.
    EXPECT_FALSE(scram.ServerVerified());
    EXPECT_EQ(exchange.Step(scram, "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="), "");
    EXPECT_TRUE(scram.ServerVerified());
}

// One refused dialogue. server_final decides at which message the refusal is expected.
struct ScramRefusal {
    const char* name;
    const char* server_first;
    const char* server_final; // null: the server-first message itself is refused
    Step expected;
};

class ScramRefusalTest : public ::testing::TestWithParam<ScramRefusal> {};

TEST_P(ScramRefusalTest, ServerAnswersThatAreRefused) {
    Exchange exchange("user", "pencil");
    SaslScramSha256 scram(exchange.Credentials());
    scram.SetNonceForTest("rOprNGfwEbeRWgbNEkqO");
    exchange.Step(scram, "");
    const ScramRefusal& c = GetParam();
    if (c.server_final == nullptr) {
        EXPECT_EQ(exchange.Step(scram, c.server_first, c.expected), "");
    } else {
        // The server's first message is acceptable in these cases, so this step must give an
        // ordinary answer before the last message is tried.
        exchange.Step(scram, c.server_first);
        EXPECT_EQ(exchange.Step(scram, c.server_final, c.expected), "");
    }
    // Whatever the kind of refusal, the server must not count as verified.
    EXPECT_FALSE(scram.ServerVerified());
}

// Untrusted stands for a well-formed message that fails a check: a wrong or short signature, a
// reported error, or 4095 iterations, one below the accepted 4096. Broken stands for messages that
// do not follow the protocol, such as a nonce that does not extend the client's, a missing salt,
// or a count with a letter in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScramRefusalTest,
    ::testing::Values(
        ScramRefusal{"WrongSignature", kRfc7677ServerFirst,
                     "v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", Step::Untrusted},
        ScramRefusal{"ShortSignature", kRfc7677ServerFirst, "v=6rriTRBi", Step::Untrusted},
        ScramRefusal{"ServerError", kRfc7677ServerFirst, "e=invalid-proof", Step::Untrusted},
        ScramRefusal{"TooFewIterations",
                     "r=rOprNGfwEbeRWgbNEkqO%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4095", nullptr,
                     Step::Untrusted},
        ScramRefusal{"NonceNotExtended", "r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                     nullptr, Step::Broken},
        ScramRefusal{"OtherNonce", "r=XXprNGfwEbeRWgbNEkqO%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                     nullptr, Step::Broken},
        ScramRefusal{"MandatoryExtension",
                     "m=ext,r=rOprNGfwEbeRWgbNEkqO%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", nullptr,
                     Step::Broken},
        ScramRefusal{"NoSalt", "r=rOprNGfwEbeRWgbNEkqO%hvY,i=4096", nullptr, Step::Broken},
        ScramRefusal{"BadCount", "r=rOprNGfwEbeRWgbNEkqO%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4o96",
                     nullptr, Step::Broken}),
    [](const ::testing::TestParamInfo<ScramRefusal>& info) { return info.param.name; });

TEST(SaslMechanismTest, ScramEscapesTheUserNameAndMakesAFreshNonce) {
    Exchange exchange("a=b,c", "pencil");
    SaslScramSha256 first(exchange.Credentials());
    SaslScramSha256 second(exchange.Credentials());
    const std::string one = exchange.Step(first, "");
    const std::string two = exchange.Step(second, "");
    // In a name, = becomes =3D and the comma becomes =2C, so a=b,c cannot be read as further
    // attributes. The prefix up to r= is 17 characters long.
    EXPECT_EQ(one.substr(0, 17), "n,,n=a=3Db=2Cc,r=");
    // What follows the prefix is the nonce, at least 32 characters. It must not contain a comma,
    // which would end the attribute early.
    EXPECT_GE(one.size(), 17u + 32u);
    EXPECT_EQ(one.find(',', 17), std::string::npos);
    // Same credentials, so only the nonce can make the two messages differ.
    EXPECT_NE(one, two);
}

TEST(SaslMechanismTest, XOAuth2SendsTheTokenAndAnswersTheErrorWithNothing) {
    // A long token shows that the secret is not cut to the length of a usual password.
    const std::string token(4096, 't');
    Exchange exchange("someuser@example.com", token.c_str());
    SaslXOAuth2 xoauth2(exchange.Credentials());
    EXPECT_TRUE(xoauth2.ClientFirst());
    // The literal is split after \x01 because the a of auth is a hex digit and would otherwise
    // become part of the escape.
    EXPECT_EQ(exchange.Step(xoauth2, ""), "user=someuser@example.com\x01"
                                          "auth=Bearer " +
                                              token + "\x01\x01");
    // The server's error text arrives as one more challenge. An empty answer lets it finish with
    // its failure status; a challenge after that breaks the exchange.
    EXPECT_EQ(exchange.Step(xoauth2, "{\"status\":\"401\",\"schemes\":\"bearer\"}"), "");
    exchange.Step(xoauth2, "again", Step::Broken);
}

// RFC 7628 section 4.1, with the escapes of a GS2 name.
TEST(SaslMechanismTest, OAuthBearerSendsHostPortAndTokenAndAnswersTheErrorWithCtrlA) {
    Exchange exchange("user@example.com",
                      "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==", "server.example.com", 143);
    SaslOAuthBearer bearer(exchange.Credentials());
    EXPECT_EQ(exchange.Step(bearer, ""),
              "n,a=user@example.com,\x01"
              "host=server.example.com\x01"
              "port=143\x01"
              "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
    // Here the error is acknowledged with a single control character instead of an empty answer.
    EXPECT_EQ(exchange.Step(bearer, "{\"status\":\"invalid_token\"}"), "\x01");

    Exchange odd("a,b=c", "tok");
    SaslOAuthBearer escaped(odd.Credentials());
    // The comma and the equals sign are escaped in the header as well; the 14 characters end with
    // the comma that closes it.
    EXPECT_EQ(odd.Step(escaped, "").substr(0, 14), "n,a=a=2Cb=3Dc,");
}

TEST(SaslMechanismTest, MechanismSetReadsNamesAndKeepsTheOrder) {
    AuthMechanismSet offered;
    // Names are read in any case and with repeated blanks between them. GSSAPI and
    // SCRAM-SHA-256-PLUS add no bit; the latter must not be taken for SCRAM-SHA-256 because of its
    // beginning.
    offered.AddNames(" plain LOGIN  cram-md5 GSSAPI SCRAM-SHA-256-PLUS xoauth2");
    EXPECT_EQ(offered.Bits(), 1u | 2u | 4u | 16u);
    // 63 has the six lowest bits set, one for each mechanism; 64 is the first value with a bit
    // beyond them.
    EXPECT_TRUE(AuthMechanismSet::IsValid(63));
    EXPECT_FALSE(AuthMechanismSet::IsValid(64));
    EXPECT_EQ(AuthMechanismSet::kPreference[0], AuthMechanism::ScramSha256);
    EXPECT_EQ(AuthMechanismSet::kPreference[5], AuthMechanism::Login);
    // Each mechanism in the preference list must be one that Create can build, and its own name
    // must agree with the name in the set.
    for (AuthMechanism which : AuthMechanismSet::kPreference) {
        Exchange exchange("u", "p");
        auto mechanism = SaslMechanism::Create(which, exchange.Credentials());
        ASSERT_NE(mechanism, nullptr);
        EXPECT_STREQ(mechanism->Name(), AuthMechanismSet::NameOf(which));
    }
}

} // namespace
} // namespace xamo
