// The IMAP session against servers that answer in ways a careless client would misread: line
// ends of appended messages, NIL bodies, commands that touched nothing, numbers that do not fit,
// endless listings, logins refused before anything is sent.
#include "net/imap_session.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

const char kCapabilities[] = "IMAP4rev1 IDLE UIDPLUS MOVE";

// Reads one command line and returns its tag; the line itself goes to `line`.
std::string ReadCommand(Peer& peer, std::string* line = nullptr) {
    std::string text = peer.ReadLine();
    if (line != nullptr) {
        *line = text;
    }
    return text.substr(0, text.find(' '));
}

// Reads the next command and answers it with `untagged` and a tagged OK.
std::string Answer(Peer& peer, const std::string& untagged, const char* ok = "OK done") {
    std::string line;
    const std::string tag = ReadCommand(peer, &line);
    peer.Send(untagged + tag + " " + ok + "\r\n");
    return line;
}

class ImapFaultsTest : public ::testing::Test {
protected:
    // Greets, answers LOGIN with `capabilities` (and SELECT when `select`), then plays `script`.
    void Open(std::function<void(Peer&)> script, const std::string& capabilities = kCapabilities,
              bool select = true) {
        server_ = std::make_unique<ScriptedServer>([=](Peer& peer) {
            peer.Send("* OK [CAPABILITY IMAP4rev1] ready\r\n");
            Answer(peer, "", ("OK [CAPABILITY " + capabilities + "] Logged in").c_str());
            if (select) {
                Answer(peer, "* 3 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n", "OK [READ-WRITE] ok");
            }
            script(peer);
            peer.ReadToClose();
        });
        session_ = std::make_unique<ImapSession>();
        session_->SetHost("127.0.0.1");
        session_->SetPort(server_->Port());
        session_->SetTimeout(2);
        ASSERT_TRUE(session_->Connect());
        ASSERT_TRUE(session_->Login("alice", "s3cret"));
        if (select) {
            ImapFolderStatus status;
            ASSERT_TRUE(session_->Select("INBOX", false, status));
        }
    }
    // Ends the dialogue (closing without LOGOUT); what the script recorded can be read
    // afterwards.
    void Close() {
        session_.reset();
        server_->Finish();
    }
    void TearDown() override {
        session_.reset();
        server_.reset();
    }
    ImapSession& Session() { return *session_; }
    EmailResult Error() const { return session_->LastError(); }
    std::string Reply() const { return session_->LastReply(); }

    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<ImapSession> session_;
};

TEST_F(ImapFaultsTest, AppendSendsEveryLineWithCrLf) {
    struct Case {
        const char* capabilities;
        std::string message;
        std::string sent;
    };
    std::string long_lf;
    std::string long_crlf;
    for (int i = 0; long_lf.size() < 200000; ++i) {
        long_lf += "line " + std::to_string(i) + "\n";
        long_crlf += "line " + std::to_string(i) + "\r\n";
    }
    const Case cases[] = {
        {kCapabilities, "From: a@example.com\nSubject: hi\n\nbody\n",
         "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n"},
        {kCapabilities, "From: a@example.com\r\nSubject: hi\n\r\nbody\nmore\r\n",
         "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\nmore\r\n"},
        {kCapabilities, "Subject: as it is\r\n\r\nbody\r\n", "Subject: as it is\r\n\r\nbody\r\n"},
        {kCapabilities, "Subject: no end\n\nlast line", "Subject: no end\r\n\r\nlast line"},
        {"IMAP4rev1 LITERAL+", "Subject: at once\n\nbody\n", "Subject: at once\r\n\r\nbody\r\n"},
        {kCapabilities, long_lf, long_crlf},
    };
    for (const Case& c : cases) {
        std::string command;
        std::string literal;
        const bool synchronizing =
            std::string(c.capabilities).find("LITERAL+") == std::string::npos;
        Open(
            [&](Peer& peer) {
                const std::string tag = ReadCommand(peer, &command);
                if (synchronizing) {
                    peer.Send("+ go ahead\r\n");
                }
                const std::size_t open = command.rfind('{');
                const std::size_t size = std::stoul(command.substr(open + 1));
                literal = peer.ReadCount(size + 2);
                peer.Send(tag + " OK [APPENDUID 1 2] appended\r\n");
            },
            c.capabilities, false);
        EXPECT_TRUE(Session().Append("Sent", c.message, 0, false)) << Reply();
        Close();
        const std::string announced = std::to_string(c.sent.size()) + (synchronizing ? "}" : "+}");
        EXPECT_EQ(command, "A2 APPEND \"Sent\" {" + announced + "\r\n");
        EXPECT_EQ(literal, c.sent + "\r\n") << c.message.substr(0, 60);
    }
}

