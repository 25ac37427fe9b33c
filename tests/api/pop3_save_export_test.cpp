// Messages retrieved straight into files: the same text as a retrieval into memory, whatever
// blocks it arrives in, and no partial file after a failure.
#include "net/pop3_session.h"
#include "platform/platform.h"
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

// Saves POP3 messages to a temporary file through the exported function and checks the file, the
// result code and the commands that reached a scripted server. A test gives Serve a script, then
// Open connects and logs in, which uses up the script's LogIn part; after that each ReadLine in
// the script takes one client command. The fixture holds the file path, the server and the
// session. TearDown destroys the session before the server, because scripts end by waiting for the
// client to close. RecordReceive logs the progress calls and can stop a transfer at a chosen one.
void LogIn(Peer& peer) {
    peer.Send("+OK ready\r\n");
    peer.ReadLine();
    peer.Send("+OK\r\n");
    peer.ReadLine();
    peer.Send("+OK logged in\r\n");
}

struct ReceiveLog {
    std::vector<uint32_t> counts;
    // Zero-based index of the call that is to stop the transfer; -1 matches no call.
    int stop_at = -1;
};

int32_t XAMO_CALL RecordReceive(XamoSession*, uint32_t received, uintptr_t data) {
    ReceiveLog* log = reinterpret_cast<ReceiveLog*>(data);
    log->counts.push_back(received);
    // The count is already pushed, so size - 1 is this call's index: with stop_at 2 the third call
    // returns 0, which ends the transfer.
    return static_cast<int>(log->counts.size()) - 1 == log->stop_at ? 0 : 1;
}

class Pop3SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::TemporaryDirectory(path_));
        // The counter keeps file names apart, so a save without the overwrite flag does not meet a
        // file from another test.
        path_ += "xamo_pop3_save_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    }
    void TearDown() override {
        // A test may have destroyed the session itself, which sets the handle to null.
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroyPop3Session(&session_), 1);
        }
        server_.reset();
        platform::RemoveFile(path_.c_str());
    }
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    void Open(const ScriptedServer& server) {
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&session_, "127.0.0.1", server.Port()), 1);
        // Two seconds instead of the default 30, so a script that falls out of step with the
        // client fails quickly.
        Xamo_EmailPop3SetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailPop3Connect(session_), 1);
        ASSERT_EQ(Xamo_EmailPop3Login(session_, "alice", "s3cret", 0), 1);
    }
    // The cast down from Connection holds because Open creates the handle as a POP3 session.
    Pop3Session& Pop3() { return *static_cast<Pop3Session*>(Connection::FromHandle(session_)); }
    std::string Saved() {
        std::string contents;
        EXPECT_TRUE(platform::ReadWholeFile(path_.c_str(), contents));
        return contents;
    }

    std::string path_;
    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
};

// Replies as servers send them (status line, message, closing line), each sent in two pieces
// cut next to every CR, LF and dot: saved to a file, each gives exactly the text a retrieval
// into memory gives.
TEST_F(Pop3SaveTest, SavedTextIsTheRetrievedTextWhereverTheBlocksEnd) {
    // Besides stuffed lines and an empty message, these hold near misses of the closing line, such
    // as a dot and CR followed by X, where a reader must not stop early.
    const std::vector<std::string> replies = {
        "+OK 5 octets\r\na\r\n..\r\n.\r\n",   "+OK\r\n.\r\n",
        "+OK\r\n..x\r\n...\r\nend\r\n.\r\n",  "+OK\r\n.x\r\n.\rX\r\n.\r.\r\n.\r\n",
        "+OK\r\nline\rbare\nLF\r\n\r\n.\r\n",
    };
    struct Round {
        std::string reply;
        std::size_t cut; // 0: sent whole, to be retrieved into memory
    };
    std::vector<Round> rounds;
    for (const std::string& reply : replies) {
        // The whole reply goes first: its round fills the text that the cut rounds after it are
        // compared with.
        rounds.push_back({reply, 0});
        for (std::size_t cut = 1; cut < reply.size(); ++cut) {
            // Tests the last character of the first piece. For "+OK\r\n.\r\n", 8 characters long,
            // the cuts are 4, 5, 6 and 7.
            if (std::string("\r\n.").find(reply[cut - 1]) != std::string::npos) {
                rounds.push_back({reply, cut});
            }
        }
    }
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        for (const Round& round : rounds) {
            // Takes this round's command. Server and client walk the same list in the same order,
            // one command per round.
            peer.ReadLine();
            if (round.cut == 0) {
                peer.Send(round.reply);
                continue;
            }
            peer.Send(round.reply.substr(0, round.cut));
            // Without a pause TCP may join the two pieces into one block, and the cut would go
            // untested.
            Peer::Pause(1);
            peer.Send(round.reply.substr(round.cut));
        }
        peer.ReadToClose();
    });
    Open(server);
    std::string retrieved;
    for (const Round& round : rounds) {
        if (round.cut == 0) {
            ASSERT_TRUE(Pop3().Retrieve(1, false, false, retrieved));
            continue;
        }
        SCOPED_TRACE(round.reply.substr(0, round.cut) + "|" + round.reply.substr(round.cut));
        // The rounds share one path, so from the second save on the file exists and the overwrite
        // flag is needed.
        ASSERT_EQ(Xamo_EmailPop3SaveMessage(session_, 1, path_.c_str(), XAMO_POP3_SAVE_OVERWRITE,
                                            nullptr, 0),
                  1);
        EXPECT_EQ(Saved(), retrieved);
    }
}

