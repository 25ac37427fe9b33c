// SMTP replies that are no replies, replies that come too late, and logins the server never
// offered: against scripted servers and the reply scanner itself.
#include "compose/composed_message.h"
#include "net/smtp_reply_scanner.h"
#include "net/smtp_session.h"
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

const char kEhloReply[] = "250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n";

class SmtpReplyTest : public ::testing::Test {
protected:
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    void Open(const ScriptedServer& server, int timeout = 5) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", server.Port()), 1);
        Xamo_EmailSmtpSetTimeout(session_, timeout);
    }
    void TearDown() override {
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        }
        if (message_ != nullptr) {
            Xamo_EmailFreeMessage(&message_);
        }
        server_.reset();
    }
    SmtpSession& Smtp() { return *static_cast<SmtpSession*>(Connection::FromHandle(session_)); }
    void MakeMessage() {
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
        XamoMailbox author = {const_cast<char*>("alice@example.com"), nullptr};
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, &author), 1);
        XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), 1);
        ASSERT_EQ(Xamo_EmailSetSubject(message_, "Hello"), 1);
        ASSERT_EQ(Xamo_EmailSetBody(message_, "Hi", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                    XAMO_ENCODING_7BIT),
                  1);
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    XamoMessageHandle* message_ = nullptr;
};

// Greetings that are no reply: refused at once (not after the time-out), and the connection is
// closed, since nothing after them could be matched to a command.
struct MalformedCase {
    const char* name;
    std::vector<std::string> pieces;
};

class SmtpMalformedGreetingTest : public SmtpReplyTest,
                                  public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(SmtpMalformedGreetingTest, IsUnexpectedAtOnceAndClosesTheConnection) {
    ScriptedServer& server = Serve([](Peer& peer) {
        const std::vector<std::string>& pieces = GetParam().pieces;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                peer.Pause(60);
            }
            peer.Send(pieces[i]);
        }
        peer.ReadToClose();
    });
    Open(server);
    long long elapsed = MillisecondsOf([&] { EXPECT_EQ(Xamo_EmailSmtpConnect(session_), -7); });
    EXPECT_LT(elapsed, 2500);
    EXPECT_FALSE(Smtp().IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SmtpMalformedGreetingTest,
    ::testing::Values(
        MalformedCase{"FourDigitCode", {"2200 ready\r\n"}},
        MalformedCase{"LetterAfterCode", {"220x ready\r\n"}},
        MalformedCase{"TwoDigitCode", {"22 hi\r\n"}},
        MalformedCase{"NoCodeAtAll", {"+OK POP3 ready\r\n"}},
        MalformedCase{"SignedCode", {"-220 ready\r\n"}},
        MalformedCase{"FirstDigitOutOfRange", {"920 ready\r\n"}},
        MalformedCase{"LinesDisagreeInCode", {"220-mail.test\r\n", "554 go away\r\n"}},
        MalformedCase{"LastLineDisagrees", {"220-mail.test\r\n220-more\r\n221 bye\r\n"}},
        MalformedCase{"NulInTheLine", {std::string("220 mail\0.test\r\n", 16)}},
        MalformedCase{"NulInALaterBlock", {"220-mail.test\r\n", std::string("220 \0\r\n", 7)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpReplyTest, DataReplyWhoseLinesDisagreeIsNotAnAcceptance) {
    ScriptedServer& server = Serve([](Peer& peer) {
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send(kEhloReply);
        peer.ReadLine();
        peer.Send("250 sender ok\r\n");
        peer.ReadLine();
        peer.Send("250 rcpt ok\r\n");
        peer.ReadLine();
        peer.Send("354 go on\r\n");
        peer.ReadUntil("\r\n.\r\n");
        peer.Send("250-accepted\r\n550 5.7.1 rejected\r\n");
        peer.ReadToClose();
    });
    Open(server);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -7);
    EXPECT_FALSE(Smtp().IsConnected());
}

TEST_F(SmtpReplyTest, LateDataReplyClosesTheConnectionAndIsNeverTakenForTheNextReply) {
    std::vector<std::string> second;
    ScriptedServer& server = Serve([&second](Peer& peer) {
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send(kEhloReply);
        peer.ReadLine();
        peer.Send("250 sender ok\r\n");
        peer.ReadLine();
        peer.Send("250 rcpt ok\r\n");
        peer.ReadLine();
        peer.Send("354 go on\r\n");
        peer.ReadUntil("\r\n.\r\n");
        peer.Pause(1600); // past the client's time-out
        peer.Send("250 queued late\r\n");
        peer.ReadToClose();
        // The session connects again and sends once more, in step.
        if (!peer.Accept()) {
            return;
        }
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send(kEhloReply);
        second.push_back(peer.ReadLine());
        peer.Send("250 sender ok\r\n");
        second.push_back(peer.ReadLine());
        peer.Send("250 rcpt ok\r\n");
        second.push_back(peer.ReadLine());
        peer.Send("354 go on\r\n");
        peer.ReadUntil("\r\n.\r\n");
        peer.Send("250 queued\r\n");
        peer.ReadToClose();
    });
    Open(server, 1);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -4);
    EXPECT_FALSE(Smtp().IsConnected());
    // Nothing is sent on the closed connection: the late reply can answer nothing.
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -5);
    Xamo_EmailSmtpSetTimeout(session_, 5);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), 1);
    char reply[64];
    uint32_t size = sizeof reply;
    ASSERT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, reply, &size), 1);
    EXPECT_EQ(std::string(reply, size), "250 queued\r\n");
    Xamo_EmailDestroySmtpSession(&session_);
    server_->Finish();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], "MAIL FROM:<alice@example.com>\r\n");
    EXPECT_EQ(second[2], "DATA\r\n");
}

