// The tunnel handshakes over octets: what the client sends to a SOCKS5 or HTTP proxy for each
// kind of target and credentials, and how it reads every kind of answer, good and bad.
#include "net/proxy_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace xamo {
namespace {

std::string Octets(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) {
        text.push_back(static_cast<char>(value));
    }
    return text;
}

// A proxy of the kind, with credentials when a user is given (ProxyServer is not copied).
std::unique_ptr<ProxyServer> Proxy(ProxyKind kind, const char* user = nullptr,
                                   const char* password = nullptr) {
    auto proxy = std::make_unique<ProxyServer>();
    proxy->kind = kind;
    proxy->host = "proxy.test";
    proxy->port = 1080;
    proxy->user.Set(user);
    proxy->password.Set(password);
    return proxy;
}

struct Outcome {
    ProxyExchange::State state;
    std::string sent;   // everything the client sent
    std::string unread; // what the proxy sent that the exchange never asked for
    std::string reply;
    std::string traced;
};

// Plays the proxy's side: `answer` is handed out in pieces of at most `piece` octets, never more
// than the exchange asks for; with `close` the proxy closes once the answer is used up.
Outcome Drive(const ProxyServer& proxy, const std::string& host, std::uint16_t port,
              std::string answer, std::size_t piece = 1000, bool close = true) {
    ProxyExchange exchange(proxy, host, port);
    Outcome run{};
    std::string out;
    for (;;) {
        exchange.TakeOutput(out);
        if (!out.empty()) {
            run.sent += out;
            run.traced += exchange.TraceOfOutput();
            run.traced += "|";
        }
        if (exchange.GetState() != ProxyExchange::State::Working) {
            break;
        }
        const std::size_t wanted = exchange.Wanted();
        EXPECT_GT(wanted, 0u);
        if (answer.empty()) {
            if (!close) {
                break;
            }
            exchange.Closed();
            continue;
        }
        const std::size_t count = std::min({wanted, piece, answer.size()});
        exchange.Feed(answer.data(), count);
        answer.erase(0, count);
    }
    run.state = exchange.GetState();
    run.unread = answer;
    run.reply = exchange.Reply();
    return run;
}

const std::string kSocksOk = Octets({5, 0});
const std::string kSocksBoundV4 = Octets({5, 0, 0, 1, 10, 0, 0, 1, 0x04, 0x38});

TEST(Socks5Exchange, AsksTheProxyToResolveANameAndLeavesTheServersOctetsUnread) {
    for (std::size_t piece : {1u, 3u, 1000u}) {
        const Outcome run = Drive(*Proxy(ProxyKind::Socks5), "mail.example.org", 587,
                                  kSocksOk + kSocksBoundV4 + "220 greeting\r\n", piece, false);
        EXPECT_EQ(run.state, ProxyExchange::State::Done) << piece;
        EXPECT_EQ(run.sent, Octets({5, 1, 0}) + Octets({5, 1, 0, 3, 16}) + "mail.example.org" +
                                Octets({0x02, 0x4B}));
        EXPECT_EQ(run.unread, "220 greeting\r\n");
        EXPECT_EQ(run.reply, "SOCKS5 reply 0: succeeded");
    }
}

