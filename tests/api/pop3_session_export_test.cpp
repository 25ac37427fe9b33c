// POP3 dialogues against scripted servers, through the exported functions.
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

// Greeting and a successful USER / PASS.
void LogIn(Peer& peer, std::vector<std::string>* seen = nullptr) {
    // The server speaks first in POP3; the client sends USER only after this greeting.
    peer.Send("+OK POP3 test server ready\r\n");
    std::string user = peer.ReadLine();
    peer.Send("+OK\r\n");
    std::string pass = peer.ReadLine();
    peer.Send("+OK logged in\r\n");
    // Only a test that compares the whole dialogue passes a list; the others let the credentials
    // go.
    if (seen != nullptr) {
        seen->push_back(user);
        seen->push_back(pass);
    }
}

// Holds one server and one session per test. The usual order is Serve, Open, then calls that match
// the script line by line. TearDown lets go of the session first, since scripts end in ReadToClose
// and wait for the client to close.
class Pop3Test : public ::testing::Test {
protected:
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    // Creates the session, connects and logs in as "alice" / "s3cret".
    void Open(const ScriptedServer& server, bool login = true) {
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", server.Port()), 1);
        // Short, so that a script and a client waiting for each other fail after two seconds
        // rather than the default 30.
        Xamo_EmailPop3SetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
        // Tests whose script sends only a greeting, or answers the login in its own way, pass
        // false and log in themselves if they need to.
        if (login) {
            ASSERT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), 1);
        }
    }
    void TearDown() override {
        // Destroying sets the handle to null, so a session that the test already destroyed is
        // skipped here.
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session_), 1);
        }
        server_.reset();
    }
    // Reaches the session object for members used here without an exported call, such as Retrieve
    // and LastReply. The cast is valid because session_ comes from Xamo_EmailCreatePop3Session.
    Pop3Session& Pop3() { return *static_cast<Pop3Session*>(Connection::FromHandle(session_)); }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
};

struct ReceiveLog {
    std::vector<uint32_t> counts;
    // Zero-based index of the call that answers 0; at -1 no call does.
    int stop_at = -1;
};

int32_t XAMO_CALL RecordReceive(XamoSession*, uint32_t received, uintptr_t data) {
    ReceiveLog* log = reinterpret_cast<ReceiveLog*>(data);
    log->counts.push_back(received);
    // This call is already in the list, so its index is size - 1. With stop_at 1 the first call
    // returns 1 and the second returns 0, which stops the transfer.
    return static_cast<int>(log->counts.size()) - 1 == log->stop_at ? 0 : 1;
}

TEST_F(Pop3Test, CreateAndDestroyCheckTheirArguments) {
    XamoSession* session = nullptr;
    EXPECT_EQ(Xamo_EmailCreatePop3Session(nullptr, "127.0.0.1", 110), -14);
    EXPECT_EQ(Xamo_EmailCreatePop3Session(&session, nullptr, 110), -14);
    // A null address gives -14, while the address of a null handle, in the next check, gives -100.
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(nullptr), -14);
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), -100);
    // Nothing needs to listen on this port: creating a session only stores host and port, and
    // connecting is a separate call.
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session, "127.0.0.1", 995), 1);
    Pop3Session* pop3 = static_cast<Pop3Session*>(Connection::FromHandle(session));
    EXPECT_EQ(pop3->Port(), 995);
    EXPECT_EQ(pop3->Timeout(), 30);
    EXPECT_EQ(pop3->LastError(), EmailResult::Success);
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session), 1);
    EXPECT_EQ(session, nullptr);
}

