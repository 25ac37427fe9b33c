// The total time of one call on a session: a server that sends one octet just within each
// time-out keeps a call alive no longer than the session's deadline; the call then fails with
// Timeout and the connection is closed, and the next call has the whole deadline again.
#include "net/connection.h"
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

// Sends `text` one octet at a time, `interval_ms` apart: each wait of the client is short, the
// whole text slow.
void Trickle(Peer& peer, const std::string& text, int interval_ms) {
    for (char octet : text) {
        peer.Send(std::string(1, octet));
        Peer::Pause(interval_ms);
    }
}

bool IsConnected(XamoSession* session) {
    return Connection::FromHandle(session)->IsConnected();
}

// One protocol as the deadline cases see it: how to make a session, connect it, and what a
// server says first.
struct Protocol {
    const char* name;
    int32_t(XAMO_CALL* create)(XamoSession**, const char*, int32_t);
    int32_t(XAMO_CALL* destroy)(XamoSession**);
    int32_t(XAMO_CALL* connect)(XamoSession*);
    int32_t(XAMO_CALL* set_timeout)(XamoSession*, int32_t);
    const char* greeting;
    // What the server answers after the greeting, until the connect is complete.
    std::function<void(Peer&)> after_greeting;
};

std::vector<Protocol> Protocols() {
    return {
        {"SMTP", Xamo_EmailCreateSmtpSession, Xamo_EmailDestroySmtpSession, Xamo_EmailSmtpConnect,
         Xamo_EmailSmtpSetTimeout, "220 mail.example.org ESMTP ready\r\n",
         [](Peer& peer) {
             peer.ReadLine(); // EHLO
             peer.Send("250 mail.example.org\r\n");
         }},
        {"POP3", Xamo_EmailCreatePop3Session, Xamo_EmailDestroyPop3Session, Xamo_EmailPop3Connect,
         Xamo_EmailPop3SetTimeout, "+OK POP3 ready\r\n", [](Peer&) {}},
        {"IMAP", Xamo_EmailCreateImapSession, Xamo_EmailDestroyImapSession, Xamo_EmailImapConnect,
         Xamo_EmailImapSetTimeout, "* OK [CAPABILITY IMAP4rev1] ready\r\n", [](Peer&) {}},
    };
}

// A greeting that trickles in for 1.5 seconds against a deadline of 1 second: the connect
// ends after about a second with Timeout and the connection closed; the session then connects
// to a prompt server and the deadline counts afresh.
TEST(SessionDeadlineTest, ATricklingGreetingEndsTheConnectAtTheDeadline) {
    for (const Protocol& protocol : Protocols()) {
        SCOPED_TRACE(protocol.name);
        ScriptedServer server([&](Peer& peer) {
            Trickle(peer, std::string(protocol.greeting).substr(0, 15), 100);
            peer.ReadToClose();
            ASSERT_TRUE(peer.Accept());
            peer.Send(protocol.greeting);
            protocol.after_greeting(peer);
            peer.ReadToClose();
        });
        XamoSession* session = nullptr;
        ASSERT_EQ(protocol.create(&session, "127.0.0.1", server.Port()), 1);
        ASSERT_EQ(protocol.set_timeout(session, 2), 1);
        ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 1), 1);
        int32_t rc = 0;
        const long long elapsed = MillisecondsOf([&] { rc = protocol.connect(session); });
        EXPECT_EQ(rc, XAMO_TIMEOUT);
        EXPECT_GE(elapsed, 900);
        EXPECT_LT(elapsed, 1700);
        EXPECT_FALSE(IsConnected(session)) << "the connection is closed at the deadline";
        EXPECT_EQ(protocol.connect(session), 1) << "a later call has the whole deadline again";
        EXPECT_TRUE(IsConnected(session));
        EXPECT_EQ(protocol.destroy(&session), 1);
    }
}

