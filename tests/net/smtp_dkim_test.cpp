// Messages an SMTP session signs with DKIM as it sends them, composed and stored, checked by
// verifying what the scripted server received once its dot-stuffing is undone.
#include "net/smtp_session.h"
#include "parse/dkim_verifier.h"
#include "platform/platform.h"
#include "platform/signature.h"
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

const std::string kDkim = std::string(XAMO_TEST_DATA_DIR) + "/dkim/";

DkimKeyLookup Keys() {
    std::map<std::string, std::string> records;
    std::ifstream in(kDkim + "keys.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        records[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return [records](const std::string& name, std::string& text) {
        const auto found = records.find(name);
        if (found == records.end()) {
            return KeyLookupResult::NotFound;
        }
        text = found->second;
        return KeyLookupResult::Found;
    };
}

// The message a receiver keeps: the data without its terminator line and dot-stuffing.
std::string Unstuffed(const std::string& data) {
    std::string text = data.substr(0, data.size() - 3); // ".\r\n"
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        std::string line = text.substr(start, end - start);
        if (line.compare(0, 1, ".") == 0) {
            line.erase(0, 1);
        }
        out += line;
        start = end;
    }
    return out;
}

class SmtpDkimTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroySmtpSession(&session_);
        }
        server_.reset();
        for (XamoDkimSigner*& signer : signers_) {
            Xamo_EmailFreeDkimSigner(&signer);
        }
    }
    // A server that takes one message and keeps its data; `ehlo` is its EHLO reply.
    void Serve(const std::string& ehlo = "250 mail.test\r\n") {
        server_ = std::make_unique<ScriptedServer>([this, ehlo](Peer& peer) {
            peer.Send("220 mail.test ESMTP ready\r\n");
            peer.ReadLine();
            peer.Send(ehlo);
            for (std::string line = peer.ReadLine(); line != "DATA\r\n" && !line.empty();
                 line = peer.ReadLine()) {
                peer.Send("250 ok\r\n");
            }
            peer.Send("354 go ahead\r\n");
            data_ = peer.ReadUntil("\r\n.\r\n");
            peer.Send("250 queued\r\n");
            peer.ReadToClose();
        });
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", server_->Port()), 1);
        Xamo_EmailSmtpSetTimeout(session_, 3);
    }
    // An RSA signer, and an Ed25519 one where the platform has it, both on the session.
    void AddSigners() {
        const char* const keys[][2] = {{"rsa2048", "rsa2048.pem"}, {"ed25519", "ed25519.pem"}};
        for (const auto& key : keys) {
            XamoDkimSigner* signer = nullptr;
            const int32_t made = Xamo_EmailCreateDkimSigner(&signer, "example.test", key[0],
                                                            (kDkim + key[1]).c_str(), 0);
            if (made == XAMO_ALGORITHM_UNSUPPORTED && !platform::Ed25519Available()) {
                continue;
            }
            ASSERT_EQ(made, XAMO_SUCCESS) << key[1];
            ASSERT_EQ(Xamo_EmailSetSessionDkim(session_, signer), XAMO_SUCCESS);
            signers_.push_back(signer);
        }
    }
    void ExpectAllPass() {
        const std::string received = Unstuffed(data_);
        const auto results = VerifyDkim(received, Keys(), static_cast<std::int64_t>(time(nullptr)));
        ASSERT_EQ(results.size(), signers_.size()) << received;
        for (const DkimResult& result : results) {
            EXPECT_EQ(result.status, DkimStatus::Pass)
                << result.selector << ": " << result.reason << "\n"
                << received;
        }
    }

    // A temporary file holding `text`.
    std::string WriteFile(const std::string& text) {
        std::string path;
        EXPECT_TRUE(platform::TemporaryDirectory(path));
        path += "xamo_dkim_send_" + std::to_string(platform::PerformanceCounter()) + ".eml";
        platform::File file;
        EXPECT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
        EXPECT_TRUE(file.Write(text.data(), text.size()));
        return path;
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    std::vector<XamoDkimSigner*> signers_;
    std::string data_;
};

TEST_F(SmtpDkimTest, ComposedMessagesAreSignedOverWhatIsSent) {
    Serve();
    AddSigners();
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), 1);
    XamoMailbox author = {const_cast<char*>("ann@example.test"), const_cast<char*>("Ann")};
    XamoMailbox to = {const_cast<char*>("bob@example.test"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message, &to, XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailSetSubject(message, "Signed"), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message, "Line one\r\n.\r\n..two dots\r\nlast", XAMO_FORMAT_PLAIN,
                                nullptr, nullptr, XAMO_ENCODING_7BIT),
              1);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    // Freeing the signers while the session still holds them is allowed.
    for (XamoDkimSigner*& signer : signers_) {
        ASSERT_EQ(Xamo_EmailFreeDkimSigner(&signer), XAMO_SUCCESS);
    }
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message, 0, nullptr, 0), 1);
    Xamo_EmailFreeMessage(&message);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    EXPECT_EQ(data_.compare(0, 16, "DKIM-Signature: "), 0);
    EXPECT_NE(data_.find("\r\n...two dots\r\n"), std::string::npos); // still dot-stuffed
    ExpectAllPass();
}