TEST_F(Pop3Test, NullHandlesAndPointersAreRefusedInOrder) {
    // A made-up non-null value, never dereferenced: it lets the end of the test see that a failing
    // call cleared the output. The count of 5 serves the same purpose.
    XamoPop3SizeEntry* sizes = reinterpret_cast<XamoPop3SizeEntry*>(1);
    XamoPop3IdEntry* ids = nullptr;
    int32_t count = 5;
    uint32_t size = 0;
    XamoMessageHandle* message = nullptr;
    EXPECT_EQ(Xamo_EmailPop3Connect(nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3Login(nullptr, "a", "b", 0), -100);
    EXPECT_EQ(Xamo_EmailPop3SendNoop(nullptr), -100);
    // The output pointers are null as well, so -100 rather than -14 shows that the handle is
    // checked first.
    EXPECT_EQ(Xamo_EmailPop3GetDropListing(nullptr, nullptr, nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3GetMessageSize(nullptr, 1, nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(nullptr, nullptr, nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3GetMessageID(nullptr, nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3GetMessageIDList(nullptr, nullptr, nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3GetMessage(nullptr, nullptr, 1, 0, nullptr, 0), -100);
    EXPECT_EQ(Xamo_EmailPop3MarkForDelete(nullptr, 1), -100);
    EXPECT_EQ(Xamo_EmailPop3UnMarkAll(nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3SetTimeout(nullptr, 1), -100);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(nullptr), -100);
    EXPECT_EQ(Xamo_EmailPop3FreeMessageSizeList(nullptr), -14);
    EXPECT_EQ(Xamo_EmailPop3FreeMessageIDList(nullptr), -14);
    // Freeing a list that is already null succeeds, so a caller may free without looking at
    // whether the listing gave entries.
    EXPECT_EQ(Xamo_EmailPop3FreeMessageIDList(&ids), 1);

    // The session is created but never connected, so a call that passes its pointer checks stops
    // at the login state with -5.
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", 110), 1);
    // Pointers before the login state, the login state before the message number.
    EXPECT_EQ(Xamo_EmailPop3GetDropListing(session_, nullptr, nullptr), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessageSize(session_, 1, nullptr), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, nullptr, &count), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, nullptr), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessageID(session_, nullptr), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, nullptr), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, nullptr, 1, 0, nullptr, 0), -14);
    // On a logged-in session number 0 gives -14; -5 here shows that the state is looked at before
    // the number.
    EXPECT_EQ(Xamo_EmailPop3GetMessageSize(session_, 0, &size), -5);
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 0, 0, nullptr, 0), -5);
    EXPECT_EQ(Xamo_EmailPop3MarkForDelete(session_, 0), -5);
    EXPECT_EQ(Xamo_EmailPop3SendNoop(session_), -5);
    EXPECT_EQ(Xamo_EmailPop3UnMarkAll(session_), -5);
    // The list outputs are cleared before the session's checks.
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count), -5);
    EXPECT_EQ(sizes, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(message, nullptr);
}

