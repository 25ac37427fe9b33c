// SMTP dialogues against scripted servers, through the exported functions.
#include "codec/base64.h"
#include "compose/composed_message.h"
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

std::string Decode(const std::string& line) {
    std::string text = line.substr(0, line.size() >= 2 ? line.size() - 2 : 0);
    TextBuffer decoded;
    DecodeBase64(decoded, text.c_str(), text.size());
    return std::string(decoded.View());
}

// Greets like a typical ESMTP server; the EHLO reply arrives in pieces.
std::string Greet(Peer& peer) {
    peer.Send("220 mail.test ESMTP ready\r\n");
    std::string ehlo = peer.ReadLine();
    peer.SendPieces({"250-mail.test\r\n250-AUTH LOG",
                     "IN PLAIN\r\n250-8BITMIME\r\n250 SIZE 1000"
                     "0000\r",
                     "\n"});
    return ehlo;
}

void Quit(Peer& peer, std::vector<std::string>& seen) {
    seen.push_back(peer.ReadLine());
    peer.Send("221 bye\r\n");
}

class SmtpTest : public ::testing::Test {
protected:
    // The server lives until the session is gone, so that its script sees the client close.
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    // A server that greets, answers AUTH LOGIN with the two prompts and then the verdict, and
    // keeps the client's two answers as sent.
    ScriptedServer& ServeLogin(std::vector<std::string>& answers, const std::string& first_prompt,
                               const std::string& second_prompt, const std::string& verdict) {
        return Serve([&answers, first_prompt, second_prompt, verdict](Peer& peer) {
            Greet(peer);
            peer.ReadLine();
            peer.Send("334 " + first_prompt + "\r\n");
            answers.push_back(peer.ReadLine());
            peer.Send("334 " + second_prompt + "\r\n");
            answers.push_back(peer.ReadLine());
            peer.Send(verdict + "\r\n");
            peer.ReadToClose();
        });
    }
    void Open(const ScriptedServer& server) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", server.Port()), 1);
        Xamo_EmailSmtpSetTimeout(session_, 2);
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
    std::string LastResponse() {
        char buffer[1024];
        uint32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, buffer, &size), 1);
        return std::string(buffer, size);
    }
    // A message with an author, one recipient of each kind and a group of two.
    void MakeMessage() {
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
        XamoMailbox author = {const_cast<char*>("alice@example.com"), const_cast<char*>("Alice")};
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, &author), 1);
        XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
        XamoMailbox cc = {const_cast<char*>("carol@example.com"), nullptr};
        XamoMailbox bcc = {const_cast<char*>("dave@example.com"), nullptr};
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), 1);
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &bcc, XAMO_RECIPIENT_BCC), 1);
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &cc, XAMO_RECIPIENT_CC), 1);
        XamoMailbox members[2] = {{const_cast<char*>("erin@example.com"), nullptr},
                                  {const_cast<char*>("frank@example.com"), nullptr}};
        ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Team", members, 2, XAMO_RECIPIENT_TO, 1),
                  1);
        ASSERT_EQ(Xamo_EmailSetSubject(message_, "Hello"), 1);
        ASSERT_EQ(Xamo_EmailSetBody(message_, "Line one\r\n.\r\n..two dots\r\nlast",
                                    XAMO_FORMAT_PLAIN, nullptr, nullptr, XAMO_ENCODING_7BIT),
                  1);
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    XamoMessageHandle* message_ = nullptr;
};

struct SendLog {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    bool stop = false;
};

int32_t XAMO_CALL RecordSend(XamoSession*, uint32_t sent, uint32_t total, uintptr_t data) {
    SendLog* log = reinterpret_cast<SendLog*>(data);
    log->calls.emplace_back(sent, total);
    return log->stop ? 0 : 1;
}

TEST_F(SmtpTest, CreateAndDestroyCheckTheirArguments) {
    XamoSession* session = nullptr;
    EXPECT_EQ(Xamo_EmailCreateSmtpSession(nullptr, "127.0.0.1", 25), -14);
    EXPECT_EQ(Xamo_EmailCreateSmtpSession(&session, nullptr, 25), -14);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(nullptr), -14);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), -100);
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", 0x10019), 1);
    SmtpSession* smtp = static_cast<SmtpSession*>(Connection::FromHandle(session));
    EXPECT_EQ(smtp->Port(), 25);
    EXPECT_EQ(smtp->Timeout(), 30);
    EXPECT_STREQ(smtp->Host(), "127.0.0.1");
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), 1);
    EXPECT_EQ(session, nullptr);
}

