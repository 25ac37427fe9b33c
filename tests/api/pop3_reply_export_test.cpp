// POP3 replies a correct server never sends: numbers that do not fit, signs, IDs too long,
// NULs, listings without end, and replies that come after the time-out.
#include "net/pop3_session.h"
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

// Plays the server's side of a login by USER and PASS, which is what the client sends when no
// mechanisms have been set. The commands are read but not checked. Scripts call it first on each
// connection that logs in, so that their next ReadLine gets the command under test.
void LogIn(Peer& peer) {
    peer.Send("+OK POP3 test server ready\r\n");
    peer.ReadLine();
    peer.Send("+OK\r\n");
    peer.ReadLine();
    peer.Send("+OK logged in\r\n");
}

// The number of a packed 75-byte entry, read by value (a reference to it would be misaligned).
int32_t NumberOf(const XamoPop3IdEntry& entry) {
    const int32_t number = entry.message_number;
    return number;
}

class Pop3ReplyTest : public ::testing::Test {
protected:
    // Keeps the server in the fixture so that it outlives the session. Call it before Open, which
    // needs the port.
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    // Connects and logs in, so the script must begin with LogIn. The time-out is in seconds; tests
    // that wait for it to pass give 1. A failed ASSERT in here leaves this function only, not the
    // test that called it.
    void Open(const ScriptedServer& server, int timeout = 5) {
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", server.Port()), 1);
        Xamo_EmailPop3SetTimeout(session_, timeout);
        ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
        ASSERT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), 1);
    }
    // The session closes first, so that a script waiting in ReadToClose can end before its server
    // is taken down.
    void TearDown() override {
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session_), 1);
        }
        server_.reset();
    }
    // Reaches the session object behind the handle, for state and calls that the tests read
    // directly. Valid only while session_ is open.
    Pop3Session& Pop3() { return *static_cast<Pop3Session*>(Connection::FromHandle(session_)); }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
};

// One reply to one command, and what the command gives: the result and, on success, the two
// numbers it read (STAT: count and size; LIST n: the size; LIST and UIDL: the first entry's).
enum class Command { Stat, List, ListOne, Uidl, UidlOne, Noop };

// The two numbers are compared only when the expected result is 1. A number that the command does
// not give is written as -1, the value the test starts from. The reply is a std::string so that it
// can hold NULs.
struct ReplyCase {
    const char* name;
    Command command;
    std::string reply;
    int expected;
    int64_t first = 0;
    int64_t second = 0;
};