// Unlike a retrieval into memory, which takes the reply as text, a save keeps every octet.
TEST_F(Pop3SaveTest, ZeroOctetsAreWrittenAsReceived) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        // The length is given because a plain literal would end at the zero octet: 5 for the
        // status line, 10 for the text, 3 for the closing line.
        peer.Send(std::string("+OK\r\nnul\0here\r\n.\r\n", 18));
        peer.ReadToClose();
    });
    Open(server);
    ASSERT_EQ(Xamo_EmailPop3SaveMessage(session_, 1, path_.c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(Saved(), std::string("nul\0here\r\n", 10));
}

TEST_F(Pop3SaveTest, ProgressSeesTheWholeReplyAndHeaderBlocksUseTop) {
    std::string commands;
    const std::string reply = "+OK\r\nSubject: x\r\n\r\n" + std::string(100000, 'b') + "\r\n.\r\n";
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        commands += peer.ReadLine();
        peer.Send(reply);
        commands += peer.ReadLine();
        peer.Send("+OK\r\nSubject: x\r\n\r\n.\r\n");
        peer.ReadToClose();
    });
    Open(server);
    ReceiveLog log;
    ASSERT_EQ(Xamo_EmailPop3SaveMessage(session_, 3, path_.c_str(), 0, &RecordReceive,
                                        reinterpret_cast<uintptr_t>(&log)),
              1);
    // Drops the 5 octets of the status line and the 3 of the closing line. The CRLF before the
    // closing dot belongs to the message and stays.
    EXPECT_EQ(Saved(), reply.substr(5, reply.size() - 8));
    ASSERT_GE(log.counts.size(), 2u);
    EXPECT_EQ(log.counts.front(), 0u);
    // Progress counts the reply as it came, status and closing line included: 100024 here, against
    // 100016 octets in the file.
    EXPECT_EQ(log.counts.back(), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(Pop3().SetReceiveProgress(nullptr, 0), nullptr); // removed after the call
    // The first save left its file at this path, hence the overwrite flag beside the headers flag.
    ASSERT_EQ(Xamo_EmailPop3SaveMessage(session_, 4, path_.c_str(),
                                        XAMO_POP3_SAVE_OVERWRITE | XAMO_POP3_SAVE_HEADERS_ONLY,
                                        nullptr, 0),
              1);
    EXPECT_EQ(Saved(), "Subject: x\r\n\r\n");
    EXPECT_EQ(commands, "RETR 3\r\nTOP 4 0\r\n");
}