TEST_F(SmtpTest, NullSessionHandlesAreRefused) {
    uint32_t size = 10;
    EXPECT_EQ(Xamo_EmailSmtpSetTimeout(nullptr, 5), -100);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(nullptr), -100);
    EXPECT_EQ(Xamo_EmailSmtpConnect(nullptr), -100);
    EXPECT_EQ(Xamo_EmailSmtpSetAuthInfo(nullptr, "a", "b"), -100);
    EXPECT_EQ(Xamo_EmailSmtpLogin(nullptr, 0), -100);
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(nullptr, "NOOP"), -100);
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(nullptr, nullptr, &size), -100);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(nullptr, nullptr, 0, nullptr, 0), -100);
}

TEST_F(SmtpTest, WholeSessionGoesOverTheWireAsExpected) {
    std::vector<std::string> seen;
    std::string data;
    ScriptedServer& server = Serve([&](Peer& peer) {
        seen.push_back(Greet(peer));
        seen.push_back(peer.ReadLine());
        peer.Send("334 VXNlcm5hbWU6\r\n");
        seen.push_back(Decode(peer.ReadLine()));
        peer.Send("334 UGFzc3dvcmQ6\r\n");
        seen.push_back(Decode(peer.ReadLine()));
        peer.Send("235 2.7.0 Authentication successful\r\n");
        for (int i = 0; i < 6; ++i) { // MAIL FROM and five recipients
            seen.push_back(peer.ReadLine());
            peer.Send("250 ok\r\n");
        }
        seen.push_back(peer.ReadLine());
        peer.Send("354 go ahead\r\n");
        data = peer.ReadUntil("\r\n.\r\n");
        peer.SendPieces({"250 2.0.0 Ok: qu", "eued\r\n"});
        Quit(peer, seen);
        peer.ReadToClose();
    });
    Open(server);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_TRUE(Smtp().IsExtended());
    EXPECT_EQ(LastResponse(), "250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250-8BITMIME\r\n"
                              "250 SIZE 10000000\r\n");
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    ASSERT_EQ(Xamo_EmailSmtpLogin(session_, 0), 1);
    SendLog log;
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, &RecordSend,
                                        reinterpret_cast<uintptr_t>(&log)),
              1);
    EXPECT_EQ(LastResponse(), "250 2.0.0 Ok: queued\r\n");
    ASSERT_EQ(Xamo_EmailSmtpDisconnect(session_), 1);
    EXPECT_FALSE(Smtp().IsConnected());
    server.Finish();

    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[0].substr(0, 5), "EHLO ");
    EXPECT_GT(seen[0].size(), 7u);
    EXPECT_EQ(seen[0].substr(seen[0].size() - 2), "\r\n");
    EXPECT_EQ(seen[1], "AUTH LOGIN\r\n");
    EXPECT_EQ(seen[2], "alice");
    EXPECT_EQ(seen[3], "s3cret");
    EXPECT_EQ(seen[4], "MAIL FROM:<alice@example.com>\r\n");
    // Singles kind by kind (to, cc, bcc), then group members.
    EXPECT_EQ(seen[5], "RCPT TO:<bob@example.com>\r\n");
    EXPECT_EQ(seen[6], "RCPT TO:<carol@example.com>\r\n");
    EXPECT_EQ(seen[7], "RCPT TO:<dave@example.com>\r\n");
    EXPECT_EQ(seen[8], "RCPT TO:<erin@example.com>\r\n");
    EXPECT_EQ(seen[9], "RCPT TO:<frank@example.com>\r\n");
    EXPECT_EQ(seen[10], "DATA\r\n");
    EXPECT_EQ(seen[11], "QUIT\r\n");

    EXPECT_NE(data.find("Subject: Hello\r\n"), std::string::npos);
    EXPECT_EQ(data.find("dave@example.com"), std::string::npos); // bcc only in the envelope
    EXPECT_NE(data.find("\r\nLine one\r\n..\r\n...two dots\r\nlast\r\n.\r\n"), std::string::npos);
    EXPECT_EQ(data.find("\r\n.\r\n"), data.size() - 5);

    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls.front().first, 0u);
    EXPECT_EQ(log.calls.back().first, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(log.calls.back().second, static_cast<uint32_t>(data.size()));
    // The callback was removed when the call returned.
    EXPECT_EQ(Smtp().SetSendProgress(nullptr, 0), nullptr);
}