TEST_F(Pop3Test, WholeSessionGoesOverTheWireAsExpected) {
    std::vector<std::string> seen;
    const std::string message_text = "From: alice@example.com\r\nSubject: Hi\r\n\r\nHello\r\n";
    // The script answers thirteen commands in a fixed order, and the calls below must follow that
    // order. It records each line before it replies, and the record is compared as a whole at the
    // end.
    Serve([&](Peer& peer) {
        LogIn(peer, &seen);
        seen.push_back(peer.ReadLine());
        peer.Send("+OK 2 1200\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK 2 messages\r\n1 700\r\n2 500\r\n.\r\n");
        seen.push_back(peer.ReadLine());
        // LIST with a number is answered by a single line. There is no closing dot, and a client
        // waiting for one would time out.
        peer.Send("+OK 2 500\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n1 uid-one\r\n2 uid-two\r\n.\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK 2 uid-two\r\n");
        seen.push_back(peer.ReadLine());
        // The message text ends in CRLF, so the dot added here stands on a line of its own and
        // closes the reply.
        peer.Send("+OK message follows\r\n" + message_text + ".\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\nFrom: alice@example.com\r\nSubject: Hi\r\n\r\n.\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK marked\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK bye\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    int32_t count = 0;
    uint32_t total = 0;
    ASSERT_EQ(Xamo_EmailPop3GetDropListing(session_, &count, &total), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 1200u);

    XamoPop3SizeEntry* sizes = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(sizes[0].message_number, 1);
    EXPECT_EQ(sizes[0].size, 700u);
    EXPECT_EQ(sizes[1].message_number, 2);
    EXPECT_EQ(sizes[1].size, 500u);
    EXPECT_EQ(Xamo_EmailPop3FreeMessageSizeList(&sizes), 1);
    EXPECT_EQ(sizes, nullptr);

    uint32_t size = 0;
    ASSERT_EQ(Xamo_EmailPop3GetMessageSize(session_, 2, &size), 1);
    EXPECT_EQ(size, 500u);

    XamoPop3IdEntry* ids = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, &count), 1);
    ASSERT_EQ(count, 2);
    const int32_t second_number = ids[1].message_number; // packed: read by value
    EXPECT_EQ(second_number, 2);
    EXPECT_STREQ(ids[1].unique_id, "uid-two");
    EXPECT_EQ(Xamo_EmailPop3FreeMessageIDList(&ids), 1);

    XamoPop3IdEntry entry{};
    // The entry is both input and output: its number chooses the message and becomes the argument
    // of UIDL, and the ID is filled in beside it.
    entry.message_number = 2;
    ASSERT_EQ(Xamo_EmailPop3GetMessageID(session_, &entry), 1);
    EXPECT_STREQ(entry.unique_id, "uid-two");
    const int32_t entry_number = entry.message_number;
    EXPECT_EQ(entry_number, 2);

    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, 0, nullptr, 0), 1);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, XAMO_KIND_PARSED);
    char subject[32];
    // Tells the call how much room the buffer has.
    int32_t subject_size = sizeof subject;
    EXPECT_EQ(Xamo_EmailGetSubject(message, subject, &subject_size), 1);
    EXPECT_STREQ(subject, "Hi");
    EXPECT_EQ(Xamo_EmailFreeMessage(&message), 1);

    // The headers-only flag turns the command from RETR 1 into TOP 1 0, that is, the headers and
    // no body lines.
    ASSERT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, XAMO_POP3_HEADERS_ONLY, nullptr, 0),
              1);
    EXPECT_EQ(Xamo_EmailFreeMessage(&message), 1);

    EXPECT_EQ(Xamo_EmailPop3MarkForDelete(session_, 1), 1);
    EXPECT_EQ(Xamo_EmailPop3UnMarkAll(session_), 1);
    EXPECT_EQ(Xamo_EmailPop3SendNoop(session_), 1);
    // Disconnect sends QUIT. Only after its positive reply are both the connection and the login
    // given up, as the two checks below show.
    EXPECT_EQ(Xamo_EmailPop3Disconnect(session_), 1);
    EXPECT_FALSE(Pop3().IsConnected());
    EXPECT_FALSE(Pop3().IsLoggedIn());
    Xamo_EmailDestroyPop3Session(&session_);
    // The script fills seen, so it has to be finished before the list is compared.
    server_->Finish();

    const std::vector<std::string> expected = {
        "USER alice\r\n", "PASS s3cret\r\n", "STAT\r\n",   "LIST\r\n",    "LIST 2\r\n",
        "UIDL\r\n",       "UIDL 2\r\n",      "RETR 1\r\n", "TOP 1 0\r\n", "DELE 1\r\n",
        "RSET\r\n",       "NOOP\r\n",        "QUIT\r\n"};
    EXPECT_EQ(seen, expected);
}

TEST_F(Pop3Test, RetrievedTextLosesStatusClosingLineAndStuffing) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // Lines of three, two and one dots as the server stuffs them, split at awkward places.
        peer.SendPieces(
            {"+ok here\r\nSubject: dots\r\n\r\n...\r\n", "..\r\n..x\r\n.y\r\nend\r\n.", "\r\n"});
        peer.ReadToClose();
    });
    Open(*server_);
    std::string text;
    ASSERT_TRUE(Pop3().Retrieve(1, false, false, text));
    // One dot goes from each line that starts with two: "..." becomes "..", ".." becomes "." and
    // "..x" becomes ".x". The line ".y" starts with a single dot and keeps it. The closing line
    // arrives in two pieces and must still be recognised.
    EXPECT_EQ(text, "Subject: dots\r\n\r\n..\r\n.\r\n.x\r\n.y\r\nend\r\n");
    // A successful retrieval leaves no last reply behind, whereas a refused command leaves its
    // -ERR line there.
    EXPECT_EQ(Pop3().LastReply(), nullptr);
}

TEST_F(Pop3Test, EmptyMessageGivesEmptyText) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\n.\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    // Starts out non-empty, so the check below shows that the old content is replaced and not
    // added to.
    std::string text = "x";
    ASSERT_TRUE(Pop3().Retrieve(1, true, false, text));
    EXPECT_EQ(text, "");
}