// Without a deadline (the default, or 0 set again) the same trickle is waited for, as each octet
// comes within the time-out.
TEST(SessionDeadlineTest, WithoutADeadlineATrickleIsWaitedFor) {
    const Protocol protocol = Protocols()[1];
    const std::string greeting = "+OK slow\r\n";
    ScriptedServer server([&](Peer& peer) {
        Trickle(peer, greeting, 150);
        peer.ReadToClose();
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(protocol.create(&session, "127.0.0.1", server.Port()), 1);
    ASSERT_EQ(protocol.set_timeout(session, 1), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 1), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 0), 1);
    int32_t rc = 0;
    const long long elapsed = MillisecondsOf([&] { rc = protocol.connect(session); });
    EXPECT_EQ(rc, 1);
    EXPECT_GE(elapsed, 1200) << "longer than any single time-out";
    EXPECT_EQ(protocol.destroy(&session), 1);
}

// The deadline bounds each call, not the session's life: calls that each stay within it succeed
// however long they take together.
TEST(SessionDeadlineTest, EachCallHasTheWholeDeadline) {
    XamoSession* session = nullptr;
    ScriptedServer server([&](Peer& peer) {
        Trickle(peer, "+OK hi\r\n", 80); // about 0.65 s
        for (int i = 0; i < 3; ++i) {
            peer.ReadLine(); // NOOP
            Trickle(peer, "+OK ok\r\n", 80);
        }
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", server.Port()), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 2), 1);
    const long long elapsed = MillisecondsOf([&] {
        ASSERT_EQ(Xamo_EmailPop3Connect(session), 1);
        // NOOP needs a login first; the raw command path of the session is used instead.
        for (int i = 0; i < 3; ++i) {
            Connection* connection = Connection::FromHandle(session);
            Connection::CallClock clock(*connection);
            ASSERT_TRUE(connection->SendText("NOOP\r\n", false));
            ASSERT_TRUE(connection->ReadReply("\r\n", false));
        }
    });
    EXPECT_GE(elapsed, 2400) << "together longer than one deadline";
    EXPECT_TRUE(IsConnected(session));
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), 1);
}

// A long reply that keeps coming (a message retrieved octet by octet) ends at the deadline even
// though every block arrives well within the time-out; what came is not taken as the message.
TEST(SessionDeadlineTest, ATricklingMessageEndsTheRetrievalAtTheDeadline) {
    XamoSession* session = nullptr;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("+OK POP3 ready\r\n");
        peer.ReadLine();
        peer.Send("+OK\r\n");
        peer.ReadLine();
        peer.Send("+OK logged in\r\n");
        peer.ReadLine(); // RETR 1
        peer.Send("+OK 200 octets\r\nSubject: slow\r\n\r\n");
        Trickle(peer, std::string(20, 'x'), 100);
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", server.Port()), 1);
    ASSERT_EQ(Xamo_EmailPop3SetTimeout(session, 2), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 1), 1);
    ASSERT_EQ(Xamo_EmailPop3Connect(session), 1);
    ASSERT_EQ(Xamo_EmailPop3Login(session, "alice", "s3cret", 0), 1);
    XamoMessageHandle* message = nullptr;
    int32_t rc = 0;
    const long long elapsed =
        MillisecondsOf([&] { rc = Xamo_EmailPop3GetMessage(session, &message, 1, 0, nullptr, 0); });
    EXPECT_EQ(rc, XAMO_TIMEOUT);
    EXPECT_EQ(message, nullptr);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 1700);
    EXPECT_FALSE(IsConnected(session));
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), 1);
}

int32_t XAMO_CALL KeepIdling(XamoSession*, int32_t, uint32_t, uintptr_t) {
    return 1;
}

// IMAP IDLE is a call like the others: a deadline shorter than its seconds ends it with Timeout.
TEST(SessionDeadlineTest, AnIdleLongerThanTheDeadlineEndsAtTheDeadline) {
    XamoSession* session = nullptr;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n");
        std::string line = peer.ReadLine();
        peer.Send(line.substr(0, line.find(' ')) + " OK [CAPABILITY IMAP4rev1 IDLE] in\r\n");
        line = peer.ReadLine();
        peer.Send("* 3 EXISTS\r\n" + line.substr(0, line.find(' ')) + " OK [READ-WRITE] ok\r\n");
        peer.ReadLine(); // IDLE
        peer.Send("+ idling\r\n");
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", server.Port()), 1);
    ASSERT_EQ(Xamo_EmailImapSetTimeout(session, 2), 1);
    ASSERT_EQ(Xamo_EmailImapConnect(session), 1);
    ASSERT_EQ(Xamo_EmailImapLogin(session, "alice", "s3cret"), 1);
    XamoImapFolderStatus info{};
    ASSERT_EQ(Xamo_EmailImapSelectFolder(session, "INBOX", 0, &info), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 1), 1);
    int32_t rc = 0;
    const long long elapsed =
        MillisecondsOf([&] { rc = Xamo_EmailImapIdle(session, 5, KeepIdling, 0); });
    EXPECT_EQ(rc, XAMO_TIMEOUT);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 1700);
    EXPECT_FALSE(IsConnected(session));
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), 1);
}

