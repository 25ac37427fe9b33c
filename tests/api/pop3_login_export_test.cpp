// POP3 logins with a set of mechanisms (CAPA, RFC 5034 AUTH), against scripted servers.
#include "net/pop3_session.h"
#include "../net/sasl_line.h"
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Base64;
using test::Peer;
using test::ScriptedServer;
using test::Unbase64;

// Allows all the mechanisms these tests offer, so that the choice rests on what the server
// announces and on the client's own order of preference.
constexpr uint32_t kAll = XAMO_AUTH_LOGIN | XAMO_AUTH_PLAIN | XAMO_AUTH_CRAM_MD5 |
                          XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_XOAUTH2 | XAMO_AUTH_OAUTHBEARER;

class Pop3LoginTest : public ::testing::Test {
protected:
    // Greets, answers CAPA with `capabilities` (lines with CR LF, or "-ERR" alone), then runs
    // `body`; everything the client sends after CAPA is kept.
    void Serve(const std::string& capabilities,
               std::function<void(Peer&, std::vector<std::string>&)> body) {
        // The capabilities and the body are copied into the script, which outlives this call.
        server_ = std::make_unique<ScriptedServer>([this, capabilities, body](Peer& peer) {
            peer.Send("+OK POP3 ready\r\n");
            capa_ = peer.ReadLine();
            // A refusal is one line, while a list ends with a line holding a single dot. The dot
            // is added here, so each capability line must bring its own CR LF.
            peer.Send(capabilities == "-ERR" ? "-ERR unknown command\r\n"
                                             : "+OK\r\n" + capabilities + ".\r\n");
            body(peer, seen_);
            // Adds whatever is sent up to the close, so a stray command shows in Wire.
            seen_.push_back(peer.ReadToClose());
        });
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", server_->Port()), 1);
        Xamo_EmailPop3SetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
    }
    // The secret is a password or, for the OAuth mechanisms, a token. The mechanisms are set
    // before each login, and only the result of the login is returned.
    int32_t Login(uint32_t mechanisms, const char* user = "alice", const char* secret = "s3cret") {
        EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session_, mechanisms), 1);
        return Xamo_EmailPop3Login(session_, user, secret, 0);
    }
    // Looks past the exports at the session object. The cast holds because Serve makes POP3
    // sessions only; call it before Wire, which destroys the session.
    bool LoggedIn() {
        return static_cast<Pop3Session*>(Connection::FromHandle(session_))->IsLoggedIn();
    }
    // The session goes first, so that the script sees the close and can end; seen_ is read only
    // after Finish has waited for that.
    std::string Wire() {
        Xamo_EmailDestroyPop3Session(&session_);
        server_->Finish();
        std::string all;
        for (const std::string& line : seen_) {
            all += line;
        }
        return all;
    }
    // The script ends (and stops writing what it saw) before the fixture goes away.
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroyPop3Session(&session_);
        }
        server_.reset();
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    // Kept apart from seen_ so that the expected wire text starts with the login itself.
    std::string capa_;
    std::vector<std::string> seen_;
};

TEST_F(Pop3LoginTest, PlainFromTheSaslLineGoesWithTheAuthCommand) {
    Serve("TOP\r\nUSER\r\nSASL PLAIN LOGIN\r\nPIPELINING\r\n",
          [](Peer& peer, std::vector<std::string>& seen) {
              seen.push_back(peer.ReadLine());
              peer.Send("+OK Logged in.\r\n");
          });
    EXPECT_EQ(Login(kAll), 1);
    EXPECT_TRUE(LoggedIn());
    EXPECT_EQ(capa_, "CAPA\r\n");
    // The length 13 is given because the text holds NULs: an empty first field, NUL, "alice" (5),
    // NUL, "s3cret" (6).
    EXPECT_EQ(Wire(), "AUTH PLAIN " + Base64(std::string("\0alice\0s3cret", 13)) + "\r\n");
}

TEST_F(Pop3LoginTest, OnlyUnallowedMechanismsOfferedFailsWithoutSending) {
    // There is no USER line, so LOGIN is not on offer either. Nothing offered is allowed, and the
    // login must fail before it sends a command.
    Serve("SASL PLAIN SCRAM-SHA-256\r\n", [](Peer&, std::vector<std::string>&) {});
    EXPECT_EQ(Login(XAMO_AUTH_LOGIN | XAMO_AUTH_XOAUTH2), XAMO_NO_ALLOWED_MECHANISM);
    EXPECT_FALSE(LoggedIn());
    EXPECT_EQ(Wire(), "");
}

