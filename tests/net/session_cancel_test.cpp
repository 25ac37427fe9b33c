// Cancelling a session's call from a second thread: wherever the call waits (a connect that the
// server never answers, a stalled proxy or TLS handshake, a long send to a server that reads
// slowly, a long message streamed slowly, IMAP IDLE) it returns XAMO_ABORTED within 100 ms of
// the cancel, the connection closed; the session connects again afterwards. A cancel while no
// call runs does nothing, and a later call is not affected by it.
#include "net/connection.h"
#include "platform/platform.h"
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;
using Clock = std::chrono::steady_clock;

// From cancel to return, with room for a loaded machine, ThreadSanitizer and Wine.
constexpr long long kPromptMs = 100;

std::string TempPath(const char* name) {
    std::string directory;
    EXPECT_TRUE(platform::TemporaryDirectory(directory));
    return directory + name;
}

bool IsConnected(XamoSession* session) {
    return Connection::FromHandle(session)->IsConnected();
}

// What a cancelled call gave: its result, the cancel's own result and the milliseconds from the
// cancel to the call's return.
struct CancelOutcome {
    int32_t result = 0;
    int32_t cancel_result = 0;
    long long ms = -1;
};

// Runs `call` on this thread; a second thread waits until `waiting` is set (the server has
// reached the point where the call must wait), lets the call settle into its wait and cancels.
CancelOutcome CancelDuring(XamoSession* session, const std::atomic<bool>& waiting,
                           const std::function<int32_t()>& call) {
    std::atomic<long long> cancelled_at{0};
    std::atomic<int32_t> cancel_result{0};
    std::thread canceller([&] {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
        while (!waiting.load() && Clock::now() < give_up) {
            Peer::Pause(1);
        }
        Peer::Pause(150);
        cancelled_at = Clock::now().time_since_epoch().count();
        cancel_result = Xamo_EmailCancelSession(session);
    });
    CancelOutcome outcome;
    outcome.result = call();
    const long long returned = Clock::now().time_since_epoch().count();
    canceller.join();
    outcome.cancel_result = cancel_result;
    outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     Clock::duration(returned - cancelled_at.load()))
                     .count();
    return outcome;
}

void ExpectPromptAbort(const CancelOutcome& outcome, XamoSession* session) {
    // Kept in the XML report (--gtest_output=xml), for the figures.
    ::testing::Test::RecordProperty("cancel_to_return_ms", std::to_string(outcome.ms));
    EXPECT_EQ(outcome.cancel_result, XAMO_SUCCESS);
    EXPECT_EQ(outcome.result, XAMO_ABORTED);
    EXPECT_GE(outcome.ms, 0);
    EXPECT_LT(outcome.ms, kPromptMs);
    EXPECT_FALSE(IsConnected(session));
}

// A POP3 server that greets and takes the login; `retrieve` plays the answer to RETR.
void Pop3Server(Peer& peer, const std::function<void(Peer&)>& retrieve) {
    peer.Send("+OK POP3 ready\r\n");
    for (;;) {
        const std::string line = peer.ReadLine();
        if (line.empty()) {
            return;
        }
        if (line.compare(0, 4, "QUIT") == 0) {
            peer.Send("+OK bye\r\n");
            return;
        }
        if (line.compare(0, 4, "CAPA") == 0) {
            peer.Send("-ERR no capabilities\r\n");
        } else if (line.compare(0, 4, "RETR") == 0) {
            retrieve(peer);
            return;
        } else {
            peer.Send("+OK\r\n");
        }
    }
}

// After a cancel the session connects again and says goodbye there.
void ExpectPop3ConnectsAgain(XamoSession* session) {
    ScriptedServer again([](Peer& peer) { Pop3Server(peer, [](Peer&) {}); });
    Connection::FromHandle(session)->SetPort(again.Port());
    ASSERT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(session), XAMO_SUCCESS);
}

// A listener whose queue of unaccepted connections is full answers no further connect: the
// connect waits until cancelled, and the session then connects elsewhere.
TEST(SessionCancelTest, AConnectThatIsNeverAnsweredEndsAtTheCancel) {
    ASSERT_TRUE(platform::SocketStartup());
    platform::SocketAddress address;
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", 0, address));
    platform::Socket listener;
    ASSERT_TRUE(listener.Listen(address, 0));
    std::uint16_t port = 0;
    ASSERT_TRUE(listener.LocalPort(port));
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", port, address));
    std::vector<platform::Socket> fillers(4);
    for (platform::Socket& filler : fillers) {
        ASSERT_TRUE(filler.CreateFor(address));
        filler.ConnectWithinMs(address, 200);
    }
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", port), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailPop3SetTimeout(session, 20), XAMO_SUCCESS);
    const std::atomic<bool> waiting{true};
    const CancelOutcome outcome =
        CancelDuring(session, waiting, [&] { return Xamo_EmailPop3Connect(session); });
    ExpectPromptAbort(outcome, session);
    ExpectPop3ConnectsAgain(session);
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), XAMO_SUCCESS);
    platform::SocketCleanup();
}