TEST(Socks5Exchange, SendsAddressLiteralsAsAddresses) {
    struct Case {
        const char* host;
        std::string address;
    };
    const Case cases[] = {
        {"192.0.2.7", Octets({1, 192, 0, 2, 7})},
        {"::1", Octets({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"2001:db8::25:1",
         Octets({4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25, 0, 1})},
        {"::ffff:192.0.2.1", Octets({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1})},
        // Not literals after all: sent as names for the proxy to deal with.
        {"192.0.2.07", Octets({3, 10}) + "192.0.2.07"},
        {"1.2.3", Octets({3, 5}) + "1.2.3"},
    };
    for (const Case& c : cases) {
        const Outcome run = Drive(*Proxy(ProxyKind::Socks5), c.host, 25, kSocksOk + kSocksBoundV4);
        EXPECT_EQ(run.state, ProxyExchange::State::Done) << c.host;
        EXPECT_EQ(run.sent, Octets({5, 1, 0}) + Octets({5, 1, 0}) + c.address + Octets({0, 25}))
            << c.host;
    }
}

TEST(Socks5Exchange, ReadsEveryBoundAddressTypeToItsEnd) {
    const std::string bound[] = {
        kSocksBoundV4,
        Octets({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 25}),
        Octets({5, 0, 0, 3, 4}) + "host" + Octets({0, 25}),
    };
    for (const std::string& reply : bound) {
        const Outcome run =
            Drive(*Proxy(ProxyKind::Socks5), "mail.test", 25, kSocksOk + reply + "X", 1, false);
        EXPECT_EQ(run.state, ProxyExchange::State::Done);
        EXPECT_EQ(run.unread, "X");
    }
}

TEST(Socks5Exchange, LogsInWithUserAndPasswordAndMasksThemInTheTrace) {
    const Outcome run = Drive(*Proxy(ProxyKind::Socks5, "alice", "s3cret"), "mail.test", 25,
                              Octets({5, 2}) + Octets({1, 0}) + kSocksBoundV4);
    EXPECT_EQ(run.state, ProxyExchange::State::Done);
    EXPECT_EQ(run.sent, Octets({5, 2, 0, 2}) + Octets({1, 5}) + "alice" + Octets({6}) + "s3cret" +
                            Octets({5, 1, 0, 3, 9}) + "mail.test" + Octets({0, 25}));
    EXPECT_EQ(run.traced.find("alice"), std::string::npos);
    EXPECT_EQ(run.traced.find("s3cret"), std::string::npos);
    EXPECT_NE(run.traced.find("********"), std::string::npos);
}

TEST(Socks5Exchange, AProxyThatNeedsNoLoginIsNotSentTheCredentials) {
    const Outcome run = Drive(*Proxy(ProxyKind::Socks5, "alice", "s3cret"), "mail.test", 25,
                              kSocksOk + kSocksBoundV4);
    EXPECT_EQ(run.state, ProxyExchange::State::Done);
    EXPECT_EQ(run.sent.find("alice"), std::string::npos);
}

TEST(Socks5Exchange, FailsOnRefusalsAndMalformedAnswersWithTheProxysReply) {
    struct Case {
        const char* what;
        const char* user;
        std::string answer;
        const char* reply;
    };
    const Case cases[] = {
        {"no acceptable method", nullptr, Octets({5, 0xFF}),
         "SOCKS5 method 255: no acceptable methods"},
        {"login chosen but not offered", nullptr, Octets({5, 2}), "SOCKS5 method 2: not offered"},
        {"SOCKS4 answer", nullptr, Octets({0, 0x5A}), "SOCKS version 0 in the method selection"},
        {"wrong credentials", "alice", Octets({5, 2, 1, 1}), "SOCKS5 login status 1: refused"},
        {"login answer version", "alice", Octets({5, 2, 5, 0}), "SOCKS5 login answer version 5"},
        {"ruleset refuses", nullptr, kSocksOk + Octets({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}),
         "SOCKS5 reply 2: connection not allowed by ruleset"},
        {"connection refused, reply cut short", nullptr, kSocksOk + Octets({5, 5}),
         "SOCKS5 reply 5: connection refused"},
        {"unassigned reply", nullptr, kSocksOk + Octets({5, 0x42, 0, 1}),
         "SOCKS5 reply 66: unassigned code"},
        {"reply version", nullptr, kSocksOk + Octets({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}),
         "SOCKS version 4 in the reply"},
        {"unknown address type", nullptr, kSocksOk + Octets({5, 0, 0, 2, 0, 0, 0, 0, 0, 0}),
         "SOCKS5 reply 0 with address type 2"},
        {"closed before the method", nullptr, Octets({5}), "the proxy closed the connection"},
        {"closed in the address", nullptr, kSocksOk + Octets({5, 0, 0, 1, 127, 0}),
         "the proxy closed the connection"},
        {"closed at once", nullptr, "", "the proxy closed the connection"},
    };
    for (const Case& c : cases) {
        const Outcome run =
            Drive(*Proxy(ProxyKind::Socks5, c.user, "pw"), "mail.test", 25, c.answer);
        EXPECT_EQ(run.state, ProxyExchange::State::Failed) << c.what;
        EXPECT_EQ(run.reply, c.reply) << c.what;
    }
}

TEST(Socks5Exchange, ANameTooLongForTheRequestFailsBeforeAnythingIsSent) {
    const Outcome run = Drive(*Proxy(ProxyKind::Socks5), std::string(256, 'a'), 25, kSocksOk);
    EXPECT_EQ(run.state, ProxyExchange::State::Failed);
    EXPECT_EQ(run.sent, "");
}

const char kConnectOk[] = "HTTP/1.1 200 Connection established\r\n\r\n";

TEST(HttpConnectExchange, SendsConnectWithTheAuthorityAndReadsOnlyTheResponseHead) {
    struct Case {
        const char* host;
        const char* authority;
    };
    const Case cases[] = {
        {"mail.example.org", "mail.example.org:465"},
        {"192.0.2.1", "192.0.2.1:465"},
        {"::1", "[::1]:465"},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {1u, 2u, 1000u}) {
            const Outcome run =
                Drive(*Proxy(ProxyKind::HttpConnect), c.host, 465,
                      "HTTP/1.0 200 Connection established\r\nProxy-agent: test/1\r\n\r\n"
                      "220 greeting\r\n",
                      piece, false);
            EXPECT_EQ(run.state, ProxyExchange::State::Done) << c.host;
            EXPECT_EQ(run.sent, std::string("CONNECT ") + c.authority +
                                    " HTTP/1.1\r\nHost: " + c.authority + "\r\n\r\n");
            EXPECT_EQ(run.unread, "220 greeting\r\n") << piece;
            EXPECT_EQ(run.reply, "HTTP/1.0 200 Connection established");
        }
    }
}

TEST(HttpConnectExchange, SendsBasicCredentialsAndMasksThemInTheTrace) {
    const Outcome run = Drive(*Proxy(ProxyKind::HttpConnect, "Aladdin", "open sesame"), "mail.test",
                              25, kConnectOk);
    EXPECT_EQ(run.state, ProxyExchange::State::Done);
    EXPECT_EQ(run.sent, "CONNECT mail.test:25 HTTP/1.1\r\nHost: mail.test:25\r\n"
                        "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_EQ(run.traced, "CONNECT mail.test:25 HTTP/1.1\r\nHost: mail.test:25\r\n"
                          "Proxy-Authorization: Basic ********\r\n\r\n|");
}

TEST(HttpConnectExchange, AcceptsA2xxWithoutBody) {
    const char* const answers[] = {
        "HTTP/1.1 200 OK\r\n\r\n",
        "HTTP/1.1 200\r\n\r\n",
        "HTTP/1.1 204 \r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nVia: 1.1 proxy\r\nX-Empty:\r\n\r\n",
    };
    for (const char* answer : answers) {
        const Outcome run = Drive(*Proxy(ProxyKind::HttpConnect), "mail.test", 25, answer);
        EXPECT_EQ(run.state, ProxyExchange::State::Done) << answer;
    }
}

TEST(HttpConnectExchange, FailsOnAnyOtherResponseWithItsStatusLine) {
    static const char kWithNul[] = "HTTP/1.1 200 OK\r\nVia: a\0b\r\n\r\n";
    struct Case {
        std::string answer;
        const char* reply;
    };
    const Case cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
         "realm=\"p\"\r\nContent-Length: 5\r\n\r\nnope!",
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", "HTTP/1.1 101 Switching Protocols"},
        {"HTTP/1.1 301 Moved\r\nLocation: x\r\n\r\n", "HTTP/1.1 301 Moved"},
        // A 2xx that announces a body: the octets after the head would be taken for the server's.
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200 OK\r\ncontent-length: x\r\n\r\n", "HTTP/1.1 200 OK"},
        // Malformed heads.
        {"HTTP/2 200 OK\r\n\r\n", "HTTP/2 200 OK"},
        {"HTTP/1.1 20 OK\r\n\r\n", "HTTP/1.1 20 OK"},
        {"HTTP/1.1 200OK\r\n\r\n", "HTTP/1.1 200OK"},
        {"SSH-2.0-OpenSSH\r\n\r\n", "SSH-2.0-OpenSSH"},
        {"HTTP/1.1 200 OK\r\nVia 1.1 proxy\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200 OK\r\nVia: a\r\n folded\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200 OK\r\nVi a: b\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200 OK\r\nVia: a\rb\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.1 200 OK\nVia: a\r\n\r\n", "HTTP/1.1 200 OK\nVia: a"},
        {std::string(kWithNul, sizeof kWithNul - 1), "HTTP/1.1 200 OK"},
        // Cut short.
        {"HTTP/1.1 200 Connection established\r\n", "the proxy closed the connection"},
        {"HTTP/1.1 2", "the proxy closed the connection"},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {1u, 1000u}) {
            const Outcome run =
                Drive(*Proxy(ProxyKind::HttpConnect), "mail.test", 25, c.answer, piece);
            EXPECT_EQ(run.state, ProxyExchange::State::Failed) << c.answer;
            EXPECT_EQ(run.reply, c.reply) << c.answer;
        }
    }
}

TEST(HttpConnectExchange, AnEndlessHeadFails) {
    std::string answer = "HTTP/1.1 200 OK\r\n";
    while (answer.size() < ProxyExchange::kMaxResponseHead + 100) {
        answer += "X-Filler: 0123456789abcdef\r\n";
    }
    const Outcome run = Drive(*Proxy(ProxyKind::HttpConnect), "mail.test", 25, answer);
    EXPECT_EQ(run.state, ProxyExchange::State::Failed);
}

TEST(HttpConnectExchange, AHostThatWouldBreakTheRequestLineIsNotSent) {
    const char* const hosts[] = {"mail.test\r\nX: y", "a b", "a/b", "", "user@host"};
    for (const char* host : hosts) {
        const Outcome run = Drive(*Proxy(ProxyKind::HttpConnect), host, 25, kConnectOk);
        EXPECT_EQ(run.state, ProxyExchange::State::Failed) << host;
        EXPECT_EQ(run.sent, "") << host;
    }
}

} // namespace
} // namespace xamo
