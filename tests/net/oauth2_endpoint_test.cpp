// The platform's HTTPS client and the OAuth 2.0 client against the local authorization server.

#include "net/oauth2_client.h"
#include "net/oauth2_pkce.h"
#include "oauth2_server.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace xamo {
namespace {

// One server process serves the whole suite, since starting it is slow, while gtest builds a new
// fixture object for each test. A test may therefore change trusted_ without affecting the next
// one, but tokens and other server state carry over between tests.
class OAuth2EndpointTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new testing::OAuth2TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
#ifdef _WIN32
        // The skip has to come before SocketStartup: TearDown runs even after a skipped SetUp and
        // tests the same port condition, which keeps startup and cleanup paired.
        if (server_->Port() == 0) {
            GTEST_SKIP() << "no authorization server: run through run_oauth2_endpoint_tests.sh";
        }
        ASSERT_TRUE(platform::SocketStartup());
#endif
        // Outside Windows the fixture starts the server itself, so port 0 is a failure here and
        // not a reason to skip.
        ASSERT_NE(server_->Port(), 0) << "the authorization server did not start";
        trusted_.anchors_pem = server_->CaPem();
    }
#ifdef _WIN32
    void TearDown() override {
        if (server_->Port() != 0) {
            platform::SocketCleanup();
        }
    }
#endif

    // The && chain stops at the first step that fails. SetHttpSettings sits in a comma expression
    // that yields true, so its own result does not count; it takes trusted_ as it stands at the
    // time of the call.
    bool Configure(OAuth2Client& client, const char* client_id, const char* secret = nullptr) {
        return client.Configure(nullptr, client_id, secret, "mail") == EmailResult::Success &&
               client.SetEndpoints(server_->Url("/authorize").c_str(),
                                   server_->Url("/token").c_str(),
                                   server_->Url("/device").c_str()) == EmailResult::Success &&
               (client.SetHttpSettings(trusted_), true);
    }

    static testing::OAuth2TestServer* server_;
    platform::HttpSettings trusted_;
};

testing::OAuth2TestServer* OAuth2EndpointTest::server_ = nullptr;

TEST_F(OAuth2EndpointTest, APostGetsTheStatusAndJsonOfTheAnswer) {
    platform::HttpResponse response;
    std::string error;
#ifdef _WIN32
    // Wine's certificate check does not match IP address names.
    const char* const hosts[] = {"localhost"};
#else
    const char* const hosts[] = {"localhost", "127.0.0.1"};
#endif
    // The server's certificate has to match both the name and the IP address, so the same request
    // is made under each.
    for (const char* host : hosts) {
        ASSERT_EQ(platform::HttpPostForm(trusted_, server_->Url("/token", host),
                                         "grant_type=refresh_token&refresh_token=x&client_id=a",
                                         response, error),
                  platform::HttpOutcome::Done)
            << host << ": " << error;
        // An HTTP error status still counts as Done: the outcome tells whether an answer arrived,
        // the status what the server said.
        EXPECT_EQ(response.status, 400);
        EXPECT_NE(response.body.find("\"invalid_grant\""), std::string::npos) << response.body;
    }
    ASSERT_EQ(platform::HttpGet(trusted_, server_->Url("/nowhere"), response, error),
              platform::HttpOutcome::Done)
        << error;
    EXPECT_EQ(response.status, 404);
}

