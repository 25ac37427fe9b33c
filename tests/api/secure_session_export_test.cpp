// Secure-session behaviour that needs no TLS server, through the exports: their checks, what the
// STARTTLS modes do with servers that do not offer it, the protocol trace and its masking, IPv6
// and the connect time-out. The TLS handshakes themselves are tested against real and scripted
// TLS servers (tests/servers); trying every address in order, in tests/net.
#include "../net/scripted_server.h"
#include "net/pop3_session.h"
#include "net/smtp_session.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

// Drives SMTP and POP3 sessions through the exported functions against small servers whose replies
// are written out in each test, and checks both the result codes and the text the server received.
// The fixture starts the socket layer, holds at most one server and one session of each protocol,
// and takes them down in a fixed order. Sessions are created unconnected, so a test can choose the
// security mode, the login data and the trace before it connects. The trace callback appends each
// line to a vector whose address travels in its data argument, with a prefix for the direction.
// Two tests need more control over accepting and use a bare listening socket.
void XAMO_CALL CollectTrace(XamoSession*, int32_t direction, const char* line, uintptr_t data) {
    std::vector<std::string>& lines = *reinterpret_cast<std::vector<std::string>*>(data);
    lines.push_back(std::string(direction == XAMO_TRACE_SENT       ? "> "
                                : direction == XAMO_TRACE_RECEIVED ? "< "
                                                                   : "* ") +
                    line);
}

// Compares whole lines, prefix included, and says nothing about their order.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// Shared by all tests here, including the parameterized ones through a derived class.
class SecureSessionTest : public ::testing::Test {
protected:
    // Comes before any server or session exists, since both need sockets.
    void SetUp() override { ASSERT_TRUE(platform::SocketStartup()); }
    // Sessions go first, because a script waiting in ReadToClose ends only when the client's side
    // closes. The server follows, and the socket layer is released last. Tests that destroy a
    // session early pass the member itself, and the null checks here rely on that call having
    // cleared it.
    void TearDown() override {
        if (smtp_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&smtp_), 1);
        }
        if (pop3_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroyPop3Session(&pop3_), 1);
        }
        server_.reset();
        platform::SocketCleanup();
    }
    // The fixture owns the server; the reference is good until the next call or the teardown.
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    // Creates the session without connecting. The timeout is in seconds and short, so a script
    // that stops answering fails the test quickly.
    XamoSession* OpenSmtp(std::uint16_t port) {
        EXPECT_EQ(Xamo_EmailCreateSmtpSession(&smtp_, "127.0.0.1", port), 1);
        Xamo_EmailSmtpSetTimeout(smtp_, 2);
        return smtp_;
    }
    XamoSession* OpenPop3(std::uint16_t port) {
        EXPECT_EQ(Xamo_EmailCreatePop3Session(&pop3_, "127.0.0.1", port), 1);
        Xamo_EmailPop3SetTimeout(pop3_, 2);
        return pop3_;
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* smtp_ = nullptr;
    XamoSession* pop3_ = nullptr;
};

// ---- the exports' checks -------------------------------------------------------------------

TEST_F(SecureSessionTest, SecurityModeChecksHandleValueThenState) {
    EXPECT_EQ(Xamo_EmailSetSessionSecurity(nullptr, XAMO_SECURITY_TLS), XAMO_INVALID_HANDLE);
    ScriptedServer& server = Serve([](Peer& peer) {
        // A greeting is all this script sends, which is enough for a plain connect and nothing
        // more.
        peer.Send("+OK ready\r\n");
        peer.ReadToClose();
    });
    XamoSession* session = OpenPop3(server.Port());
    for (int32_t bad : {-1, 4, 1000}) {
        EXPECT_EQ(Xamo_EmailSetSessionSecurity(session, bad), XAMO_INVALID_PARAMETER) << bad;
    }
    // XAMO_SECURITY_NONE has to stay last: the mode left by this loop is the one the connect below
    // uses, and the server speaks plain text only.
    for (int32_t mode : {XAMO_SECURITY_TLS, XAMO_SECURITY_STARTTLS,
                         XAMO_SECURITY_STARTTLS_IF_OFFERED, XAMO_SECURITY_NONE}) {
        EXPECT_EQ(Xamo_EmailSetSessionSecurity(session, mode), XAMO_SUCCESS) << mode;
    }
    ASSERT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
    // The same mode was accepted before the connect, so the refusal is due to the connected state,
    // and the mode must remain what it was.
    EXPECT_EQ(Xamo_EmailSetSessionSecurity(session, XAMO_SECURITY_TLS), XAMO_OPERATION_FAILED);
    EXPECT_EQ(Connection::FromHandle(session)->SecurityMode(), Connection::Security::None);
}