TEST_F(Pop3Test, ReceiveProgressSeesTheGrowingReplyAndCanStop) {
    std::string big;
    // Lines of 42 octets until 200000 is passed: 4762 lines, 200004 octets. The text ends in CRLF,
    // as the closing dot needs.
    while (big.size() < 200000) {
        big += "Some body text for the progress callback\r\n";
    }
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\nSubject: big\r\n\r\n" + big + ".\r\n");
        peer.ReadLine();
        peer.Send("+OK\r\nSubject: big\r\n\r\n" + big + ".\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    ReceiveLog log;
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, 0, &RecordReceive,
                                       reinterpret_cast<uintptr_t>(&log)),
              1);
    Xamo_EmailFreeMessage(&message);
    // The 24 octets around the body are 5 for the status line, 16 for the subject line with the
    // blank line, and 3 for the closing line. Progress counts all of them, 200028 in total.
    const uint32_t reply_size = static_cast<uint32_t>(big.size() + 24);
    // The first zero, the full size and at least one count between them.
    ASSERT_GE(log.counts.size(), 3u);
    EXPECT_EQ(log.counts.front(), 0u);
    EXPECT_EQ(log.counts.back(), reply_size);
    for (std::size_t i = 1; i < log.counts.size(); ++i) {
        EXPECT_LE(log.counts[i - 1], log.counts[i]);
    }
    EXPECT_LT(log.counts[log.counts.size() - 2], reply_size);  // before the last block
    EXPECT_EQ(Pop3().SetReceiveProgress(nullptr, 0), nullptr); // removed after the call

    // Old counts must go: with them still in the list, the index would already be past 1 and the
    // stop would never come.
    log = ReceiveLog();
    log.stop_at = 1;
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, 0, &RecordReceive,
                                       reinterpret_cast<uintptr_t>(&log)),
              -21);
    EXPECT_EQ(message, nullptr);
    // Stopping gives up the connection. The rest of the reply is unread and would otherwise be
    // taken for the answer to the next command.
    EXPECT_FALSE(Pop3().IsConnected());
    // The callback is taken off after a stopped transfer too, so the session keeps no pointer to
    // this test's log.
    EXPECT_EQ(Pop3().SetReceiveProgress(nullptr, 0), nullptr);
}