TEST_F(OAuth2EndpointTest, AnEndpointOutsideTheTrustIsRejected) {
    platform::HttpSettings system_only;
    platform::HttpResponse response;
    std::string error;
    // Default settings do not know the test CA, so the handshake fails before any HTTP status
    // exists.
    EXPECT_EQ(platform::HttpPostForm(system_only, server_->Url("/token"), "a=b", response, error),
              platform::HttpOutcome::Rejected);
    EXPECT_FALSE(error.empty());
    for (bool only : {false, true}) {
        platform::HttpSettings other;
        other.anchors_pem = server_->CaPem("other-ca.crt");
        // CaPem gives an empty string when the file cannot be read. Without this check the loop
        // would no longer test a foreign CA, yet could still pass.
        ASSERT_FALSE(other.anchors_pem.empty());
        other.anchors_only = only;
        EXPECT_EQ(platform::HttpPostForm(other, server_->Url("/token"), "a=b", response, error),
                  platform::HttpOutcome::Rejected)
            << only;
    }
    // The counterpart of the loop above: with the right CA the same flag lets the request through.
    trusted_.anchors_only = true;
    EXPECT_EQ(platform::HttpPostForm(trusted_, server_->Url("/token"), "a=b", response, error),
              platform::HttpOutcome::Done)
        << error;
    platform::HttpSettings unchecked;
    unchecked.verify = false;
    EXPECT_EQ(platform::HttpPostForm(unchecked, server_->Url("/token"), "a=b", response, error),
              platform::HttpOutcome::Done);
}

TEST_F(OAuth2EndpointTest, OnlyHttpsUrlsAreFetched) {
    platform::HttpResponse response;
    std::string error;
    // The port is the one the real server listens on, so the refusal must come from the scheme and
    // not from a missing listener.
    const std::string plain = "http://127.0.0.1:" + std::to_string(server_->Port()) + "/token";
    EXPECT_EQ(platform::HttpPostForm(trusted_, plain, "a=b", response, error),
              platform::HttpOutcome::Refused);
    EXPECT_EQ(platform::HttpGet(trusted_, "file:///etc/passwd", response, error),
              platform::HttpOutcome::Refused);
}

TEST_F(OAuth2EndpointTest, TheDeviceFlowSignsInAndTheRefreshTokenRotates) {
    OAuth2Client client;
    ASSERT_TRUE(Configure(client, "device-fast"));
    // The callback runs twice in this one sign-in, with the same code both times, so a caller's
    // callback must tolerate being called again.
    int shown = 0;
    ASSERT_TRUE(client.SignInDevice([&](const std::string& code, const std::string&, int) {
        EXPECT_EQ(code, "XAMO-TEST");
        ++shown;
        return true;
    })) << client.ErrorText();
    EXPECT_EQ(shown, 2);
    Credential token;
    ASSERT_TRUE(client.AccessToken(token));
    // Both tokens are copied into strings because the forced refresh below replaces them.
    const std::string first_refresh = client.CurrentRefreshToken().Chars();
    const std::string first_access = token.Chars();

    // The token just received is still valid; passing true makes the client fetch a new one
    // anyway.
    ASSERT_TRUE(client.AccessToken(token, true)) << client.ErrorText();
    EXPECT_NE(std::string(token.Chars()), first_access);
    EXPECT_NE(std::string(client.CurrentRefreshToken().Chars()), first_refresh);

    // The rotated-out refresh token is dead now.
    ASSERT_TRUE(client.SetTokens("", 0, first_refresh.c_str()));
    // SetTokens left no access token to hand out, so the client must present the old refresh token
    // to the server.
    EXPECT_FALSE(client.AccessToken(token));
    EXPECT_EQ(client.LastError(), EmailResult::OAuth2Denied);
    EXPECT_EQ(client.ErrorText(), "invalid_grant: unknown refresh token");
}

TEST_F(OAuth2EndpointTest, TheDeviceFlowReportsRefusalAndExpiry) {
    struct Case {
        const char* client_id;
        EmailResult result;
    } cases[] = {{"device-denied", EmailResult::OAuth2Denied},
                 {"device-expired", EmailResult::OAuth2Expired}};
    // The client id selects how the test server ends the flow. Each case gets a new client, so no
    // error is left over from the one before.
    for (const Case& c : cases) {
        OAuth2Client client;
        ASSERT_TRUE(Configure(client, c.client_id));
        EXPECT_FALSE(
            client.SignInDevice([](const std::string&, const std::string&, int) { return true; }));
        EXPECT_EQ(client.LastError(), c.result) << c.client_id << ": " << client.ErrorText();
    }
    OAuth2Client confidential;
    ASSERT_TRUE(Configure(confidential, "confidential", "wrong"));
    EXPECT_FALSE(confidential.SignInDevice(
        [](const std::string&, const std::string&, int) { return true; }));
    // A wrong client secret is reported with the same result as a user's refusal; the two differ
    // at most in the error text.
    EXPECT_EQ(confidential.LastError(), EmailResult::OAuth2Denied);
}

