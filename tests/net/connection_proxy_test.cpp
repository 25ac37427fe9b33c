// Sessions through proxies played by scripted servers: the proxy's handshake and then the mail
// server's dialogue on the same connection, as a real proxy would relay it. Refusals fail with
// XAMO_PROXY_FAILED, keep the proxy's answer as the last server response and send the server
// nothing.
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

std::string Octets(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) {
        text.push_back(static_cast<char>(value));
    }
    return text;
}

const std::string kSocksBound = Octets({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39});

// The SMTP dialogue of a connect and a disconnect, as the server behind the tunnel plays it.
void SmtpServer(Peer& peer, std::vector<std::string>& seen) {
    peer.Send("220 mail.example.org ESMTP\r\n");
    seen.push_back(peer.ReadLine());
    peer.Send("250 mail.example.org\r\n");
    seen.push_back(peer.ReadLine());
    peer.Send("221 bye\r\n");
}

void XAMO_CALL CollectTrace(XamoSession*, int32_t, const char* line, uintptr_t data) {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(line);
}

std::string LastResponse(XamoSession* session) {
    char buffer[512] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session, buffer, &size), XAMO_SUCCESS);
    return buffer;
}

class ProxySessionTest : public ::testing::Test {
protected:
    ScriptedServer& Serve(ScriptedServer::Script script) {
        proxy_ = std::make_unique<ScriptedServer>(std::move(script));
        return *proxy_;
    }
    // An SMTP session for a server name only the proxy can resolve.
    void Open(const std::string& proxy_url) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "mail.example.org", 587), XAMO_SUCCESS);
        Xamo_EmailSmtpSetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailSetSessionProxy(session_, proxy_url.c_str()), XAMO_SUCCESS);
        Xamo_EmailSetSessionTrace(session_, CollectTrace, reinterpret_cast<uintptr_t>(&trace_));
    }
    std::string Url(const char* scheme, const char* user_info = "") const {
        return std::string(scheme) + "://" + user_info +
               "127.0.0.1:" + std::to_string(proxy_->Port());
    }
    std::string Traced() const {
        std::string all;
        for (const std::string& line : trace_) {
            all += line + "\n";
        }
        return all;
    }
    void TearDown() override {
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), XAMO_SUCCESS);
        }
        proxy_.reset();
    }

    std::unique_ptr<ScriptedServer> proxy_;
    XamoSession* session_ = nullptr;
    std::vector<std::string> trace_;
};

TEST_F(ProxySessionTest, SmtpThroughSocks5WithLoginReachesTheServerByName) {
    std::string greeting;
    std::string login;
    std::string request;
    std::vector<std::string> seen;
    Serve([&](Peer& peer) {
        greeting = peer.ReadCount(4);
        peer.Send(Octets({5, 2}));
        login = peer.ReadCount(2 + 5 + 1 + 6);
        peer.Send(Octets({1, 0}));
        request = peer.ReadCount(5 + 16 + 2);
        peer.Send(kSocksBound);
        SmtpServer(peer, seen);
        peer.ReadToClose();
    });
    Open(Url("socks5", "alice:s3cret@"));
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), XAMO_SUCCESS);
    proxy_->Finish();
    EXPECT_EQ(greeting, Octets({5, 2, 0, 2}));
    EXPECT_EQ(login, Octets({1, 5}) + "alice" + Octets({6}) + "s3cret");
    EXPECT_EQ(request, Octets({5, 1, 0, 3, 16}) + "mail.example.org" + Octets({2, 0x4B}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 5), "EHLO ");
    EXPECT_EQ(seen[1], "QUIT\r\n");
    const std::string traced = Traced();
    EXPECT_EQ(traced.find("alice"), std::string::npos);
    EXPECT_EQ(traced.find("s3cret"), std::string::npos);
    EXPECT_NE(traced.find("SOCKS5 user/password login ********"), std::string::npos);
}

