// Delivery status notifications asked through the exported functions: the DSN parameters on the
// envelope of a server that offers DSN, none for one that does not (the send succeeding all the
// same), and the checks of the request, against scripted servers.
#include "../net/scripted_server.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

class SmtpDsnTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::TemporaryDirectory(path_));
        path_ += "xamo_dsn_" + std::to_string(platform::PerformanceCounter()) + ".eml";
        platform::File file;
        ASSERT_TRUE(file.Open(path_.c_str(), platform::File::Mode::CreateAlways));
        const std::string text = "Subject: dsn\r\n\r\nbody\r\n";
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    void TearDown() override {
        if (message_ != nullptr) {
            Xamo_EmailFreeMessage(&message_);
        }
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        }
        server_.reset();
        platform::RemoveFile(path_.c_str());
    }
    // A server whose EHLO reply lists `extensions` (none: EHLO refused, HELO taken); it keeps
    // every line it reads and accepts every command, with 250 for MAIL FROM and RCPT TO.
    ScriptedServer& Serve(const std::vector<std::string>& extensions) {
        server_ = std::make_unique<ScriptedServer>([this, extensions](Peer& peer) {
            peer.Send("220 mail.test ESMTP ready\r\n");
            peer.ReadLine();
            if (extensions.empty()) {
                peer.Send("500 unknown command\r\n");
                peer.ReadLine();
                peer.Send("250 mail.test\r\n");
            } else {
                std::string reply = "250-mail.test\r\n";
                for (std::size_t i = 0; i < extensions.size(); ++i) {
                    reply += (i + 1 < extensions.size() ? "250-" : "250 ") + extensions[i] + "\r\n";
                }
                peer.Send(reply);
            }
            for (;;) {
                const std::string line = peer.ReadLine();
                if (line.empty()) {
                    return;
                }
                lines_.push_back(line);
                if (line == "DATA\r\n") {
                    peer.Send("354 go ahead\r\n");
                    peer.ReadUntil("\r\n.\r\n");
                    peer.Send("250 queued\r\n");
                } else if (line == "QUIT\r\n") {
                    peer.Send("221 bye\r\n");
                    peer.ReadToClose();
                    return;
                } else {
                    peer.Send("250 ok\r\n");
                }
            }
        });
        return *server_;
    }
    void Open(std::uint16_t port, uint32_t options = 0) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", port), 1);
        Xamo_EmailSmtpSetTimeout(session_, 3);
        ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(session_, options), 1);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    }
    int32_t SendFile() {
        const char* recipients[] = {"bob@example.com", "carol+x@example.com"};
        return Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), "alice@example.com",
                                             recipients, 2, nullptr, 0);
    }
    int32_t DsnUsed() {
        int32_t used = -1;
        EXPECT_EQ(Xamo_EmailSmtpGetDsnUsed(session_, &used), XAMO_SUCCESS);
        return used;
    }
    void Finish() {
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), 1);
        server_->Finish();
    }

    std::string path_;
    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    XamoMessageHandle* message_ = nullptr;
    std::vector<std::string> lines_;
};

const uint32_t kFailureDelay = XAMO_DSN_NOTIFY_FAILURE | XAMO_DSN_NOTIFY_DELAY;

TEST_F(SmtpDsnTest, OfferedDsnPutsTheParametersOnMailFromAndEachRcptTo) {
    for (const uint32_t options : {0u, static_cast<uint32_t>(XAMO_SMTP_PIPELINING)}) {
        SCOPED_TRACE(options);
        lines_.clear();
        ScriptedServer& server = Serve({"PIPELINING", "DSN", "SIZE 1000"});
        Open(server.Port(), options);
        ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, kFailureDelay, XAMO_DSN_RET_HDRS, "order 7+1=8"),
                  XAMO_SUCCESS);
        EXPECT_EQ(SendFile(), XAMO_SUCCESS);
        EXPECT_EQ(DsnUsed(), 1);
        Finish();
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        ASSERT_EQ(lines_.size(), 5u);
        EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> RET=HDRS ENVID=order+207+2B1+3D8\r\n");
        EXPECT_EQ(lines_[1], "RCPT TO:<bob@example.com> NOTIFY=FAILURE,DELAY "
                             "ORCPT=rfc822;bob@example.com\r\n");
        EXPECT_EQ(lines_[2], "RCPT TO:<carol+x@example.com> NOTIFY=FAILURE,DELAY "
                             "ORCPT=rfc822;carol+2Bx@example.com\r\n");
    }
}

TEST_F(SmtpDsnTest, DsnParametersGoWithTheSizeAndBodyParameters) {
    ScriptedServer& server = Serve({"DSN", "SIZE 1000", "8BITMIME"});
    Open(server.Port(), XAMO_SMTP_MAIL_PARAMETERS);
    ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, XAMO_DSN_NOTIFY_NEVER, XAMO_DSN_RET_FULL, nullptr),
              XAMO_SUCCESS);
    EXPECT_EQ(SendFile(), XAMO_SUCCESS);
    Finish();
    ASSERT_EQ(lines_.size(), 5u);
    EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> RET=FULL SIZE=22\r\n");
    EXPECT_EQ(lines_[1], "RCPT TO:<bob@example.com> NOTIFY=NEVER ORCPT=rfc822;bob@example.com\r\n");
}

