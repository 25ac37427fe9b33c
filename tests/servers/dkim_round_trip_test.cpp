// Messages signed with DKIM as they are sent through Postfix, fetched back from Dovecot and
// verified: by the library with the caller's key lookup, and (on Linux, where Debian's
// python3-dkim is installed) by dkimpy with its own key lookup. RSA everywhere, Ed25519 where
// the platform has it. Composed messages and stored files both; the keys and their records are
// those of tests/data/dkim. Only the public interface is used.
//
// Skipped unless the servers of tests/servers/start_servers.sh are described in the
// environment (XAMO_SERVER_HOST, XAMO_SMTP_PORT, XAMO_POP3_PORT, XAMO_TEST_USER, ...).
#include "server_test_support.h"
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xamo_servers;

const std::string kData = std::string(XAMO_TEST_DATA_DIR) + "/dkim/";

void WriteFile(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// keys.txt: one "name TAB record" a line.
std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> records;
    std::istringstream lines(ReadFile(HostPath(kData + "keys.txt")));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            records[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return records;
}

int32_t XAMO_CALL LookUp(const char* name, char* buffer, int32_t* size, void* data) {
    const auto& records = *static_cast<const std::map<std::string, std::string>*>(data);
    const auto found = records.find(name);
    if (found == records.end()) {
        return XAMO_DKIM_KEY_NOT_FOUND;
    }
    if (found->second.size() <= static_cast<std::size_t>(*size)) {
        std::memcpy(buffer, found->second.data(), found->second.size());
    }
    *size = static_cast<int32_t>(found->second.size());
    return XAMO_DKIM_KEY_FOUND;
}

struct SignerDeleter {
    void operator()(XamoDkimSigner* s) const { Xamo_EmailFreeDkimSigner(&s); }
};
using Signer = std::unique_ptr<XamoDkimSigner, SignerDeleter>;

class DkimRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadServerSettings(settings_) || settings_.pop3_port <= 0)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        work_dir_ = fs::temp_directory_path() /
                    ("xamo-dkim-round-trip-" + std::to_string(std::random_device{}()));
        fs::create_directories(work_dir_);
        EmptyMailbox();
        // RSA everywhere; Ed25519 beside it where the platform signs with it.
        const char* const keys[][2] = {{"rsa2048", "rsa2048.pem"}, {"ed25519", "ed25519.pem"}};
        for (const auto& key : keys) {
            XamoDkimSigner* raw = nullptr;
            const int32_t made = Xamo_EmailCreateDkimSigner(
                &raw, "example.test", key[0], HostPath(kData + key[1]).string().c_str(), 0);
#ifdef _WIN32
            if (made == XAMO_ALGORITHM_UNSUPPORTED && std::string(key[0]) == "ed25519")
                continue;
#endif
            ASSERT_EQ(made, XAMO_SUCCESS) << key[1];
            signers_.emplace_back(raw);
            selectors_.emplace_back(key[0]);
        }
    }

    void TearDown() override {
        if (!work_dir_.empty()) {
            std::error_code ec;
            fs::remove_all(work_dir_, ec);
        }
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

    int32_t MessageCount() {
        Pop3Session pop3 = OpenPop3();
        int32_t count = -1;
        if (pop3 && Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr) != XAMO_SUCCESS)
            count = -1;
        if (pop3)
            Xamo_EmailPop3Disconnect(pop3.get());
        return count;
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

    // A logged-in SMTP session to Postfix with every signer set.
    SmtpSession OpenSigningSmtp() {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings_.host.c_str(), settings_.smtp_port),
                  XAMO_SUCCESS);
        SmtpSession session(raw);
        if (!session)
            return session;
        Xamo_EmailSmtpSetTimeout(session.get(), 20);
        EXPECT_EQ(Xamo_EmailSmtpConnect(session.get()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpSetAuthInfo(session.get(), settings_.user.c_str(),
                                            settings_.password.c_str()),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpLogin(session.get(), 0), XAMO_SUCCESS);
        for (const Signer& signer : signers_)
            EXPECT_EQ(Xamo_EmailSetSessionDkim(session.get(), signer.get()), XAMO_SUCCESS);
        return session;
    }

    // Waits for the one message Postfix delivers, saves it from Dovecot and checks every
    // signature: one per signer, in the signers' order (the last field added is the first),
    // each a pass for the library and for dkimpy.
    void ExpectDeliveredAndVerified(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MessageCount() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(MessageCount(), 1) << "Postfix did not deliver the message";
        const fs::path saved = work_dir_ / (name + "-fetched.eml");
        {
            Pop3Session pop3 = OpenPop3();
            ASSERT_TRUE(pop3);
            ASSERT_EQ(
                Xamo_EmailPop3SaveMessage(pop3.get(), 1, saved.string().c_str(), 0, nullptr, 0),
                XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), 1), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
        }
        XamoMessageHandle* raw = nullptr;
        ASSERT_EQ(Xamo_EmailLoadMessage(&raw, saved.string().c_str()), XAMO_SUCCESS);
        Message message(raw);
        auto records = Records();
        int32_t count = 0;
        ASSERT_EQ(Xamo_EmailVerifyDkim(message.get(), LookUp, &records, &count), XAMO_SUCCESS);
        ASSERT_EQ(count, static_cast<int32_t>(signers_.size())) << ReadFile(saved);
        for (int32_t i = 0; i < count; ++i) {
            int32_t result = 0;
            char text[256];
            int32_t size = sizeof text;
            ASSERT_EQ(
                Xamo_EmailGetDkimResult(message.get(), i, &result, XAMO_DKIM_REASON, text, &size),
                XAMO_SUCCESS);
            EXPECT_EQ(result, XAMO_DKIM_PASS) << name << " signature " << i << ": " << text;
            size = sizeof text;
            ASSERT_EQ(
                Xamo_EmailGetDkimResult(message.get(), i, &result, XAMO_DKIM_SELECTOR, text, &size),
                XAMO_SUCCESS);
            EXPECT_EQ(std::string(text), selectors_[i]);
        }
