// The token logic against a scripted token endpoint: each request is recorded and answered from a
// queue, the clock is the test's and the pauses between polls are recorded instead of slept.
#include "net/oauth2_client.h"
#include "net/oauth2_pkce.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace xamo {
namespace {

struct Exchange {
    std::string url;
    std::string form;
};

struct Script {
    std::deque<std::pair<long, std::string>> answers; // status, body
    std::vector<Exchange> requests;
    platform::HttpOutcome failure = platform::HttpOutcome::Done;
};

class ScriptedTransport final : public OAuth2Transport {
public:
    explicit ScriptedTransport(Script& script) : script_(script) {}
    platform::HttpOutcome PostForm(const platform::HttpSettings&, const std::string& url,
                                   const std::string& form, platform::HttpResponse& response,
                                   std::string& error) override {
        script_.requests.push_back({url, form});
        if (script_.failure != platform::HttpOutcome::Done) {
            error = "scripted failure";
            return script_.failure;
        }
        if (script_.answers.empty()) {
            error = "no answer scripted";
            return platform::HttpOutcome::Failed;
        }
        response.status = script_.answers.front().first;
        response.body = script_.answers.front().second;
        script_.answers.pop_front();
        return platform::HttpOutcome::Done;
    }

private:
    Script& script_;
};

std::string Field(const std::string& form, const char* name) {
    std::string value;
    return FindFormField(form, name, value) ? value : std::string("<absent>");
}

class OAuth2ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(client_.Configure(nullptr, "app-id", "app-secret", "mail offline_access"),
                  EmailResult::Success);
        ASSERT_EQ(client_.SetEndpoints("https://auth.test/authorize", "https://auth.test/token",
                                       "https://auth.test/device"),
                  EmailResult::Success);
        client_.SetTransport(std::make_unique<ScriptedTransport>(script_));
        client_.SetClock([this] { return now_; });
        client_.SetSleeper([this](int seconds) {
            sleeps_.push_back(seconds);
            now_ += seconds;
        });
    }

    void Answer(long status, std::string body) {
        script_.answers.emplace_back(status, std::move(body));
    }

    std::string Token() {
        Credential token;
        if (!client_.AccessToken(token)) {
            return "<failed>";
        }
        return std::string(token.Chars(), token.Length());
    }

    OAuth2Client client_;
    Script script_;
    std::int64_t now_ = 1'800'000'000;
    std::vector<int> sleeps_;
};

