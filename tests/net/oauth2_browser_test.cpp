// The browser sign-in's loopback redirect: the test's browser callback plays the browser, sending
// the redirect (or something else) to the listener from a thread of its own, and the code
// exchange goes to a scripted token endpoint.
#include "net/oauth2_client.h"
#include "net/oauth2_pkce.h"
#include "net/oauth2_redirect_listener.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace xamo {
namespace {

class RecordingTransport final : public OAuth2Transport {
public:
    explicit RecordingTransport(std::vector<std::string>& forms) : forms_(forms) {}
    platform::HttpOutcome PostForm(const platform::HttpSettings&, const std::string&,
                                   const std::string& form, platform::HttpResponse& response,
                                   std::string&) override {
        forms_.push_back(form);
        response.status = 200;
        response.body = R"({"access_token":"browser-access","token_type":"Bearer",)"
                        R"("expires_in":3600,"refresh_token":"browser-refresh"})";
        return platform::HttpOutcome::Done;
    }

private:
    std::vector<std::string>& forms_;
};

// Sends one request head to the loopback port and reads the whole answer; "<refused>" when no
// connection can be made.
std::string Fetch(std::uint16_t port, const std::string& request) {
    platform::Socket socket;
    platform::Ipv4Address loopback;
    loopback.octets[0] = 127;
    loopback.octets[3] = 1;
    if (!socket.Create() || !socket.Connect(loopback, port)) {
        return "<refused>";
    }
    socket.Send(request.data(), request.size());
    std::string answer;
    char chunk[512];
    for (;;) {
        if (socket.WaitReadable(5) != platform::SocketWait::Ready) {
            break;
        }
        std::size_t got = 0;
        if (!socket.Receive(chunk, sizeof chunk, got) || got == 0) {
            break;
        }
        answer.append(chunk, got);
    }
    return answer;
}

std::string Get(std::uint16_t port, const std::string& target) {
    return Fetch(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

struct Authorization {
    std::string redirect_uri;
    std::string state;
    std::string challenge;
    std::string method;
    std::string login_hint;
    std::uint16_t port = 0;
    std::string path;
};

Authorization Parse(const std::string& url) {
    Authorization a;
    const std::string query = url.substr(url.find('?') + 1);
    FindFormField(query, "redirect_uri", a.redirect_uri);
    FindFormField(query, "state", a.state);
    FindFormField(query, "code_challenge", a.challenge);
    FindFormField(query, "code_challenge_method", a.method);
    FindFormField(query, "login_hint", a.login_hint);
    const std::string prefix = "http://127.0.0.1:";
    if (a.redirect_uri.compare(0, prefix.size(), prefix) == 0) {
        const std::size_t slash = a.redirect_uri.find('/', prefix.size());
        a.port = static_cast<std::uint16_t>(
            std::stoi(a.redirect_uri.substr(prefix.size(), slash - prefix.size())));
        a.path = a.redirect_uri.substr(slash);
    }
    return a;
}

class OAuth2BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SocketStartup());
        ASSERT_EQ(client_.Configure(nullptr, "app-id", nullptr, "mail"), EmailResult::Success);
        ASSERT_EQ(client_.SetEndpoints("https://auth.test/authorize?tenant=x",
                                       "https://auth.test/token", nullptr),
                  EmailResult::Success);
        client_.SetTransport(std::make_unique<RecordingTransport>(forms_));
    }
    void TearDown() override {
        if (browser_.joinable()) {
            browser_.join();
        }
        platform::SocketCleanup();
    }

    // Signs in with a browser that does `act` with the authorization page's URL.
    bool SignIn(std::function<void(const Authorization&)> act, int timeout = 10) {
        return client_.SignInBrowser("user@example.com", timeout, [&, act](const std::string& u) {
            url_ = u;
            authorization_ = Parse(u);
            browser_ = std::thread(act, authorization_);
            return true;
        });
    }

    OAuth2Client client_;
    std::vector<std::string> forms_;
    std::thread browser_;
    std::string url_;
    Authorization authorization_;
};

TEST_F(OAuth2BrowserTest, TheRedirectsCodeIsExchangedWithTheVerifierOfTheChallenge) {
    std::string page, second;
    ASSERT_TRUE(SignIn([&](const Authorization& a) {
        page = Get(a.port, a.path + "?code=the%2Bcode&state=" + a.state);
    })) << client_.ErrorText();
    browser_.join();
    EXPECT_EQ(url_.compare(0, 37, "https://auth.test/authorize?tenant=x&"), 0) << url_;
    EXPECT_EQ(authorization_.method, "S256");
    EXPECT_EQ(authorization_.login_hint, "user@example.com");
    EXPECT_EQ(authorization_.path, "/xamo-oauth2");
    EXPECT_EQ(page.compare(0, 15, "HTTP/1.1 200 OK"), 0) << page;
    ASSERT_EQ(forms_.size(), 1u);
    std::string code, verifier, redirect;
    ASSERT_TRUE(FindFormField(forms_[0], "code", code));
    ASSERT_TRUE(FindFormField(forms_[0], "code_verifier", verifier));
    ASSERT_TRUE(FindFormField(forms_[0], "redirect_uri", redirect));
    EXPECT_EQ(code, "the+code");
    EXPECT_EQ(redirect, authorization_.redirect_uri);
    std::string challenge;
    ASSERT_TRUE(CodeChallengeS256(verifier, challenge));
    EXPECT_EQ(challenge, authorization_.challenge);
    EXPECT_STREQ(client_.CurrentAccessToken().Chars(), "browser-access");
    // One redirect only: the port is closed now.
    EXPECT_EQ(
        Get(authorization_.port, authorization_.path + "?code=x&state=" + authorization_.state),
        "<refused>");
}

