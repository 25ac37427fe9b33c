// Delivery status notifications and the size limit against the real Postfix: a message to an
// unknown user of the test domain, sent with NOTIFY=FAILURE and an envelope ID, comes back as
// Postfix's bounce (multipart/report) in the sender's mailbox, fetched through Dovecot's POP3;
// NOTIFY=SUCCESS to a known user gives the "delivered" report; a message above the announced
// SIZE limit is refused before MAIL FROM. Only the public interface is used; the report's
// fields are found by text search in its message/delivery-status part.
//
// Settings: those of round_trip_test.cpp, and XAMO_DSN_SMTP_PORT (the Postfix listener that
// takes unknown recipients and bounces them), XAMO_SMALL_SMTP_PORT and XAMO_SMALL_SMTP_LIMIT
// (the listener with a small message size limit), all from tests/servers/start_servers.sh. The
// tests are skipped when any is missing.
#include "server_test_support.h"
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xamo_servers;

int32_t PortFrom(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? 0 : std::atoi(value);
}

std::string SmtpReply(XamoSession* session) {
    uint32_t size = 1;
    if (Xamo_EmailSmtpGetLastServerResponse(session, nullptr, &size) != XAMO_SUCCESS)
        return {};
    std::string text(size, '\0');
    if (Xamo_EmailSmtpGetLastServerResponse(session, &text[0], &size) != XAMO_SUCCESS)
        return {};
    text.resize(size);
    return text;
}

template <typename Getter> std::string ReadText(Getter getter) {
    int32_t size = 0;
    if (getter(nullptr, &size) != XAMO_SUCCESS || size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    int32_t capacity = size;
    if (getter(&text[0], &capacity) != XAMO_SUCCESS)
        return {};
    text.resize(static_cast<std::size_t>(capacity));
    return text;
}

std::string ContentType(XamoMessageHandle* message) {
    const std::string type =
        ReadText([&](char* b, int32_t* s) { return Xamo_EmailGetContentType(message, b, s); });
    const std::string subtype =
        ReadText([&](char* b, int32_t* s) { return Xamo_EmailGetContentSubtype(message, b, s); });
    return type + "/" + subtype;
}

// Whether `text` has a line that is exactly `line`.
bool HasLine(const std::string& text, const std::string& line) {
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\r' || text[end] == '\n'))
            return true;
    }
    return false;
}

// A delivery report as the tests read it: the status part's text, and the Subject.
struct Report {
    std::string subject;
    std::string status;
};

class DsnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadServerSettings(settings_) || settings_.pop3_port <= 0 ||
            (dsn_port_ = PortFrom("XAMO_DSN_SMTP_PORT")) <= 0 ||
            (small_port_ = PortFrom("XAMO_SMALL_SMTP_PORT")) <= 0 ||
            (small_limit_ = PortFrom("XAMO_SMALL_SMTP_LIMIT")) <= 0)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        // An envelope ID of this run only, with characters that xtext must encode.
        envid_ = "xamo dsn+" + std::to_string(std::random_device{}()) + "=run";
        EmptyMailbox();
    }

    Pop3Session OpenPop3() {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), settings_.pop3_port),
                  XAMO_SUCCESS);
        Pop3Session session(raw);
        if (!session)
            return session;
        Xamo_EmailPop3SetTimeout(session.get(), 20);
        EXPECT_EQ(Xamo_EmailPop3Connect(session.get()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3Login(session.get(), settings_.user.c_str(),
                                      settings_.password.c_str(), 0),
                  XAMO_SUCCESS);
        return session;
    }

    SmtpSession OpenSmtp(int32_t port) {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings_.host.c_str(), port), XAMO_SUCCESS);
        SmtpSession session(raw);
        if (!session)
            return session;
        Xamo_EmailSmtpSetTimeout(session.get(), 20);
        EXPECT_EQ(Xamo_EmailSmtpConnect(session.get()), XAMO_SUCCESS) << SmtpReply(session.get());
        EXPECT_EQ(Xamo_EmailSmtpSetAuthInfo(session.get(), settings_.user.c_str(),
                                            settings_.password.c_str()),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpLogin(session.get(), 0), XAMO_SUCCESS) << SmtpReply(session.get());
        return session;
    }

    void EmptyMailbox() {
        Pop3Session pop3 = OpenPop3();
        ASSERT_TRUE(pop3);
        int32_t count = 0;
        ASSERT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        for (int32_t n = 1; n <= count; ++n)
            EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), n), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }

    int32_t MessageCount() {
        Pop3Session pop3 = OpenPop3();
        int32_t count = -1;
        if (pop3 && Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr) != XAMO_SUCCESS)
            count = -1;
        if (pop3)
            Xamo_EmailPop3Disconnect(pop3.get());
        return count;
    }

    // Postfix delivers, and reports, a moment after the transaction.
    bool WaitForMessages(int32_t wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (MessageCount() >= wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The delivery reports in the mailbox: each multipart/report with its message/delivery-status
    // part's text.
    std::vector<Report> FetchReports() {
        std::vector<Report> reports;
        Pop3Session pop3 = OpenPop3();
        int32_t count = 0;
        EXPECT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        for (int32_t n = 1; n <= count; ++n) {
            XamoMessageHandle* raw = nullptr;
            EXPECT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &raw, n, 0, nullptr, 0), XAMO_SUCCESS);
            Message message(raw);
            if (!message || ContentType(message.get()) != "multipart/report")
                continue;
            Report report;
            report.subject = ReadText(
                [&](char* b, int32_t* s) { return Xamo_EmailGetSubject(message.get(), b, s); });
            int32_t parts = 0;
            EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(message.get(), &parts), XAMO_SUCCESS);
            for (int32_t i = 0; i < parts; ++i) {
                XamoMessageHandle* raw_part = nullptr;
                EXPECT_EQ(Xamo_EmailGetMimeEntity(message.get(), &raw_part, i), XAMO_SUCCESS);
                Message part(raw_part);
                if (part && ContentType(part.get()) == "message/delivery-status")
                    report.status = ReadText([&](char* b, int32_t* s) {
                        return Xamo_EmailGetDecodedMimeEntityBody(part.get(), b, s);
                    });
            }
            reports.push_back(report);
        }
        Xamo_EmailPop3Disconnect(pop3.get());
        return reports;
    }

    Message Compose(const std::string& to, const std::string& subject, const std::string& body) {
        XamoMessageHandle* raw = nullptr;
        EXPECT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
        Message composed(raw);
        const XamoMailbox author = {const_cast<char*>(settings_.address.c_str()), nullptr};
        const XamoMailbox recipient = {const_cast<char*>(to.c_str()), nullptr};
        EXPECT_EQ(Xamo_EmailAddAuthor(composed.get(), &author), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailAddRecipient(composed.get(), &recipient, XAMO_RECIPIENT_TO),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSetSubject(composed.get(), subject.c_str()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSetBody(composed.get(), body.c_str(), XAMO_FORMAT_PLAIN, nullptr,
                                    nullptr, XAMO_ENCODING_7BIT),
                  XAMO_SUCCESS);
        return composed;
    }

    // Sends with the DSN request through the listener that bounces unknown users.
    void SendWithDsn(const std::string& to, uint32_t notify) {
        Message composed = Compose(to, "DSN round trip", "Where did this go?\r\n");
        SmtpSession smtp = OpenSmtp(dsn_port_);
        ASSERT_TRUE(smtp);
        ASSERT_EQ(Xamo_EmailSmtpSetDsn(smtp.get(), notify, XAMO_DSN_RET_HDRS, envid_.c_str()),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), composed.get(), 0, nullptr, 0),
                  XAMO_SUCCESS)
            << SmtpReply(smtp.get());
        int32_t used = 0;
        EXPECT_EQ(Xamo_EmailSmtpGetDsnUsed(smtp.get(), &used), XAMO_SUCCESS);
        EXPECT_EQ(used, 1) << "Postfix offers DSN";
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }

    ServerSettings settings_;
    int32_t dsn_port_ = 0;
    int32_t small_port_ = 0;
    int32_t small_limit_ = 0;
    std::string envid_;
};