// Handshakes that stall: a TLS server that accepts and never answers the client's hello, and a
// SOCKS5 and an HTTP proxy that never answer the greeting.
TEST(SessionCancelTest, AStalledTlsOrProxyHandshakeEndsAtTheCancel) {
    struct Case {
        const char* name;
        int32_t security;
        const char* proxy_scheme; // null: no proxy
    };
    const Case cases[] = {
        {"TLS handshake", XAMO_SECURITY_TLS, nullptr},
        {"SOCKS5 handshake", XAMO_SECURITY_NONE, "socks5"},
        {"HTTP CONNECT", XAMO_SECURITY_NONE, "http"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> waiting{false};
        ScriptedServer server([&](Peer& peer) {
            peer.ReadCount(1); // the client's first octets have come
            waiting = true;
            peer.ReadToClose();
        });
        XamoSession* session = nullptr;
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailImapSetTimeout(session, 20), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(session, c.security), XAMO_SUCCESS);
        if (c.proxy_scheme != nullptr) {
            const std::string url =
                std::string(c.proxy_scheme) + "://127.0.0.1:" + std::to_string(server.Port());
            ASSERT_EQ(Xamo_EmailSetSessionProxy(session, url.c_str()), XAMO_SUCCESS);
        }
        const CancelOutcome outcome =
            CancelDuring(session, waiting, [&] { return Xamo_EmailImapConnect(session); });
        ExpectPromptAbort(outcome, session);
        server.Finish();
        EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), XAMO_SUCCESS);
    }
}

// A 64 MB message sent to a server that reads it slowly: the send, waiting for room, ends at
// the cancel; the data is not ended, so the server keeps nothing.
TEST(SessionCancelTest, ALongSendToASlowReaderEndsAtTheCancel) {
    const std::string path = TempPath("xamo-cancel-64m.eml");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::string line(76, 'x');
        line += "\r\n";
        std::string block = "Subject: long\r\n\r\n";
        while (block.size() < 1024 * 1024) {
            block += line;
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
        }
        std::fclose(file);
    }
    std::atomic<bool> waiting{false};
    std::atomic<bool> ended{false};
    std::string tail;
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
        peer.ReadCount(65536);
        waiting = true;
        // 64 KiB every 50 ms: far too slow for 64 MB.
        while (!ended) {
            tail = peer.ReadCount(65536);
            if (tail.size() < 65536) {
                break;
            }
            Peer::Pause(50);
        }
        tail += peer.ReadToClose();
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpSetTimeout(session, 20), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session), XAMO_SUCCESS);
    const char* recipients[] = {"b@example.org"};
    const CancelOutcome outcome = CancelDuring(session, waiting, [&] {
        return Xamo_EmailSmtpSendMessageFile(session, path.c_str(), "a@example.org", recipients, 1,
                                             nullptr, 0);
    });
    ended = true;
    ExpectPromptAbort(outcome, session);
    server.Finish();
    EXPECT_EQ(tail.find("\r\n.\r\n"), std::string::npos);
    EXPECT_EQ(tail.find("QUIT"), std::string::npos);
    EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session), XAMO_SUCCESS);
    std::remove(path.c_str());
}