struct PromptCase {
    const char* first_prompt;
    const char* second_prompt;
};

class SmtpPromptTest : public SmtpTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(SmtpPromptTest, AuthLoginAnswersUserNameFirstAndPasswordSecond) {
    std::vector<std::string> answers;
    ScriptedServer& server =
        ServeLogin(answers, GetParam().first_prompt, GetParam().second_prompt, "235 ok");
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), 1);
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "YWxpY2U=\r\n");
    EXPECT_EQ(answers[1], "czNjcmV0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Prompts, SmtpPromptTest,
                         ::testing::Values(PromptCase{"VXNlcm5hbWU6", "UGFzc3dvcmQ6"}, // Username:
                                           PromptCase{"VXNlciBOYW1l", "UGFzc3dvcmQ="}, // User Name
                                           PromptCase{"dXNlcm5hbWU6", "cGFzc3dvcmQ6"}, // lower case
                                           PromptCase{"UGFzc3dvcmQ6", "VXNlcm5hbWU6"}, // swapped
                                           PromptCase{"", ""}, PromptCase{"  VXNlcm5hbWU6 ", "x"}));

TEST_F(SmtpTest, LongCredentialsAreAnsweredOnOneLine) {
    const std::string user(70, 'u');
    const std::string password(120, 'p');
    std::vector<std::string> answers;
    ScriptedServer& server = ServeLogin(answers, "VXNlcm5hbWU6", "UGFzc3dvcmQ6", "235 ok");
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, user.c_str(), password.c_str()), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), 1);
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(Decode(answers[0]), user);
    EXPECT_EQ(Decode(answers[1]), password);
}

TEST_F(SmtpTest, MissingCredentialsSendEmptyAnswers) {
    std::vector<std::string> answers;
    ScriptedServer& server =
        ServeLogin(answers, "VXNlcm5hbWU6", "UGFzc3dvcmQ6", "535 5.7.8 Authentication failed");
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), -8);
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "\r\n");
    EXPECT_EQ(answers[1], "\r\n");
}

TEST_F(SmtpTest, AuthChallengeOtherThan334IsUnexpected) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        peer.ReadLine();
        peer.Send("504 5.5.4 mechanism not supported\r\n");
        peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), -7);
}

TEST_F(SmtpTest, EhloRejectedFallsBackToHeloAndLoginIsRefused) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("220 old.test SMTP\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("500 5.5.1 command unrecognized\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("250 old.test\r\n");
        seen.push_back(peer.ReadToClose());
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_FALSE(Smtp().IsExtended());
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    EXPECT_EQ(Xamo_EmailSmtpLogin(session_, 0), -5);
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].substr(0, 5), "EHLO ");
    EXPECT_EQ(seen[1], "HELO " + seen[0].substr(5));
    EXPECT_EQ(seen[2], ""); // nothing sent for the refused login
}

TEST_F(SmtpTest, HeloRejectedToo) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("220 picky.test\r\n");
        peer.ReadLine();
        peer.Send("500 no\r\n");
        peer.ReadLine();
        peer.Send("501 still no\r\n");
        peer.ReadToClose();
    });
    Open(server);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session_), -7);
}

TEST_F(SmtpTest, Greeting554FailsTheConnectAndSendsQuit) {
    std::string after_greeting;
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("554 5.3.2 no service for you\r\n");
        after_greeting = peer.ReadLine();
        peer.Send("221 bye\r\n");
        peer.ReadToClose();
    });
    Open(server);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session_), -7);
    EXPECT_FALSE(Smtp().IsConnected());
    server.Finish();
    EXPECT_EQ(after_greeting, "QUIT\r\n");
}