TEST_F(ProxySessionTest, SmtpThroughHttpConnectWithBasicCredentials) {
    std::string request;
    std::vector<std::string> seen;
    Serve([&](Peer& peer) {
        request = peer.ReadUntil("\r\n\r\n");
        // The server's greeting in the same segment as the proxy's answer.
        peer.Send("HTTP/1.1 200 Connection established\r\n\r\n220 mail.example.org ESMTP\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("250 mail.example.org\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("221 bye\r\n");
        peer.ReadToClose();
    });
    Open(Url("http", "Aladdin:open%20sesame@"));
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), XAMO_SUCCESS);
    proxy_->Finish();
    EXPECT_EQ(request, "CONNECT mail.example.org:587 HTTP/1.1\r\nHost: mail.example.org:587\r\n"
                       "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "QUIT\r\n");
    const std::string traced = Traced();
    EXPECT_EQ(traced.find("QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), std::string::npos);
    EXPECT_NE(traced.find("Proxy-Authorization: Basic ********"), std::string::npos);
    EXPECT_NE(traced.find("HTTP/1.1 200 Connection established"), std::string::npos);
}

TEST_F(ProxySessionTest, RefusalsFailWithTheProxysAnswerAndSendTheServerNothing) {
    struct Case {
        const char* scheme;
        std::size_t request_octets; // 0: an HTTP request head
        std::string answer;
        const char* reply;
    };
    const Case cases[] = {
        {"socks5", 3, Octets({5, 0xFF}), "SOCKS5 method 255: no acceptable methods"},
        {"socks5", 3, Octets({5, 0}) + Octets({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}),
         "SOCKS5 reply 2: connection not allowed by ruleset"},
        {"socks5", 3, Octets({5, 0}) + Octets({5, 0, 0, 9, 0, 0, 0, 0, 0, 0}),
         "SOCKS5 reply 0 with address type 9"},
        {"socks5", 3, Octets({5, 0, 5}), "the proxy closed the connection"},
        {"http", 0,
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
         "Content-Length: 0\r\n\r\n",
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"http", 0, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n220", "HTTP/1.1 200 OK"},
        {"http", 0, "HTTP/1.1 200 Connection", "the proxy closed the connection"},
    };
    for (const Case& c : cases) {
        std::string after;
        Serve([&](Peer& peer) {
            if (c.request_octets > 0) {
                // The method, then (when it lets the client go on) the request and the reply.
                peer.ReadCount(c.request_octets);
                peer.Send(c.answer.substr(0, 2));
                if (c.answer[1] == 0) {
                    peer.ReadCount(5 + 16 + 2);
                    peer.Send(c.answer.substr(2));
                }
            } else {
                peer.ReadUntil("\r\n\r\n");
                peer.Send(c.answer);
            }
            if (c.reply == std::string("the proxy closed the connection")) {
                return;
            }
            after = peer.ReadToClose();
        });
        trace_.clear();
        Open(Url(c.scheme));
        EXPECT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_PROXY_FAILED) << c.reply;
        proxy_->Finish();
        EXPECT_EQ(LastResponse(session_), c.reply);
        EXPECT_EQ(after, "") << c.reply;
        EXPECT_NE(Traced().find("proxy failed: "), std::string::npos) << c.reply;
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), XAMO_SUCCESS);
    }
}

TEST_F(ProxySessionTest, ASilentProxyTimesOutWithinTheSessionsTimeOut) {
    Serve([&](Peer& peer) { peer.ReadToClose(); });
    Open(Url("socks5"));
    Xamo_EmailSmtpSetTimeout(session_, 1);
    int32_t result = 0;
    const long long ms = MillisecondsOf([&] { result = Xamo_EmailSmtpConnect(session_); });
    EXPECT_EQ(result, XAMO_TIMEOUT);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
}

TEST_F(ProxySessionTest, AProxyThatDribblesItsAnswerTimesOutWithinTheTimeOutAsAWhole) {
    Serve([&](Peer& peer) {
        peer.ReadUntil("\r\n\r\n");
        peer.Send("HTTP/1.1 200 ");
        for (int i = 0; i < 8; ++i) {
            Peer::Pause(300);
            peer.Send("x");
        }
    });
    Open(Url("http"));
    Xamo_EmailSmtpSetTimeout(session_, 1);
    int32_t result = 0;
    const long long ms = MillisecondsOf([&] { result = Xamo_EmailSmtpConnect(session_); });
    EXPECT_EQ(result, XAMO_TIMEOUT);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 2000);
}

// The call's deadline bounds the proxy's handshake as it bounds every other wait: a proxy that
// says nothing ends the connect at the deadline, well before the time-out.
TEST_F(ProxySessionTest, ASilentProxyEndsTheConnectAtTheCallsDeadline) {
    Serve([&](Peer& peer) { peer.ReadToClose(); });
    Open(Url("socks5"));
    Xamo_EmailSmtpSetTimeout(session_, 10);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session_, 1), XAMO_SUCCESS);
    int32_t result = 0;
    const long long ms = MillisecondsOf([&] { result = Xamo_EmailSmtpConnect(session_); });
    EXPECT_EQ(result, XAMO_TIMEOUT);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 2500);
    EXPECT_NE(Traced().find("the call ran out of time"), std::string::npos) << Traced();
}