class Pop3NumberTest : public Pop3ReplyTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Pop3NumberTest, NumbersAreReadWholeOrRefused) {
    const ReplyCase& c = GetParam();
    // The case may be captured by reference, since the parameter lives as long as the test.
    Serve([&c](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send(c.reply);
        peer.ReadToClose();
    });
    Open(*server_);
    int result = 0;
    // Both start at -1, a value no accepted reply can give, so a number that was never filled in
    // cannot pass for a zero that was read.
    int64_t first = -1;
    int64_t second = -1;
    // Timed so that a refusal must come from reading the reply. A client that misses the end of a
    // line would wait for the 5-second time-out and go over the limit of 2500 ms.
    long long elapsed = MillisecondsOf([&] {
        int32_t count = 0;
        uint32_t size = 0;
        XamoPop3SizeEntry* sizes = nullptr;
        XamoPop3IdEntry* ids = nullptr;
        XamoPop3IdEntry entry{};
        // Names the message to ask for; the other commands do not use the entry.
        entry.message_number = 1;
        switch (c.command) {
        case Command::Stat:
            result = Xamo_EmailPop3GetDropListing(session_, &count, &size);
            first = count;
            second = size;
            break;
        case Command::List:
            result = Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count);
            if (result == 1 && count > 0) {
                first = sizes[0].message_number;
                second = sizes[0].size;
            }
            // A failed call must not hand out a list. The free call after it runs in either case,
            // so it also gets null pointers.
            EXPECT_TRUE(result == 1 || sizes == nullptr);
            Xamo_EmailPop3FreeMessageSizeList(&sizes);
            break;
        case Command::ListOne:
            result = Xamo_EmailPop3GetMessageSize(session_, 1, &size);
            second = size;
            break;
        case Command::Uidl:
            result = Xamo_EmailPop3GetMessageIDList(session_, &ids, &count);
            if (result == 1 && count > 0) {
                first = NumberOf(ids[0]);
            }
            EXPECT_TRUE(result == 1 || ids == nullptr);
            Xamo_EmailPop3FreeMessageIDList(&ids);
            break;
        case Command::UidlOne:
            result = Xamo_EmailPop3GetMessageID(session_, &entry);
            break;
        case Command::Noop:
            result = Xamo_EmailPop3SendNoop(session_);
            break;
        }
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_LT(elapsed, 2500);
    if (c.expected == 1) {
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // The reply was read whole: the session is still in step.
    EXPECT_TRUE(Pop3().IsConnected());
}

// The pairs sit on both sides of a limit: message numbers and counts fit up to 2147483647, sizes
// up to 4294967295, and one more is refused. 4294967297 is there because cut to 32 bits it would
// pass as message 1. Replies with a NUL give their length, since the literal would otherwise end
// there: "+OK 1", NUL, " 2" and CR LF make 10. "UidlFits" expects 12 and -1, as UIDL gives no
// second number.
INSTANTIATE_TEST_SUITE_P(
    Replies, Pop3NumberTest,
    ::testing::Values(
        ReplyCase{"ListSizeTooLarge", Command::List, "+OK\r\n3 99999999999\r\n.\r\n", -7},
        ReplyCase{"ListSizeJustTooLarge", Command::List, "+OK\r\n4 4294967296\r\n.\r\n", -7},
        ReplyCase{"ListNegativeSize", Command::List, "+OK\r\n1 -100\r\n.\r\n", -7},
        ReplyCase{"ListNegativeNumber", Command::List, "+OK\r\n-2 50\r\n.\r\n", -7},
        ReplyCase{"ListSignedNumber", Command::List, "+OK\r\n+2 50\r\n.\r\n", -7},
        ReplyCase{"ListNumberZero", Command::List, "+OK\r\n0 50\r\n.\r\n", -7},
        ReplyCase{"ListNumberTooLarge", Command::List, "+OK\r\n2147483648 50\r\n.\r\n", -7},
        ReplyCase{"ListLargestFit", Command::List, "+OK\r\n2147483647 4294967295\r\n.\r\n", 1,
                  2147483647, 4294967295LL},
        ReplyCase{"ListNulInLine", Command::List, std::string("+OK\r\n1 1\0 00\r\n.\r\n", 17), -7},
        ReplyCase{"ListOneTooLarge", Command::ListOne, "+OK 1 4294967296\r\n", -7},
        ReplyCase{"ListOneNegative", Command::ListOne, "+OK 1 -1\r\n", -7},
        ReplyCase{"ListOneLargestFit", Command::ListOne, "+OK 1 4294967295\r\n", 1, -1,
                  4294967295LL},
        ReplyCase{"StatCountTooLarge", Command::Stat, "+OK 99999999999 10\r\n", -7},
        ReplyCase{"StatCountPastInt32", Command::Stat, "+OK 2147483648 10\r\n", -7},
        ReplyCase{"StatNegativeCount", Command::Stat, "+OK -3 10\r\n", -7},
        ReplyCase{"StatNegativeSize", Command::Stat, "+OK 3 -1\r\n", -7},
        ReplyCase{"StatSizeTooLarge", Command::Stat, "+OK 3 4294967296\r\n", -7},
        ReplyCase{"StatEmptyMaildrop", Command::Stat, "+OK 0 0\r\n", 1, 0, 0},
        ReplyCase{"StatNulInLine", Command::Stat, std::string("+OK 1\0 2\r\n", 10), -7},
        ReplyCase{"UidlNegativeNumber", Command::Uidl, "+OK\r\n-1 abc\r\n.\r\n", -7},
        ReplyCase{"UidlNumberTooLarge", Command::Uidl, "+OK\r\n4294967297 abc\r\n.\r\n", -7},
        ReplyCase{"UidlFits", Command::Uidl, "+OK\r\n12 abc\r\n.\r\n", 1, 12, -1},
        ReplyCase{"UidlOneNumberTooLarge", Command::UidlOne, "+OK 99999999999 abc\r\n", -7},
        ReplyCase{"NoopNulInStatus", Command::Noop, std::string("+OK\0 fine\r\n", 11), -7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pop3ReplyTest, IdsTooLongForTheEntryNeverComeBackCutOrAlike) {
    const std::string seventy(70, 'A');
    Serve([&seventy](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The first two IDs differ only in their 71st character, so cut to 70 they would look like
        // the same message.
        peer.Send("+OK\r\n1 " + seventy + "X\r\n2 " + seventy + "Y\r\n3 " + seventy + "\r\n.\r\n");
        peer.ReadLine();
        peer.Send("+OK 1 " + seventy + "X\r\n");
        peer.ReadLine();
        peer.Send("+OK 3 " + seventy + "\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    XamoPop3IdEntry* ids = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(NumberOf(ids[0]), 1);
    // In a list, an ID that is too long comes back empty while its number stays, so the other
    // entries remain usable.
    EXPECT_STREQ(ids[0].unique_id, "");
    EXPECT_EQ(NumberOf(ids[1]), 2);
    EXPECT_STREQ(ids[1].unique_id, "");
    EXPECT_EQ(NumberOf(ids[2]), 3);
    EXPECT_EQ(std::string(ids[2].unique_id), seventy); // 70 characters fit exactly
    Xamo_EmailPop3FreeMessageIDList(&ids);

    XamoPop3IdEntry entry{};
    entry.message_number = 1;
    // A marker that shows whether the failing call wrote to the entry.
    std::strcpy(entry.unique_id, "kept");
    // Asked for alone, the same ID makes the call fail, where the list above still succeeded.
    EXPECT_EQ(Xamo_EmailPop3GetMessageID(session_, &entry), -7);
    EXPECT_STREQ(entry.unique_id, "kept"); // nothing touched on failure
    // The same entry and connection serve the next request, so the refusal has left the session in
    // step.
    entry.message_number = 3;
    ASSERT_EQ(Xamo_EmailPop3GetMessageID(session_, &entry), 1);
    EXPECT_EQ(std::string(entry.unique_id), seventy);
}

TEST_F(Pop3ReplyTest, LateRestOfAMessageIsNeverTakenForTheNextOne) {
    Serve([](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The client gets the start of a message without its closing line, and then nothing until
        // its time-out of 1 second has passed.
        peer.Send("+OK\r\nSubject: one\r\n\r\nfirst half, ");
        peer.Pause(1600); // past the client's time-out
        // The late block finishes the first message and adds a complete false one. If the client
        // kept the connection, its next request would be answered from these octets.
        peer.Send("second half\r\n.\r\n+OK\r\nSubject: INJECTED\r\n.\r\n");
        peer.ReadToClose();
        // The session connects again: QUIT ends the old login, then a new one.
        if (!peer.Accept()) {
            return;
        }
        // The second connection is not logged in; it only sees the QUIT of Disconnect.
        peer.Send("+OK again\r\n");
        peer.ReadLine();
        peer.Send("+OK bye\r\n");
        peer.ReadToClose();
        if (!peer.Accept()) {
            return;
        }
        // The third connection logs in and serves the message that the client finally asks for.
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\nSubject: two\r\n\r\nbody\r\n.\r\n");
        peer.ReadToClose();
    });
    Open(*server_, 1);
    XamoMessageHandle* message = nullptr;
    // The time-out gives -4 and no message, although half of the text had arrived.
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, 0, nullptr, 0), -4);
    EXPECT_EQ(message, nullptr);
    EXPECT_FALSE(Pop3().IsConnected());
    // Nothing more is read from the old connection.
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 2, 0, nullptr, 0), -5);
    EXPECT_EQ(message, nullptr);

    // Raised because the script may still be in its pause: 1600 ms less the 1 second already
    // waited leaves about 600 ms before it can accept and greet.
    Xamo_EmailPop3SetTimeout(session_, 5);
    // Connect, Disconnect and Connect have to match the two Accept calls in the script, in this
    // order.
    ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
    ASSERT_EQ(Xamo_EmailPop3Disconnect(session_), 1);
    ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
    ASSERT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), 1);
    ASSERT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 2, 0, nullptr, 0), 1);
    char subject[32];
    int32_t size = sizeof subject;
    ASSERT_EQ(Xamo_EmailGetSubject(message, subject, &size), 1);
    // "INJECTED" here would mean that octets of the first connection had survived into the third.
    EXPECT_STREQ(subject, "two");
    Xamo_EmailFreeMessage(&message);
}