TEST_F(SmtpTest, SilentServerTimesOut) {
    ScriptedServer& server = Serve([&](Peer& peer) { peer.ReadToClose(); });
    Open(server);
    Xamo_EmailSmtpSetTimeout(session_, 1);
    long long elapsed = MillisecondsOf([&] { EXPECT_EQ(Xamo_EmailSmtpConnect(session_), -4); });
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 4000);
}

TEST_F(SmtpTest, ShortReplyIsUnexpected) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("22\r\n");
        peer.ReadToClose();
    });
    Open(server);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session_), -7);
}

TEST_F(SmtpTest, SendCommandAddsLineEndAndKeepsOnlyTheFirstLine) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        seen.push_back(peer.ReadLine());
        peer.Send("250 ok\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("214-help line one\r\n");
        peer.Pause(100);
        peer.Send("214 help line two\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("250 reset\r\n");
        peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(session_, nullptr), -14);
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(session_, "NOOP"), 1);
    EXPECT_EQ(LastResponse(), "250 ok\r\n");
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(session_, "HELP\r\n"), 1);
    EXPECT_EQ(LastResponse(), "214-help line one\r\n");
    Peer::Pause(300);
    EXPECT_EQ(Xamo_EmailSmtpSendCommand(session_, "RSET"), 1);
    EXPECT_EQ(LastResponse(), "250 reset\r\n"); // the late second help line was thrown away
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "NOOP\r\n");
    EXPECT_EQ(seen[1], "HELP\r\n");
    EXPECT_EQ(seen[2], "RSET\r\n");
}

TEST_F(SmtpTest, LastServerResponseFollowsTheSizeRules) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("220 abcdefghijklmnopqrstuvwx\r\n"); // 30 characters
        peer.ReadToClose();
    });
    Open(server);
    char buffer[64];
    uint32_t size = 0;
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, buffer, nullptr), -14);
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, nullptr, &size), -14);
    size = 1;
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, nullptr, &size), 1);
    EXPECT_EQ(size, 1u); // no reply yet
    size = sizeof buffer;
    buffer[0] = 'x';
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, buffer, &size), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(buffer, "");

    ASSERT_TRUE(Smtp().Connect());
    size = 1;
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, nullptr, &size), 1);
    EXPECT_EQ(size, 31u);
    size = 10;
    EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, buffer, &size), 1);
    EXPECT_EQ(size, 9u);
    EXPECT_STREQ(buffer, "220 abcde");
    EXPECT_EQ(Smtp().ReplyCode(), 220);
    char text[64];
    EXPECT_EQ(Smtp().ReplyText(nullptr, 0), 25);
    EXPECT_EQ(Smtp().ReplyText(text, sizeof text), 24);
    EXPECT_STREQ(text, "abcdefghijklmnopqrstuvwx");
}

struct RejectCase {
    int step; // 0 MAIL FROM, 1..5 RCPT TO, 6 DATA, 7 end of data
    const char* reply;
};

class SmtpRejectTest : public SmtpTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SmtpRejectTest, RejectionAtEachStepFailsWithUnexpectedReply) {
    const RejectCase c = GetParam();
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        for (int step = 0; step <= 6; ++step) {
            seen.push_back(peer.ReadLine());
            if (step == c.step) {
                peer.Send(std::string(c.reply) + "\r\n");
                peer.ReadToClose();
                return;
            }
            peer.Send(step == 6 ? "354 go\r\n" : "250 ok\r\n");
        }
        peer.ReadUntil("\r\n.\r\n");
        peer.Send(std::string(c.reply) + "\r\n");
        peer.ReadToClose();
    });
    Open(server);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -7);
    EXPECT_TRUE(Smtp().IsConnected()); // a failure does not disconnect
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.step < 7 ? c.step + 1 : 7));
}

INSTANTIATE_TEST_SUITE_P(Steps, SmtpRejectTest,
                         ::testing::Values(RejectCase{0, "550 sender refused"},
                                           RejectCase{1, "251 user not local; will forward"},
                                           RejectCase{4, "550 no such user"},
                                           RejectCase{6, "554 no valid recipients"},
                                           RejectCase{7, "552 too big"}));

TEST_F(SmtpTest, QuitNotAnsweredWith221KeepsTheConnection) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        peer.ReadLine();
        peer.Send("500 what\r\n");
        peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), -7);
    EXPECT_TRUE(Smtp().IsConnected());
    EXPECT_EQ(Xamo_EmailPop3Disconnect(nullptr), -100);
}

