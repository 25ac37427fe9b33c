// SMTP logins with a set of mechanisms, against scripted servers: the choice, the fall-through
// rules, the refusals a client must make, and what goes over the wire.
#include "net/smtp_session.h"
#include "../net/sasl_line.h"
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::Base64;
using test::Peer;
using test::ScriptedServer;
using test::Unbase64;

// Greets and answers EHLO with the given AUTH line.
void Greet(Peer& peer, const std::string& mechanisms) {
    peer.Send("220 mail.test ESMTP\r\n");
    peer.ReadLine();
    peer.Send("250-mail.test\r\n250-AUTH " + mechanisms + "\r\n250 8BITMIME\r\n");
}

// A SCRAM-SHA-256 server that knows no password: it takes the client's nonce and first message,
// sends `server_first_tail` after its nonce, and answers the proof with `server_final`.
void ServeScram(Peer& peer, std::vector<std::string>& seen, const std::string& server_first_tail,
                const std::string& server_final) {
    const std::string auth = peer.ReadLine();
    seen.push_back(auth);
    const std::string client_first =
        Unbase64(auth.substr(std::string("AUTH SCRAM-SHA-256 ").size()));
    const std::string nonce = client_first.substr(client_first.find("r=") + 2);
    peer.Send("334 " + Base64("r=" + nonce + "srv," + server_first_tail) + "\r\n");
    seen.push_back(peer.ReadLine());
    if (!server_final.empty()) {
        peer.Send("334 " + Base64(server_final) + "\r\n");
        seen.push_back(peer.ReadLine());
    }
    peer.Send("501 5.7.0 cancelled\r\n");
}

class SmtpLoginTest : public ::testing::Test {
protected:
    // Serves one dialogue; everything the client sends after EHLO is kept in seen_.
    void Serve(const std::string& offered,
               std::function<void(Peer&, std::vector<std::string>&)> body) {
        server_ = std::make_unique<ScriptedServer>([this, offered, body](Peer& peer) {
            Greet(peer, offered);
            body(peer, seen_);
            seen_.push_back(peer.ReadToClose());
        });
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", server_->Port()), 1);
        Xamo_EmailSmtpSetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    }
    int32_t Login(uint32_t mechanisms, const char* user = "alice", const char* secret = "s3cret") {
        EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session_, mechanisms), 1);
        EXPECT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, user, secret), 1);
        return Xamo_EmailSmtpLogin(session_, 0);
    }
    // Ends the session and the script; returns everything the client sent after EHLO.
    std::string Wire() {
        Xamo_EmailDestroySmtpSession(&session_);
        server_->Finish();
        std::string all;
        for (const std::string& line : seen_) {
            all += line;
        }
        return all;
    }
    std::string LastResponse() {
        char buffer[2048];
        uint32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, buffer, &size), 1);
        return std::string(buffer, size);
    }
    // The script ends (and stops writing what it saw) before the fixture goes away.
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroySmtpSession(&session_);
        }
        server_.reset();
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    std::vector<std::string> seen_;
};

constexpr uint32_t kAll = XAMO_AUTH_LOGIN | XAMO_AUTH_PLAIN | XAMO_AUTH_CRAM_MD5 |
                          XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_XOAUTH2 | XAMO_AUTH_OAUTHBEARER;

TEST_F(SmtpLoginTest, SetAuthMechanismsChecksHandleThenBits) {
    EXPECT_EQ(Xamo_EmailSetAuthMechanisms(nullptr, XAMO_AUTH_PLAIN), -100);
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", 25), 1);
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(session_, XAMO_AUTH_PLAIN), 1);
    EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session_, 64), -14);
    EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session_, kAll | 0x80000000u), -14);
    auto* smtp = static_cast<SmtpSession*>(Connection::FromHandle(session_));
    EXPECT_EQ(smtp->AuthMechanisms(), static_cast<uint32_t>(XAMO_AUTH_PLAIN));
    EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session_, 0), 1);
    EXPECT_EQ(smtp->AuthMechanisms(), 0u);
}

TEST_F(SmtpLoginTest, PlainGoesWithTheAuthCommand) {
    Serve("LOGIN PLAIN", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("235 2.7.0 ok\r\n");
    });
    EXPECT_EQ(Login(XAMO_AUTH_PLAIN | XAMO_AUTH_LOGIN), 1);
    EXPECT_EQ(Wire(), "AUTH PLAIN " + Base64(std::string("\0alice\0s3cret", 13)) + "\r\n");
}

TEST_F(SmtpLoginTest, OnlyUnallowedMechanismsOfferedFailsWithoutSending) {
    Serve("LOGIN CRAM-MD5", [](Peer&, std::vector<std::string>&) {});
    EXPECT_EQ(Login(XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_PLAIN), XAMO_NO_ALLOWED_MECHANISM);
    EXPECT_EQ(Wire(), "");
}