TEST_F(OAuth2BrowserTest, OtherPathsAndMethodsAreRefusedAndTheWaitGoesOn) {
    std::vector<std::string> pages;
    ASSERT_TRUE(SignIn([&](const Authorization& a) {
        pages.push_back(Get(a.port, "/favicon.ico"));
        pages.push_back(Get(a.port, a.path + "x?code=c&state=" + a.state));
        pages.push_back(Fetch(a.port, "POST " + a.path + "?code=c&state=" + a.state +
                                          " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
        pages.push_back(Get(a.port, a.path + "?code=c&state=" + a.state));
    })) << client_.ErrorText();
    browser_.join();
    ASSERT_EQ(pages.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].compare(0, 22, "HTTP/1.1 404 Not Found"), 0) << pages[i];
    }
    EXPECT_EQ(pages[3].compare(0, 15, "HTTP/1.1 200 OK"), 0) << pages[3];
    EXPECT_EQ(forms_.size(), 1u);
}

TEST_F(OAuth2BrowserTest, AWrongStateOrARefusalEndsTheSignInWithoutAnExchange) {
    struct Case {
        std::string query; // "STATE" stands for the state sent
        const char* status;
        EmailResult result;
        const char* text;
    } cases[] = {
        {"code=c&state=forged", "HTTP/1.1 400", EmailResult::OAuth2Denied,
         "the redirect's state is not the one of this sign-in"},
        {"code=c", "HTTP/1.1 400", EmailResult::OAuth2Denied,
         "the redirect's state is not the one of this sign-in"},
        {"error=access_denied&error_description=the+user+declined&state=STATE", "HTTP/1.1 200",
         EmailResult::OAuth2Denied, "access_denied: the user declined"},
        {"state=STATE", "HTTP/1.1 400", EmailResult::HttpFailed,
         "the redirect holds neither a code nor an error"},
    };
    for (const Case& c : cases) {
        std::string page;
        EXPECT_FALSE(SignIn([&](const Authorization& a) {
            std::string query = c.query;
            const std::size_t at = query.find("STATE");
            if (at != std::string::npos) {
                query.replace(at, 5, a.state);
            }
            page = Get(a.port, a.path + "?" + query);
        }));
        browser_.join();
        EXPECT_EQ(page.compare(0, 12, c.status), 0) << c.query << ": " << page;
        EXPECT_EQ(client_.LastError(), c.result) << c.query;
        EXPECT_EQ(client_.ErrorText(), c.text) << c.query;
    }
    EXPECT_TRUE(forms_.empty());
}

TEST_F(OAuth2BrowserTest, AConnectionThatSendsNothingIsDroppedAndTheRedirectStillTaken) {
    OAuth2RedirectListener listener;
    ASSERT_TRUE(listener.Open());
    const Authorization a = Parse("x?redirect_uri=" + listener.RedirectUri());
    platform::Socket silent;
    platform::Ipv4Address loopback;
    loopback.octets[0] = 127;
    loopback.octets[3] = 1;
    ASSERT_TRUE(silent.Create() && silent.Connect(loopback, a.port));
    std::string page;
    browser_ = std::thread([&] { page = Get(a.port, a.path + "?code=c&state=s"); });
    std::string code, error;
    const std::uint64_t start = platform::TickCountMilliseconds();
    EXPECT_EQ(listener.Wait(start + 10000, "s", code, error, 300),
              OAuth2RedirectListener::Outcome::Code);
    browser_.join();
    EXPECT_LT(platform::TickCountMilliseconds() - start, 5000u);
    EXPECT_EQ(code, "c");
    EXPECT_EQ(page.compare(0, 15, "HTTP/1.1 200 OK"), 0) << page;
}

TEST_F(OAuth2BrowserTest, NoRedirectInTimeExpiresAndARefusedPageAborts) {
    EXPECT_FALSE(SignIn([](const Authorization&) {}, 1));
    EXPECT_EQ(client_.LastError(), EmailResult::OAuth2Expired);
    browser_.join();
    EXPECT_FALSE(client_.SignInBrowser(nullptr, 5, [](const std::string&) { return false; }));
    EXPECT_EQ(client_.LastError(), EmailResult::Aborted);
    EXPECT_TRUE(forms_.empty());
}

} // namespace
} // namespace xamo