TEST_F(SmtpTest, DisconnectWhenNotConnectedFails) {
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", 25), 1);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), -5);
}

TEST_F(SmtpTest, MessagesThatCannotBeSerializedSendNothing) {
    std::string traffic = "unset";
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        traffic = peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
    XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), 1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -9);
    Xamo_EmailFreeMessage(&message_);
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
    XamoMailbox author = {const_cast<char*>("alice@example.com"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message_, &author), 1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -11);
    XamoMessageHandle* none = nullptr;
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, none, 0, nullptr, 0), -100);
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    EXPECT_EQ(traffic, "");
}

TEST_F(SmtpTest, EnvelopeAddressWithLineBreakIsRefusedBeforeMailFrom) {
    std::string traffic = "unset";
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        traffic = peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    MakeMessage();
    // A folded address passes the header checks but must never reach an envelope command.
    XamoMailbox sneaky = {const_cast<char*>("x@example.com>\r\n RCPT TO:<victim"), nullptr};
    if (Xamo_EmailAddRecipient(message_, &sneaky, XAMO_RECIPIENT_BCC) != 1) {
        GTEST_SKIP() << "the builder refuses folded addresses already";
    }
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), -13);
    Xamo_EmailDestroySmtpSession(&session_);
    server.Finish();
    EXPECT_EQ(traffic, "");
}

TEST_F(SmtpTest, SendProgressStopAbortsAndDisconnects) {
    std::string traffic;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        for (int i = 0; i < 6; ++i) {
            peer.ReadLine();
            peer.Send("250 ok\r\n");
        }
        peer.ReadLine();
        peer.Send("354 go\r\n");
        traffic = peer.ReadToClose();
    });
    Open(server);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    SendLog log;
    log.stop = true;
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, &RecordSend,
                                        reinterpret_cast<uintptr_t>(&log)),
              -21);
    EXPECT_FALSE(Smtp().IsConnected());
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(Smtp().SetSendProgress(nullptr, 0), nullptr);
    server.Finish();
    EXPECT_EQ(traffic, "");
}

TEST_F(SmtpTest, ConnectAndSendQuitsEvenAfterARejection) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer);
        seen.push_back(peer.ReadLine());
        peer.Send("334 VXNlcm5hbWU6\r\n");
        peer.ReadLine();
        peer.Send("334 UGFzc3dvcmQ6\r\n");
        peer.ReadLine();
        peer.Send("235 ok\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("250 ok\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("550 no such user\r\n");
        Quit(peer, seen);
        peer.ReadToClose();
    });
    Open(server);
    MakeMessage();
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session_, "alice", "s3cret"), 1);
    ComposedMessage& composed = *static_cast<ComposedMessage*>(message_->object);
    EXPECT_FALSE(Smtp().ConnectAndSend(composed, true, false));
    EXPECT_EQ(Smtp().LastError(), EmailResult::UnexpectedReply);
    EXPECT_FALSE(Smtp().IsConnected());
    EXPECT_TRUE(composed.SerializedText().IsNull());
    server.Finish();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "AUTH LOGIN\r\n");
    EXPECT_EQ(seen[1], "MAIL FROM:<alice@example.com>\r\n");
    EXPECT_EQ(seen[2], "RCPT TO:<bob@example.com>\r\n");
    EXPECT_EQ(seen[3], "QUIT\r\n");
}

// The data phase, driven directly: the exact octets that follow DATA.
class SmtpDataTest : public ::testing::Test {
protected:
    std::string SendData(const char* text) {
        std::string data;
        ScriptedServer server([&](Peer& peer) {
            peer.ReadLine();
            peer.Send("354 go\r\n");
            data = peer.ReadUntil(text != nullptr ? "\r\n.\r\n" : ".\r\n");
            peer.Send("250 ok\r\n");
            peer.ReadToClose();
        });
        SmtpSession session;
        session.SetHost("127.0.0.1");
        session.SetPort(server.Port());
        session.SetTimeout(2);
        EXPECT_TRUE(session.Connection::Connect());
        EXPECT_TRUE(session.SendData(text, false));
        session.Connection::Disconnect();
        server.Finish();
        return data;
    }
    void SetUp() override { ASSERT_TRUE(platform::SocketStartup()); }
    void TearDown() override { platform::SocketCleanup(); }
};

