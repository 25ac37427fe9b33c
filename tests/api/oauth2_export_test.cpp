// The OAuth 2.0 exports: their checks, and sessions that log in with a client's tokens against
// scripted IMAP and SMTP servers. The client gets its tokens from a store written here or, where
// the local authorization server runs, from the device flow.
#include "../net/oauth2_server.h"
#include "../net/sasl_line.h"
#include "../net/scripted_server.h"
#include "platform/platform.h"
#include "platform/protected_file.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Base64;
using test::Peer;
using test::ScriptedServer;
using test::Unbase64;

// The counter reading at the end keeps paths from separate calls apart, so one test does not pick
// up another's store. Nothing is created here, which lets "missing-ca" below stand for a file that
// cannot be read.
std::string TempPath(const char* name) {
    std::string temp;
    platform::TemporaryDirectory(temp);
    return temp + name + std::to_string(platform::PerformanceCounter());
}

// Whole seconds since the Unix epoch, taken from the system clock because the store's expires_at
// is a calendar time; a steady clock would have no fixed relation to it.
long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The size goes in as the capacity of the buffer. The check is an EXPECT because ASSERT can only
// be used in functions that return void.
std::string LastError(XamoOAuth2* client) {
    char buffer[512];
    int32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailOAuth2GetLastError(client, buffer, &size), XAMO_SUCCESS);
    return buffer;
}