TEST_F(ImapFaultsTest, ALoadedFileWithLfLineEndsAppendsAsItsOwnCrLfText) {
    const std::string path = [] {
        std::string directory;
        platform::TemporaryDirectory(directory);
        return directory + "xamo_imap_append_lf.eml";
    }();
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
        const std::string text = "From: a@example.com\nSubject: hi\n\nbody\r\nmore\n";
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    ParsedMessage parsed;
    ASSERT_TRUE(parsed.LoadFromFile(path.c_str()));
    platform::RemoveFile(path.c_str());
    TextBuffer text;
    ASSERT_TRUE(parsed.WriteAsText(text));
    std::string literal;
    Open(
        [&](Peer& peer) {
            std::string command;
            const std::string tag = ReadCommand(peer, &command);
            peer.Send("+ go ahead\r\n");
            const std::size_t size = std::stoul(command.substr(command.rfind('{') + 1));
            literal = peer.ReadCount(size + 2);
            peer.Send(tag + " OK appended\r\n");
        },
        kCapabilities, false);
    EXPECT_TRUE(Session().Append("Sent", std::string(text.View()), 0, false)) << Reply();
    Close();
    EXPECT_EQ(literal, "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\nmore\r\n\r\n");
}

int32_t XAMO_CALL KeepIdling(XamoSession*, int32_t, uint32_t, uintptr_t) {
    return 1;
}

// One command's answer: untagged responses, then the tagged completion's text after the tag.
struct Turn {
    std::string untagged;
    std::string completion = "OK done";
};

// Answers the commands in order, keeping each command line.
std::function<void(Peer&)> Play(std::vector<Turn> turns, std::vector<std::string>& lines) {
    return [turns, &lines](Peer& peer) {
        for (const Turn& turn : turns) {
            lines.push_back(Answer(peer, turn.untagged, turn.completion.c_str()));
        }
    };
}

TEST_F(ImapFaultsTest, NilBodyIsNoMessage) {
    struct Case {
        bool header_only;
        const char* item;
    };
    const Case cases[] = {{false, "BODY[]"}, {true, "BODY[HEADER]"}};
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const std::string fetch = std::string("* 3 FETCH (UID 7 ") + c.item + " NIL)\r\n";
        Open(Play({{fetch}, {fetch}}, lines));
        std::unique_ptr<ParsedMessage> message;
        EXPECT_FALSE(Session().GetMessage(7, c.header_only, nullptr, 0, message));
        EXPECT_EQ(Error(), EmailResult::NotFound);
        EXPECT_EQ(message, nullptr);
        SharedText text;
        EXPECT_FALSE(Session().FetchMessage(7, c.header_only, false, text));
        EXPECT_EQ(Error(), EmailResult::NotFound);
        EXPECT_TRUE(Session().IsConnected()); // the dialogue stays in step
        Close();
    }

    // Saving: NotFound, and no file is left behind.
    std::string dir;
    platform::TemporaryDirectory(dir);
    const std::string path =
        dir + "xamo_imap_nil_" + std::to_string(platform::PerformanceCounter());
    std::vector<std::string> lines;
    Open(Play({{"* 3 FETCH (UID 7 BODY[] NIL)\r\n"}}, lines));
    EXPECT_FALSE(Session().SaveMessage(7, path.c_str(), false, nullptr, 0));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    platform::File file;
    EXPECT_FALSE(file.Open(path.c_str(), platform::File::Mode::Read));
    Close();
}

TEST_F(ImapFaultsTest, BodyThatIsNoStringIsAMalformedReply) {
    std::vector<std::string> lines;
    Open(Play({{"* 3 FETCH (UID 7 BODY[] (a b))\r\n"}}, lines));
    std::unique_ptr<ParsedMessage> message;
    EXPECT_FALSE(Session().GetMessage(7, false, nullptr, 0, message));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    EXPECT_FALSE(Session().IsConnected());
    Close(); // the script writes `lines` until it ends
}