TEST_F(Pop3Test, LargeMessageArrivesWhole) {
    std::string body;
    for (int i = 0; body.size() < 8 * 1024 * 1024; ++i) {
        // Every seventh line, starting with number 0, begins with two dots as a server would stuff
        // it.
        body += (i % 7 == 0 ? ".." : "") + std::to_string(i) + " a line of a large message\r\n";
    }
    std::string expected;
    for (std::size_t pos = 0; pos < body.size();) {
        std::size_t end = body.find("\r\n", pos) + 2;
        std::string line = body.substr(pos, end - pos);
        // Undoes the stuffing line by line, independently of the code under test: "..7 a line"
        // becomes ".7 a line".
        expected += line.compare(0, 2, "..") == 0 ? line.substr(1) : line;
        pos = end;
    }
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\n");
        // Pieces of 10000 octets take no notice of line ends, so lines and stuffed dots may be cut
        // anywhere.
        for (std::size_t pos = 0; pos < body.size(); pos += 10000) {
            peer.Send(body.substr(pos, 10000));
        }
        peer.Send(".\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    std::string text;
    long long elapsed =
        MillisecondsOf([&] { ASSERT_TRUE(Pop3().Retrieve(1, false, false, text)); });
    EXPECT_EQ(text.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(text == expected);
    // A generous limit for 8 MB. It catches work that grows much faster than the message, such as
    // scanning the whole reply again for each block.
    EXPECT_LT(elapsed, 20000);
}

// The size a status line announces, or LIST gave, only makes room: a message that is longer or
// shorter than announced still arrives whole, stuffed lines undone also where a block ends.
TEST_F(Pop3Test, AnnouncedSizesDoNotChangeTheRetrievedText) {
    std::string body = "..first line stuffed\r\n";
    for (int i = 0; body.size() < 300000; ++i) {
        // Out of five lines one starts with two dots, one is three dots, and three have dots only
        // inside the line, which must stay as they are.
        body += i % 5 == 0 ? "..x\r\n" : (i % 5 == 1 ? "...\r\n" : "a.b. .c\r\n");
    }
    std::string expected;
    for (std::size_t pos = 0; pos < body.size();) {
        std::size_t end = body.find("\r\n", pos) + 2;
        // The text from the second dot on: for "..x\r\n", 5 characters, it takes 4 and gives
        // ".x\r\n".
        expected += body.compare(pos, 2, "..") == 0 ? body.substr(pos + 1, end - pos - 1)
                                                    : body.substr(pos, end - pos);
        pos = end;
    }
    // The body has a little over 300000 octets. The announced sizes are far too small, far too
    // large, too large for 64 bits, and absent.
    const std::vector<std::string> statuses = {"+OK 12 octets\r\n", "+OK 4000000000 octets\r\n",
                                               "+OK 99999999999999999999999\r\n", "+OK\r\n"};
    Serve([&](Peer& peer) {
        LogIn(peer);
        for (const std::string& status : statuses) {
            peer.ReadLine();
            peer.Send("+OK 1 5000000\r\n"); // LIST 1, wrong as well
            peer.ReadLine();
            peer.Send(status);
            // Pieces of awkward sizes put the stuffed lines across block boundaries.
            for (std::size_t pos = 0; pos < body.size(); pos += 32767) {
                peer.Send(body.substr(pos, 32767));
            }
            peer.Send(".\r\n");
        }
        peer.ReadToClose();
    });
    Open(*server_);
    for (const std::string& status : statuses) {
        SCOPED_TRACE(status);
        uint32_t size = 0;
        // Asked before each retrieval, so that the session has been given a wrong size by LIST as
        // well as by the status line.
        ASSERT_EQ(Xamo_EmailPop3GetMessageSize(session_, 1, &size), 1);
        EXPECT_EQ(size, 5000000u);
        std::string text;
        ASSERT_TRUE(Pop3().Retrieve(1, false, false, text));
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected);
        EXPECT_EQ(Pop3().LastReply(), nullptr);
    }
}

TEST_F(Pop3Test, LowerCasePositiveStatusIsAccepted) {
    Serve([&](Peer& peer) {
        // The login is scripted by hand because its replies are part of the test: the status word
        // comes in several mixes of case, once after leading spaces.
        peer.Send("+ok hi\r\n");
        peer.ReadLine();
        peer.Send("+ok\r\n");
        peer.ReadLine();
        peer.Send("  +Ok welcome\r\n");
        peer.ReadLine();
        peer.Send("+oK 3 1200\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    int32_t count = 0;
    // The total may be left out with a null pointer. With both outputs null the call is refused
    // with -14.
    ASSERT_EQ(Xamo_EmailPop3GetDropListing(session_, &count, nullptr), 1);
    EXPECT_EQ(count, 3);
}

TEST_F(Pop3Test, NegativeGreetingStillConnects) {
    Serve([&](Peer& peer) {
        peer.Send("-ERR busy, but talk to me anyway\r\n");
        peer.ReadToClose();
    });
    // The check is inside Open, which requires Connect to return 1 in spite of the -ERR greeting.
    // There is no login, as the script answers nothing further.
    Open(*server_, false);
    EXPECT_TRUE(Pop3().IsConnected());
}

TEST_F(Pop3Test, StatWithOneNumberCannotBeRead) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK 3\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    int32_t count = 0;
    // STAT must give a count and a total. The call fails even though the one number the caller
    // asked for is present.
    EXPECT_EQ(Xamo_EmailPop3GetDropListing(session_, &count, nullptr), -5);
}

// Each command answered with -ERR: single-line commands and multi-line ones alike fail at once.
struct NegativeCase {
    // Has three uses: it picks the call to make, it is the exact command expected on the wire, and
    // it becomes the name of the test case.
    const char* name;
    int expected;
};

class Pop3NegativeTest : public Pop3Test, public ::testing::WithParamInterface<NegativeCase> {};

TEST_P(Pop3NegativeTest, NegativeStatusFailsAtOnce) {
    const std::string name = GetParam().name;
    std::string command;
    Serve([&](Peer& peer) {
        LogIn(peer);
        command = peer.ReadLine();
        peer.Send("-ERR no such message\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    Xamo_EmailPop3SetTimeout(session_, 30); // a wait for a closing line would show
    int result = 0;
    long long elapsed = MillisecondsOf([&] {
        int32_t count = 0;
        uint32_t size = 0;
        XamoPop3SizeEntry* sizes = nullptr;
        XamoPop3IdEntry* ids = nullptr;
        XamoPop3IdEntry entry{};
        // The 9 has to agree with the numbers in the case names, since the command is compared
        // with the name at the end.
        entry.message_number = 9;
        XamoMessageHandle* message = nullptr;
        if (name == "STAT") {
            result = Xamo_EmailPop3GetDropListing(session_, &count, &size);
        } else if (name == "LIST") {
            result = Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count);
        } else if (name == "LIST 9") {
            result = Xamo_EmailPop3GetMessageSize(session_, 9, &size);
        } else if (name == "UIDL") {
            result = Xamo_EmailPop3GetMessageIDList(session_, &ids, &count);
        } else if (name == "UIDL 9") {
            result = Xamo_EmailPop3GetMessageID(session_, &entry);
        } else if (name == "RETR 9") {
            result = Xamo_EmailPop3GetMessage(session_, &message, 9, 0, nullptr, 0);
        } else if (name == "TOP 9 0") {
            // Flag 1 asks for the headers only, which is why this case expects TOP and not RETR.
            result = Xamo_EmailPop3GetMessage(session_, &message, 9, 1, nullptr, 0);
        } else if (name == "DELE 9") {
            result = Xamo_EmailPop3MarkForDelete(session_, 9);
        } else if (name == "RSET") {
            result = Xamo_EmailPop3UnMarkAll(session_);
        } else if (name == "NOOP") {
            result = Xamo_EmailPop3SendNoop(session_);
        }
        // A refused command leaves its outputs null, so the caller has nothing to free.
        EXPECT_EQ(sizes, nullptr);
        EXPECT_EQ(ids, nullptr);
        EXPECT_EQ(message, nullptr);
    });
    EXPECT_EQ(result, GetParam().expected);
    // Far below the 30 second timeout: a call that waited for a closing dot after -ERR would use
    // all of it.
    EXPECT_LT(elapsed, 3000);
    // An -ERR reply is a complete answer, so the session stays in step and the connection is kept.
    EXPECT_TRUE(Pop3().IsConnected());
    ASSERT_NE(Pop3().LastReply(), nullptr); // the refusal stays the last reply
    EXPECT_STREQ(Pop3().LastReply(), "-ERR no such message\r\n");
    Xamo_EmailDestroyPop3Session(&session_);
    server_->Finish();
    EXPECT_EQ(command, name + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, Pop3NegativeTest,
                         ::testing::Values(NegativeCase{"STAT", -7}, NegativeCase{"LIST", -7},
                                           NegativeCase{"LIST 9", -7}, NegativeCase{"UIDL", -7},
                                           NegativeCase{"UIDL 9", -7}, NegativeCase{"RETR 9", -7},
                                           NegativeCase{"TOP 9 0", -7}, NegativeCase{"DELE 9", -7},
                                           NegativeCase{"RSET", -7}, NegativeCase{"NOOP", -7}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == ' ') {
                                     // Test names in GoogleTest may hold only letters, digits and
                                     // underscores: "TOP 9 0" becomes "TOP_9_0".
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST_F(Pop3Test, RejectedUserAndPassword) {
    std::vector<std::string> seen;
    Serve([&](Peer& peer) {
        peer.Send("+OK ready\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("-ERR who?\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("-ERR wrong password\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("+OK in\r\n");
        peer.ReadToClose();
    });
    Open(*server_, false);
    // The first USER is refused, so PASS is not sent; the expected list has two USER lines in a
    // row for this reason. A refused USER gives -7, a refused PASS -8.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), -7);
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "wrong", 0), -8);
    EXPECT_FALSE(Pop3().IsLoggedIn());
    // A failed login can be repeated on the same connection, starting again with USER.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), 1);
    EXPECT_TRUE(Pop3().IsLoggedIn());
    Xamo_EmailDestroyPop3Session(&session_);
    server_->Finish();
    const std::vector<std::string> expected = {"USER alice\r\n", "USER alice\r\n", "PASS wrong\r\n",
                                               "USER alice\r\n", "PASS s3cret\r\n"};
    EXPECT_EQ(seen, expected);
}

TEST_F(Pop3Test, LoginRefusedWithoutTrafficWhenItCannotBeRight) {
    // Differs from the empty string expected below, so a script that never got as far as reading
    // does not pass for silence.
    std::string traffic = "unset";
    Serve([&](Peer& peer) {
        LogIn(peer);
        traffic = peer.ReadToClose();
    });
    Open(*server_);
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), -5); // already logged in
    Xamo_EmailDestroyPop3Session(&session_);
    server_->Finish();
    EXPECT_EQ(traffic, "");
}

TEST_F(Pop3Test, CredentialsWithLineBreaksAreRefusedBeforeSending) {
    std::string traffic = "unset";
    Serve([&](Peer& peer) {
        peer.Send("+OK ready\r\n");
        traffic = peer.ReadToClose();
    });
    Open(*server_, false);
    // A missing user name or password gives -5, a line break inside one gives -14.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", nullptr, 0), -5);
    EXPECT_EQ(Xamo_EmailPop3Login(session_, nullptr, "s3cret", 0), -5);
    // Sent as it is, the line break would end the USER command and the server would read "DELE 1"
    // as a command of its own. A lone CR or LF is refused in the same way below.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice\r\nDELE 1", "s3cret", 0), -14);
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret\nDELE 1", 0), -14);
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret\r", 0), -14);
    EXPECT_FALSE(Pop3().IsLoggedIn());
    Xamo_EmailDestroyPop3Session(&session_);
    server_->Finish();
    // The server sent its greeting and then collected everything up to the close, so an empty
    // string means that none of the refused logins reached the wire.
    EXPECT_EQ(traffic, "");
}

TEST_F(Pop3Test, MessageNumberBelowOneSendsNothing) {
    std::string traffic = "unset";
    Serve([&](Peer& peer) {
        LogIn(peer);
        traffic = peer.ReadToClose();
    });
    Open(*server_);
    uint32_t size = 0;
    XamoMessageHandle* message = nullptr;
    XamoPop3IdEntry entry{};
    entry.message_number = -3;
    // The session is logged in here, so the state check passes and the number itself gives -14.
    // Without a login the same call gives -5.
    EXPECT_EQ(Xamo_EmailPop3GetMessageSize(session_, 0, &size), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 0, 0, nullptr, 0), -14);
    EXPECT_EQ(Xamo_EmailPop3GetMessageID(session_, &entry), -14);
    EXPECT_EQ(Xamo_EmailPop3MarkForDelete(session_, -1), -14);
    Xamo_EmailDestroyPop3Session(&session_);
    server_->Finish();
    EXPECT_EQ(traffic, "");
}

TEST_F(Pop3Test, ListingsOfThreeLinesAndEmptyListings) {
    const std::string long_id(80, 'u');
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The size 1300 is cut after its first digit and the closing line before its LF, so
        // neither may be read from one block alone. The third line has two spaces between number
        // and size.
        peer.SendPieces(
            {"+OK 3 messages (3600 octets)\r\n1 1200\r\n2 1", "300\r\n3  1100\r\n.\r", "\n"});
        peer.ReadLine();
        peer.Send("+OK\r\n.\r\n");
        peer.ReadLine();
        peer.Send("+OK\r\n1 first\r\n2 " + long_id + "\r\n3 third\r\n.\r\n");
        peer.ReadLine();
        peer.Send("+OK\r\n.\r\n");
        peer.ReadLine();
        peer.Send("+OK 7 " + long_id + "\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    XamoPop3SizeEntry* sizes = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(sizes[1].message_number, 2);
    EXPECT_EQ(sizes[1].size, 1300u);
    EXPECT_EQ(sizes[2].size, 1100u);
    Xamo_EmailPop3FreeMessageSizeList(&sizes);

    // A stale value, to show that an empty listing sets the count to 0. An empty listing is a
    // success with a null list.
    count = 9;
    ASSERT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count), 1);
    EXPECT_EQ(sizes, nullptr);
    EXPECT_EQ(count, 0);

    XamoPop3IdEntry* ids = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, &count), 1);
    ASSERT_EQ(count, 3);
    // 75-byte entries: the second one's number starts at byte 75.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ids);
    int32_t second_number = 0;
    // Copied out because byte 75 is not aligned for an int32_t. The entries lie without padding: 4
    // bytes for the number and 71 for the ID with its ending zero, which 80 characters cannot fit.
    std::memcpy(&second_number, bytes + 75, sizeof second_number);
    EXPECT_EQ(second_number, 2);
    // An ID longer than an entry holds is never cut to look like another: it comes back empty.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 75 + 4), "");
    // The third entry, at byte 150, is intact: one overlong ID neither shifts nor fails the rest
    // of the list.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 150 + 4), "third");
    Xamo_EmailPop3FreeMessageIDList(&ids);

    ASSERT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, &count), 1);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0);

    XamoPop3IdEntry entry{};
    entry.message_number = 7;
    // Asked for alone, an overlong ID makes the call fail with -7, while the listing above
    // succeeds and leaves that ID empty.
    EXPECT_EQ(Xamo_EmailPop3GetMessageID(session_, &entry), -7);
    EXPECT_EQ(std::string(entry.unique_id), "");
}