TEST_F(SecureSessionTest, TrustChecksFlagsThenTheFile) {
    EXPECT_EQ(Xamo_EmailSetSessionTrust(nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
    // The port is never used, because this test does not connect.
    XamoSession* session = OpenSmtp(1);
    const std::string dir = ::testing::TempDir();
    const std::string empty = dir + "xamo-empty-ca.pem";
    const std::string junk = dir + "xamo-junk-ca.pem";
    // Opening and closing the stream leaves an empty file behind.
    std::ofstream(empty, std::ios::binary).close();
    // Has the right PEM markers around a body that cannot be decoded, so looking for the markers
    // alone would not be enough to reject it.
    std::ofstream(junk, std::ios::binary) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n"
                                             "-----END CERTIFICATE-----\n";
    EXPECT_EQ(Xamo_EmailSetSessionTrust(session, nullptr, 4), XAMO_INVALID_PARAMETER);
    // The file is unusable too, so the parameter error shows that the flags are checked first.
    EXPECT_EQ(Xamo_EmailSetSessionTrust(session, junk.c_str(), 8), XAMO_INVALID_PARAMETER);
    // Missing, empty and malformed files all give the same result.
    for (const std::string& file : {dir + "xamo-no-such-ca.pem", empty, junk}) {
        EXPECT_EQ(Xamo_EmailSetSessionTrust(session, file.c_str(), 0), XAMO_FILE_READ_FAILED)
            << file;
    }
    EXPECT_EQ(Xamo_EmailSetSessionTrust(session, nullptr, XAMO_TRUST_NO_VERIFY), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetSessionTrust(session, nullptr, XAMO_TRUST_CA_FILE_ONLY), XAMO_SUCCESS);
    std::remove(empty.c_str());
    std::remove(junk.c_str());
}

TEST_F(SecureSessionTest, SecurityInfoIsEmptyWithoutTlsAndChecksItsPointers) {
    int32_t size = 10;
    EXPECT_EQ(Xamo_EmailGetSessionSecurityInfo(nullptr, nullptr, &size), XAMO_INVALID_HANDLE);
    XamoSession* session = OpenSmtp(1);
    EXPECT_EQ(Xamo_EmailGetSessionSecurityInfo(session, nullptr, nullptr), XAMO_INVALID_PARAMETER);
    // Filled beforehand, so the empty string found afterwards must have been written by the call.
    char buffer[8] = "xxxxxxx";
    size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailGetSessionSecurityInfo(session, buffer, &size), XAMO_SUCCESS);
    // The length leaves out the terminator, so an empty text gives 0 although one byte was
    // written.
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Xamo_EmailSetSessionTrace(nullptr, CollectTrace, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetSessionTrace(session, nullptr, 0), XAMO_SUCCESS);
}

// ---- STARTTLS and STLS where the server does not go along ----------------------------------

struct StartTlsCase {
    // Used unchanged as the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int32_t mode;
    // Sent as it stands, so it must carry its own line ends and mark its last line with a space
    // after the code.
    const char* ehlo_reply;     // the whole reply to EHLO
    const char* starttls_reply; // null: the client must not send STARTTLS
    int32_t expected;
    bool connected_after; // the opportunistic mode goes on in plain text
};

// Adds the case parameter to the shared fixture; WithParamInterface is used because the fixture
// already derives from Test.
class StartTlsRefusalTest : public SecureSessionTest,
                            public ::testing::WithParamInterface<StartTlsCase> {};

TEST_P(StartTlsRefusalTest, EndsAsTheModeSays) {
    const StartTlsCase& c = GetParam();
    std::string received;
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("220 mail.test ESMTP\r\n");
        received += peer.ReadLine();
        peer.Send(c.ehlo_reply);
        // The second exchange is scripted only where STARTTLS is expected. Otherwise whatever the
        // client sends next is caught by ReadToClose and shows up in the checks below.
        if (c.starttls_reply != nullptr) {
            received += peer.ReadLine();
            peer.Send(c.starttls_reply);
        }
        received += peer.ReadToClose();
    });
    XamoSession* session = OpenSmtp(server.Port());
    ASSERT_EQ(Xamo_EmailSetSessionSecurity(session, c.mode), XAMO_SUCCESS);
    // Credentials are set before connecting so that a premature login would have something to send
    // and would show up as AUTH.
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session, "alice", "s3cret"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpConnect(session), c.expected);
    EXPECT_EQ(Connection::FromHandle(session)->IsConnected(), c.connected_after);
    // A refusal that closed the session must also rule out a later login, which would otherwise go
    // out in plain text.
    if (!c.connected_after) {
        EXPECT_EQ(Xamo_EmailSmtpLogin(session, 0), XAMO_OPERATION_FAILED);
    }
    // Closing the session ends the script's ReadToClose. Only after Finish is the received text
    // complete and ready to be read here.
    Xamo_EmailDestroySmtpSession(&smtp_);
    server.Finish();
    EXPECT_EQ(received.substr(0, 5), "EHLO ");
    // "EHLO" does not contain "HELO", so this finds only a fallback to the older greeting, even
    // where EHLO was refused with 502.
    EXPECT_EQ(received.find("HELO"), std::string::npos) << received;
    // Holds for the opportunistic cases as well: connecting alone sends no login.
    EXPECT_EQ(received.find("AUTH"), std::string::npos) << received;
    EXPECT_EQ(received.find("STARTTLS") != std::string::npos, c.starttls_reply != nullptr);
}