TEST_F(ProxySessionTest, Pop3AndImapSessionsGoThroughTheProxyToo) {
    for (int kind = 0; kind < 2; ++kind) {
        std::string request;
        std::string after;
        Serve([&](Peer& peer) {
            request = peer.ReadUntil("\r\n\r\n");
            peer.Send("HTTP/1.0 200 OK\r\n\r\n");
            peer.Send(kind == 0 ? "+OK ready\r\n" : "* OK [CAPABILITY IMAP4rev1] ready\r\n");
            after = peer.ReadToClose();
        });
        XamoSession* session = nullptr;
        const std::string url = "http://127.0.0.1:" + std::to_string(proxy_->Port());
        if (kind == 0) {
            ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "pop.example.org", 110), XAMO_SUCCESS);
            Xamo_EmailPop3SetTimeout(session, 2);
            ASSERT_EQ(Xamo_EmailSetSessionProxy(session, url.c_str()), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), XAMO_SUCCESS);
        } else {
            ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "imap.example.org", 143), XAMO_SUCCESS);
            Xamo_EmailSmtpSetTimeout(session, 2);
            ASSERT_EQ(Xamo_EmailSetSessionProxy(session, url.c_str()), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailImapConnect(session), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), XAMO_SUCCESS);
        }
        proxy_->Finish();
        EXPECT_EQ(request.substr(0, 8 + 16),
                  kind == 0 ? "CONNECT pop.example.org:" : "CONNECT imap.example.org");
    }
}

#ifndef _WIN32
// Sets or (with null) removes a variable for the life of the value, then puts back what was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST_F(ProxySessionTest, TheSystemProxyIsAllProxyAsCurlReadsItUnlessNoProxyExemptsTheHost) {
    struct Case {
        const char* lower; // all_proxy ("%" stands for the scripted proxy's URL)
        const char* upper; // ALL_PROXY
        const char* no_proxy;
        bool through_proxy;
    };
    const Case cases[] = {
        {"%", nullptr, nullptr, true},
        {nullptr, "%", nullptr, true},
        {"%", "http://127.0.0.1:1", nullptr, true}, // the lowercase name wins, as in curl
        {"%", nullptr, "localhost,127.0.0.1", false},
        {"%", nullptr, "*", false},
        {"%", nullptr, "other.test", true},
        {nullptr, nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // The proxy plays the server too once the tunnel is open; the server plays it directly.
        bool proxied = false;
        bool direct = false;
        std::vector<std::string> seen;
        Serve([&](Peer& peer) {
            if (peer.ReadCount(3) != Octets({5, 1, 0})) {
                return; // only the poke below
            }
            proxied = true;
            peer.Send(Octets({5, 0}));
            peer.ReadCount(4 + 4 + 2);
            peer.Send(kSocksBound);
            SmtpServer(peer, seen);
            peer.ReadToClose();
        });
        ScriptedServer server([&](Peer& peer) {
            SmtpServer(peer, seen);
            direct = seen.size() == 2 && seen[1] == "QUIT\r\n";
            peer.ReadToClose();
        });
        const std::string url = "socks5h://127.0.0.1:" + std::to_string(proxy_->Port());
        const auto value = [&](const char* text) -> const char* {
            return text != nullptr && std::string(text) == "%" ? url.c_str() : text;
        };
        {
            ScopedVariable lower("all_proxy", value(c.lower));
            ScopedVariable upper("ALL_PROXY", value(c.upper));
            ScopedVariable no_lower("no_proxy", c.no_proxy);
            ScopedVariable no_upper("NO_PROXY", nullptr);
            ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", server.Port()),
                      XAMO_SUCCESS);
            Xamo_EmailSmtpSetTimeout(session_, 2);
            ASSERT_EQ(Xamo_EmailSetSessionProxy(session_, "system"), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), XAMO_SUCCESS);
        }
        // The one that was not reached still waits for a client: a connection that closes at
        // once ends its script.
        for (std::uint16_t port : {proxy_->Port(), server.Port()}) {
            platform::Socket poke;
            platform::Ipv4Address loopback;
            platform::ParseDottedAddress("127.0.0.1", loopback);
            if (poke.Create()) {
                poke.Connect(loopback, port);
            }
        }
        proxy_->Finish();
        server.Finish();
        const char* shown = c.no_proxy != nullptr ? c.no_proxy : "-";
        EXPECT_EQ(proxied, c.through_proxy) << shown;
        EXPECT_EQ(direct, !c.through_proxy) << shown;
    }
}
#else
TEST_F(ProxySessionTest, TheSystemProxyOfAUserWithoutOneIsADirectConnection) {
    std::vector<std::string> seen;
    Serve([&](Peer& peer) {
        SmtpServer(peer, seen);
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", proxy_->Port()), XAMO_SUCCESS);
    Xamo_EmailSmtpSetTimeout(session_, 2);
    ASSERT_EQ(Xamo_EmailSetSessionProxy(session_, "system"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session_), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), XAMO_SUCCESS);
    proxy_->Finish();
    EXPECT_EQ(seen.size(), 2u);
}
#endif

TEST_F(ProxySessionTest, AnImapSessionKeepsTheProxysRefusalAsItsLastServerResponse) {
    Serve([&](Peer& peer) {
        peer.ReadUntil("\r\n\r\n");
        peer.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        peer.ReadToClose();
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "imap.example.org", 993), XAMO_SUCCESS);
    Xamo_EmailSmtpSetTimeout(session, 2);
    ASSERT_EQ(Xamo_EmailSetSessionSecurity(session, XAMO_SECURITY_TLS), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSessionProxy(session, Url("http").c_str()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapConnect(session), XAMO_PROXY_FAILED);
    char buffer[128] = {};
    int32_t size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailImapGetLastServerResponse(session, buffer, &size), XAMO_SUCCESS);
    EXPECT_STREQ(buffer, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), XAMO_SUCCESS);
}