TEST_F(ImapFaultsTest, CommandsThatTouchedNothingAreNotFound) {
    enum class Do { Copy, Move, Add, Remove };
    struct Case {
        const char* name;
        const char* capabilities;
        Do what;
        std::vector<Turn> turns;
        EmailResult result; // Success: true returned
        std::vector<std::string> sent;
    };
    const std::string copy = "A3 UID COPY 99 \"Archiv\"\r\n";
    const std::string move = "A3 UID MOVE 99 \"Archiv\"\r\n";
    const std::string store_deleted = "A4 UID STORE 99 +FLAGS.SILENT (\\Deleted)\r\n";
    const std::string add = "A3 UID STORE 99 +FLAGS (\\Seen)\r\n";
    const std::string remove = "A3 UID STORE 99 -FLAGS (\\Seen)\r\n";
    const std::string confirm = "A4 UID FETCH 99 (UID)\r\n";
    const Case cases[] = {
        {"copy, UIDPLUS, plain OK",
         "IMAP4rev1 UIDPLUS",
         Do::Copy,
         {{""}},
         EmailResult::NotFound,
         {copy}},
        {"copy, UIDPLUS, COPYUID",
         "IMAP4rev1 UIDPLUS",
         Do::Copy,
         {{"", "OK [COPYUID 38505 99 12] Copy completed."}},
         EmailResult::Success,
         {copy}},
        {"copy, no UIDPLUS", "IMAP4rev1", Do::Copy, {{""}}, EmailResult::Success, {copy}},
        {"move, MOVE and UIDPLUS, plain OK",
         "IMAP4rev1 UIDPLUS MOVE",
         Do::Move,
         {{"", "OK No messages found."}},
         EmailResult::NotFound,
         {move}},
        {"move, MOVE and UIDPLUS, untagged COPYUID and EXPUNGE",
         "IMAP4rev1 UIDPLUS MOVE",
         Do::Move,
         {{"* OK [COPYUID 38505 99 12] Moved UIDs.\r\n* 3 EXPUNGE\r\n"}},
         EmailResult::Success,
         {move}},
        {"move, MOVE and UIDPLUS, tagged COPYUID",
         "IMAP4rev1 UIDPLUS MOVE",
         Do::Move,
         {{"", "OK [COPYUID 38505 99 12] Move completed."}},
         EmailResult::Success,
         {move}},
        {"move, MOVE and UIDPLUS, EXPUNGE alone",
         "IMAP4rev1 UIDPLUS MOVE",
         Do::Move,
         {{"* 3 EXPUNGE\r\n"}},
         EmailResult::Success,
         {move}},
        {"move, MOVE and UIDPLUS, VANISHED",
         "IMAP4rev1 UIDPLUS MOVE QRESYNC",
         Do::Move,
         {{"* VANISHED 99\r\n"}},
         EmailResult::Success,
         {move}},
        {"move, MOVE without UIDPLUS",
         "IMAP4rev1 MOVE",
         Do::Move,
         {{""}},
         EmailResult::Success,
         {move}},
        {"move by copy, UIDPLUS, nothing reported",
         "IMAP4rev1 UIDPLUS",
         Do::Move,
         {{""}, {""}, {""}},
         EmailResult::NotFound,
         {copy, store_deleted, "A5 UID EXPUNGE 99\r\n"}},
        {"move by copy, UIDPLUS, COPYUID",
         "IMAP4rev1 UIDPLUS",
         Do::Move,
         {{"", "OK [COPYUID 38505 99 12] done"}, {""}, {"* 3 EXPUNGE\r\n"}},
         EmailResult::Success,
         {copy, store_deleted, "A5 UID EXPUNGE 99\r\n"}},
        {"flags, FETCH reports them",
         "IMAP4rev1",
         Do::Add,
         {{"* 3 FETCH (UID 99 FLAGS (\\Seen))\r\n"}},
         EmailResult::Success,
         {add}},
        {"flags removed, FETCH reports them",
         "IMAP4rev1",
         Do::Remove,
         {{"* 3 FETCH (FLAGS () UID 99)\r\n"}},
         EmailResult::Success,
         {remove}},
        {"flags, no FETCH, the message is there",
         "IMAP4rev1",
         Do::Add,
         {{""}, {"* 3 FETCH (UID 99)\r\n"}},
         EmailResult::Success,
         {add, confirm}},
        {"flags, no FETCH, no such message",
         "IMAP4rev1",
         Do::Add,
         {{""}, {""}},
         EmailResult::NotFound,
         {add, confirm}},
        {"flags, another message's FETCH",
         "IMAP4rev1",
         Do::Add,
         {{"* 1 FETCH (UID 7 FLAGS (\\Seen))\r\n* 2 FETCH (FLAGS ())\r\n"}, {""}},
         EmailResult::NotFound,
         {add, confirm}},
        {"flags, FETCH with UID 0",
         "IMAP4rev1",
         Do::Add,
         {{"* 3 FETCH (UID 0 FLAGS ())\r\n"}},
         EmailResult::UnexpectedReply,
         {add}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        Open(Play(c.turns, lines), c.capabilities);
        bool ok = false;
        switch (c.what) {
        case Do::Copy:
            ok = Session().Copy(99, "Archiv");
            break;
        case Do::Move:
            ok = Session().Move(99, "Archiv");
            break;
        case Do::Add:
            ok = Session().StoreFlags(99, XAMO_IMAP_FLAG_SEEN, true);
            break;
        case Do::Remove:
            ok = Session().StoreFlags(99, XAMO_IMAP_FLAG_SEEN, false);
            break;
        }
        EXPECT_EQ(ok, c.result == EmailResult::Success) << c.name;
        if (!ok) {
            EXPECT_EQ(Error(), c.result) << c.name;
        }
        // Only a reply that cannot be trusted closes the connection.
        EXPECT_EQ(Session().IsConnected(), c.result != EmailResult::UnexpectedReply) << c.name;
        Close();
        EXPECT_EQ(lines.size() >= c.sent.size()
                      ? std::vector<std::string>(lines.begin(), lines.begin() + c.sent.size())
                      : lines,
                  c.sent)
            << c.name;
    }
}

TEST_F(ImapFaultsTest, MessageInfoHasOneEntryPerUid) {
    std::string many;
    for (int i = 0; i < 200000; ++i) {
        many += "* 1 FETCH (UID 5 RFC822.SIZE 10 FLAGS ())\r\n";
    }
    std::vector<std::string> lines;
    Open(Play({{"* 1 FETCH (UID 5 RFC822.SIZE 10 FLAGS () INTERNALDATE \"07-Mar-2026 10:00:00 "
                "+0000\")\r\n* 2 FETCH (UID 6 RFC822.SIZE 20 FLAGS ())\r\n"
                "* 1 FETCH (FLAGS (\\Seen) UID 5)\r\n"},
               {many}},
              lines));
    std::vector<ImapMessageInfo> info;
    ASSERT_TRUE(Session().FetchInfo({}, info)) << Reply();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].uid, 5u);
    EXPECT_EQ(info[0].size, 10u);
    EXPECT_EQ(info[0].flags, static_cast<std::uint32_t>(XAMO_IMAP_FLAG_SEEN)); // the later FETCH
    EXPECT_EQ(info[0].internal_date, "07-Mar-2026 10:00:00 +0000");
    EXPECT_EQ(info[1].uid, 6u);
    EXPECT_EQ(info[1].size, 20u);
    ASSERT_TRUE(Session().FetchInfo({5}, info)) << Reply();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].uid, 5u);
    Close();
}

