// Messages sent from files, pipelined envelopes and the replies to each recipient, against
// scripted servers, through the exported functions.
#include "net/smtp_session.h"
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

void Greet(Peer& peer, bool pipelining) {
    peer.Send("220 mail.test ESMTP ready\r\n");
    peer.ReadLine();
    peer.Send(pipelining ? "250-mail.test\r\n250-PIPELINING\r\n250 8BITMIME\r\n"
                         : "250-mail.test\r\n250 8BITMIME\r\n");
}

struct SendLog {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    std::string truncate; // a file cut short at the first call
};

int32_t XAMO_CALL RecordSend(XamoSession*, uint32_t sent, uint32_t total, uintptr_t data) {
    SendLog* log = reinterpret_cast<SendLog*>(data);
    log->calls.emplace_back(sent, total);
    if (!log->truncate.empty() && log->calls.size() == 1) {
        platform::File file;
        file.Open(log->truncate.c_str(), platform::File::Mode::CreateAlways);
        file.Write("cut\r\n", 5);
    }
    return 1;
}

class SmtpTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::TemporaryDirectory(path_));
        path_ += "xamo_send_file_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    }
    void TearDown() override {
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        }
        server_.reset();
        platform::RemoveFile(path_.c_str());
    }
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    void Open(std::uint16_t port) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", port), 1);
        Xamo_EmailSmtpSetTimeout(session_, 3);
    }
    void WriteFile(const std::string& text) {
        platform::File file;
        ASSERT_TRUE(file.Open(path_.c_str(), platform::File::Mode::CreateAlways));
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    std::vector<std::pair<std::string, int32_t>> Results() {
        std::vector<std::pair<std::string, int32_t>> results;
        int32_t count = -1;
        EXPECT_EQ(Xamo_EmailSmtpGetRecipientCount(session_, &count), 1);
        for (int32_t i = 0; i < count; ++i) {
            char address[256];
            int32_t size = sizeof address;
            int32_t code = -1;
            EXPECT_EQ(Xamo_EmailSmtpGetRecipientResult(session_, i, address, &size, &code), 1);
            results.emplace_back(std::string(address, static_cast<std::size_t>(size)), code);
        }
        return results;
    }

    std::string path_;
    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
};

TEST_F(SmtpTransferTest, StoredMessageGoesOutAsItStandsWithTheEnvelopeGiven) {
    std::vector<std::string> seen;
    std::string data;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer, false);
        for (int i = 0; i < 3; ++i) {
            seen.push_back(peer.ReadLine());
            peer.Send("250 ok\r\n");
        }
        seen.push_back(peer.ReadLine());
        peer.Send("354 go ahead\r\n");
        data = peer.ReadUntil("\r\n.\r\n");
        peer.Send("250 queued\r\n");
        peer.ReadToClose();
    });
    // Longer than one read window, with a dot line, bare line ends and no final CR LF.
    std::string body(100000, 'x');
    for (std::size_t i = 70; i < body.size(); i += 72) {
        body[i] = '\r';
        body[i + 1] = '\n';
    }
    WriteFile("Subject: stored\r\n\r\n.starts with a dot\nbare LF\rbare CR\r\n" + body + "\r\nend");
    Open(server.Port());
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    const char* recipients[] = {"bob@example.com", "carol@example.com"};
    SendLog log;
    ASSERT_EQ(Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), "alice@example.com",
                                            recipients, 2, &RecordSend,
                                            reinterpret_cast<uintptr_t>(&log)),
              1);
    const auto results = Results();
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "MAIL FROM:<alice@example.com>\r\n");
    EXPECT_EQ(seen[1], "RCPT TO:<bob@example.com>\r\n");
    EXPECT_EQ(seen[2], "RCPT TO:<carol@example.com>\r\n");
    EXPECT_EQ(seen[3], "DATA\r\n");
    EXPECT_EQ(data, "Subject: stored\r\n\r\n..starts with a dot\r\nbare LF\r\nbare CR\r\n" + body +
                        "\r\nend\r\n.\r\n");
    ASSERT_GE(log.calls.size(), 4u); // four blocks of 32768 at most, and the final call
    EXPECT_EQ(log.calls.front(), std::make_pair(0u, static_cast<uint32_t>(data.size())));
    EXPECT_EQ(log.calls.back(), std::make_pair(static_cast<uint32_t>(data.size()),
                                               static_cast<uint32_t>(data.size())));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], std::make_pair(std::string("bob@example.com"), 250));
    EXPECT_EQ(results[1], std::make_pair(std::string("carol@example.com"), 250));
}