TEST_F(Pop3Test, UnreadableListingLinesFail) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The second line has a number but no size. The first line is good, yet the whole call
        // fails and no partial list is returned.
        peer.Send("+OK\r\n1 100\r\n2\r\n.\r\n");
        peer.ReadLine();
        // A number and a space with no ID after them.
        peer.Send("+OK\r\n1 \r\n.\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    XamoPop3SizeEntry* sizes = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(session_, &sizes, &count), -5);
    EXPECT_EQ(sizes, nullptr);
    XamoPop3IdEntry* ids = nullptr;
    EXPECT_EQ(Xamo_EmailPop3GetMessageIDList(session_, &ids, &count), -5);
    EXPECT_EQ(ids, nullptr);
}

TEST_F(Pop3Test, ServerClosingMidMessageGivesConnectionClosed) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\nSubject: cut\r\n\r\nhalf a mess");
        peer.Pause(50);
        peer.Close();
    });
    Open(*server_);
    XamoMessageHandle* message = nullptr;
    // Half a message is not handed over: the close gives -6 and the handle stays null.
    EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, 0, nullptr, 0), -6);
    EXPECT_EQ(message, nullptr);
}

TEST_F(Pop3Test, SilentServerTimesOutMidMessage) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\nSubject: slow\r\n");
        // Sends nothing more but keeps the connection open, so the client's own timeout has to end
        // the wait.
        peer.ReadToClose();
    });
    Open(*server_);
    Xamo_EmailPop3SetTimeout(session_, 1);
    XamoMessageHandle* message = nullptr;
    long long elapsed = MillisecondsOf(
        [&] { EXPECT_EQ(Xamo_EmailPop3GetMessage(session_, &message, 1, 0, nullptr, 0), -4); });
    // A little under the full second, to allow for differences between clocks. The upper limit
    // shows that the one-second setting was used and not the two seconds from Open.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 4000);
}