TEST(OAuth2Exports, CheckTheirArgumentsInOrder) {
    XamoOAuth2* client = nullptr;
    EXPECT_EQ(Xamo_EmailCreateOAuth2(nullptr, "google", "id", nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailCreateOAuth2(&client, "google", nullptr, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    // A provider name that is not known is refused at creation, while "microsoft:contoso" below
    // shows that a known one may carry a suffix after a colon.
    EXPECT_EQ(Xamo_EmailCreateOAuth2(&client, "hotmail", "id", nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    // The three refusals above must not have left a half-made client behind.
    EXPECT_EQ(client, nullptr);
    ASSERT_EQ(Xamo_EmailCreateOAuth2(&client, "microsoft:contoso", "id", nullptr, nullptr),
              XAMO_SUCCESS);

    char buffer[64];
    int32_t size = sizeof buffer;
    // The handle is judged first, then the size pointer, and only then the state: a client that
    // never signed in fails as an operation, with the reason in its last error.
    EXPECT_EQ(Xamo_EmailOAuth2GetAccessToken(nullptr, buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailOAuth2GetAccessToken(client, buffer, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailOAuth2GetAccessToken(client, buffer, &size), XAMO_OPERATION_FAILED);
    EXPECT_NE(LastError(client).find("not signed in"), std::string::npos);
    EXPECT_EQ(Xamo_EmailOAuth2GetLastError(nullptr, buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailOAuth2GetLastError(client, buffer, nullptr), XAMO_INVALID_PARAMETER);
    // An endpoint with plain http is turned down when it is set, before any token could travel to
    // it.
    EXPECT_EQ(Xamo_EmailSetOAuth2Endpoints(client, "http://plain.test/a", nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSetOAuth2Endpoints(nullptr, nullptr, nullptr, nullptr),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetOAuth2Trust(client, nullptr, 4), XAMO_INVALID_PARAMETER);
    // The CA file is read during this call, so a bad path shows here and not at the first
    // connection. A null path is accepted two lines on, together with XAMO_TRUST_CA_FILE_ONLY.
    EXPECT_EQ(Xamo_EmailSetOAuth2Trust(client, TempPath("missing-ca").c_str(), 0),
              XAMO_FILE_READ_FAILED);
    EXPECT_EQ(Xamo_EmailSetOAuth2Trust(client, nullptr, XAMO_TRUST_CA_FILE_ONLY), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailOAuth2SignInDevice(client, nullptr, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailOAuth2SignIn(client, nullptr, 0), XAMO_INVALID_PARAMETER);
    // Both the handle and the callback are null here, and the handle's error is the one that comes
    // back.
    EXPECT_EQ(Xamo_EmailOAuth2SignIn(nullptr, nullptr, 5), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetOAuth2Browser(nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetOAuth2Store(nullptr, nullptr), XAMO_INVALID_HANDLE);

    // The session is never connected, so the port is not used; it only gives the binding checks a
    // valid handle.
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", 1), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetSessionOAuth2(nullptr, client, "a"), XAMO_INVALID_HANDLE);
    // A live handle of the wrong kind: the check has to tell a session from an OAuth 2.0 client,
    // not just look for null.
    EXPECT_EQ(Xamo_EmailSetSessionOAuth2(session, reinterpret_cast<XamoOAuth2*>(session), "a"),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetSessionOAuth2(session, client, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSetSessionOAuth2(session, client, ""), XAMO_INVALID_PARAMETER);
    // With a null client the user name is not required: the call succeeds where a real client with
    // a null name was refused above.
    EXPECT_EQ(Xamo_EmailSetSessionOAuth2(session, nullptr, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), XAMO_SUCCESS);

    EXPECT_EQ(Xamo_EmailDestroyOAuth2(nullptr), XAMO_INVALID_PARAMETER);
    // Destroying clears the caller's handle. The second call therefore finds a null handle and
    // reports that, which differs from the null pointer to a handle refused one line earlier.
    EXPECT_EQ(Xamo_EmailDestroyOAuth2(&client), XAMO_SUCCESS);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(Xamo_EmailDestroyOAuth2(&client), XAMO_INVALID_HANDLE);
}

// A client whose tokens come from a store: `token` valid for an hour, and a refresh token for a
// token endpoint that refuses connections.
class OAuth2SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = TempPath("xamo-oauth2-session-store-");
        // The store has to exist before the client is pointed at it. Its client_id and token_url
        // repeat the values given to the client below. With 3600 seconds left the stored token can
        // be used as it is, so a test that reaches for port 1 has tried to renew.
        ASSERT_TRUE(platform::WriteProtectedFile(
            store_.c_str(), R"({"format":"xamoemail-oauth2-store-1","client_id":"app",)"
                            R"("token_url":"https://127.0.0.1:1/token",)"
                            R"("access_token":"stored-token","expires_at":)" +
                                std::to_string(Now() + 3600) + R"(,"refresh_token":"r"})"));
        // No provider is named, so the token endpoint has to be supplied by the next call.
        ASSERT_EQ(Xamo_EmailCreateOAuth2(&client_, nullptr, "app", nullptr, "mail"), XAMO_SUCCESS);
        ASSERT_EQ(
            Xamo_EmailSetOAuth2Endpoints(client_, nullptr, "https://127.0.0.1:1/token", nullptr),
            XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetOAuth2Store(client_, store_.c_str()), XAMO_SUCCESS);
    }
    // The null checks cover tests that gave up a handle themselves: Wire destroys the session, and
    // the SMTP test destroys the client early.
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroyImapSession(&session_);
        }
        if (client_ != nullptr) {
            Xamo_EmailDestroyOAuth2(&client_);
        }
        platform::RemoveFile(store_.c_str());
    }

    // An IMAP session bound to the client, connected to a server that runs `body` after its
    // greeting; every line the client sends is kept.
    void ServeImap(const std::string& capabilities, std::function<void(Peer&)> body) {
        // The capabilities and the body are captured by value because the script goes on running
        // after this function has returned.
        server_ = std::make_unique<ScriptedServer>([this, capabilities, body](Peer& peer) {
            peer.Send("* OK [CAPABILITY IMAP4rev1 " + capabilities + "] ready\r\n");
            body(peer);
            // Blocks until the client closes, so a command sent after the expected ones still ends
            // up in the record and can fail a test.
            seen_.push_back(peer.ReadToClose());
        });
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server_->Port()),
                  XAMO_SUCCESS);
        // The time-out is in seconds and keeps a script that falls out of step from holding up the
        // test.
        Xamo_EmailImapSetTimeout(session_, 5);
        ASSERT_EQ(Xamo_EmailSetSessionOAuth2(session_, client_, "alice@example.com"), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailImapConnect(session_), XAMO_SUCCESS);
    }
    // The order matters: destroying the session closes the connection, which lets the script's
    // ReadToClose return, and Finish then waits for the script to end. Only after that is seen_ no
    // longer being written. Call it once, as the last step with the session.
    std::string Wire() {
        Xamo_EmailDestroyImapSession(&session_);
        server_->Finish();
        std::string wire;
        for (const std::string& line : seen_) {
            wire += line;
        }
        return wire;
    }

    std::string store_;
    XamoOAuth2* client_ = nullptr;
    XamoSession* session_ = nullptr;
    std::unique_ptr<ScriptedServer> server_;
    std::vector<std::string> seen_;
};

TEST_F(OAuth2SessionTest, AnImapLoginSendsTheClientsTokenWithTheStrongestOAuthMechanism) {
    // SASL-IR lets the client put its answer on the AUTHENTICATE line itself, so one ReadLine
    // holds the whole login.
    ServeImap("SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER", [this](Peer& peer) {
        seen_.push_back(peer.ReadLine());
        peer.Send("A1 OK [CAPABILITY IMAP4rev1] logged in\r\n");
    });
    // The mechanisms allowed for password logins do not matter; nor do the name and password.
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(session_, XAMO_AUTH_PLAIN), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapLogin(session_, "ignored", "ignored"), XAMO_SUCCESS);
    const std::string wire = Wire();
    const std::string prefix = "A1 AUTHENTICATE OAUTHBEARER ";
    ASSERT_EQ(wire.compare(0, prefix.size(), prefix), 0) << wire;
    const std::string answer =
        Unbase64(wire.substr(prefix.size(), wire.find("\r\n") - prefix.size()));
    // The 22 characters are "n,a=" (4), the address (17) and a comma (1). The name comes from the
    // binding, not from the "ignored" passed to the login.
    EXPECT_EQ(answer.compare(0, 22, "n,a=alice@example.com,"), 0) << answer;
    // The literal is split because a hex escape takes every hex digit that follows: "\x01a" would
    // be read as one character.
    EXPECT_NE(answer.find("\x01"
                          "auth=Bearer stored-token\x01\x01"),
              std::string::npos);
}

TEST_F(OAuth2SessionTest, ARefusedTokenIsRenewedOnceBeforeTheLoginFails) {
    ServeImap("SASL-IR AUTH=XOAUTH2", [this](Peer& peer) {
        seen_.push_back(peer.ReadLine());
        // The error arrives as a challenge, not as the final reply. The client has to answer it
        // before the server sends its tagged NO, hence the second ReadLine.
        peer.Send("+ " + Base64(R"({"status":"401"})") + "\r\n");
        seen_.push_back(peer.ReadLine());
        peer.Send("A1 NO [AUTHENTICATIONFAILED] invalid token\r\n");
    });
    // The renewal cannot reach the token endpoint: the login fails with that.
    EXPECT_EQ(Xamo_EmailImapLogin(session_, nullptr, nullptr), XAMO_HTTP_FAILED);
    const std::string wire = Wire();
    // "A1 AUTHENTICATE XOAUTH2 " is 24 characters long, which is also where the Base64 answer
    // starts.
    ASSERT_EQ(wire.compare(0, 24, "A1 AUTHENTICATE XOAUTH2 "), 0) << wire;
    EXPECT_EQ(Unbase64(wire.substr(24, wire.find("\r\n") - 24)),
              "user=alice@example.com\x01"
              "auth=Bearer stored-token\x01\x01");
    EXPECT_EQ(wire.find("A2 "), std::string::npos) << "no second try without a new token";
}

TEST_F(OAuth2SessionTest, AnSmtpLoginTakesTheTokenToo) {
    XamoSession* smtp = nullptr;
    // Declared before the server because the script writes to it by reference; it may be read only
    // after Finish.
    std::string auth;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("220 ready\r\n");
        peer.ReadLine();
        // LOGIN is offered as well, but a session bound to a client has to take the OAuth
        // mechanism.
        peer.Send("250-hello\r\n250 AUTH XOAUTH2 LOGIN\r\n");
        auth = peer.ReadLine();
        peer.Send("235 accepted\r\n");
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp, "127.0.0.1", server.Port()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSessionOAuth2(smtp, client_, "bob@example.com"), XAMO_SUCCESS);
    // The session keeps the client alive after its handle is gone.
    ASSERT_EQ(Xamo_EmailDestroyOAuth2(&client_), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpLogin(smtp, 0), XAMO_SUCCESS);
    // Closes the connection so that the script's ReadToClose returns; Finish would otherwise wait
    // for it.
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&smtp), XAMO_SUCCESS);
    server.Finish();
    const std::string prefix = "AUTH XOAUTH2 ";
    ASSERT_EQ(auth.compare(0, prefix.size(), prefix), 0) << auth;
    // ReadLine keeps the CR LF, so Unbase64 is given the line end along with the answer.
    EXPECT_EQ(Unbase64(auth.substr(prefix.size())), "user=bob@example.com\x01"
                                                    "auth=Bearer stored-token\x01\x01");
}

// Answers 1 whatever it is given, so the device flow runs through without a person.
int32_t XAMO_CALL Approve(XamoOAuth2*, const char*, const char*, int32_t, uintptr_t) {
    return 1;
}

TEST(OAuth2SessionRenewal, ATokenTheServerRefusesIsRenewedAndTheLoginTriedAgain) {
    testing::OAuth2TestServer authorization;
    // Port 0 means that the authorization server did not start; the test is then skipped, not
    // failed.
    if (authorization.Port() == 0) {
        GTEST_SKIP() << "no local authorization server";
    }
    XamoOAuth2* client = nullptr;
    ASSERT_EQ(Xamo_EmailCreateOAuth2(&client, nullptr, "device-fast", nullptr, "mail"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetOAuth2Endpoints(client, authorization.Url("/authorize").c_str(),
                                           authorization.Url("/token").c_str(),
                                           authorization.Url("/device").c_str()),
              XAMO_SUCCESS);
    // Has to come before the sign-in, the first call here that talks to the authorization server.
    ASSERT_EQ(Xamo_EmailSetOAuth2Trust(client, authorization.CaFile().c_str(), 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailOAuth2SignInDevice(client, &Approve, 0), XAMO_SUCCESS) << LastError(client);
    // Kept to show later that the client holds a different token after the login.
    char first[256];
    int32_t size = sizeof first;
    ASSERT_EQ(Xamo_EmailOAuth2GetAccessToken(client, first, &size), XAMO_SUCCESS);

    std::vector<std::string> seen;
    // Two logins on one connection. A1 takes three steps: the token, the error as a challenge with
    // the client's answer, then NO. The client must then renew and send A2 by itself, so seen[0]
    // is the first try, seen[1] the answer to the error and seen[2] the second try.
    ScriptedServer server([&](Peer& peer) {
        peer.Send("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+ " + Base64(R"({"status":"invalid_token"})") + "\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("A1 NO [AUTHENTICATIONFAILED] invalid token\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("A2 OK [CAPABILITY IMAP4rev1] logged in\r\n");
        peer.ReadToClose();
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
    Xamo_EmailImapSetTimeout(session, 5);
    ASSERT_EQ(Xamo_EmailSetSessionOAuth2(session, client, "xamo"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapConnect(session), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapLogin(session, nullptr, nullptr), XAMO_SUCCESS);
    Xamo_EmailDestroyImapSession(&session);
    server.Finish();
    char renewed[256];
    // The first call replaced size with the length of the token it returned, so the capacity has
    // to be set again.
    size = sizeof renewed;
    ASSERT_EQ(Xamo_EmailOAuth2GetAccessToken(client, renewed, &size), XAMO_SUCCESS);
    EXPECT_STRNE(first, renewed);
    // Also guards the access to seen[2] below.
    ASSERT_EQ(seen.size(), 3u);
    const std::string prefix = "A2 AUTHENTICATE OAUTHBEARER ";
    ASSERT_EQ(seen[2].compare(0, prefix.size(), prefix), 0) << seen[2];
    // The second login must carry the very token that the client now hands out, which shows that
    // the renewed one was kept and not used just once.
    EXPECT_NE(Unbase64(seen[2].substr(prefix.size())).find(std::string("auth=Bearer ") + renewed),
              std::string::npos);
    Xamo_EmailDestroyOAuth2(&client);
}

} // namespace
} // namespace xamo