// SMTP: a reply to DATA's end that trickles in is cut at the deadline; the message is not
// reported as sent.
TEST(SessionDeadlineTest, ATricklingSmtpReplyEndsTheSendAtTheDeadline) {
    XamoSession* session = nullptr;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("220 mail.example.org ESMTP\r\n");
        peer.ReadLine(); // EHLO
        peer.Send("250 mail.example.org\r\n");
        peer.ReadLine(); // MAIL
        peer.Send("250 ok\r\n");
        peer.ReadLine(); // RCPT
        peer.Send("250 ok\r\n");
        peer.ReadLine(); // DATA
        peer.Send("354 go on\r\n");
        peer.ReadUntil("\r\n.\r\n");
        Trickle(peer, "250 2.0.0 queued as 12345\r\n", 100);
        peer.ReadToClose();
    });
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", server.Port()), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetTimeout(session, 2), 1);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 1), 1);
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), 1);
    XamoMailbox author{const_cast<char*>("a@example.org"), nullptr};
    XamoMailbox recipient{const_cast<char*>("b@example.org"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message, &recipient, XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailSetSubject(message, "slow reply"), 1);
    int32_t rc = 0;
    const long long elapsed =
        MillisecondsOf([&] { rc = Xamo_EmailSmtpSendMessage(session, message, 0, nullptr, 0); });
    EXPECT_EQ(rc, XAMO_TIMEOUT);
    EXPECT_LT(elapsed, 1700);
    EXPECT_FALSE(IsConnected(session));
    EXPECT_EQ(Xamo_EmailFreeMessage(&message), 1);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), 1);
}

// A server that stops reading in the middle of a message: sending blocks no longer than the
// deadline either.
TEST(SessionDeadlineTest, AServerThatStopsReadingEndsTheSendAtTheDeadline) {
    XamoSession* session = nullptr;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("220 mail.example.org ESMTP\r\n");
        peer.ReadLine(); // EHLO
        peer.Send("250 mail.example.org\r\n");
        peer.ReadLine(); // MAIL
        peer.Send("250 ok\r\n");
        peer.ReadLine(); // RCPT
        peer.Send("250 ok\r\n");
        peer.ReadLine(); // DATA
        peer.Send("354 go on\r\n");
        Peer::Pause(4000); // reads nothing more, then gives up
    });
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", server.Port()), 1);
    ASSERT_EQ(Xamo_EmailSmtpSetTimeout(session, 10), 1);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session), 1);
    ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, 1), 1);
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), 1);
    XamoMailbox author{const_cast<char*>("a@example.org"), nullptr};
    XamoMailbox recipient{const_cast<char*>("b@example.org"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message, &recipient, XAMO_RECIPIENT_TO), 1);
    // Far more than the socket buffers of both ends hold.
    std::string body;
    for (int i = 0; i < 400000; ++i) {
        body += std::string(70, 'a' + i % 26) + "\r\n";
    }
    ASSERT_EQ(Xamo_EmailSetBody(message, body.c_str(), XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_7BIT),
              1);
    int32_t rc = 0;
    const long long elapsed =
        MillisecondsOf([&] { rc = Xamo_EmailSmtpSendMessage(session, message, 0, nullptr, 0); });
    EXPECT_EQ(rc, XAMO_TIMEOUT);
    EXPECT_LT(elapsed, 2500);
    EXPECT_FALSE(IsConnected(session));
    EXPECT_EQ(Xamo_EmailFreeMessage(&message), 1);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), 1);
}