TEST_F(Pop3Test, QuitAnsweredNegativelyKeepsTheSession) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("-ERR cannot update maildrop\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    // A refused QUIT gives -7 and changes nothing: connection and login both stay, unlike after a
    // positive reply.
    EXPECT_EQ(Xamo_EmailPop3Disconnect(session_), -7);
    EXPECT_TRUE(Pop3().IsConnected());
    EXPECT_TRUE(Pop3().IsLoggedIn());
}

TEST_F(Pop3Test, LostConnectionKeepsLoginUntilQuit) {
    Serve([&](Peer& peer) {
        LogIn(peer);
        // Drops the first connection right after the login; the same script then accepts the
        // client's second one.
        peer.Close();
        ASSERT_TRUE(peer.Accept());
        peer.Send("+OK again\r\n");
        peer.ReadLine();
        peer.Send("+OK bye\r\n");
        peer.ReadToClose();
    });
    Open(*server_);
    ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
    // The session still counts as logged in after reconnecting, so Login is refused and sends
    // nothing. The line the script reads on the new connection is therefore QUIT.
    EXPECT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), -5);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(session_), 1);
    // The positive reply to QUIT is what clears the login, not the loss of the earlier connection.
    EXPECT_FALSE(Pop3().IsLoggedIn());
    EXPECT_EQ(Xamo_EmailPop3Disconnect(session_), -5); // not connected any more
}

} // namespace
} // namespace xamo