// A 64 MB message that comes slowly, saved to a file or read into a message: the receive ends
// at the cancel, no QUIT is sent, the partial file is removed, and the session connects again.
TEST(SessionCancelTest, ALongFetchFromASlowServerEndsAtTheCancel) {
    const std::string path = TempPath("xamo-cancel-fetch.eml");
    for (int saving = 0; saving < 2; ++saving) {
        SCOPED_TRACE(saving ? "saved to a file" : "read into a message");
        std::atomic<bool> waiting{false};
        std::atomic<bool> ended{false};
        std::string after;
        ScriptedServer server([&](Peer& peer) {
            Pop3Server(peer, [&](Peer& p) {
                p.Send("+OK 67108864 octets\r\nSubject: long\r\n\r\n");
                const std::string block = [] {
                    std::string line(76, 'y');
                    line += "\r\n";
                    std::string all;
                    while (all.size() < 256 * 1024) {
                        all += line;
                    }
                    return all;
                }();
                // 256 KiB every 20 ms until the client goes away.
                for (int i = 0; i < 256 && !ended; ++i) {
                    p.Send(block);
                    if (i == 2) {
                        waiting = true;
                    }
                    Peer::Pause(20);
                }
                after = p.ReadToClose();
            });
        });
        XamoSession* session = nullptr;
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3SetTimeout(session, 20), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Login(session, "alice", "s3cret", 0), XAMO_SUCCESS);
        XamoMessageHandle* message = nullptr;
        const CancelOutcome outcome = CancelDuring(session, waiting, [&] {
            return saving ? Xamo_EmailPop3SaveMessage(session, 1, path.c_str(), 0, nullptr, 0)
                          : Xamo_EmailPop3GetMessage(session, &message, 1, 0, nullptr, 0);
        });
        ended = true;
        ExpectPromptAbort(outcome, session);
        EXPECT_EQ(message, nullptr);
        server.Finish();
        EXPECT_EQ(after.find("QUIT"), std::string::npos);
        if (saving) {
            std::FILE* left = std::fopen(path.c_str(), "rb");
            EXPECT_EQ(left, nullptr);
            if (left != nullptr) {
                std::fclose(left);
            }
        }
        ExpectPop3ConnectsAgain(session);
        EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), XAMO_SUCCESS);
    }
    std::remove(path.c_str());
}

int32_t XAMO_CALL KeepIdling(XamoSession*, int32_t, uint32_t, uintptr_t) {
    return 1;
}

// IMAP IDLE waits for the server's news: a cancel ends it at once, without DONE or LOGOUT.
TEST(SessionCancelTest, AnIdleEndsAtTheCancelWithoutDone) {
    std::atomic<bool> waiting{false};
    std::string after;
    ScriptedServer server([&](Peer& peer) {
        peer.Send("* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n");
        std::string line = peer.ReadLine();
        peer.Send(line.substr(0, line.find(' ')) + " OK [CAPABILITY IMAP4rev1 IDLE] in\r\n");
        line = peer.ReadLine();
        peer.Send("* 3 EXISTS\r\n" + line.substr(0, line.find(' ')) + " OK [READ-WRITE] ok\r\n");
        peer.ReadLine(); // IDLE
        peer.Send("+ idling\r\n");
        waiting = true;
        after = peer.ReadToClose();
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapSetTimeout(session, 20), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapConnect(session), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapLogin(session, "alice", "s3cret"), XAMO_SUCCESS);
    XamoImapFolderStatus info{};
    ASSERT_EQ(Xamo_EmailImapSelectFolder(session, "INBOX", 0, &info), XAMO_SUCCESS);
    const CancelOutcome outcome = CancelDuring(
        session, waiting, [&] { return Xamo_EmailImapIdle(session, 60, KeepIdling, 0); });
    ExpectPromptAbort(outcome, session);
    server.Finish();
    EXPECT_EQ(after, "");
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), XAMO_SUCCESS);
}

// No call runs: the cancel says so and changes nothing; the next calls run to their end.
TEST(SessionCancelTest, ACancelWithoutACallDoesNothing) {
    ScriptedServer server([](Peer& peer) {
        peer.Send("+OK POP3 ready\r\n");
        peer.ReadLine(); // USER
        peer.Send("+OK\r\n");
        peer.ReadLine(); // PASS
        Peer::Pause(200);
        peer.Send("+OK\r\n");
        peer.ReadLine(); // QUIT
        peer.Send("+OK bye\r\n");
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", server.Port()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailCancelSession(session), XAMO_OPERATION_FAILED);
    ASSERT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailCancelSession(session), XAMO_OPERATION_FAILED);
    // A login that has to wait for its answer is not ended by the earlier cancels.
    EXPECT_EQ(Xamo_EmailPop3Login(session, "alice", "s3cret", 0), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(session), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), XAMO_SUCCESS);
}

TEST(SessionCancelTest, ACancelOfNoSessionIsAnInvalidHandle) {
    EXPECT_EQ(Xamo_EmailCancelSession(nullptr), XAMO_INVALID_HANDLE);
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailCancelSession(reinterpret_cast<XamoSession*>(message)),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailFreeMessage(&message), XAMO_SUCCESS);
}

} // namespace
} // namespace xamo
