// Transport behaviour: blocks, drain, time-outs, progress callbacks and error codes.
#include "net/connection.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

// A bare transport, as the sessions use it.
class TestConnection : public Connection {
public:
    // The constructor with a port suppresses the implicit default one, which the tests that set
    // their own host, or never connect, still need.
    TestConnection() = default;
    explicit TestConnection(std::uint16_t port) {
        SetHost("127.0.0.1");
        SetPort(port);
    }
};

struct SendCall {
    std::uint32_t sent;
    std::uint32_t total;
};

// Reaches RecordSend as an integer holding its address, so the log must outlive every send that
// reports to it.
struct SendLog {
    std::vector<SendCall> calls;
    // Call indexes start at 0, so the default of -1 matches no call and lets the send run to its
    // end.
    int stop_at = -1; // index of the call that returns 0
    XamoSession* session = nullptr;
};

// Stores the call before comparing its index with stop_at, so the stopping call is in the log too:
// with stop_at = 1 the log ends with two entries, and the second call is the one that returned 0.
int32_t XAMO_CALL RecordSend(XamoSession* session, uint32_t sent, uint32_t total, uintptr_t data) {
    SendLog* log = reinterpret_cast<SendLog*>(data);
    log->session = session;
    log->calls.push_back({sent, total});
    return static_cast<int>(log->calls.size()) - 1 == log->stop_at ? 0 : 1;
}

struct ReceiveLog {
    std::vector<std::uint32_t> counts;
    int stop_at = -1;
};

// Works like RecordSend: the count is stored first, then the index of that entry decides between
// going on (1) and stopping (0).
int32_t XAMO_CALL RecordReceive(XamoSession*, uint32_t received, uintptr_t data) {
    ReceiveLog* log = reinterpret_cast<ReceiveLog*>(data);
    log->counts.push_back(received);
    return static_cast<int>(log->counts.size()) - 1 == log->stop_at ? 0 : 1;
}

// Brackets each test with socket start-up and clean-up. A failed assertion in SetUp makes
// GoogleTest skip the test body, while TearDown still runs.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::SocketStartup()); }
    void TearDown() override { platform::SocketCleanup(); }
};

TEST_F(ConnectionTest, NewConnectionHasDefaults) {
    TestConnection connection;
    EXPECT_EQ(connection.Timeout(), 30);
    EXPECT_EQ(connection.LastError(), EmailResult::Success);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.LastReply(), nullptr);
    // A negative time-out is ignored and leaves the former value in place, whereas zero is a valid
    // setting, as the next lines show.
    connection.SetTimeout(-1);
    EXPECT_EQ(connection.Timeout(), 30);
    connection.SetTimeout(0);
    EXPECT_EQ(connection.Timeout(), 0);
    // Only the low 16 bits of a port are kept: 0x12345 & 0xFFFF is 0x2345.
    connection.SetPort(0x12345);
    EXPECT_EQ(connection.Port(), 0x2345);
}

TEST_F(ConnectionTest, NotConnectedSendAndReadFailWithOperationFailed) {
    TestConnection connection;
    EXPECT_FALSE(connection.SendText("NOOP\r\n", false));
    EXPECT_EQ(connection.LastError(), EmailResult::OperationFailed);
    EXPECT_FALSE(connection.ReadReply("\r\n", false));
    EXPECT_EQ(connection.LastError(), EmailResult::OperationFailed);
}

TEST_F(ConnectionTest, UnknownHostGivesHostNotFound) {
    TestConnection connection;
    // The .invalid top-level domain is reserved and never registered, so the lookup has no host to
    // find.
    connection.SetHost("no-such-host.invalid");
    connection.SetPort(25);
    EXPECT_FALSE(connection.Connect());
    EXPECT_EQ(connection.LastError(), EmailResult::HostNotFound);
    EXPECT_FALSE(connection.IsConnected());
}

TEST_F(ConnectionTest, RefusedConnectionGivesSocketError) {
    std::uint16_t port = 0;
    {
        // Listening on port 0 lets the system pick a free port. The listener lives only in this
        // inner block, so by the time of the connect nothing listens on that port and the attempt
        // is refused.
        platform::Socket listener;
        platform::Ipv4Address loopback;
        ASSERT_TRUE(platform::ParseDottedAddress("127.0.0.1", loopback));
        ASSERT_TRUE(listener.Listen(loopback, 0));
        ASSERT_TRUE(listener.LocalPort(port));
    }
    TestConnection connection(port);
    EXPECT_FALSE(connection.Connect());
    EXPECT_EQ(connection.LastError(), EmailResult::SocketError);
    EXPECT_FALSE(connection.IsConnected());
}