// The opportunistic mode goes on when STARTTLS is missing or refused, while the required mode
// closes with XAMO_TLS_NOT_OFFERED. In the last case the server agrees but sends another reply
// line along with the 220. That line arrived outside TLS and must not be taken for part of the
// protected session, so even the opportunistic mode fails and closes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTlsRefusalTest,
    ::testing::Values(StartTlsCase{"NotOfferedRequired", XAMO_SECURITY_STARTTLS,
                                   "250-mail.test\r\n250 AUTH LOGIN\r\n", nullptr,
                                   XAMO_TLS_NOT_OFFERED, false},
                      StartTlsCase{"NotOfferedOpportunistic", XAMO_SECURITY_STARTTLS_IF_OFFERED,
                                   "250-mail.test\r\n250 AUTH LOGIN\r\n", nullptr, XAMO_SUCCESS,
                                   true},
                      StartTlsCase{"EhloRefusedRequired", XAMO_SECURITY_STARTTLS,
                                   "502 no EHLO here\r\n", nullptr, XAMO_TLS_NOT_OFFERED, false},
                      StartTlsCase{"RefusedRequired", XAMO_SECURITY_STARTTLS,
                                   "250-mail.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n",
                                   "454 4.7.0 TLS not available\r\n", XAMO_TLS_NOT_OFFERED, false},
                      StartTlsCase{"RefusedOpportunistic", XAMO_SECURITY_STARTTLS_IF_OFFERED,
                                   "250-mail.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n",
                                   "454 4.7.0 TLS not available\r\n", XAMO_SUCCESS, true},
                      StartTlsCase{"InjectedAfterReply", XAMO_SECURITY_STARTTLS_IF_OFFERED,
                                   "250-mail.test\r\n250 STARTTLS\r\n",
                                   "220 go ahead\r\n250 forged\r\n", XAMO_TLS_FAILED, false}),
    [](const ::testing::TestParamInfo<StartTlsCase>& info) { return info.param.name; });

// The POP3 counterpart: with STARTTLS required, a refused STLS closes the session, and the login
// that follows must fail without sending anything.
TEST_F(SecureSessionTest, RefusedStlsClosesARequiredSessionBeforeAnyLogin) {
    std::string received;
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("+OK POP3 ready\r\n");
        received += peer.ReadLine();
        peer.Send("-ERR no TLS here\r\n");
        received += peer.ReadToClose();
    });
    XamoSession* session = OpenPop3(server.Port());
    ASSERT_EQ(Xamo_EmailSetSessionSecurity(session, XAMO_SECURITY_STARTTLS), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3Connect(session), XAMO_TLS_NOT_OFFERED);
    EXPECT_EQ(Xamo_EmailPop3Login(session, "alice", "s3cret", 0), XAMO_OPERATION_FAILED);
    Xamo_EmailDestroyPop3Session(&pop3_);
    server.Finish();
    // The exact match shows that STLS was the first and only command, with no USER or PASS after
    // it.
    EXPECT_EQ(received, "STLS\r\n");
}