// Numbers the session takes from a server, each wrong in one way: a malformed reply, and the
// connection closed.
TEST_F(ImapFaultsTest, NumbersThatDoNotFitOrHaveASignAreMalformedReplies) {
    enum class Do { Select, Search, Info, Get, Idle };
    struct Case {
        Do what;
        std::string untagged;
    };
    const Case cases[] = {
        {Do::Select, "* 4294967296 EXISTS\r\n"},
        {Do::Select, "* -1 EXISTS\r\n"},
        {Do::Select, "* 99999999999 RECENT\r\n"},
        {Do::Select, "* OK [UIDVALIDITY 4294967296] ok\r\n"},
        {Do::Select, "* OK [UIDVALIDITY -77] ok\r\n"},
        {Do::Select, "* OK [UIDNEXT +9] ok\r\n"},
        {Do::Select, "* OK [UNSEEN 12x] ok\r\n"},
        {Do::Search, "* SEARCH 1 4294967296\r\n"},
        {Do::Search, "* SEARCH 1 -2\r\n"},
        {Do::Search, "* SEARCH 0\r\n"},
        {Do::Search, "* SEARCH 1 two\r\n"},
        {Do::Info, "* 1 FETCH (UID 0 RFC822.SIZE 10)\r\n"},
        {Do::Info, "* 1 FETCH (UID 4294967296 RFC822.SIZE 10)\r\n"},
        {Do::Info, "* 1 FETCH (UID 5 RFC822.SIZE 99999999999)\r\n"},
        {Do::Info, "* 1 FETCH (UID 5 RFC822.SIZE -1)\r\n"},
        {Do::Info, "* 1 FETCH (UID -5 RFC822.SIZE 1)\r\n"},
        {Do::Info, "* 4294967296 FETCH (UID 5 RFC822.SIZE 1)\r\n"},
        {Do::Get, "* 1 FETCH (UID 4294967303 BODY[] \"x\")\r\n"},
        {Do::Idle, "* 4294967296 EXISTS\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const bool select = c.what != Do::Select;
        Open(
            [&](Peer& peer) {
                std::string line;
                const std::string tag = ReadCommand(peer, &line);
                lines.push_back(line);
                if (c.what == Do::Idle) {
                    peer.Send("+ idling\r\n");
                }
                peer.Send(c.untagged + tag + " OK done\r\n");
            },
            "IMAP4rev1 IDLE UIDPLUS", select);
        bool ok = true;
        switch (c.what) {
        case Do::Select: {
            ImapFolderStatus status;
            ok = Session().Select("INBOX", false, status);
            EXPECT_EQ(status.uid_validity, 0u);
            break;
        }
        case Do::Search: {
            std::vector<std::uint32_t> uids;
            ok = Session().Search(ImapSearchCriteria(), uids);
            EXPECT_TRUE(uids.empty());
            break;
        }
        case Do::Info: {
            std::vector<ImapMessageInfo> info;
            ok = Session().FetchInfo({}, info);
            EXPECT_TRUE(info.empty());
            break;
        }
        case Do::Get: {
            SharedText text;
            ok = Session().FetchMessage(7, false, false, text);
            break;
        }
        case Do::Idle:
            ok = Session().Idle(2, KeepIdling, 0);
            break;
        }
        EXPECT_FALSE(ok) << c.untagged;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << c.untagged;
        EXPECT_FALSE(Session().IsConnected()) << c.untagged;
        Close();
    }
}

TEST_F(ImapFaultsTest, NumbersAtTheirLimitsAreTaken) {
    std::vector<std::string> lines;
    Open(Play({{"* 4294967295 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 4294967295] ok\r\n"
                "* OK [UIDNEXT 4294967295] ok\r\n* OK [HIGHESTMODSEQ 99999999999999] ok\r\n"},
               {"* SEARCH 1 4294967295 (MODSEQ 99999999999)\r\n"},
               {"* 1 FETCH (UID 4294967295 RFC822.SIZE 4294967295)\r\n"}},
              lines),
         kCapabilities, false);
    ImapFolderStatus status;
    ASSERT_TRUE(Session().Select("INBOX", false, status)) << Reply();
    EXPECT_EQ(status.messages, 4294967295u);
    EXPECT_EQ(status.uid_validity, 4294967295u);
    EXPECT_EQ(status.uid_next, 4294967295u);
    std::vector<std::uint32_t> uids;
    ASSERT_TRUE(Session().Search(ImapSearchCriteria(), uids)) << Reply();
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{1, 4294967295u}));
    std::vector<ImapMessageInfo> info;
    ASSERT_TRUE(Session().FetchInfo({}, info)) << Reply();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].uid, 4294967295u);
    EXPECT_EQ(info[0].size, 4294967295u);
    Close();
}