TEST_F(ConnectionTest, HostNameIsResolved) {
    std::string received;
    ScriptedServer server([&](Peer& peer) { received = peer.ReadLine(); });
    TestConnection connection;
    connection.SetHost("localhost");
    connection.SetPort(server.Port());
    ASSERT_TRUE(connection.Connect());
    EXPECT_TRUE(connection.SendText("HELLO\r\n", false));
    // The server's handler writes the captured string, so it is compared only after Finish.
    server.Finish();
    EXPECT_EQ(received, "HELLO\r\n");
    EXPECT_TRUE(connection.Disconnect());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_TRUE(connection.Disconnect()); // not connected: nothing to do
}

TEST_F(ConnectionTest, LongTextGoesInBlocksWithProgress) {
    const std::string text(70000, 'x');
    std::string received;
    ScriptedServer server([&](Peer& peer) { received = peer.ReadCount(text.size()); });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    SendLog log;
    connection.SetSendProgress(&RecordSend, reinterpret_cast<std::uintptr_t>(&log));
    ASSERT_TRUE(connection.SendText(text.c_str(), true));
    server.Finish();
    EXPECT_EQ(received, text);
    ASSERT_EQ(log.calls.size(), 4u);
    // 70000 octets go as blocks of 32768, 32768 and 4464. One report of 0 comes before the first
    // block and one follows each block, which makes four calls for three blocks.
    const std::uint32_t expected[4] = {0, 32768, 65536, 70000};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log.calls[i].sent, expected[i]);
        EXPECT_EQ(log.calls[i].total, 70000u);
    }
    EXPECT_EQ(log.session, connection.Handle());

    // Without the progress flag the callback is not called.
    log.calls.clear();
    // The setter hands back the callback it replaces, so a caller can restore it later.
    EXPECT_EQ(connection.SetSendProgress(nullptr, 0), &RecordSend);
    EXPECT_TRUE(connection.SendText("", true));
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ConnectionTest, EmptyAndNullTextsSendNothingAndReportNoProgress) {
    ScriptedServer server([&](Peer& peer) { peer.ReadToClose(); });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    SendLog log;
    connection.SetSendProgress(&RecordSend, reinterpret_cast<std::uintptr_t>(&log));
    // Null and empty texts both count as success, and even the opening report of 0 is left out.
    EXPECT_TRUE(connection.SendText(nullptr, true));
    EXPECT_TRUE(connection.SendText("", true));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(connection.Disconnect());
}

TEST_F(ConnectionTest, SendProgressStopBeforeFirstBlockDisconnects) {
    // The starting value tells a handler that read an empty stream from one that never stored a
    // result.
    std::string received = "unset";
    ScriptedServer server([&](Peer& peer) { received = peer.ReadToClose(); });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    SendLog log;
    // Stops at the report of 0, which comes before any octet is sent, so the server must see the
    // connection close with nothing received.
    log.stop_at = 0;
    connection.SetSendProgress(&RecordSend, reinterpret_cast<std::uintptr_t>(&log));
    EXPECT_FALSE(connection.SendText(std::string(40000, 'y').c_str(), true));
    EXPECT_EQ(connection.LastError(), EmailResult::Aborted);
    EXPECT_FALSE(connection.IsConnected());
    server.Finish();
    EXPECT_EQ(received, "");
    ASSERT_EQ(log.calls.size(), 1u);
}

TEST_F(ConnectionTest, SendProgressStopAfterFirstBlock) {
    std::string received;
    ScriptedServer server([&](Peer& peer) { received = peer.ReadToClose(); });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    SendLog log;
    // Stops at the second report, made once 32768 octets are out. The remaining 37232 must never
    // reach the server.
    log.stop_at = 1;
    connection.SetSendProgress(&RecordSend, reinterpret_cast<std::uintptr_t>(&log));
    EXPECT_FALSE(connection.SendText(std::string(70000, 'z').c_str(), true));
    EXPECT_EQ(connection.LastError(), EmailResult::Aborted);
    server.Finish();
    EXPECT_EQ(received.size(), 32768u);
}