// The browser of the tests: asks the authorization page, which approves at once, and follows its
// redirect to the loopback listener.
std::string FollowAuthorization(const platform::HttpSettings& trust, const std::string& url) {
    // Each failure comes back as text in angle brackets, which the caller prints with its
    // assertion, because this code runs on a thread where a return value is simplest to pass on.
    platform::HttpResponse response;
    std::string error;
    if (platform::HttpGet(trust, url, response, error) != platform::HttpOutcome::Done ||
        response.status != 302) {
        return "<no redirect: " + error + ">";
    }
    const std::string prefix = "http://127.0.0.1:";
    // The test server's redirect target is read from the body of the 302 answer, not from a
    // header.
    const std::string& target = response.body;
    if (target.compare(0, prefix.size(), prefix) != 0) {
        return "<redirect elsewhere: " + target + ">";
    }
    const std::size_t slash = target.find('/', prefix.size());
    const int port = std::stoi(target.substr(prefix.size(), slash - prefix.size()));
    platform::Socket socket;
    platform::Ipv4Address loopback;
    loopback.octets[0] = 127;
    loopback.octets[3] = 1;
    if (!socket.Create() || !socket.Connect(loopback, static_cast<std::uint16_t>(port))) {
        return "<refused>";
    }
    const std::string request =
        "GET " + target.substr(slash) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.Send(request.data(), request.size());
    std::string page;
    char chunk[512];
    std::size_t got = 0;
    // The loop ends when the listener closes (got is 0), on an error, or when nothing arrives
    // within the wait, so a connection left open cannot block the join in the test.
    while (socket.WaitReadable(5) == platform::SocketWait::Ready &&
           socket.Receive(chunk, sizeof chunk, got) && got > 0) {
        page.append(chunk, got);
    }
    return page;
}

TEST_F(OAuth2EndpointTest, TheBrowserSignInExchangesTheCodeWithTheVerifier) {
    OAuth2Client client;
    ASSERT_TRUE(Configure(client, "browser-app"));
    std::thread browser;
    std::string page;
    // SignInBrowser waits for the redirect after this callback returns, so the page must be
    // fetched on another thread. The lambda copies url, whose reference may be gone by the time
    // the thread runs.
    const bool ok = client.SignInBrowser("xamo", 20, [&](const std::string& url) {
        browser = std::thread([&, url] { page = FollowAuthorization(trusted_, url); });
        return true;
    });
    // Join before the assertion: a failed ASSERT leaves the test, and destroying a joinable
    // std::thread terminates the program. The join also makes page readable here. If the sign-in
    // failed before the callback, there is no thread to join.
    if (browser.joinable()) {
        browser.join();
    }
    ASSERT_TRUE(ok) << client.ErrorText() << " / " << page;
    EXPECT_EQ(page.compare(0, 15, "HTTP/1.1 200 OK"), 0) << page;
    Credential token;
    EXPECT_TRUE(client.AccessToken(token));

    OAuth2Client refused;
    ASSERT_TRUE(Configure(refused, "deny-me"));
    EXPECT_FALSE(refused.SignInBrowser(nullptr, 20, [&](const std::string& url) {
        // The thread object can be assigned again because the first thread was joined above.
        browser = std::thread([&, url] { page = FollowAuthorization(trusted_, url); });
        return true;
    }));
    browser.join();
    EXPECT_EQ(refused.LastError(), EmailResult::OAuth2Denied);
    // The refusal arrives in the redirect's query and carries no description, so the text is the
    // bare error code.
    EXPECT_EQ(refused.ErrorText(), "access_denied");
}

} // namespace
} // namespace xamo