TEST_F(SmtpTransferTest, ArgumentsAndTheFileAreCheckedBeforeAnyTraffic) {
    WriteFile("Subject: x\r\n\r\nbody\r\n");
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", 1), 1); // never connected
    const char* one[] = {"bob@example.com"};
    const char* with_null[] = {"bob@example.com", nullptr};
    const char* with_break[] = {"bob@example.com\r\nRSET"};
    struct Case {
        XamoSession* session;
        const char* path;
        const char* from;
        const char* const* recipients;
        int32_t count;
        int32_t expected;
    };
    const std::string missing = path_ + ".missing";
    const Case cases[] = {
        {nullptr, path_.c_str(), nullptr, one, 1, XAMO_INVALID_HANDLE},
        {session_, nullptr, nullptr, one, 1, XAMO_INVALID_PARAMETER},
        {session_, path_.c_str(), nullptr, nullptr, 1, XAMO_INVALID_PARAMETER},
        {session_, path_.c_str(), nullptr, one, 0, XAMO_INVALID_PARAMETER},
        {session_, path_.c_str(), nullptr, with_null, 2, XAMO_INVALID_PARAMETER},
        {session_, path_.c_str(), "a@b\r\nDATA", one, 1, XAMO_INVALID_ADDRESS},
        {session_, path_.c_str(), nullptr, with_break, 1, XAMO_INVALID_ADDRESS},
        {session_, missing.c_str(), nullptr, one, 1, XAMO_FILE_READ_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(c.session, c.path, c.from, c.recipients, c.count,
                                                nullptr, 0),
                  c.expected);
    }
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientCount(session_, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientCount(session_, nullptr), XAMO_INVALID_PARAMETER);
    int32_t size = 0;
    int32_t code = 0;
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientResult(session_, 0, nullptr, &size, &code),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSmtpSetSendOptions(nullptr, 0), XAMO_INVALID_HANDLE);
    // Past the checks, a session that is not connected fails at its first command.
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), nullptr, one, 1, nullptr, 0),
              XAMO_OPERATION_FAILED);
}

// The file is cut short while it is being sent: the data phase is never ended, so the server
// cannot deliver the cut message, and the connection is closed.
TEST_F(SmtpTransferTest, FileChangedDuringTheSendClosesTheConnectionWithoutEndingTheData) {
#ifdef _WIN32
    // A file the library reads is opened without write sharing there: it cannot change.
    GTEST_SKIP() << "files being sent cannot be changed on Windows";
#endif
    std::string data;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer, false);
        for (int i = 0; i < 2; ++i) {
            peer.ReadLine();
            peer.Send("250 ok\r\n");
        }
        peer.ReadLine();
        peer.Send("354 go ahead\r\n");
        data = peer.ReadToClose();
    });
    WriteFile("Subject: long\r\n\r\n" + std::string(200000, 'y') + "\r\n");
    Open(server.Port());
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    const char* recipients[] = {"bob@example.com"};
    SendLog log;
    log.truncate = path_;
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), nullptr, recipients, 1,
                                            &RecordSend, reinterpret_cast<uintptr_t>(&log)),
              XAMO_FILE_READ_FAILED);
    server_.reset();
    EXPECT_EQ(data.find("\r\n.\r\n"), std::string::npos);
    EXPECT_FALSE(static_cast<SmtpSession*>(Connection::FromHandle(session_))->IsConnected());
}

struct PipelineCase {
    bool partial;
    int32_t expected;
};

class SmtpPipelineTest : public SmtpTransferTest,
                         public ::testing::WithParamInterface<PipelineCase> {};