TEST_F(Pop3ReplyTest, MessageEndsAtItsFirstClosingLineWhateverSharesItsBlock) {
    Serve([](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // A single block holds the message, its closing line and a whole further reply, so the end
        // has to be found inside the block and not at its edge.
        peer.Send("+OK\r\nSubject: one\r\n\r\nbody\r\n.\r\n+OK\r\nSubject: INJECTED\r\n.\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    std::string text;
    // Calls the session directly to get the raw text, which must stop before the closing dot and
    // hold nothing of what follows.
    ASSERT_TRUE(Pop3().Retrieve(1, false, false, text));
    EXPECT_EQ(text, "Subject: one\r\n\r\nbody\r\n");
}

TEST_F(Pop3ReplyTest, StatusLineThatTimesOutClosesTheConnection) {
    Serve([](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The status line breaks off after the count, with no line end.
        peer.Send("+OK 2 ");
        peer.Pause(1600);
        peer.Send("300\r\n");
        peer.ReadToClose();
    });
    Open(*server_, 1);
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailPop3GetDropListing(session_, &count, nullptr), -4);
    // The "300" still on its way would be read as the reply to the next command, so the connection
    // cannot be kept.
    EXPECT_FALSE(Pop3().IsConnected());
}

TEST_F(Pop3ReplyTest, NulOctetsStayInTheMessageWhereverTheBlocksSplit) {
    Serve([](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The first block is 15 octets: the status line (5), "A", NUL and "HIDDEN" (8), and CR LF
        // (2). The rest of the message comes in a second piece.
        peer.SendPieces({std::string("+OK\r\nA\0HIDDEN\r\n", 15), "visible\r\n.\r\n"});
        peer.ReadLine();
        // The NUL shares its block with the closing line.
        peer.Send(std::string("+OK\r\nx\0\r\n.\r\n", 12));
        peer.ReadToClose();
    });
    Open(*server_);
    std::string text;
    ASSERT_TRUE(Pop3().Retrieve(1, false, false, text));
    // 10 octets for the line with the NUL and 9 for "visible" with its line end; nothing is cut at
    // the NUL.
    EXPECT_EQ(text, std::string("A\0HIDDEN\r\nvisible\r\n", 19));
    // If the search for the closing line stopped at the NUL, the client would wait for more until
    // its time-out; the limit below catches that.
    long long elapsed =
        MillisecondsOf([&] { ASSERT_TRUE(Pop3().Retrieve(2, false, false, text)); });
    EXPECT_EQ(text, std::string("x\0\r\n", 4));
    EXPECT_LT(elapsed, 2500);
}

TEST_F(Pop3ReplyTest, ListingPastWhatAMaildropHoldsIsRefused) {
    Serve([](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        std::string listing = "+OK\r\n";
        // The loop includes the bound itself, so the listing has exactly one entry more than the
        // limit.
        for (std::size_t i = 0; i <= Pop3Session::kMaxListingEntries; ++i) {
            listing += "1 1\r\n";
        }
        peer.Send(listing + ".\r\n");
        peer.ReadLine();
        // A listing that never ends: past the bound the client stops reading.
        peer.Send("+OK\r\n");
        // Built once and sent repeatedly. It is made of whole lines, so every line stays well
        // formed and only the total amount can be the reason for a refusal.
        const std::string lines = [] {
            std::string block;
            while (block.size() < 1024 * 1024) {
                block += "1 an-id-that-repeats-for-ever\r\n";
            }
            return block;
        }();
        // Stops once more than kMaxListingOctets has been sent, and never sends a closing line.
        for (std::size_t sent = 0; sent <= Pop3Session::kMaxListingOctets; sent += lines.size()) {
            peer.Send(lines);
        }
        peer.ReadToClose();
    });
    Open(*server_);
    XamoPop3SizeEntry* sizes = nullptr;
    int32_t count = 0;
    // Too many entries, but the listing does end: it is read to its closing line and then refused.
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count), -7);
    EXPECT_EQ(sizes, nullptr);
    EXPECT_TRUE(Pop3().IsConnected()); // read whole: still in step
    XamoPop3IdEntry* ids = nullptr;
    EXPECT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, &count), -7);
    EXPECT_EQ(ids, nullptr);
    // Here no end was found within the bound, so the place of the next reply is unknown and the
    // connection has to be closed.
    EXPECT_FALSE(Pop3().IsConnected());
}