TEST_F(OAuth2ClientTest, ProvidersGiveTheirEndpointsAndScopes) {
    OAuth2Client microsoft;
    ASSERT_EQ(microsoft.Configure("microsoft:contoso.onmicrosoft.com", "id", nullptr, nullptr),
              EmailResult::Success);
    EXPECT_EQ(microsoft.AuthorizeUrl(),
              "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/authorize");
    EXPECT_NE(microsoft.Scopes().find("offline_access"), std::string::npos);
    EXPECT_NE(microsoft.Scopes().find("IMAP.AccessAsUser.All"), std::string::npos);
    OAuth2Client common;
    ASSERT_EQ(common.Configure("microsoft", "id", nullptr, nullptr), EmailResult::Success);
    EXPECT_EQ(common.AuthorizeUrl(),
              "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    OAuth2Client google;
    ASSERT_EQ(google.Configure("google", "id", nullptr, "custom"), EmailResult::Success);
    EXPECT_EQ(google.AuthorizeUrl(), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(google.Scopes(), "custom");
    EXPECT_TRUE(google.IsGoogle());

    OAuth2Client bad;
    for (const char* provider : {"yahoo", "microsoft:", "microsoft:a/b", "microsoftx", "Google"}) {
        EXPECT_EQ(bad.Configure(provider, "id", nullptr, nullptr), EmailResult::InvalidParameter)
            << provider;
    }
    EXPECT_EQ(bad.Configure("google", "", nullptr, nullptr), EmailResult::InvalidParameter);
    EXPECT_EQ(bad.SetEndpoints("http://auth.test/a", nullptr, nullptr),
              EmailResult::InvalidParameter);
}

TEST_F(OAuth2ClientTest, ATokenFarFromExpiryIsHandedOutWithoutARequest) {
    ASSERT_TRUE(client_.SetTokens("access-1", now_ + 61, "refresh-1"));
    EXPECT_EQ(Token(), "access-1");
    EXPECT_TRUE(script_.requests.empty());
}

TEST_F(OAuth2ClientTest, ATokenWithinAMinuteOfExpiryIsRenewedAndTheRotatedRefreshTokenKept) {
    ASSERT_TRUE(client_.SetTokens("access-1", now_ + 60, "refresh-1"));
    Answer(200, R"({"access_token":"access-2","token_type":"Bearer","expires_in":3600,)"
                R"("refresh_token":"refresh-2"})");
    EXPECT_EQ(Token(), "access-2");
    ASSERT_EQ(script_.requests.size(), 1u);
    const std::string& form = script_.requests[0].form;
    EXPECT_EQ(script_.requests[0].url, "https://auth.test/token");
    EXPECT_EQ(Field(form, "grant_type"), "refresh_token");
    EXPECT_EQ(Field(form, "refresh_token"), "refresh-1");
    EXPECT_EQ(Field(form, "client_id"), "app-id");
    EXPECT_EQ(Field(form, "client_secret"), "app-secret");
    EXPECT_EQ(Field(form, "scope"), "mail offline_access");
    EXPECT_EQ(client_.ExpiresAt(), now_ + 3600);
    EXPECT_STREQ(client_.CurrentRefreshToken().Chars(), "refresh-2");

    // An answer without a refresh token keeps the one held; a numeric string is a lifetime too.
    now_ += 3600;
    Answer(200, R"({"access_token":"access-3","token_type":"bearer","expires_in":"120"})");
    EXPECT_EQ(Token(), "access-3");
    EXPECT_EQ(Field(script_.requests[1].form, "refresh_token"), "refresh-2");
    EXPECT_STREQ(client_.CurrentRefreshToken().Chars(), "refresh-2");
    EXPECT_EQ(client_.ExpiresAt(), now_ + 120);
}

TEST_F(OAuth2ClientTest, ADeadRefreshTokenIsDeniedAndDropped) {
    ASSERT_TRUE(client_.SetTokens("", 0, "refresh-1"));
    Answer(400, R"({"error":"invalid_grant","error_description":"the grant was revoked"})");
    EXPECT_EQ(Token(), "<failed>");
    EXPECT_EQ(client_.LastError(), EmailResult::OAuth2Denied);
    EXPECT_EQ(client_.ErrorText(), "invalid_grant: the grant was revoked");
    EXPECT_TRUE(client_.CurrentRefreshToken().IsNull());
    // Nothing is left to refresh with: no second request.
    EXPECT_EQ(Token(), "<failed>");
    EXPECT_EQ(client_.LastError(), EmailResult::OperationFailed);
    EXPECT_EQ(script_.requests.size(), 1u);
}

TEST_F(OAuth2ClientTest, UnusableAnswersAreHttpFailuresThatKeepTheTokens) {
    struct Case {
        long status;
        const char* body;
        platform::HttpOutcome outcome;
        EmailResult result;
    } cases[] = {
        {500, "<html>oops</html>", platform::HttpOutcome::Done, EmailResult::HttpFailed},
        {200, "[1,2]", platform::HttpOutcome::Done, EmailResult::HttpFailed},
        {200, R"({"token_type":"Bearer"})", platform::HttpOutcome::Done, EmailResult::HttpFailed},
        {200, R"({"access_token":"x","token_type":"mac"})", platform::HttpOutcome::Done,
         EmailResult::HttpFailed},
        {0, "", platform::HttpOutcome::Failed, EmailResult::HttpFailed},
        {0, "", platform::HttpOutcome::Rejected, EmailResult::CertificateRejected},
        {0, "", platform::HttpOutcome::TimedOut, EmailResult::Timeout},
        {401, R"({"error":"invalid_client"})", platform::HttpOutcome::Done,
         EmailResult::OAuth2Denied},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client_.SetTokens("old", now_, "refresh-1"));
        script_.answers.clear();
        script_.failure = c.outcome;
        Answer(c.status, c.body);
        EXPECT_EQ(Token(), "<failed>") << c.body;
        EXPECT_EQ(client_.LastError(), c.result) << c.body;
        EXPECT_FALSE(client_.ErrorText().empty()) << c.body;
        EXPECT_STREQ(client_.CurrentRefreshToken().Chars(), "refresh-1") << c.body;
    }
}

TEST_F(OAuth2ClientTest, TheErrorTextNeverHoldsTheSecretOrATokenSent) {
    ASSERT_TRUE(client_.SetTokens("", 0, "refresh-secret-value"));
    Answer(400, R"({"error":"invalid_request"})");
    EXPECT_EQ(Token(), "<failed>");
    EXPECT_EQ(client_.ErrorText().find("app-secret"), std::string::npos);
    EXPECT_EQ(client_.ErrorText().find("refresh-secret-value"), std::string::npos);
}

TEST_F(OAuth2ClientTest, NotSignedInIsAFailedOperationWithoutARequest) {
    EXPECT_EQ(Token(), "<failed>");
    EXPECT_EQ(client_.LastError(), EmailResult::OperationFailed);
    EXPECT_TRUE(script_.requests.empty());
}

TEST_F(OAuth2ClientTest, TheCodeExchangeSendsTheVerifierAndRedirect) {
    Credential verifier;
    ASSERT_TRUE(verifier.Set("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    Answer(200, R"({"access_token":"a","token_type":"Bearer","expires_in":60,)"
                R"("refresh_token":"r"})");
    ASSERT_TRUE(client_.ExchangeCode("the-code", verifier, "http://127.0.0.1:4000/cb"));
    const std::string& form = script_.requests.at(0).form;
    EXPECT_EQ(Field(form, "grant_type"), "authorization_code");
    EXPECT_EQ(Field(form, "code"), "the-code");
    EXPECT_EQ(Field(form, "code_verifier"), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(Field(form, "redirect_uri"), "http://127.0.0.1:4000/cb");
    EXPECT_STREQ(client_.CurrentAccessToken().Chars(), "a");
}

struct Shown {
    std::string code;
    std::string uri;
    std::vector<int> seconds;
};

const char kDeviceAnswer[] = R"({"device_code":"dev-1","user_code":"WDJB-MJHT",)"
                             R"("verification_uri":"https://auth.test/device","expires_in":60,)"
                             R"("interval":2})";

TEST_F(OAuth2ClientTest, TheDevicePollHonoursPendingAndSlowDownUntilApproved) {
    Answer(200, kDeviceAnswer);
    Answer(400, R"({"error":"authorization_pending"})");
    Answer(400, R"({"error":"authorization_pending"})");
    Answer(400, R"({"error":"slow_down"})");
    Answer(200, R"({"access_token":"device-access","token_type":"Bearer","expires_in":3600,)"
                R"("refresh_token":"device-refresh"})");
    Shown shown;
    const std::int64_t start = now_;
    ASSERT_TRUE(client_.SignInDevice([&](const std::string& code, const std::string& uri, int s) {
        shown.code = code;
        shown.uri = uri;
        shown.seconds.push_back(s);
        return true;
    })) << client_.ErrorText();
    EXPECT_EQ(shown.code, "WDJB-MJHT");
    EXPECT_EQ(shown.uri, "https://auth.test/device");
    EXPECT_EQ(shown.seconds, (std::vector<int>{60, 58, 56, 54}));
    EXPECT_EQ(sleeps_, (std::vector<int>{2, 2, 2, 7}));
    ASSERT_EQ(script_.requests.size(), 5u);
    EXPECT_EQ(script_.requests[0].url, "https://auth.test/device");
    EXPECT_EQ(Field(script_.requests[0].form, "scope"), "mail offline_access");
    EXPECT_EQ(Field(script_.requests[0].form, "client_secret"), "<absent>");
    EXPECT_EQ(Field(script_.requests[1].form, "grant_type"),
              "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(Field(script_.requests[1].form, "device_code"), "dev-1");
    EXPECT_EQ(now_ - start, 13);
    EXPECT_EQ(Token(), "device-access");
    EXPECT_STREQ(client_.CurrentRefreshToken().Chars(), "device-refresh");
}

TEST_F(OAuth2ClientTest, TheDeviceFlowEndsOnRefusalExpiryOrCancel) {
    struct Case {
        const char* poll_error;
        EmailResult result;
        const char* text;
    } cases[] = {
        {R"({"error":"access_denied","error_description":"declined"})", EmailResult::OAuth2Denied,
         "access_denied: declined"},
        {R"({"error":"expired_token"})", EmailResult::OAuth2Expired, "expired_token"},
    };
    for (const Case& c : cases) {
        script_.answers.clear();
        Answer(200, kDeviceAnswer);
        Answer(400, c.poll_error);
        EXPECT_FALSE(
            client_.SignInDevice([](const std::string&, const std::string&, int) { return true; }));
        EXPECT_EQ(client_.LastError(), c.result);
        EXPECT_EQ(client_.ErrorText(), c.text);
    }

    // The callback's refusal cancels before the next poll.
    script_.answers.clear();
    script_.requests.clear();
    Answer(200, kDeviceAnswer);
    Answer(400, R"({"error":"authorization_pending"})");
    int calls = 0;
    EXPECT_FALSE(client_.SignInDevice(
        [&](const std::string&, const std::string&, int) { return ++calls < 2; }));
    EXPECT_EQ(client_.LastError(), EmailResult::Aborted);
    EXPECT_EQ(script_.requests.size(), 2u);

    // A server that keeps answering "pending" past the code's lifetime: expired here.
    script_.answers.clear();
    Answer(200, R"({"device_code":"d","user_code":"u","verification_url":"https://g.test/",)"
                R"("expires_in":5,"interval":2})");
    for (int i = 0; i < 5; ++i) {
        Answer(400, R"({"error":"authorization_pending"})");
    }
    EXPECT_FALSE(
        client_.SignInDevice([](const std::string&, const std::string&, int) { return true; }));
    EXPECT_EQ(client_.LastError(), EmailResult::OAuth2Expired);
}

TEST_F(OAuth2ClientTest, ARefusedDeviceRequestIsDenied) {
    Answer(400, R"({"error":"invalid_client","error_description":"unknown client"})");
    EXPECT_FALSE(client_.SignInDevice([](const std::string&, const std::string&, int) {
        ADD_FAILURE() << "nothing to show";
        return true;
    }));
    EXPECT_EQ(client_.LastError(), EmailResult::OAuth2Denied);
    EXPECT_EQ(client_.ErrorText(), "invalid_client: unknown client");
}

} // namespace
} // namespace xamo
