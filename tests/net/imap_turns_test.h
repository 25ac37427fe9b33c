// A scripted IMAP server that answers a session's commands with given turns in order and keeps
// each command line, for the tests of single commands.
#pragma once

#include "net/imap_session.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace xamo::test {

inline std::string ReadCommand(Peer& peer, std::string* line) {
    *line = peer.ReadLine();
    return line->substr(0, line->find(' '));
}

// One command's answer: untagged responses, then the tagged completion's text after the tag.
struct Turn {
    std::string untagged;
    std::string completion = "OK done";
};

class ImapTurnsTest : public ::testing::Test {
protected:
    // Greets, answers LOGIN with `capabilities` (and SELECT when `select`), then answers the
    // commands with `turns` in order, keeping each command line. An APPEND's literal is awaited
    // and kept apart.
    void Open(std::vector<Turn> turns, const std::string& capabilities, bool select = true) {
        lines_.clear();
        server_ = std::make_unique<ScriptedServer>([this, turns, capabilities, select](Peer& peer) {
            peer.Send("* OK [CAPABILITY IMAP4rev1] ready\r\n");
            std::string line;
            std::string tag = ReadCommand(peer, &line);
            peer.Send(tag + " OK [CAPABILITY " + capabilities + "] Logged in\r\n");
            if (select) {
                tag = ReadCommand(peer, &line);
                peer.Send("* 3 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n" + tag +
                          " OK [READ-WRITE] ok\r\n");
            }
            for (const Turn& turn : turns) {
                tag = ReadCommand(peer, &line);
                lines_.push_back(line);
                // A synchronizing literal: the go-ahead, its octets and the rest of the line.
                const std::size_t open = line.rfind('{');
                if (open != std::string::npos && line.size() > open + 3 &&
                    line.compare(line.size() - 3, 3, "}\r\n") == 0) {
                    peer.Send("+ go ahead\r\n");
                    std::size_t size = 0;
                    for (std::size_t i = open + 1;
                         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
                        size = size * 10 + static_cast<std::size_t>(line[i] - '0');
                    }
                    peer.ReadCount(size);
                    peer.ReadLine();
                }
                peer.Send(turn.untagged + tag + " " + turn.completion + "\r\n");
            }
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
    // Ends the dialogue; the command lines can be read afterwards.
    const std::vector<std::string>& Close() {
        session_.reset();
        server_->Finish();
        return lines_;
    }
    void TearDown() override {
        session_.reset();
        server_.reset();
    }
    ImapSession& Session() { return *session_; }
    EmailResult Error() const { return session_->LastError(); }

    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<ImapSession> session_;
    std::vector<std::string> lines_;
};

} // namespace xamo::test