// USER and PASS stand for LOGIN; a server without CAPA still offers them.
TEST_F(Pop3LoginTest, ServerWithoutCapaIsLoggedInWithUserAndPass) {
    Serve("-ERR", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
    });
    EXPECT_EQ(Login(kAll), 1);
    EXPECT_EQ(Wire(), "USER alice\r\nPASS s3cret\r\n");
}

TEST_F(Pop3LoginTest, NegativeReplyWithoutAuthCodeGivesWayToTheNext) {
    // CRAM-MD5 is tried first. [SYS/TEMP] says nothing about the password, so the client goes on
    // to USER and PASS over the same connection.
    Serve("USER\r\nSASL CRAM-MD5\r\n", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("-ERR [SYS/TEMP] try later\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
    });
    EXPECT_EQ(Login(kAll), 1);
    EXPECT_EQ(Wire(), "AUTH CRAM-MD5\r\nUSER alice\r\nPASS s3cret\r\n");
}

// The CRAM-MD5 challenge of RFC 2195, arriving in pieces; the refusal ends the login at once.
TEST_F(Pop3LoginTest, SplitChallengeIsAnsweredAndAuthRefusalEndsTheLogin) {
    Serve("USER\r\nSASL PLAIN CRAM-MD5\r\n", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        const std::string challenge = Base64("<1896.697170952@postoffice.reston.mci.net>");
        // The cuts fall after the plus sign, inside the Base64 text and between CR and LF, so the
        // client has to collect a whole line before it decodes.
        peer.SendPieces({"+", " " + challenge.substr(0, 30), challenge.substr(30) + "\r", "\n"});
        // Stored decoded, which is why the expected text has no line end after the digest.
        seen.push_back(Unbase64(peer.ReadLine()));
        peer.Send("-ERR [AUTH] Authentication failed.\r\n");
    });
    // PLAIN and USER are on offer too, but after an [AUTH] refusal the password must not be sent
    // by a weaker way.
    EXPECT_EQ(Login(kAll, "tim", "tanstaaftanstaaf"), XAMO_AUTHENTICATION_FAILED);
    EXPECT_FALSE(LoggedIn());
    EXPECT_EQ(Wire(), "AUTH CRAM-MD5\r\ntim b913a602c7eda7a495b4e6e7334d3890");
}

TEST_F(Pop3LoginTest, WrongScramSignatureEndsTheLoginWithoutTryingOthers) {
    Serve("USER\r\nSASL SCRAM-SHA-256 PLAIN\r\n", [](Peer& peer, std::vector<std::string>& seen) {
        const std::string auth = peer.ReadLine();
        // "AUTH SCRAM-SHA-256 " is 19 characters. Only that part is kept, since the rest holds a
        // nonce that changes with every login.
        seen.push_back(auth.substr(0, 19));
        const std::string first = Unbase64(auth.substr(19));
        const std::string nonce = first.substr(first.find("r=") + 2);
        // The server's nonce has to start with the client's own, so it is echoed with an "x"
        // added; otherwise the client would stop here and never reach the signature.
        peer.Send("+ " + Base64("r=" + nonce + "x,s=c2FsdA==,i=4096") + "\r\n");
        peer.ReadLine();
        // A signature that does not match. The client answers with "*" to cancel, and the final
        // check shows that neither PLAIN nor USER follows.
        peer.Send("+ " + Base64("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=") + "\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("-ERR [AUTH] cancelled\r\n");
    });
    EXPECT_EQ(Login(kAll, "alice", "pencil"), XAMO_AUTHENTICATION_FAILED);
    const std::string wire = Wire();
    EXPECT_EQ(wire, "AUTH SCRAM-SHA-256 *\r\n");
}

// A token too long for the AUTH line (255 octets) waits for the server's empty challenge.
TEST_F(Pop3LoginTest, LongTokenWaitsForTheEmptyChallenge) {
    // The token alone is far above 255 octets, before Base64 makes it a third longer, so the
    // command has to go out without it.
    const std::string token(3000, 'T');
    Serve("SASL XOAUTH2 OAUTHBEARER\r\n", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("+ \r\n");
        seen.push_back(Unbase64(peer.ReadLine()));
        peer.Send("+OK Logged in.\r\n");
    });
    // OAUTHBEARER is offered as well, but only XOAUTH2 is allowed, so that is the one used.
    EXPECT_EQ(Login(XAMO_AUTH_XOAUTH2, "alice", token.c_str()), 1);
    EXPECT_EQ(Wire(), "AUTH XOAUTH2\r\nuser=alice\x01"
                      "auth=Bearer " +
                          token + "\x01\x01");
}

} // namespace
} // namespace xamo