TEST_F(ConnectionTest, ReplySplitAcrossWritesIsAccumulatedWhole) {
    ScriptedServer server([&](Peer& peer) {
        // The last two pieces split the CR LF terminator, so neither holds it alone. The lengths
        // 12 + 13 + 4 + 1 give the final count of 30 checked below.
        peer.SendPieces({"first part, ", "second part, ", "end\r", "\n"});
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    ReceiveLog log;
    connection.SetReceiveProgress(&RecordReceive, reinterpret_cast<std::uintptr_t>(&log));
    ASSERT_TRUE(connection.ReadReply("\r\n", true));
    EXPECT_STREQ(connection.LastReply(), "first part, second part, end\r\n");
    // Called before every block with the count so far and once more at the end.
    ASSERT_GE(log.counts.size(), 3u);
    EXPECT_EQ(log.counts.front(), 0u);
    EXPECT_EQ(log.counts.back(), 30u);
    // Timing decides how the pieces are grouped into reads, so only the order of the counts is
    // checked, not each value.
    for (std::size_t i = 1; i < log.counts.size(); ++i) {
        EXPECT_LE(log.counts[i - 1], log.counts[i]);
    }
    EXPECT_TRUE(connection.Disconnect());
}

TEST_F(ConnectionTest, TerminatorSplitInTwoIsFound) {
    ScriptedServer server([&](Peer& peer) {
        // The first piece ends with the first three octets of the five-octet terminator, so the
        // search has to span octets from an earlier read.
        peer.SendPieces({"+OK\r\nline\r\n.", "\r\n"});
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(connection.ReadReply("\r\n.\r\n", false));
    EXPECT_STREQ(connection.LastReply(), "+OK\r\nline\r\n.\r\n");
}

TEST_F(ConnectionTest, LateLinesAreThrownAwayBeforeTheNextSend) {
    std::string second_command;
    ScriptedServer server([&](Peer& peer) {
        peer.ReadLine();
        peer.Send("250 first\r\n");
        // Keeps the late line out of the first read, so the first reply is complete with its own
        // line only.
        peer.Pause(100);
        peer.Send("250 late line\r\n");
        second_command = peer.ReadLine();
        peer.Send("250 second\r\n");
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(connection.SendText("ONE\r\n", false));
    ASSERT_TRUE(connection.ReadReply("\r\n", false));
    EXPECT_STREQ(connection.LastReply(), "250 first\r\n");
    // Waits well past the server's pause of 100 ms. If the late line arrived only after the second
    // send, it would be taken as the reply to TWO.
    Peer::Pause(400); // the late line is waiting now
    ASSERT_TRUE(connection.SendText("TWO\r\n", false));
    ASSERT_TRUE(connection.ReadReply("\r\n", false));
    EXPECT_STREQ(connection.LastReply(), "250 second\r\n");
    // The handler ends in ReadToClose, so the client has to close before Finish can see the
    // handler done.
    connection.Disconnect();
    server.Finish();
    EXPECT_EQ(second_command, "TWO\r\n");
}

TEST_F(ConnectionTest, ServerClosingMidReplyGivesConnectionClosed) {
    ScriptedServer server([&](Peer& peer) {
        // Holds a complete first line but not the terminator asked for, so the close leaves an
        // unfinished reply, which LastReply must not expose.
        peer.Send("+OK here comes\r\npart of it");
        peer.Pause(50);
        peer.Close();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    EXPECT_FALSE(connection.ReadReply("\r\n.\r\n", false));
    EXPECT_EQ(connection.LastError(), EmailResult::ConnectionClosed);
    EXPECT_EQ(connection.LastReply(), nullptr);
}

TEST_F(ConnectionTest, SilentServerTimesOutAfterTheTimeout) {
    ScriptedServer server([&](Peer& peer) { peer.ReadToClose(); });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    connection.SetTimeout(1);
    long long elapsed = MillisecondsOf([&] { EXPECT_FALSE(connection.ReadReply("\r\n", false)); });
    EXPECT_EQ(connection.LastError(), EmailResult::Timeout);
    EXPECT_EQ(connection.LastReply(), nullptr);
    // The time-out is in seconds. The lower bound sits a little under 1000 ms to allow for timer
    // granularity, and the upper one leaves room for a slow machine.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 4000);
    // The rest of the reply may still come: it must never be read as the next reply.
    EXPECT_FALSE(connection.IsConnected());
}

TEST_F(ConnectionTest, TimeoutBoundsEachBlockNotTheWholeReply) {
    ScriptedServer server([&](Peer& peer) {
        // The three gaps of 600 ms add up to about 1800 ms, more than the time-out of 1 s, yet
        // each gap alone stays below it.
        peer.SendPieces({"slow ", "but ", "steady ", "reply\r\n"}, 600);
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    connection.SetTimeout(1);
    ASSERT_TRUE(connection.ReadReply("\r\n", false));
    EXPECT_STREQ(connection.LastReply(), "slow but steady reply\r\n");
}

TEST_F(ConnectionTest, ZeroTimeoutPollsAndFailsAtOnce) {
    ScriptedServer server([&](Peer& peer) { peer.ReadToClose(); });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    // Zero means no waiting at all, not waiting without limit.
    connection.SetTimeout(0);
    long long elapsed = MillisecondsOf([&] { EXPECT_FALSE(connection.ReadReply("\r\n", false)); });
    EXPECT_EQ(connection.LastError(), EmailResult::Timeout);
    EXPECT_LT(elapsed, 500);
}

TEST_F(ConnectionTest, ReceiveProgressStopDisconnects) {
    ScriptedServer server([&](Peer& peer) {
        peer.Send("+OK partial\r\n");
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    ReceiveLog log;
    // The first report gives 0 and the second gives 13, the length of "+OK partial\r\n". Stopping
    // there drops the connection as well as the partial reply.
    log.stop_at = 1;
    connection.SetReceiveProgress(&RecordReceive, reinterpret_cast<std::uintptr_t>(&log));
    EXPECT_FALSE(connection.ReadReply("\r\n.\r\n", true));
    EXPECT_EQ(connection.LastError(), EmailResult::Aborted);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.LastReply(), nullptr);
    ASSERT_EQ(log.counts.size(), 2u);
    EXPECT_EQ(log.counts[0], 0u);
    EXPECT_EQ(log.counts[1], 13u);
}

TEST_F(ConnectionTest, FirstLineTestEndsTheReadEarly) {
    ScriptedServer server([&](Peer& peer) {
        peer.SendPieces({"-ERR no", " such message\r\n"});
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    connection.SetTimeout(5);
    // Taking substr(0, 1) is valid on an empty line too, where it yields an empty view. The first
    // piece already starts with "-", but the reply must still run to the end of that line.
    auto negative = [](std::string_view line) { return line.substr(0, 1) == "-"; };
    long long elapsed =
        MillisecondsOf([&] { EXPECT_TRUE(connection.ReadReply("\r\n.\r\n", false, negative)); });
    EXPECT_STREQ(connection.LastReply(), "-ERR no such message\r\n");
    // The multi-line terminator never comes, so a read that missed the negative line would last
    // until the 5 s time-out.
    EXPECT_LT(elapsed, 2000);
}

TEST_F(ConnectionTest, NulOctetsAreKeptLikeAnyOtherOctet) {
    ScriptedServer server([&](Peer& peer) {
        // The explicit length is needed because construction from a plain C string would stop at
        // the NUL after "abc".
        peer.Send(std::string("abc\0def", 7));
        peer.Pause(50);
        peer.Send("ghi\r\n");
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(connection.ReadReply("\r\n", false));
    // Compared as a view of 7 + 5 = 12 octets, since a C string comparison would end at the
    // embedded NUL.
    EXPECT_EQ(connection.LastReplyView(), std::string_view("abc\0defghi\r\n", 12));
}

TEST_F(ConnectionTest, LargeReplyInManyBlocksIsReadWhole) {
    std::string body;
    for (int i = 0; body.size() < 6 * 1024 * 1024; ++i) {
        body += "line " + std::to_string(i) + " of a long reply\r\n";
    }
    ScriptedServer server([&](Peer& peer) {
        // Slices of 5000 octets ignore line ends, so lines and CR LF pairs may be cut anywhere.
        for (std::size_t pos = 0; pos < body.size(); pos += 5000) {
            peer.Send(body.substr(pos, 5000));
        }
        peer.Send(".\r\n");
        peer.ReadToClose();
    });
    TestConnection connection(server.Port());
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(connection.ReadReply("\r\n.\r\n", false));
    // The body already ends in CR LF, so the final ".\r\n" completes the terminator and adds 3
    // octets to the reply.
    EXPECT_EQ(connection.LastReplyView().size(), body.size() + 3);
    EXPECT_EQ(connection.LastReplyView().substr(0, body.size()), body);
}

} // namespace
} // namespace xamo