TEST(SessionProxyExport, ChecksTheHandleTheTextAndTheStateInThatOrder) {
    EXPECT_EQ(Xamo_EmailSetSessionProxy(nullptr, "none"), XAMO_INVALID_HANDLE);
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", 1), XAMO_SUCCESS);
    for (const char* url : {"socks4://p:1", "p:1", "http://p:0", "system ", "nonesuch"}) {
        EXPECT_EQ(Xamo_EmailSetSessionProxy(session, url), XAMO_INVALID_PARAMETER) << url;
    }
    for (const char* url : {"none", "system", "socks5://p:1", "http://u:p@[::1]:8080", ""}) {
        EXPECT_EQ(Xamo_EmailSetSessionProxy(session, url), XAMO_SUCCESS) << url;
    }
    EXPECT_EQ(Xamo_EmailSetSessionProxy(session, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), XAMO_SUCCESS);

    // Connected: refused, and the connection stays as it was.
    std::vector<std::string> seen;
    ScriptedServer server([&](Peer& peer) {
        SmtpServer(peer, seen);
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
    Xamo_EmailSmtpSetTimeout(session, 2);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetSessionProxy(session, "socks5://127.0.0.1:1"), XAMO_OPERATION_FAILED);
    EXPECT_EQ(Xamo_EmailSetSessionProxy(session, "socks4://p:1"), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(session), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), XAMO_SUCCESS);
}

TEST(SessionProxyExport, AnUnreachableProxyFailsAsAnUnreachableServerWould) {
    // A port nobody listens on: bind one, then close it.
    std::uint16_t port = 0;
    {
        ScriptedServer closed([](Peer&) {});
        port = closed.Port();
        // Connect once so that the script ends.
        XamoSession* probe = nullptr;
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&probe, "127.0.0.1", port), XAMO_SUCCESS);
        Xamo_EmailPop3SetTimeout(probe, 1);
        Xamo_EmailPop3Connect(probe);
        Xamo_EmailDestroyPop3Session(&probe);
    }
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "mail.example.org", 25), XAMO_SUCCESS);
    Xamo_EmailSmtpSetTimeout(session, 2);
    const std::string url = "socks5://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(Xamo_EmailSetSessionProxy(session, url.c_str()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session), XAMO_SOCKET_ERROR);
    ASSERT_EQ(Xamo_EmailSetSessionProxy(session, "http://proxy.invalid:3128"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session), XAMO_HOST_NOT_FOUND);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), XAMO_SUCCESS);
}

} // namespace
} // namespace xamo