#ifndef _WIN32
        if (std::system("/usr/bin/python3 -c 'import dkim, nacl' >/dev/null 2>&1") != 0) {
            std::fprintf(stderr, "python3-dkim is not installed: only the library verified\n");
            return;
        }
        const fs::path judged = work_dir_ / (name + ".judged");
        const std::string command = "/usr/bin/python3 '" + kData + "../../api/dkim_judge.py'" +
                                    " verify-each '" + kData + "keys.txt' '" + saved.string() +
                                    "' > '" + judged.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(judged);
        std::string expected;
        for (std::size_t i = 0; i < signers_.size(); ++i)
            expected += i == 0 ? "pass" : " pass";
        EXPECT_EQ(ReadFile(judged), expected + "\n") << name;
#endif
    }

    ServerSettings settings_;
    fs::path work_dir_;
    std::vector<Signer> signers_;
    std::vector<std::string> selectors_;
};

TEST_F(DkimRoundTripTest, ComposedMessageWithAFileIsSignedThroughPostfixAndVerified) {
    const fs::path attachment = work_dir_ / "report.bin";
    std::string binary;
    for (std::uint32_t i = 0, x = 7; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        binary += static_cast<char>(x >> 24);
    }
    WriteFile(attachment, binary);
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message message(raw);
    XamoMailbox from = {const_cast<char*>("alice@example.test"), const_cast<char*>("Alice")};
    XamoMailbox to = {const_cast<char*>(settings_.address.c_str()), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message.get(), &from), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(message.get(), &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(message.get(), "signed through Postfix"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetBody(message.get(),
                                "Signed as it was sent.\r\n.a dot line\r\n  blanks  \r\n\r\n\r\n",
                                XAMO_FORMAT_PLAIN, nullptr, nullptr, XAMO_ENCODING_7BIT),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachmentFile(message.get(), attachment.string().c_str(), nullptr,
                                          "application/octet-stream", 0),
              XAMO_SUCCESS);
    {
        SmtpSession smtp = OpenSigningSmtp();
        ASSERT_TRUE(smtp);
        ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), message.get(), 0, nullptr, 0),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    ExpectDeliveredAndVerified("composed");
}

TEST_F(DkimRoundTripTest, StoredMessageIsSignedThroughPostfixAndVerified) {
    std::string stored = "From: Alice <alice@example.test>\nTo: " + settings_.address +
                         "\nSubject: a stored message, signed\nDate: Sat, 2 Jan 2027 06:00:00 "
                         "+0000\nMessage-ID: <stored.dkim@example.test>\n\n";
    for (int i = 0; i < 3000; ++i)
        stored += (i % 9 == 0 ? "." : "") + std::string("line ") + std::to_string(i) +
                  (i % 4 == 0 ? "  with\tblanks \n" : "\n");
    const fs::path path = work_dir_ / "stored.eml";
    WriteFile(path, stored);
    {
        SmtpSession smtp = OpenSigningSmtp();
        ASSERT_TRUE(smtp);
        const char* recipients[] = {settings_.address.c_str()};
        ASSERT_EQ(Xamo_EmailSmtpSendMessageFile(smtp.get(), path.string().c_str(),
                                                "alice@example.test", recipients, 1, nullptr, 0),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    ExpectDeliveredAndVerified("stored");
}

} // namespace
