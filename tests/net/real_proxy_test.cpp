// Sessions through real proxies: Debian's dante-server (SOCKS5) and tinyproxy (HTTP CONNECT with
// Basic credentials), as tests/servers/with_proxies.sh starts them, to scripted servers on
// 127.0.0.1 and to a TLS stand-in whose replies name the server name its handshake was asked for.
// Skipped when the script did not start the proxy.
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HostPath(std::string path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
#endif
    return path;
}

std::string LastResponse(XamoSession* session) {
    char buffer[1024] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session, buffer, &size), XAMO_SUCCESS);
    return buffer;
}

// The SMTP dialogue of a connect and a disconnect, recording what the client sent.
ScriptedServer::Script SmtpScript(std::vector<std::string>& seen) {
    return [&seen](Peer& peer) {
        peer.Send("220 mail.test ESMTP\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("250 mail.test\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("221 bye\r\n");
        peer.ReadToClose();
    };
}

class RealProxyTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        proxy_ = Env(GetParam());
        if (proxy_.empty()) {
            GTEST_SKIP() << GetParam() << " not set (run tests/servers/with_proxies.sh)";
        }
    }
    void TearDown() override {
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), XAMO_SUCCESS);
        }
    }
    void Open(const char* host, int port, const std::string& proxy) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, host, port), XAMO_SUCCESS);
        Xamo_EmailSmtpSetTimeout(session_, 5);
        ASSERT_EQ(Xamo_EmailSetSessionProxy(session_, proxy.c_str()), XAMO_SUCCESS);
    }
    bool IsSocks() const { return proxy_.compare(0, 6, "socks5") == 0; }

    std::string proxy_;
    XamoSession* session_ = nullptr;
};

TEST_P(RealProxyTest, SmtpInPlainTextReachesTheServerByAddressAndByName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        std::vector<std::string> seen;
        ScriptedServer server(SmtpScript(seen));
        Open(host, server.Port(), proxy_);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_SUCCESS) << host;
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), XAMO_SUCCESS) << host;
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), XAMO_SUCCESS);
        server.Finish();
        ASSERT_EQ(seen.size(), 2u) << host;
        EXPECT_EQ(seen[0].substr(0, 5), "EHLO ");
        EXPECT_EQ(seen[1], "QUIT\r\n");
    }
}

TEST_P(RealProxyTest, TlsRunsThroughTheTunnelWithTheServersName) {
    const std::string ca = HostPath(Env("XAMO_PROXY_TLS_CA"));
    const int tls_port = std::atoi(Env("XAMO_PROXY_TLS_PORT").c_str());
    const int starttls_port = std::atoi(Env("XAMO_PROXY_STARTTLS_PORT").c_str());
    if (ca.empty() || tls_port == 0 || starttls_port == 0) {
        GTEST_SKIP() << "no TLS stand-in";
    }
    struct Case {
        int port;
        int32_t mode;
    };
    for (const Case& c :
         {Case{tls_port, XAMO_SECURITY_TLS}, Case{starttls_port, XAMO_SECURITY_STARTTLS}}) {
        Open("localhost", c.port, proxy_);
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(session_, c.mode), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetSessionTrust(session_, ca.c_str(), XAMO_TRUST_CA_FILE_ONLY),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_SUCCESS) << c.mode;
        EXPECT_NE(LastResponse(session_).find("sni=localhost"), std::string::npos)
            << LastResponse(session_);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), XAMO_SUCCESS);
    }
}

TEST_P(RealProxyTest, ATargetTheProxyForbidsFailsWithItsAnswer) {
    // The proxies let clients reach 127.0.0.1 only; none connects, so no server is needed.
    Open("127.0.0.2", 25, proxy_);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_PROXY_FAILED);
    const std::string reply = LastResponse(session_);
    if (IsSocks()) {
        EXPECT_EQ(reply, "SOCKS5 reply 2: connection not allowed by ruleset");
    } else {
        EXPECT_EQ(reply.substr(0, 7), "HTTP/1.");
        EXPECT_EQ(reply.substr(8, 5), " 403 ") << reply;
    }
}

TEST_P(RealProxyTest, Pop3AndImapGreetingsComeThroughTheTunnel) {
    for (int kind = 0; kind < 2; ++kind) {
        std::string after;
        ScriptedServer server([&](Peer& peer) {
            peer.Send(kind == 0 ? "+OK ready\r\n" : "* OK [CAPABILITY IMAP4rev1] ready\r\n");
            after = peer.ReadToClose();
        });
        XamoSession* session = nullptr;
        if (kind == 0) {
            ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "localhost", server.Port()),
                      XAMO_SUCCESS);
        } else {
            ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "localhost", server.Port()),
                      XAMO_SUCCESS);
        }
        Xamo_EmailSmtpSetTimeout(session, 5);
        ASSERT_EQ(Xamo_EmailSetSessionProxy(session, proxy_.c_str()), XAMO_SUCCESS);
        EXPECT_EQ(kind == 0 ? Xamo_EmailPop3Connect(session) : Xamo_EmailImapConnect(session),
                  XAMO_SUCCESS)
            << kind;
        EXPECT_EQ(kind == 0 ? Xamo_EmailDestroyPop3Session(&session)
                            : Xamo_EmailDestroyImapSession(&session),
                  XAMO_SUCCESS);
        server.Finish();
    }
}

INSTANTIATE_TEST_SUITE_P(Proxies, RealProxyTest,
                         ::testing::Values("XAMO_SOCKS5_PROXY", "XAMO_HTTP_PROXY"));

TEST(RealHttpProxy, WrongOrMissingCredentialsAreRefused) {
    const std::string without = Env("XAMO_HTTP_PROXY_NO_CREDENTIALS");
    if (without.empty()) {
        GTEST_SKIP() << "XAMO_HTTP_PROXY_NO_CREDENTIALS not set";
    }
    const std::string wrong = "http://proxyuser:wrong@" + without.substr(7);
    for (const std::string& url : {without, wrong}) {
        // Refused before the proxy connects anywhere: no server is needed.
        XamoSession* session = nullptr;
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), XAMO_SUCCESS);
        Xamo_EmailSmtpSetTimeout(session, 5);
        ASSERT_EQ(Xamo_EmailSetSessionProxy(session, url.c_str()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpConnect(session), XAMO_PROXY_FAILED) << url;
        const std::string reply = LastResponse(session);
        // tinyproxy answers a CONNECT without valid credentials with 401 rather than 407.
        const std::string status = reply.substr(8, 5);
        EXPECT_TRUE(status == " 407 " || status == " 401 ") << reply;
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), XAMO_SUCCESS);
    }
}

} // namespace
} // namespace xamo