// ---- the trace -----------------------------------------------------------------------------

TEST_F(SecureSessionTest, TraceShowsSmtpLinesWithLoginAnswersMasked) {
    // After the greeting the script answers six client lines: EHLO, AUTH LOGIN, the two login
    // answers, NOOP and QUIT.
    ScriptedServer& server = Serve([](Peer& peer) {
        peer.Send("220 mail.test ESMTP\r\n");
        peer.ReadLine();
        // The reply is cut in the middle of a word to show that the trace reports whole lines and
        // not whatever a single read returned.
        peer.SendPieces({"250-mail.test\r\n250 AUTH LO", "GIN\r\n"});
        peer.ReadLine();
        peer.Send("334 VXNlcm5hbWU6\r\n");
        peer.ReadLine();
        peer.Send("334 UGFzc3dvcmQ6\r\n");
        peer.ReadLine();
        peer.Send("235 ok\r\n");
        peer.ReadLine();
        peer.Send("250 after login\r\n");
        peer.ReadLine();
        peer.Send("221 bye\r\n");
        peer.ReadToClose();
    });
    XamoSession* session = OpenSmtp(server.Port());
    std::vector<std::string> trace;
    // Set before the connect so that the greeting is traced too.
    ASSERT_EQ(Xamo_EmailSetSessionTrace(session, CollectTrace, reinterpret_cast<uintptr_t>(&trace)),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(session, "alice", "s3cret"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpLogin(session, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpSendCommand(session, "NOOP"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpDisconnect(session), XAMO_SUCCESS);
    for (const char* line :
         {"< 220 mail.test ESMTP", "< 250-mail.test", "< 250 AUTH LOGIN", "> AUTH LOGIN",
          "< 334 VXNlcm5hbWU6", "> ********", "< 334 UGFzc3dvcmQ6", "< 235 ok", "> NOOP",
          "< 250 after login", "> QUIT", "< 221 bye"}) {
        EXPECT_TRUE(Contains(trace, line)) << line;
    }
    // Exactly two masked lines are expected, one for the user name and one for the password; a
    // higher count would mean that ordinary commands are being hidden.
    int masked = 0;
    for (const std::string& line : trace) {
        // Searches inside the lines, so a secret would be found even as part of a longer one. The
        // base64 padding is left off the search text.
        EXPECT_EQ(line.find("YWxpY2U"), std::string::npos) << line;  // base64 of "alice"
        EXPECT_EQ(line.find("czNjcmV0"), std::string::npos) << line; // base64 of "s3cret"
        masked += line == "> ********" ? 1 : 0;
    }
    EXPECT_EQ(masked, 2);
}

TEST_F(SecureSessionTest, TraceMasksPassAndReportsAMessageBySize) {
    // 25 bytes that end in a line break, so the "." sent after them stands on its own line and
    // closes the reply.
    const std::string message = "Subject: x\r\n\r\nbody line\r\n";
    ScriptedServer& server = Serve([&](Peer& peer) {
        peer.Send("+OK ready\r\n");
        peer.ReadLine();
        peer.Send("+OK\r\n");
        peer.ReadLine();
        peer.Send("+OK logged in\r\n");
        peer.ReadLine();
        // Status line, message and closing line go out in a single send, so the session itself has
        // to find where each one ends.
        peer.Send("+OK " + std::to_string(message.size()) + " octets\r\n" + message + ".\r\n");
        peer.ReadToClose();
    });
    XamoSession* session = OpenPop3(server.Port());
    std::vector<std::string> trace;
    Xamo_EmailSetSessionTrace(session, CollectTrace, reinterpret_cast<uintptr_t>(&trace));
    ASSERT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailPop3Login(session, "alice", "s3cret", 0), XAMO_SUCCESS);
    XamoMessageHandle* fetched = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessage(session, &fetched, 1, 0, nullptr, 0), XAMO_SUCCESS);
    Xamo_EmailFreeMessage(&fetched);
    // The message and its closing line follow the status line.
    const std::string size = std::to_string(message.size());
    // The closing "." line adds three bytes: the status line announces 25 octets and the trace
    // reports 28.
    const std::string reported = std::to_string(message.size() + 3);
    for (const std::string& line :
         {std::string("> USER alice"), std::string("> PASS ********"),
          std::string("< +OK logged in"), std::string("> RETR 1"), "< +OK " + size + " octets",
          "* (message text, " + reported + " octets)"}) {
        EXPECT_TRUE(Contains(trace, line)) << line;
    }
    // Neither the password nor any message text may appear in any line, whatever its direction.
    for (const std::string& line : trace) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("body line"), std::string::npos) << line;
    }
}