TEST_F(DsnServerTest, UnknownUserBouncesWithAFailureReportQuotingTheEnvelopeId) {
    const std::string unknown = "nobody-" + std::to_string(std::random_device{}()) + "@" +
                                settings_.address.substr(settings_.address.find('@') + 1);
    SendWithDsn(unknown, XAMO_DSN_NOTIFY_FAILURE);
    ASSERT_TRUE(WaitForMessages(1)) << "Postfix sent no bounce";
    const std::vector<Report> reports = FetchReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& status = reports[0].status;
    EXPECT_TRUE(HasLine(status, "Original-Envelope-Id: " + envid_)) << status;
    EXPECT_TRUE(HasLine(status, "Final-Recipient: rfc822; " + unknown)) << status;
    EXPECT_TRUE(HasLine(status, "Original-Recipient: rfc822;" + unknown)) << status;
    EXPECT_TRUE(HasLine(status, "Action: failed")) << status;
    EXPECT_TRUE(HasLine(status, "Status: 5.1.1")) << status;
}

TEST_F(DsnServerTest, KnownUserGivesTheDeliveredReport) {
    SendWithDsn(settings_.address, XAMO_DSN_NOTIFY_SUCCESS | XAMO_DSN_NOTIFY_FAILURE);
    // The message itself and the report.
    ASSERT_TRUE(WaitForMessages(2)) << "Postfix sent no delivery report";
    const std::vector<Report> reports = FetchReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& status = reports[0].status;
    EXPECT_TRUE(HasLine(status, "Original-Envelope-Id: " + envid_)) << status;
    EXPECT_TRUE(HasLine(status, "Final-Recipient: rfc822; " + settings_.address)) << status;
    EXPECT_TRUE(HasLine(status, "Action: delivered")) << status;
    EXPECT_TRUE(HasLine(status, "Status: 2.0.0")) << status;
}

// A message above the announced limit never reaches MAIL FROM, so the session stays in step: a
// message within the limit goes next on the same connection, declaring its size.
TEST_F(DsnServerTest, MessageAboveTheSizeLimitIsRefusedBeforeMailFrom) {
    std::string lines;
    while (lines.size() <= static_cast<std::size_t>(small_limit_))
        lines += std::string(70, 'x') + "\r\n";
    Message large = Compose(settings_.address, "Too large", lines);
    Message small = Compose(settings_.address, "Small enough", "Fits.\r\n");
    SmtpSession smtp = OpenSmtp(small_port_);
    ASSERT_TRUE(smtp);
    for (const uint32_t options : {0u, static_cast<uint32_t>(XAMO_SMTP_MAIL_PARAMETERS)}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(smtp.get(), options), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), large.get(), 0, nullptr, 0),
                  XAMO_MESSAGE_TOO_LARGE);
        int32_t count = -1;
        EXPECT_EQ(Xamo_EmailSmtpGetRecipientCount(smtp.get(), &count), XAMO_SUCCESS);
        EXPECT_EQ(count, 0);
    }
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), small.get(), 0, nullptr, 0), XAMO_SUCCESS)
        << SmtpReply(smtp.get());
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(MessageCount(), 1);
}

} // namespace