TEST_F(Pop3ReplyTest, StatusLineWithoutEndIsRefusedAtItsBound) {
    Serve([](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // Holds no CR LF, so however many blocks arrive the status line is not complete.
        const std::string block(64 * 1024, 'x');
        peer.Send("+OK ");
        // Goes just past kMaxStatusOctets, enough for the client to give up by size and not by
        // time-out.
        for (std::size_t sent = 0; sent <= Pop3Session::kMaxStatusOctets; sent += block.size()) {
            peer.Send(block);
        }
        peer.ReadToClose();
    });
    Open(*server_);
    EXPECT_EQ(Xamo_EmailPop3SendNoop(session_), -7);
    // The rest of the line is still unread, so the session cannot go on with another command.
    EXPECT_FALSE(Pop3().IsConnected());
}

TEST_F(Pop3ReplyTest, LoginFailuresKeepTheServersOwnLine) {
    const std::string refusal = "-ERR [AUTH] USER command only available under a layer\r\n";
    // Three logins on one connection: USER refused; USER accepted and PASS refused; then, with
    // mechanisms set, CAPA answered with USER and the USER command refused.
    Serve([refusal](Peer& peer) {
        peer.Send("+OK ready\r\n");
        peer.ReadLine();
        peer.Send(refusal);
        peer.ReadLine();
        peer.Send("+OK\r\n");
        peer.ReadLine();
        peer.Send("-ERR [AUTH] invalid password\r\n");
        peer.ReadLine();
        peer.Send("+OK\r\nUSER\r\n.\r\n");
        peer.ReadLine();
        peer.Send(refusal);
        peer.ReadToClose();
    });
    // Open is not used because it expects the login to succeed.
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", server_->Port()), 1);
    Xamo_EmailPop3SetTimeout(session_, 5);
    ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
    // Without a set of mechanisms, a refused USER gives -7 and a refused PASS gives -8.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), -7);
    EXPECT_EQ(Pop3().LastReplyView(), refusal);
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "wrong", 0), -8);
    EXPECT_EQ(Pop3().LastReplyView(), "-ERR [AUTH] invalid password\r\n");
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(session_, XAMO_AUTH_LOGIN), 1);
    // With LOGIN allowed, the client asks for CAPA first, and the very line that gave -7 above now
    // gives -8.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), -8);
    EXPECT_EQ(Pop3().LastReplyView(), refusal);
    // The same line through the export, by the text-return protocol.
    int32_t size = 0;
    // A null buffer only asks for the size, which includes the closing NUL: the line has 55
    // characters, so 56 comes back.
    ASSERT_EQ(Xamo_EmailPop3GetLastServerResponse(session_, nullptr, &size), 1);
    EXPECT_EQ(size, static_cast<int32_t>(refusal.size()) + 1);
    std::vector<char> buffer(static_cast<std::size_t>(size));
    ASSERT_EQ(Xamo_EmailPop3GetLastServerResponse(session_, buffer.data(), &size), 1);
    // After the second call size is the length without the NUL, 55 here, so the text can be built
    // from it directly.
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(size)), refusal);
}

TEST_F(Pop3ReplyTest, LastServerResponseChecksItsArguments) {
    int32_t size = 8;
    char buffer[8];
    EXPECT_EQ(Xamo_EmailPop3GetLastServerResponse(nullptr, buffer, &size), XAMO_INVALID_HANDLE);
    XamoSession* smtp = nullptr;
    // A valid session of another protocol must be refused like a null handle. Neither session in
    // this test is connected, so no server is needed.
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp, "127.0.0.1", 25), 1);
    EXPECT_EQ(Xamo_EmailPop3GetLastServerResponse(smtp, buffer, &size), XAMO_INVALID_HANDLE);
    Xamo_EmailDestroySmtpSession(&smtp);
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", 110), 1);
    EXPECT_EQ(Xamo_EmailPop3GetLastServerResponse(session_, buffer, nullptr),
              XAMO_INVALID_PARAMETER);
    // No reply yet: the empty text.
    ASSERT_EQ(Xamo_EmailPop3GetLastServerResponse(session_, buffer, &size), 1);
    // The capacity of 8 that went in has been replaced by the length of the empty text.
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(buffer, "");
}

} // namespace
} // namespace xamo