// A login that sends nothing leaves the server's capabilities, which say why, as the last reply.
TEST(ImapLoginFaults, LoginThatSendsNothingKeepsTheCapabilitiesAsItsReply) {
    struct Case {
        std::uint32_t mechanisms;
        EmailResult result;
    };
    const Case cases[] = {
        {0, EmailResult::AuthenticationFailed},
        {XAMO_AUTH_LOGIN, EmailResult::NoAllowedMechanism},
        {XAMO_AUTH_PLAIN, EmailResult::NoAllowedMechanism},
    };
    for (const Case& c : cases) {
        std::string rest;
        ScriptedServer server([&](Peer& peer) {
            peer.Send("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED AUTH=GSSAPI] ready\r\n");
            rest = peer.ReadToClose();
        });
        auto session = std::make_unique<ImapSession>();
        session->SetHost("127.0.0.1");
        session->SetPort(server.Port());
        session->SetTimeout(2);
        ASSERT_TRUE(session->Connect());
        session->SetAuthMechanisms(c.mechanisms);
        EXPECT_FALSE(session->Login("alice", "s3cret"));
        EXPECT_EQ(session->LastError(), c.result);
        EXPECT_STREQ(session->LastReply(),
                     "* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED AUTH=GSSAPI");
        session.reset(); // closes without LOGOUT
        server.Finish();
        EXPECT_EQ(rest, "");
    }
}

} // namespace
} // namespace xamo
