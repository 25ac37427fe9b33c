// Messages that arrive intact only when the SMTP extensions are used well, sent through the
// local Postfix and read back from the maildir Dovecot serves: 8-bit text with BODY=8BITMIME,
// UTF-8 addresses with SMTPUTF8, and a message of several BDAT chunks. Only the public interface
// of the library is used; skipped without the servers (tests/servers/with_servers.sh).
#include "server_test_support.h"
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xamo_servers;

std::vector<fs::path> MaildirFiles(const fs::path& maildir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const char* sub : {"new", "cur"}) {
        for (fs::directory_iterator it(maildir / sub, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path());
    }
    return files;
}

struct Trace {
    std::vector<std::string> sent;
};

void XAMO_CALL KeepSent(XamoSession*, int32_t direction, const char* line, uintptr_t data) {
    if (direction == XAMO_TRACE_SENT)
        reinterpret_cast<Trace*>(data)->sent.emplace_back(line);
}

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadServerSettings(settings_) || settings_.pop3_port <= 0)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        work_dir_ =
            fs::temp_directory_path() / ("xamo-delivery-" + std::to_string(std::random_device{}()));
        fs::create_directories(work_dir_);
        EmptyMailbox();
    }
    void TearDown() override {
        if (!work_dir_.empty()) {
            std::error_code ec;
            fs::remove_all(work_dir_, ec);
        }
    }
    void EmptyMailbox() {
        XamoSession* raw = nullptr;
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), settings_.pop3_port),
                  XAMO_SUCCESS);
        Pop3Session pop3(raw);
        Xamo_EmailPop3SetTimeout(pop3.get(), 20);
        ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
        ASSERT_EQ(
            Xamo_EmailPop3Login(pop3.get(), settings_.user.c_str(), settings_.password.c_str(), 0),
            XAMO_SUCCESS);
        int32_t count = 0;
        ASSERT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        for (int32_t n = 1; n <= count; ++n)
            EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), n), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }
    // A logged-in session with the send options, its commands kept in trace_.
    SmtpSession OpenSmtp(uint32_t options) {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings_.host.c_str(), settings_.smtp_port),
                  XAMO_SUCCESS);
        SmtpSession session(raw);
        Xamo_EmailSmtpSetTimeout(session.get(), 20);
        EXPECT_EQ(Xamo_EmailSetSessionTrace(session.get(), KeepSent,
                                            reinterpret_cast<uintptr_t>(&trace_)),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpSetSendOptions(session.get(), options), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpConnect(session.get()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpSetAuthInfo(session.get(), settings_.user.c_str(),
                                            settings_.password.c_str()),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpLogin(session.get(), 0), XAMO_SUCCESS);
        return session;
    }
    // The one delivered message as Postfix stored it (LF line ends), once it is there.
    std::string Delivered() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<fs::path> files = MaildirFiles(settings_.maildir);
            if (!files.empty())
                return ReadFile(files.front());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
    bool Sent(const std::string& prefix) const {
        for (const std::string& line : trace_.sent)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    std::string SendStored(const std::string& text, const char* from, uint32_t options) {
        const fs::path path = work_dir_ / "stored.eml";
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        SmtpSession smtp = OpenSmtp(options);
        const char* recipients[] = {settings_.address.c_str()};
        EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(smtp.get(), path.string().c_str(), from, recipients,
                                                1, nullptr, 0),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
        return LfToCrLf(Delivered());
    }

    ServerSettings settings_;
    fs::path work_dir_;
    Trace trace_;
};

TEST_F(DeliveryTest, EightBitTextArrivesIntactWithBody8BitMime) {
    const std::string body = "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac 12\r\n.a dot line\r\n";
    const std::string stored = "From: alice@example.org\r\nTo: " + settings_.address +
                               "\r\nSubject: eight bit\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                               body;
    const std::string delivered =
        SendStored(stored, "alice@example.org", XAMO_SMTP_MAIL_PARAMETERS);
    EXPECT_TRUE(Sent("MAIL FROM:<alice@example.org> SIZE="));
    ASSERT_GE(delivered.size(), body.size());
    EXPECT_EQ(delivered.substr(delivered.size() - body.size()), body);
}

TEST_F(DeliveryTest, Utf8AddressesArriveIntactWithSmtpUtf8) {
    const char* wide = "j\xc3\xb6rg@b\xc3\xbc"
                       "cher.example";
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message message(raw);
    ASSERT_EQ(Xamo_EmailSetMessageOptions(message.get(), XAMO_MESSAGE_UTF8), XAMO_SUCCESS);
    XamoMailbox author = {const_cast<char*>(wide), const_cast<char*>("J\xc3\xb6rg")};
    XamoMailbox to = {const_cast<char*>(settings_.address.c_str()), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message.get(), &author), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(message.get(), &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(message.get(), "Gr\xc3\xbc\xc3\x9f"
                                                  "e"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetTextBody(message.get(), "Sch\xc3\xb6nen Tag.\r\n"), XAMO_SUCCESS);
    SmtpSession smtp = OpenSmtp(0);
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), message.get(), 0, nullptr, 0), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    EXPECT_TRUE(Sent(std::string("MAIL FROM:<") + wide + "> SMTPUTF8"));
    const std::string delivered = LfToCrLf(Delivered());
    EXPECT_NE(delivered.find(std::string("<") + wide + ">"), std::string::npos) << delivered;
    EXPECT_NE(delivered.find(std::string("Return-Path: <") + wide + ">"), std::string::npos);
}

TEST_F(DeliveryTest, BdatChunksDeliverTheSameOctets) {
    std::string body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += (i % 5 == 0 ? "." : "") + std::string("line ") + std::to_string(i) +
                " of the chunked message, with a dot now and then\r\n";
    const std::string stored = "From: alice@example.org\r\nTo: " + settings_.address +
                               "\r\nSubject: chunked\r\n\r\n" + body;
    const std::string delivered = SendStored(stored, "alice@example.org", XAMO_SMTP_CHUNKING);
    EXPECT_TRUE(Sent("BDAT 1048576"));
    EXPECT_TRUE(Sent("BDAT " + std::to_string(stored.size() - 3 * 1048576) + " LAST"));
    EXPECT_FALSE(Sent("DATA"));
    ASSERT_GE(delivered.size(), stored.size());
    EXPECT_EQ(delivered.substr(delivered.size() - stored.size()), stored);
}

} // namespace
