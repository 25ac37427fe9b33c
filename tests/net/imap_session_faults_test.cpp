// The IMAP session against servers that answer in ways a careless client would misread: line
// ends of appended messages, NIL bodies, commands that touched nothing, numbers that do not fit,
// endless listings, logins refused before anything is sent.
#include "net/imap_session.h"
#include "parse/parsed_message.h"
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

} // namespace
} // namespace xamo