// ---- addresses and connecting --------------------------------------------------------------

TEST_F(SecureSessionTest, ConnectsOverIpv6) {
    // Port 0 lets the system pick a free port, which is read back below for the client to use.
    platform::SocketAddress any;
    ASSERT_TRUE(platform::ParseAddressLiteral("::1", 0, any));
    platform::Socket listener;
    // Failing to listen is taken as a machine without IPv6, which is a reason to skip and not an
    // error.
    if (!listener.Listen(any, 4)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    std::uint16_t port = 0;
    ASSERT_TRUE(listener.LocalPort(port));
    std::string greeting_seen;
    // Accepting runs on its own thread because the connect below blocks until the greeting has
    // arrived. The five-second wait lets the thread end even if no client comes.
    std::thread peer([&] {
        platform::Socket connection;
        if (listener.WaitReadable(5) == platform::SocketWait::Ready &&
            listener.Accept(connection)) {
            // 15 is the length of the greeting with its CRLF and without the terminator.
            connection.Send("+OK over IPv6\r\n", 15);
            char buffer[64];
            std::size_t got = 0;
            // Keeps the connection open until the client sends something or closes; leaving the
            // block at once would close it right behind the greeting.
            connection.WaitReadable(5);
            connection.Receive(buffer, sizeof buffer, got);
        }
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "::1", port), XAMO_SUCCESS);
    // Handing the session to the fixture lets the teardown destroy it if it is still there.
    pop3_ = session;
    EXPECT_EQ(Xamo_EmailPop3Connect(session), XAMO_SUCCESS);
    EXPECT_STREQ(Connection::FromHandle(session)->LastReply(), "+OK over IPv6\r\n");
    // Destroying the session before the join closes the connection, which wakes the peer from its
    // wait instead of letting it run out.
    Xamo_EmailDestroyPop3Session(&pop3_);
    peer.join();
}

TEST_F(SecureSessionTest, ConnectGivesUpAfterTheTimeout) {
    // A listener that never accepts: once its backlog is full, the system drops new
    // connection requests, so a connect waits until someone gives up.
    platform::SocketAddress loopback;
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", 0, loopback));
    platform::Socket listener;
    // The smallest backlog, so that few connections are needed to fill the queue.
    ASSERT_TRUE(listener.Listen(loopback, 0));
    std::uint16_t port = 0;
    ASSERT_TRUE(listener.LocalPort(port));
    // Parsed a second time because the first address had port 0 and the clients need the real one.
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", port, loopback));
    // The sockets stay in the vector until the test ends, since closing one could make room in the
    // queue again.
    std::vector<platform::Socket> fillers(8);
    bool full = false;
    for (platform::Socket& filler : fillers) {
        if (!filler.CreateFor(loopback)) {
            break;
        }
        // The first filler that times out shows that the queue is full, and the session's own
        // connect will then hang in the same way.
        if (filler.ConnectWithin(loopback, 1) == platform::SocketWait::TimedOut) {
            full = true;
            break;
        }
    }
    // Without a full queue the connect would succeed and there would be no timeout to measure.
    if (!full) {
        GTEST_SKIP() << "this system accepts connections beyond the backlog";
    }
    XamoSession* session = OpenSmtp(port);
    // Replaces the two seconds set by OpenSmtp.
    Xamo_EmailSmtpSetTimeout(session, 1);
    int32_t result = 0;
    const long long elapsed = MillisecondsOf([&] { result = Xamo_EmailSmtpConnect(session); });
    EXPECT_EQ(result, XAMO_TIMEOUT);
    // The lower bound lies a little under the one-second timeout to allow for coarse timers. The
    // upper bound shows that the session gave up by itself and did not wait for the system's much
    // longer limit.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 5000);
    EXPECT_FALSE(Connection::FromHandle(session)->IsConnected());
}

} // namespace
} // namespace xamo