// The CRAM-MD5 challenge of RFC 2195, arriving in three pieces; CRAM-MD5 is the strongest offered.
TEST_F(SmtpLoginTest, StrongestOfferedIsChosenAndASplitChallengeIsReadWhole) {
    Serve("PLAIN LOGIN CRAM-MD5", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        const std::string challenge = Base64("<1896.697170952@postoffice.reston.mci.net>");
        peer.SendPieces({"33", "4 " + challenge.substr(0, 20), challenge.substr(20) + "\r\n"});
        seen.push_back(Unbase64(peer.ReadLine()));
        peer.Send("235 ok\r\n");
    });
    EXPECT_EQ(Login(kAll, "tim", "tanstaaftanstaaf"), 1);
    EXPECT_EQ(Wire(), "AUTH CRAM-MD5\r\ntim b913a602c7eda7a495b4e6e7334d3890");
}

class SmtpFallThroughTest : public SmtpLoginTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(SmtpFallThroughTest, UnavailableMechanismGivesWayToTheNext) {
    const std::string refusal = GetParam();
    Serve("SCRAM-SHA-256 PLAIN", [refusal](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine().substr(0, 18));
        peer.Send(refusal + "\r\n");
        seen.push_back(peer.ReadLine().substr(0, 11));
        peer.Send("235 ok\r\n");
    });
    EXPECT_EQ(Login(XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_PLAIN), 1);
    EXPECT_EQ(Wire(), "AUTH SCRAM-SHA-256AUTH PLAIN ");
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpFallThroughTest,
                         ::testing::Values("504 5.5.4 mechanism not available",
                                           "534 5.7.9 authentication mechanism is too weak",
                                           "454 4.7.0 temporary authentication failure"));

// A server-first message whose nonce is not the client's breaks the exchange: it is cancelled
// and the next mechanism tried.
TEST_F(SmtpLoginTest, BrokenExchangeIsCancelledAndTheNextMechanismTried) {
    Serve("SCRAM-SHA-256 PLAIN", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine().substr(0, 18));
        peer.Send("334 " + Base64("r=someone-elses-nonce,s=c2FsdA==,i=4096") + "\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("501 5.7.0 cancelled\r\n");
        seen.push_back(peer.ReadLine().substr(0, 11));
        peer.Send("235 ok\r\n");
    });
    EXPECT_EQ(Login(XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_PLAIN), 1);
    EXPECT_EQ(Wire(), "AUTH SCRAM-SHA-256*\r\nAUTH PLAIN ");
}

TEST_F(SmtpLoginTest, RefusedCredentialsEndTheLoginAtOnce) {
    Serve("CRAM-MD5 PLAIN", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("334 " + Base64("<1.2@mail.test>") + "\r\n");
        peer.ReadLine();
        peer.Send("535 5.7.8 authentication failed\r\n");
    });
    EXPECT_EQ(Login(kAll), XAMO_AUTHENTICATION_FAILED);
    EXPECT_EQ(LastResponse(), "535 5.7.8 authentication failed\r\n");
    EXPECT_EQ(Wire(), "AUTH CRAM-MD5\r\n");
}

struct ScramCase {
    const char* name;
    const char* server_first_tail;
    const char* server_final;
};

class SmtpScramRefusalTest : public SmtpLoginTest,
                             public ::testing::WithParamInterface<ScramCase> {};