// 600 recipients in batches: the server reads more than one batch of commands before it
// answers any (a client that waited for each reply would stall here), then answers in pieces;
// two recipients are refused.
TEST_P(SmtpPipelineTest, EnvelopeGoesInBatchesAndRepliesAreMatchedInOrder) {
    const int kRecipients = 600;
    std::vector<std::string> lines;
    bool data_sent = false;
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer, true);
        std::string replies;
        for (int i = 0; i <= kRecipients; ++i) {
            lines.push_back(peer.ReadLine());
            replies += (i == 3 || i == 400) ? "550 5.1.1 no such user\r\n" : "250 2.1.5 ok\r\n";
            if (i == 300) {
                peer.Send(replies.substr(0, 100));
                replies.erase(0, 100);
                Peer::Pause(20);
            }
            if (i >= 300) {
                peer.Send(replies);
                replies.clear();
            }
        }
        const std::string next = peer.ReadLine();
        if (next == "DATA\r\n") {
            data_sent = true;
            peer.Send("354 go ahead\r\n");
            peer.ReadUntil("\r\n.\r\n");
            peer.Send("250 queued\r\n");
        }
        peer.ReadToClose();
    });
    WriteFile("Subject: many\r\n\r\nhello\r\n");
    Open(server.Port());
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(
        Xamo_EmailSmtpSetSendOptions(
            session_, XAMO_SMTP_PIPELINING | (GetParam().partial ? XAMO_SMTP_PARTIAL_DELIVERY : 0)),
        1);
    std::vector<std::string> addresses;
    std::vector<const char*> recipients;
    for (int i = 0; i < kRecipients; ++i) {
        addresses.push_back("user" + std::to_string(i) + "@example.com");
    }
    for (const std::string& address : addresses) {
        recipients.push_back(address.c_str());
    }
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), "a@example.com",
                                            recipients.data(), kRecipients, nullptr, 0),
              GetParam().expected);
    if (GetParam().expected != 1) {
        char reply[256];
        uint32_t size = sizeof reply;
        ASSERT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, reply, &size), 1);
        EXPECT_EQ(std::string(reply, size), "550 5.1.1 no such user\r\n");
    }
    const auto results = Results();
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kRecipients));
    for (int i = 0; i < kRecipients; ++i) {
        EXPECT_EQ(results[i].first, addresses[i]);
        EXPECT_EQ(results[i].second, (i == 2 || i == 399) ? 550 : 250) << i;
    }
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRecipients + 1));
    EXPECT_EQ(lines[0], "MAIL FROM:<a@example.com>\r\n");
    EXPECT_EQ(lines[600], "RCPT TO:<user599@example.com>\r\n");
    EXPECT_EQ(data_sent, GetParam().partial);
}

INSTANTIATE_TEST_SUITE_P(Refusals, SmtpPipelineTest,
                         ::testing::Values(PipelineCase{false, XAMO_UNEXPECTED_REPLY},
                                           PipelineCase{true, 1}));

TEST_F(SmtpTransferTest, RefusedRecipientsAreReportedOneByOne) {
    ScriptedServer& server = Serve([&](Peer& peer) {
        Greet(peer, true);
        peer.ReadLine();
        peer.Send("250 ok\r\n");
        peer.ReadLine();
        peer.Send("550 no\r\n");
        peer.ReadLine();
        peer.Send("250 ok\r\n");
        peer.ReadLine();
        peer.Send("354 go\r\n");
        peer.ReadUntil("\r\n.\r\n");
        peer.Send("250 queued\r\n");
        peer.ReadToClose();
    });
    WriteFile("Subject: x\r\n\r\nbody\r\n");
    Open(server.Port());
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    // Without pipelining, one command at a time; partial delivery goes on past the refusal.
    ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(session_, XAMO_SMTP_PARTIAL_DELIVERY), 1);
    const char* recipients[] = {"gone@example.com", "bob@example.com"};
    ASSERT_EQ(
        Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), nullptr, recipients, 2, nullptr, 0),
        1);
    const auto results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], std::make_pair(std::string("gone@example.com"), 550));
    EXPECT_EQ(results[1], std::make_pair(std::string("bob@example.com"), 250));
    int32_t size = 3;
    char small[3];
    int32_t code = 0;
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientResult(session_, 1, small, &size, &code), 1);
    EXPECT_EQ(size, 16); // the text-return protocol: too small, the size needed
    EXPECT_EQ(code, 250);
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientResult(session_, 2, small, &size, &code),
              XAMO_INVALID_PARAMETER);
    Xamo_EmailDestroySmtpSession(&session_);
}

} // namespace
} // namespace xamo