// A composed message's envelope: each To, Cc and Bcc recipient gets its own parameters.
TEST_F(SmtpDsnTest, ComposedMessageCarriesTheParametersForEveryEnvelopeRecipient) {
    ScriptedServer& server = Serve({"DSN"});
    Open(server.Port());
    ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, XAMO_DSN_NOTIFY_SUCCESS, 0, "msg-1"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
    XamoMailbox author = {const_cast<char*>("alice@example.com"), nullptr};
    XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
    XamoMailbox bcc = {const_cast<char*>("dave@example.com"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message_, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, &bcc, XAMO_RECIPIENT_BCC), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "hello\r\n", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_7BIT),
              1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
    EXPECT_EQ(DsnUsed(), 1);
    Finish();
    ASSERT_EQ(lines_.size(), 5u);
    EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> ENVID=msg-1\r\n");
    EXPECT_EQ(lines_[1],
              "RCPT TO:<bob@example.com> NOTIFY=SUCCESS ORCPT=rfc822;bob@example.com\r\n");
    EXPECT_EQ(lines_[2],
              "RCPT TO:<dave@example.com> NOTIFY=SUCCESS ORCPT=rfc822;dave@example.com\r\n");
}

// Without DSN the message goes as it would have without the request, and the send succeeds: a
// message the server took is never reported as failed. Only the flag tells.
TEST_F(SmtpDsnTest, ServerWithoutDsnGetsNoParametersAndTheSendSucceeds) {
    const std::vector<std::string> servers[] = {{"PIPELINING", "SIZE 1000"}, {}};
    for (const std::vector<std::string>& extensions : servers) {
        SCOPED_TRACE(extensions.empty() ? "HELO" : "EHLO without DSN");
        lines_.clear();
        ScriptedServer& server = Serve(extensions);
        Open(server.Port(), XAMO_SMTP_PIPELINING);
        ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, XAMO_DSN_NOTIFY_FAILURE, XAMO_DSN_RET_HDRS, "id"),
                  XAMO_SUCCESS);
        EXPECT_EQ(SendFile(), XAMO_SUCCESS);
        EXPECT_EQ(DsnUsed(), 0);
        Finish();
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        const std::vector<std::string> expected = {
            "MAIL FROM:<alice@example.com>\r\n", "RCPT TO:<bob@example.com>\r\n",
            "RCPT TO:<carol+x@example.com>\r\n", "DATA\r\n", "QUIT\r\n"};
        EXPECT_EQ(lines_, expected);
    }
}

// Asking nothing again sends exactly the envelope of a session that never asked.
TEST_F(SmtpDsnTest, NothingAskedSendsThePlainEnvelope) {
    ScriptedServer& server = Serve({"DSN"});
    Open(server.Port());
    EXPECT_EQ(DsnUsed(), 0);
    ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, XAMO_DSN_NOTIFY_FAILURE, 0, "x"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, 0, 0, ""), XAMO_SUCCESS);
    EXPECT_EQ(SendFile(), XAMO_SUCCESS);
    EXPECT_EQ(DsnUsed(), 0);
    Finish();
    ASSERT_EQ(lines_.size(), 5u);
    EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com>\r\n");
    EXPECT_EQ(lines_[1], "RCPT TO:<bob@example.com>\r\n");
}

// A refused request leaves the one before in force; the checks come in their documented order.
TEST_F(SmtpDsnTest, RefusedRequestKeepsTheEarlierOne) {
    ScriptedServer& server = Serve({"DSN"});
    Open(server.Port());
    ASSERT_EQ(Xamo_EmailSmtpSetDsn(session_, XAMO_DSN_NOTIFY_DELAY, XAMO_DSN_RET_FULL, "kept"),
              XAMO_SUCCESS);
    const struct {
        uint32_t notify;
        int32_t ret;
        std::string envid;
    } refused[] = {
        {XAMO_DSN_NOTIFY_NEVER | XAMO_DSN_NOTIFY_FAILURE, 1, "ok"},
        {16, 1, "ok"},
        {XAMO_DSN_NOTIFY_FAILURE, 3, "ok"},
        {XAMO_DSN_NOTIFY_FAILURE, -1, "ok"},
        {XAMO_DSN_NOTIFY_FAILURE, 1, std::string(101, 'i')},
        {XAMO_DSN_NOTIFY_FAILURE, 1, "line\r\nRSET"},
        {XAMO_DSN_NOTIFY_FAILURE, 1, "caf\xc3\xa9"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Xamo_EmailSmtpSetDsn(session_, r.notify, r.ret, r.envid.c_str()),
                  XAMO_INVALID_PARAMETER)
            << r.notify << " " << r.ret << " " << r.envid;
    }
    EXPECT_EQ(Xamo_EmailSmtpSetDsn(nullptr, XAMO_DSN_NOTIFY_NEVER | 1, 3, "\t"),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSmtpGetDsnUsed(nullptr, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSmtpGetDsnUsed(session_, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(SendFile(), XAMO_SUCCESS);
    Finish();
    ASSERT_EQ(lines_.size(), 5u);
    EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> RET=FULL ENVID=kept\r\n");
    EXPECT_EQ(lines_[1], "RCPT TO:<bob@example.com> NOTIFY=DELAY ORCPT=rfc822;bob@example.com\r\n");
}

TEST(SmtpDsnHandles, OtherSessionKindsAreRefused) {
    XamoSession* pop3 = nullptr;
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&pop3, "127.0.0.1", 110), XAMO_SUCCESS);
    int32_t used = 7;
    EXPECT_EQ(Xamo_EmailSmtpSetDsn(pop3, 0, 0, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSmtpGetDsnUsed(pop3, &used), XAMO_INVALID_HANDLE);
    EXPECT_EQ(used, 7);
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&pop3), XAMO_SUCCESS);
}

} // namespace
} // namespace xamo