// The per-wait time-out still applies within the deadline: a server that goes quiet fails the
// call when the shorter of the two runs out.
TEST(SessionDeadlineTest, TheShorterOfTimeOutAndTimeLeftEndsAWait) {
    struct Case {
        int32_t timeout;
        int32_t deadline;
        long long at_least_ms;
        long long below_ms;
        bool closed;
    };
    const Case cases[] = {
        {1, 3, 900, 1600, false}, // the time-out first: a plain time-out
        {3, 1, 900, 1600, true},  // the deadline first: the connection is closed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deadline);
        ScriptedServer server([](Peer& peer) { peer.ReadToClose(); });
        XamoSession* session = nullptr;
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", server.Port()), 1);
        ASSERT_EQ(Xamo_EmailPop3SetTimeout(session, c.timeout), 1);
        ASSERT_EQ(Xamo_EmailSetSessionDeadline(session, c.deadline), 1);
        int32_t rc = 0;
        const long long elapsed = MillisecondsOf([&] { rc = Xamo_EmailPop3Connect(session); });
        EXPECT_EQ(rc, XAMO_TIMEOUT);
        EXPECT_GE(elapsed, c.at_least_ms);
        EXPECT_LT(elapsed, c.below_ms);
        if (c.closed) {
            EXPECT_FALSE(IsConnected(session));
        }
        EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), 1);
    }
}

// Sessions on several threads keep deadlines of their own: the sessions with a deadline end
// their trickling connects at it, those without wait the trickle out, all at the same time.
TEST(SessionDeadlineTest, SessionsOnSeveralThreadsKeepTheirOwnDeadlines) {
    constexpr int kThreads = 6;
    std::vector<int32_t> results(kThreads, 0);
    std::vector<long long> times(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &results, &times] {
            ScriptedServer server([](Peer& peer) {
                Trickle(peer, "+OK slow\r\n", 150); // about 1.5 s
                peer.ReadToClose();
            });
            XamoSession* session = nullptr;
            if (Xamo_EmailCreatePop3Session(&session, "127.0.0.1", server.Port()) != 1) {
                return;
            }
            Xamo_EmailPop3SetTimeout(session, 1);
            Xamo_EmailSetSessionDeadline(session, i % 2 == 0 ? 1 : 0);
            times[i] = MillisecondsOf([&] { results[i] = Xamo_EmailPop3Connect(session); });
            Xamo_EmailDestroyPop3Session(&session);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            EXPECT_EQ(results[i], XAMO_TIMEOUT);
            EXPECT_LT(times[i], 1700);
        } else {
            EXPECT_EQ(results[i], 1);
            EXPECT_GE(times[i], 1200);
        }
    }
}

// The checks come in order: the session, then the value; a refused value changes nothing.
TEST(SessionDeadlineTest, SetSessionDeadlineChecksTheSessionThenTheValue) {
    EXPECT_EQ(Xamo_EmailSetSessionDeadline(nullptr, 5), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetSessionDeadline(nullptr, -1), XAMO_INVALID_HANDLE);
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), 1);
    EXPECT_EQ(Xamo_EmailSetSessionDeadline(reinterpret_cast<XamoSession*>(message), 5),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailFreeMessage(&message), 1);
    for (const Protocol& protocol : Protocols()) {
        SCOPED_TRACE(protocol.name);
        XamoSession* session = nullptr;
        ASSERT_EQ(protocol.create(&session, "127.0.0.1", 1), 1);
        const Connection* connection = Connection::FromHandle(session);
        EXPECT_EQ(connection->Deadline(), 0) << "no limit by default";
        EXPECT_EQ(Xamo_EmailSetSessionDeadline(session, 7), 1);
        EXPECT_EQ(connection->Deadline(), 7);
        EXPECT_EQ(Xamo_EmailSetSessionDeadline(session, -1), XAMO_INVALID_PARAMETER);
        EXPECT_EQ(connection->Deadline(), 7);
        EXPECT_EQ(connection->LastError(), EmailResult::Success) << "nothing touched";
        EXPECT_EQ(Xamo_EmailSetSessionDeadline(session, 0), 1);
        EXPECT_EQ(connection->Deadline(), 0);
        EXPECT_EQ(protocol.destroy(&session), 1);
    }
}

} // namespace
} // namespace xamo