TEST_F(SmtpDataTest, DotsAreStuffedAndTheTextIsTerminated) {
    EXPECT_EQ(SendData(".start\r\nmiddle\r\n.\r\n..\r\nend"),
              "..start\r\nmiddle\r\n..\r\n...\r\nend\r\n.\r\n");
    EXPECT_EQ(SendData("ends with a break\r\n"), "ends with a break\r\n.\r\n");
    EXPECT_EQ(SendData(""), "\r\n.\r\n");
    EXPECT_EQ(SendData(nullptr), ".\r\n");
}

TEST_F(SmtpDataTest, BareLineBreaksBecomeCrLfBeforeStuffing) {
    EXPECT_EQ(SendData("a\nb\rc\r\r\nd\n\ne"), "a\r\nb\r\nc\r\n\r\nd\r\n\r\ne\r\n.\r\n");
    // A caller-made text cannot end the data early and start a second transaction.
    const std::string data = SendData("hello\n.\nMAIL FROM:<evil@example.com>\r\n.\rQUIT\n");
    EXPECT_EQ(data, "hello\r\n..\r\nMAIL FROM:<evil@example.com>\r\n..\r\nQUIT\r\n.\r\n");
    EXPECT_EQ(data.find("\r\n.\r\n"), data.size() - 5);
}

// What the data phase must send for a text, worked out line by line.
std::string StuffedForData(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    bool ends_with_break = false;
    while (pos < text.size()) {
        if (text[pos] == '.') {
            out += '.';
        }
        std::size_t q = text.find_first_of("\r\n", pos);
        if (q == std::string::npos) {
            out += text.substr(pos);
            ends_with_break = false;
            break;
        }
        out += text.substr(pos, q - pos) + "\r\n";
        pos = q + (text.compare(q, 2, "\r\n") == 0 ? 2 : 1);
        ends_with_break = true;
    }
    return out + (ends_with_break ? "" : "\r\n") + ".\r\n";
}

// A text of several blocks, with stuffed dots and bare line breaks where blocks end: the octets
// sent are the stuffed text, and progress counts 32768-octet blocks of it.
TEST_F(SmtpDataTest, LongTextIsStuffedAcrossBlocksWithProgressOverTheStuffedText) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
        switch (i % 6) {
        case 0:
            text += ".dot\r\n";
            break;
        case 1:
            text += "bare lf\n";
            break;
        case 2:
            text += "bare cr\r";
            break;
        case 3:
            text += std::string((2 * 32768 - 8 - text.size() % 32768) % 32768, 'x') + "\r\n";
            break;
        case 4:
            text += "\r\n.\r\n";
            break;
        default:
            text += "..\n.\r";
            break;
        }
    }
    text += ".";
    const std::string expected = StuffedForData(text);
    std::string data;
    ScriptedServer server([&](Peer& peer) {
        peer.ReadLine();
        peer.Send("354 go\r\n");
        data = peer.ReadUntil("\r\n.\r\n");
        peer.Send("250 ok\r\n");
        peer.ReadToClose();
    });
    ASSERT_TRUE(platform::SocketStartup());
    {
        SmtpSession session;
        session.SetHost("127.0.0.1");
        session.SetPort(server.Port());
        session.SetTimeout(5);
        SendLog log;
        session.SetSendProgress(&RecordSend, reinterpret_cast<uintptr_t>(&log));
        ASSERT_TRUE(session.Connection::Connect());
        EXPECT_TRUE(session.SendData(text.c_str(), true));
        session.Connection::Disconnect();
        server.Finish();
        EXPECT_EQ(data.size(), expected.size());
        EXPECT_TRUE(data == expected);
        const uint32_t total = static_cast<uint32_t>(expected.size());
        std::vector<std::pair<uint32_t, uint32_t>> calls;
        for (uint32_t sent = 0; sent < total; sent += 32768) {
            calls.emplace_back(sent, total);
        }
        calls.emplace_back(total, total);
        EXPECT_EQ(log.calls, calls);
    }
    platform::SocketCleanup();
}

} // namespace
} // namespace xamo