// The login ends, the exchange is cancelled, PLAIN is not tried and the password never travels.
TEST_P(SmtpScramRefusalTest, UntrustedServerEndsTheLogin) {
    const ScramCase c = GetParam();
    Serve("SCRAM-SHA-256 PLAIN LOGIN", [c](Peer& peer, std::vector<std::string>& seen) {
        ServeScram(peer, seen, c.server_first_tail, c.server_final);
    });
    EXPECT_EQ(Login(kAll, "alice", "pencil"), XAMO_AUTHENTICATION_FAILED);
    const std::string wire = Wire();
    EXPECT_EQ(wire.substr(wire.size() - 3), "*\r\n");
    EXPECT_EQ(wire.find("AUTH PLAIN"), std::string::npos);
    EXPECT_EQ(wire.find("AUTH LOGIN"), std::string::npos);
    EXPECT_EQ(wire.find("pencil"), std::string::npos);
    EXPECT_EQ(wire.find(Base64("pencil")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpScramRefusalTest,
    ::testing::Values(ScramCase{"WrongServerSignature", "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                                "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
                      ScramCase{"IterationCountBelow4096", "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1000",
                                ""}),
    [](const ::testing::TestParamInfo<ScramCase>& info) { return info.param.name; });

TEST_F(SmtpLoginTest, XOAuth2ErrorIsAnsweredEmptyAndItsTextKept) {
    const std::string json = "{\"status\":\"401\",\"schemes\":\"bearer\",\"scope\":\"mail\"}";
    Serve("XOAUTH2 PLAIN", [json](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine().substr(0, 13));
        peer.Send("334 " + Base64(json) + "\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("535 5.7.8 Username and Password not accepted\r\n");
    });
    EXPECT_EQ(Login(XAMO_AUTH_XOAUTH2 | XAMO_AUTH_OAUTHBEARER, "alice", "ya29.token"),
              XAMO_AUTHENTICATION_FAILED);
    EXPECT_EQ(LastResponse(), "535 5.7.8 Username and Password not accepted\r\n" + json + "\r\n");
    EXPECT_EQ(Wire(), "AUTH XOAUTH2 \r\n");
}

TEST_F(SmtpLoginTest, OAuthBearerErrorIsAnsweredWithCtrlA) {
    Serve("OAUTHBEARER XOAUTH2", [](Peer& peer, std::vector<std::string>& seen) {
        const std::string auth = peer.ReadLine();
        seen.push_back(Unbase64(auth.substr(17)));
        peer.Send("334 " + Base64("{\"status\":\"invalid_token\"}") + "\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("535 5.7.8 refused\r\n");
    });
    EXPECT_EQ(Login(kAll, "alice", "tok"), XAMO_AUTHENTICATION_FAILED);
    const std::string port = std::to_string(server_->Port());
    EXPECT_EQ(Wire(), "n,a=alice,\x01"
                      "host=127.0.0.1\x01"
                      "port=" +
                          port +
                          "\x01"
                          "auth=Bearer tok\x01\x01"
                          "AQ==\r\n");
}

// An initial response that would make AUTH longer than an SMTP command line waits for the
// server's empty challenge: a PLAIN login with a long password, an XOAUTH2 token of 4 KB.
TEST_F(SmtpLoginTest, LongInitialResponseWaitsForTheEmptyChallenge) {
    const std::string token(4096, 'T');
    for (uint32_t mechanism :
         {static_cast<uint32_t>(XAMO_AUTH_PLAIN), static_cast<uint32_t>(XAMO_AUTH_XOAUTH2)}) {
        seen_.clear();
        Serve("PLAIN XOAUTH2", [](Peer& peer, std::vector<std::string>& seen) {
            seen.push_back(peer.ReadLine());
            peer.Send("334 \r\n");
            seen.push_back(Unbase64(peer.ReadLine()));
            peer.Send("235 ok\r\n");
        });
        EXPECT_EQ(Login(mechanism, "alice", token.c_str()), 1);
        const std::string expected = mechanism == XAMO_AUTH_PLAIN
                                         ? "AUTH PLAIN\r\n" + std::string("\0alice\0", 7) + token
                                         : "AUTH XOAUTH2\r\nuser=alice\x01"
                                           "auth=Bearer " +
                                               token + "\x01\x01";
        EXPECT_EQ(Wire(), expected);
    }
}

void XAMO_CALL CollectTrace(XamoSession*, int32_t direction, const char* line, uintptr_t data) {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(
        std::string(direction == XAMO_TRACE_SENT ? "> " : "< ") + line);
}

// The trace shows the mechanism and every server line, and masks every client line of the
// exchange: the initial response, a held initial response and the answers.
TEST_F(SmtpLoginTest, TraceMasksEveryClientLineOfTheExchange) {
    const std::string token(2000, 'T');
    const std::string json = "{\"status\":\"invalid_token\"}";
    Serve("PLAIN XOAUTH2", [json](Peer& peer, std::vector<std::string>&) {
        peer.ReadLine();
        peer.Send("334 \r\n");
        peer.ReadLine();
        peer.Send("334 " + Base64(json) + "\r\n");
        peer.ReadLine();
        peer.Send("535 5.7.8 refused\r\n");
        peer.ReadLine();
        peer.Send("235 ok\r\n");
    });
    std::vector<std::string> trace;
    ASSERT_EQ(
        Xamo_EmailSetSessionTrace(session_, CollectTrace, reinterpret_cast<uintptr_t>(&trace)),
        XAMO_SUCCESS);
    EXPECT_EQ(Login(XAMO_AUTH_XOAUTH2, "alice", token.c_str()), XAMO_AUTHENTICATION_FAILED);
    EXPECT_EQ(Login(XAMO_AUTH_PLAIN, "alice", "s3cret"), 1);
    const std::vector<std::string> expected = {
        "> AUTH XOAUTH2",        "< 334 ",     "> ********",
        "< 334 " + Base64(json), "> ********", "< 535 5.7.8 refused",
        "> AUTH PLAIN ********", "< 235 ok"};
    EXPECT_EQ(trace, expected);
}

TEST_F(SmtpLoginTest, LoginWithoutCredentialsOrExtendedGreetingSendsNothing) {
    Serve("PLAIN", [](Peer&, std::vector<std::string>&) {});
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(session_, XAMO_AUTH_PLAIN), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), XAMO_OPERATION_FAILED);
    EXPECT_EQ(Wire(), "");
}

} // namespace
} // namespace xamo