// A file attached by path is not read into the message: the body is hashed in a pass of its
// own over the data text, the file encoded as it is sent, and the signatures still hold.
TEST_F(SmtpDkimTest, ComposedMessagesWithFilesAreSignedWhileStreamed) {
    std::string payload;
    for (std::uint32_t i = 0, x = 1; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        payload += static_cast<char>(x >> 23);
    }
    const std::string path = WriteFile(payload);
    Serve();
    AddSigners();
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), 1);
    XamoMailbox author = {const_cast<char*>("ann@example.test"), nullptr};
    XamoMailbox to = {const_cast<char*>("bob@example.test"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message, &to, XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailSetSubject(message, "With a file"), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message, ".first\r\n  blanks  \r\n", XAMO_FORMAT_PLAIN, nullptr,
                                nullptr, XAMO_ENCODING_7BIT),
              1);
    ASSERT_EQ(
        Xamo_EmailAddAttachment(message, path.c_str(), XAMO_ENCODING_BASE64, nullptr, nullptr),
        XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message, 0, nullptr, 0), 1);
    Xamo_EmailFreeMessage(&message);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    platform::RemoveFile(path.c_str());
    EXPECT_GT(data_.size(), 400000u);
    EXPECT_EQ(data_.compare(0, 16, "DKIM-Signature: "), 0);
    ExpectAllPass();
}

// A relay may turn 8-bit parts into 7-bit ones after the signing, which breaks the body hash: a
// signed message goes with them re-encoded even to a server that offers 8BITMIME.
TEST_F(SmtpDkimTest, EightBitPartsAreMadeSevenBitBeforeSigningEvenWhere8BitMimeIsOffered) {
    const std::string inner = WriteFile(
        "Subject: inner\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\nCaf\xc3\xa9 cr\xc3\xa8me\r\n.dot line\r\n");
    XamoMessageHandle* enclosed = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&enclosed, inner.c_str()), 1);
    platform::RemoveFile(inner.c_str());
    Serve("250-mail.test\r\n250 8BITMIME\r\n");
    AddSigners();
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), 1);
    XamoMailbox author = {const_cast<char*>("ann@example.test"), nullptr};
    XamoMailbox to = {const_cast<char*>("bob@example.test"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message, &to, XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message, "Enclosed.\r\n", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_7BIT),
              1);
    ASSERT_EQ(Xamo_EmailAddEncapsulatedMessage(message, enclosed, 0), 1);
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message, 0, nullptr, 0), 1);
    Xamo_EmailFreeMessage(&message);
    Xamo_EmailFreeMessage(&enclosed);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    const std::string received = Unstuffed(data_);
    for (const unsigned char c : received) {
        ASSERT_LT(c, 128u) << received;
    }
    EXPECT_NE(received.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    ExpectAllPass();
}

// A stored message many blocks long, with lines that begin with "." and blanks to canonicalize
// on every block boundary, is hashed while it is read and sent from the file.
TEST_F(SmtpDkimTest, LongStoredMessagesAreSignedAcrossBlocks) {
    std::string text = "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: long\r\n\r\n";
    for (int i = 0; text.size() < 200000; ++i) {
        text += i % 3 == 0 ? "." : "";
        text += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), ' ') +
                "\tend" + std::string(static_cast<std::size_t>(i % 4), ' ') +
                (i % 5 == 0 ? "\n" : "\r\n");
    }
    text += "\r\n\r\n";
    const std::string path = WriteFile(text);
    Serve();
    AddSigners();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    const char* recipients[] = {"bob@example.test"};
    ASSERT_EQ(Xamo_EmailSmtpSendMessageFile(session_, path.c_str(), "ann@example.test", recipients,
                                            1, nullptr, 0),
              1);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    platform::RemoveFile(path.c_str());
    EXPECT_NE(data_.find("\r\n..line 3 "), std::string::npos);
    ExpectAllPass();
}

TEST_F(SmtpDkimTest, StoredMessagesAreSignedAfterTheirLineBreaksAreMadeCrLf) {
    std::string path;
    ASSERT_TRUE(platform::TemporaryDirectory(path));
    path += "xamo_dkim_send_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
        const std::string text = "From: ann@example.test\nTo: bob@example.test\nSubject: stored\n"
                                 "\n.dot line\nbare LF\rbare CR\r\nno end";
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    Serve();
    AddSigners();
    ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    const char* recipients[] = {"bob@example.test"};
    ASSERT_EQ(Xamo_EmailSmtpSendMessageFile(session_, path.c_str(), "ann@example.test", recipients,
                                            1, nullptr, 0),
              1);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    platform::RemoveFile(path.c_str());
    EXPECT_NE(data_.find("\r\n\r\n..dot line\r\nbare LF\r\nbare CR\r\nno end\r\n.\r\n"),
              std::string::npos)
        << data_;
    ExpectAllPass();

    EXPECT_EQ(Xamo_EmailSetSessionDkim(nullptr, nullptr), XAMO_INVALID_HANDLE);
}

} // namespace
} // namespace xamo
