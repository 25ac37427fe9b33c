// IMAP logins with a set of mechanisms (AUTHENTICATE, SASL-IR), against scripted servers.
#include "../net/sasl_line.h"
#include "../net/scripted_server.h"
#include "net/imap_session.h"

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

constexpr uint32_t kAll = XAMO_AUTH_LOGIN | XAMO_AUTH_PLAIN | XAMO_AUTH_CRAM_MD5 |
                          XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_XOAUTH2 | XAMO_AUTH_OAUTHBEARER;
const std::string kPlainAnswer = Base64(std::string("\0alice\0s3cret", 13));

class ImapLoginTest : public ::testing::Test {
protected:
    // Greets with `capabilities`, then runs `body`; every line the client sends up to the close
    // is kept.
    void Serve(const std::string& capabilities,
               std::function<void(Peer&, std::vector<std::string>&)> body) {
        server_ = std::make_unique<ScriptedServer>([this, capabilities, body](Peer& peer) {
            peer.Send("* OK [CAPABILITY IMAP4rev1 " + capabilities + "] ready\r\n");
            body(peer, seen_);
            seen_.push_back(peer.ReadToClose());
        });
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server_->Port()), 1);
        Xamo_EmailImapSetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailImapConnect(session_), 1);
    }
    int32_t Login(uint32_t mechanisms) {
        EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session_, mechanisms), 1);
        return Xamo_EmailImapLogin(session_, "alice", "s3cret");
    }
    std::string LastResponse() {
        char buffer[512];
        int32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailImapGetLastServerResponse(session_, buffer, &size), 1);
        return buffer;
    }
    std::string Capabilities() {
        char buffer[512];
        int32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailImapGetCapabilities(session_, buffer, &size), 1);
        return buffer;
    }
    // What the client sent, once the session is gone.
    std::string Wire() {
        Xamo_EmailDestroyImapSession(&session_);
        server_->Finish();
        std::string all;
        for (const std::string& line : seen_) {
            all += line;
        }
        return all;
    }
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroyImapSession(&session_);
        }
        server_.reset();
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    std::vector<std::string> seen_;
};

// Which login the offered and allowed mechanisms lead to: the first line sent, answered OK.
struct ChoiceCase {
    const char* name;
    const char* capabilities;
    uint32_t allowed;
    std::string first_line; // empty: nothing may be sent
    int32_t result;
};

class ImapLoginChoiceTest : public ImapLoginTest,
                            public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ImapLoginChoiceTest, OfferedAndAllowedMechanismsChooseTheLogin) {
    const ChoiceCase& c = GetParam();
    Serve(c.capabilities, [&c](Peer& peer, std::vector<std::string>& seen) {
        if (c.first_line.empty()) {
            return;
        }
        seen.push_back(peer.ReadLine());
        peer.Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in\r\n");
    });
    EXPECT_EQ(Login(c.allowed), c.result);
    EXPECT_EQ(Wire(), c.first_line);
}

const ChoiceCase kChoices[] = {
    {"SaslIrPutsTheInitialResponseOnTheCommand", "SASL-IR AUTH=PLAIN", XAMO_AUTH_PLAIN,
     "A1 AUTHENTICATE PLAIN " + kPlainAnswer + "\r\n", XAMO_SUCCESS},
    {"StrongestOfferedComesFirst", "SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=CRAM-MD5", kAll,
     "A1 AUTHENTICATE XOAUTH2 " +
         Base64("user=alice\x01"
                "auth=Bearer s3cret\x01\x01") +
         "\r\n",
     XAMO_SUCCESS},
    // LOGIN stands for the LOGIN command; SASL's LOGIN is passed over.
    {"LoginBitMeansTheLoginCommand", "AUTH=LOGIN", XAMO_AUTH_LOGIN,
     "A1 LOGIN \"alice\" \"s3cret\"\r\n", XAMO_SUCCESS},
    {"LogindisabledLeavesNoMechanism", "AUTH=PLAIN LOGINDISABLED", XAMO_AUTH_LOGIN, "",
     XAMO_NO_ALLOWED_MECHANISM},
    {"OnlyUnallowedOfferedSendsNothing", "SASL-IR AUTH=SCRAM-SHA-256",
     XAMO_AUTH_PLAIN | XAMO_AUTH_CRAM_MD5, "", XAMO_NO_ALLOWED_MECHANISM},
};

INSTANTIATE_TEST_SUITE_P(Choices, ImapLoginChoiceTest, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                             return std::string(info.param.name);
                         });

// Without SASL-IR the answer waits for the empty challenge; untagged responses that come
// meanwhile are passed over, and the capabilities are asked again when the OK has none.
TEST_F(ImapLoginTest, WithoutSaslIrTheAnswerFollowsTheEmptyChallenge) {
    Serve("AUTH=PLAIN", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("* OK [ALERT] System shutdown in 10 minutes\r\n+ \r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("A1 OK Logged in\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("* CAPABILITY IMAP4rev1 MOVE\r\nA2 OK done\r\n");
    });
    EXPECT_EQ(Login(XAMO_AUTH_PLAIN), 1);
    EXPECT_EQ(Capabilities(), "IMAP4rev1 MOVE");
    EXPECT_EQ(Wire(), "A1 AUTHENTICATE PLAIN\r\n" + kPlainAnswer + "\r\nA2 CAPABILITY\r\n");
}

// A NO without a refusal code gives way to the next mechanism; AUTHENTICATIONFAILED ends the
// login, and LOGIN is not tried after it.
TEST_F(ImapLoginTest, PlainNoGivesWayAndAuthenticationFailedEndsTheLogin) {
    Serve("SASL-IR AUTH=CRAM-MD5 AUTH=PLAIN", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine());
        peer.Send("A1 NO [UNAVAILABLE] try later\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("A2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    });
    EXPECT_EQ(Login(kAll), XAMO_AUTHENTICATION_FAILED);
    EXPECT_EQ(LastResponse(), "A2 NO [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_EQ(Wire(), "A1 AUTHENTICATE CRAM-MD5\r\nA2 AUTHENTICATE PLAIN " + kPlainAnswer + "\r\n");
}

// A challenge the mechanism cannot read is cancelled with "*"; the server's BAD ends that
// exchange and the next mechanism logs in.
TEST_F(ImapLoginTest, BrokenChallengeIsCancelledAndTheNextMechanismTried) {
    Serve("SASL-IR AUTH=SCRAM-SHA-256 AUTH=PLAIN", [](Peer& peer, std::vector<std::string>& seen) {
        seen.push_back(peer.ReadLine().substr(0, 29) + "\r\n");
        peer.Send("+ " + Base64("nonsense") + "\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("A1 BAD AUTHENTICATE cancelled\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("A2 OK [CAPABILITY IMAP4rev1] Logged in\r\n");
    });
    EXPECT_EQ(Login(XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_PLAIN), 1);
    EXPECT_EQ(Wire(), "A1 AUTHENTICATE SCRAM-SHA-256\r\n*\r\nA2 AUTHENTICATE PLAIN " +
                          kPlainAnswer + "\r\n");
}

} // namespace
} // namespace xamo