TEST_F(SmtpReplyTest, ConnectAndSendKeepsTheTimeoutAsItsReason) {
    ScriptedServer& server = Serve([](Peer& peer) {
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send(kEhloReply);
        peer.ReadLine();
        peer.Send("250 sender ok\r\n");
        peer.ReadLine();
        peer.Send("250 rcpt ok\r\n");
        peer.ReadLine();
        peer.Send("354 go on\r\n");
        peer.ReadUntil("\r\n.\r\n");
        peer.ReadToClose(); // the final reply never comes
    });
    Open(server, 1);
    MakeMessage();
    ComposedMessage& composed = *static_cast<ComposedMessage*>(message_->object);
    EXPECT_FALSE(Smtp().ConnectAndSend(composed, false, false));
    EXPECT_EQ(Smtp().LastError(), EmailResult::Timeout);
    EXPECT_FALSE(Smtp().IsConnected());
}

TEST_F(SmtpReplyTest, PipelinedReplyThatIsNoReplyClosesTheConnection) {
    ScriptedServer& server = Serve([](Peer& peer) {
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send("250-mail.test\r\n250 PIPELINING\r\n");
        peer.ReadLine();
        peer.ReadLine();
        peer.Send("250 sender ok\r\n2500 rcpt ok\r\n");
        peer.ReadToClose();
    });
    Open(server);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(session_, XAMO_SMTP_PIPELINING), 1);
    long long elapsed = MillisecondsOf(
        [&] { EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -7); });
    EXPECT_LT(elapsed, 2500);
    EXPECT_FALSE(Smtp().IsConnected());
}

// The plain login is attempted only where the EHLO reply lists AUTH; otherwise nothing goes out.
struct AuthOfferCase {
    const char* name;
    const char* ehlo_reply;
    int expected;
};

class SmtpAuthOfferTest : public SmtpReplyTest,
                          public ::testing::WithParamInterface<AuthOfferCase> {};

TEST_P(SmtpAuthOfferTest, LoginSendsAuthOnlyWhenOffered) {
    std::string after_ehlo;
    ScriptedServer& server = Serve([&after_ehlo](Peer& peer) {
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send(GetParam().ehlo_reply);
        after_ehlo = peer.ReadLine();
        if (after_ehlo == "AUTH LOGIN\r\n") {
            peer.Send("334 VXNlcm5hbWU6\r\n");
            peer.ReadLine();
            peer.Send("334 UGFzc3dvcmQ6\r\n");
            peer.ReadLine();
            peer.Send("235 welcome\r\n");
            after_ehlo += peer.ReadLine();
        }
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), GetParam().expected);
    Xamo_EmailDestroySmtpSession(&session_);
    server_->Finish();
    if (GetParam().expected == 1) {
        EXPECT_EQ(after_ehlo.substr(0, 12), "AUTH LOGIN\r\n");
    } else {
        EXPECT_EQ(after_ehlo, ""); // the session closed without sending a credential
    }
}

INSTANTIATE_TEST_SUITE_P(
    EhloReplies, SmtpAuthOfferTest,
    ::testing::Values(
        AuthOfferCase{"StartTlsButNoAuth", "250-mail.test\r\n250-STARTTLS\r\n250 8BITMIME\r\n",
                      XAMO_NO_ALLOWED_MECHANISM},
        AuthOfferCase{"OneLineReply", "250 mail.test\r\n", XAMO_NO_ALLOWED_MECHANISM},
        AuthOfferCase{"AuthWithoutNames", "250-mail.test\r\n250 AUTH \r\n",
                      XAMO_NO_ALLOWED_MECHANISM},
        AuthOfferCase{"AuthListed", kEhloReply, 1},
        AuthOfferCase{"OldStyleAuthListed", "250-mail.test\r\n250 AUTH=LOGIN\r\n", 1},
        AuthOfferCase{"LowerCaseAuthListed", "250-mail.test\r\n250 auth login\r\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpReplyTest, NoAuthOfferedRefusesWhateverTheMechanismSet) {
    ScriptedServer& server = Serve([](Peer& peer) {
        peer.Send("220 mail.test ready\r\n");
        peer.ReadLine();
        peer.Send("250-mail.test\r\n250 STARTTLS\r\n");
        peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(session_, XAMO_AUTH_PLAIN | XAMO_AUTH_LOGIN), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), XAMO_NO_ALLOWED_MECHANISM);
    EXPECT_TRUE(Smtp().IsConnected());
}

} // namespace
} // namespace xamo