TEST_F(Pop3SaveTest, ChecksComeFirstAndAnExistingFileIsKeptWithoutOverwrite) {
    std::string next;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        next = peer.ReadLine();
        peer.Send("+OK\r\n");
        peer.ReadToClose();
    });
    EXPECT_EQ(Xamo_EmailPop3SaveMessage(nullptr, 1, path_.c_str(), 0, nullptr, 0),
              XAMO_INVALID_HANDLE);
    Open(server);
    EXPECT_EQ(Xamo_EmailPop3SaveMessage(session_, 1, nullptr, 0, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailPop3SaveMessage(session_, 0, path_.c_str(), 0, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    {
        // The block ends the File object's life before the save meets the path.
        platform::File file;
        ASSERT_TRUE(file.Open(path_.c_str(), platform::File::Mode::CreateNew));
        ASSERT_TRUE(file.Write("keep", 4));
    }
    EXPECT_EQ(Xamo_EmailPop3SaveMessage(session_, 1, path_.c_str(), 0, nullptr, 0),
              XAMO_FILE_WRITE_FAILED);
    EXPECT_EQ(Saved(), "keep");
    // The first command to go out after the login. Had a refused save sent something, the script
    // would have caught that instead.
    EXPECT_EQ(Xamo_EmailPop3SendNoop(session_), 1);
    Xamo_EmailDestroyPop3Session(&session_);
    // The script writes next, so the server goes before next is read.
    server_.reset();
    EXPECT_EQ(next, "NOOP\r\n"); // nothing was sent for the refused saves
}

// How the transfer ends: an -ERR status, a close without the closing line (with or without the
// flag that keeps the partial file), or a progress callback returning 0.
enum class Ending { Refused, Closed, ClosedKeepingPartial, Stopped };

class Pop3SaveFailureTest : public Pop3SaveTest, public ::testing::WithParamInterface<Ending> {};

// Whatever ends a transfer early leaves no file behind, unless the caller keeps it.
TEST_P(Pop3SaveFailureTest, FailedTransferLeavesNoPartialFile) {
    const Ending ending = GetParam();
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        if (ending == Ending::Refused) {
            peer.Send("-ERR no such message\r\n");
        } else {
            // No closing line follows, so the client cannot take the message as complete.
            peer.Send("+OK\r\n" + std::string(200000, 'p'));
            Peer::Pause(100);
        }
        peer.Close();
    });
    Open(server);
    ReceiveLog log;
    // The first call reports 0 octets, so stopping at the third lets the transfer get under way.
    log.stop_at = ending == Ending::Stopped ? 2 : -1;
    const uint32_t flags = ending == Ending::ClosedKeepingPartial ? XAMO_POP3_SAVE_KEEP_PARTIAL : 0;
    const int32_t expected = ending == Ending::Refused   ? XAMO_UNEXPECTED_REPLY
                             : ending == Ending::Stopped ? XAMO_ABORTED
                                                         : XAMO_CONNECTION_CLOSED;
    EXPECT_EQ(Xamo_EmailPop3SaveMessage(session_, 1, path_.c_str(), flags, &RecordReceive,
                                        reinterpret_cast<uintptr_t>(&log)),
              expected);
    if (ending == Ending::ClosedKeepingPartial) {
        // The kept file has everything after the status line, even though the text never reached a
        // line end.
        EXPECT_EQ(Saved(), std::string(200000, 'p'));
    } else {
        EXPECT_FALSE(platform::FileExists(path_.c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, Pop3SaveFailureTest,
                         ::testing::Values(Ending::Refused, Ending::Closed,
                                           Ending::ClosedKeepingPartial, Ending::Stopped));

// A device that is always full: every write fails as on a full disk. The rest of the message
// is read and dropped, so the session goes on; the device itself is never removed.
TEST_F(Pop3SaveTest, FullDiskGivesFileWriteFailedAndTheSessionStaysInStep) {
    const char* full = "/dev/full";
#ifdef _WIN32
    // (Under wine the path would reach the host's device; Windows has none.)
    GTEST_SKIP() << "no full device on Windows";
#endif
    if (!platform::FileExists(full)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        peer.ReadLine();
        peer.Send("+OK\r\n" + std::string(300000, 'q') + "\r\n.\r\n");
        peer.ReadLine();
        peer.Send("+OK noop\r\n");
        peer.ReadToClose();
    });
    Open(server);
    EXPECT_EQ(Xamo_EmailPop3SaveMessage(session_, 1, full, XAMO_POP3_SAVE_OVERWRITE, nullptr, 0),
              XAMO_FILE_WRITE_FAILED);
    // Message text left unread would be taken for the reply to NOOP, so this success shows that
    // the reply was drained.
    EXPECT_EQ(Xamo_EmailPop3SendNoop(session_), 1);
    EXPECT_TRUE(platform::FileExists(full));
}

} // namespace
} // namespace xamo
