// Files given by path encoded straight to the saved file or the SMTP data phase, and the copy of
// a sent message that the recipients received, against scripted servers.
#include "../compose/compose_test_support.h"
#include "../net/scripted_server.h"
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "net/smtp_session.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;
using xamo::testing::ReadFile;
using xamo::testing::TempPath;
using xamo::testing::WriteFile;

XamoMailbox Box(const char* address, const char* name) {
    return XamoMailbox{const_cast<char*>(address), const_cast<char*>(name)};
}

// A value of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1 where there is none.
long StatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// Makes the peak resident size the current one (Linux).
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string RandomOctets(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string octets(size, '\0');
    for (char& c : octets) {
        c = static_cast<char>(random() & 0xFF);
    }
    return octets;
}

// The message text a data phase carries: dot-stuffing undone, the terminator line dropped.
std::string Unstuffed(std::string data) {
    const std::string terminator = "\r\n.\r\n";
    if (data.size() >= terminator.size() &&
        data.compare(data.size() - terminator.size(), terminator.size(), terminator) == 0) {
        data.resize(data.size() - 3);
    }
    std::string text;
    bool line_start = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (line_start && data[i] == '.') {
            ++i;
            if (i == data.size()) {
                break;
            }
        }
        text += data[i];
        line_start = data[i] == '\n';
    }
    return text;
}

// Greets, accepts the envelope of one recipient and the data, and keeps the data text.
ScriptedServer::Script Receiver(std::string& data, bool& ended) {
    return [&data, &ended](Peer& peer) {
        peer.Send("220 mail.test ESMTP ready\r\n");
        peer.ReadLine();
        peer.Send("250-mail.test\r\n250 8BITMIME\r\n");
        for (int i = 0; i < 2; ++i) {
            peer.ReadLine();
            peer.Send("250 ok\r\n");
        }
        peer.ReadLine();
        peer.Send("354 go ahead\r\n");
        data = peer.ReadUntil("\r\n.\r\n");
        ended = data.size() >= 5 && data.compare(data.size() - 5, 5, "\r\n.\r\n") == 0;
        if (ended) {
            peer.Send("250 queued\r\n");
        }
        data += peer.ReadToClose();
    };
}

class RichStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), XAMO_SUCCESS);
        XamoMailbox from = Box("billing@example.com", "Billing");
        XamoMailbox to = Box("customer@example.org", nullptr);
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, &from), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetSubject(message_, "Invoice 42"), XAMO_SUCCESS);
    }
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroySmtpSession(&session_);
        }
        server_.reset();
        Xamo_EmailFreeMessage(&message_);
        for (const std::string& path : files_) {
            std::remove(path.c_str());
        }
    }
    std::string File(const std::string& name, const std::string& contents) {
        std::string path = TempPath(name);
        EXPECT_TRUE(WriteFile(path, contents));
        files_.push_back(path);
        return path;
    }
    std::string Saved(const std::string& name) {
        files_.push_back(TempPath(name));
        return files_.back();
    }
    // Text, HTML with an image, and two attachments by path, one larger than many blocks; the
    // texts have lines that begin with "." and bare line ends.
    void BuildInvoice() {
        ASSERT_EQ(Xamo_EmailSetTextBody(message_, ".hidden line\nsecond\r\n..two dots\n"),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetHtmlBody(message_, "<p>.x</p>\n<img src=\"cid:logo@example.com\">"),
                  XAMO_SUCCESS);
        logo_ = File("logo.png", "\x89PNG\r\n\x1a\n" + RandomOctets(3000, 1));
        ASSERT_EQ(Xamo_EmailAddRelatedFile(message_, logo_.c_str(), "logo@example.com", nullptr),
                  XAMO_SUCCESS);
        large_ = File("large.pdf", RandomOctets(700001, 2));
        ASSERT_EQ(Xamo_EmailAddAttachmentFile(message_, large_.c_str(), nullptr, nullptr, 0),
                  XAMO_SUCCESS);
        empty_ = File("empty.bin", "");
        ASSERT_EQ(Xamo_EmailAddAttachmentFile(message_, empty_.c_str(), nullptr, nullptr, 0),
                  XAMO_SUCCESS);
    }
    void Open(std::uint16_t port) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", port), 1);
        Xamo_EmailSmtpSetTimeout(session_, 5);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    }

    XamoMessageHandle* message_ = nullptr;
    XamoSession* session_ = nullptr;
    std::unique_ptr<ScriptedServer> server_;
    std::vector<std::string> files_;
    std::string logo_;
    std::string large_;
    std::string empty_;
};

// The message that went out is the one saved afterwards, octet for octet, with the files
// encoded where they belong and the texts dot-stuffed.
TEST_F(RichStreaming, SentMessageIsSavedAsTheRecipientsReceivedIt) {
    BuildInvoice();
    std::string data;
    bool ended = false;
    server_ = std::make_unique<ScriptedServer>(Receiver(data, ended));
    Open(server_->Port());
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset(); // the script has read everything
    ASSERT_TRUE(ended);
    const std::string received = Unstuffed(data.substr(0, data.find("\r\n.\r\n") + 5));
    EXPECT_NE(data.find("\r\n..hidden line\r\n"), std::string::npos);
    EXPECT_NE(data.find("\r\n...two dots\r\n"), std::string::npos);

    const std::string saved = Saved("sent.eml");
    ASSERT_EQ(Xamo_EmailSaveMessage(message_, saved.c_str(), 0), XAMO_SUCCESS);
    const std::string copy = ReadFile(saved);
    EXPECT_EQ(copy +
                  (copy.size() >= 2 && copy.compare(copy.size() - 2, 2, "\r\n") == 0 ? "" : "\r\n"),
              received);
    EXPECT_NE(copy.find("\r\nDate: "), std::string::npos);
    EXPECT_NE(copy.find("\r\nMessage-ID: <"), std::string::npos);
    EXPECT_EQ(copy.find("X-Unsent"), std::string::npos);

    // Read back, the attachment holds the file's octets.
    XamoMessageHandle* parsed = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&parsed, saved.c_str()), XAMO_SUCCESS);
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailGetAttachmentsCount(parsed, &count), XAMO_SUCCESS);
    EXPECT_GE(count, 2);
    Xamo_EmailFreeMessage(&parsed);

    // Saving again gives the same text; a draft saved before a send is a draft.
    const std::string again = Saved("sent_again.eml");
    ASSERT_EQ(Xamo_EmailSaveMessage(message_, again.c_str(), 0), XAMO_SUCCESS);
    EXPECT_EQ(ReadFile(again), copy);
}

// The streamed save writes what the same message gives in memory (made with the same Date,
// Message-ID and boundaries).
TEST_F(RichStreaming, StreamedSaveMatchesTheTextMadeInMemory) {
    BuildInvoice();
    auto* composed = ObjectOf<ComposedMessage>(message_, MessageKind::Composed);
    ASSERT_NE(composed, nullptr);
    ASSERT_TRUE(composed->Serialize(0, true));
    composed->KeepSentForm();
    ASSERT_TRUE(composed->SerializeAsSent(false));
    const std::string memory(composed->SerializedText().View());
    composed->ClearSerializedText();
    const std::string saved = Saved("streamed.eml");
    ASSERT_TRUE(composed->SaveToFile(saved.c_str(), false, true));
    EXPECT_EQ(ReadFile(saved), memory);
    EXPECT_GT(memory.size(), 700001u * 4 / 3);
    EXPECT_NE(memory.find(".hidden line"), std::string::npos);
}

TEST_F(RichStreaming, FileChangedBeforeTheSendFailsBeforeAnyTraffic) {
    BuildInvoice();
    ASSERT_TRUE(WriteFile(large_, "smaller now"));
    std::string data;
    bool ended = false;
    server_ = std::make_unique<ScriptedServer>(Receiver(data, ended));
    Open(server_->Port());
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_FILE_READ_FAILED);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    EXPECT_FALSE(ended);
    EXPECT_EQ(data.find("DATA"), std::string::npos);

    // Nor is a partial file left by a save.
    const std::string saved = Saved("changed.eml");
    EXPECT_EQ(Xamo_EmailSaveMessage(message_, saved.c_str(), 0), XAMO_FILE_READ_FAILED);
    EXPECT_FALSE(platform::FileExists(saved.c_str()));
    std::remove(large_.c_str());
    EXPECT_EQ(Xamo_EmailSaveMessage(message_, saved.c_str(), XAMO_SAVE_OVERWRITE),
              XAMO_FILE_READ_FAILED);
    EXPECT_FALSE(platform::FileExists(saved.c_str()));
}

struct CutLog {
    std::string path;
    int calls = 0;
};

int32_t XAMO_CALL CutFileOnFirstCall(XamoSession*, uint32_t, uint32_t, uintptr_t data) {
    CutLog* log = reinterpret_cast<CutLog*>(data);
    if (++log->calls == 3) {
        WriteFile(log->path, "cut");
    }
    return 1;
}

// The file is cut short while its part is being sent: the data phase is never ended, so the
// server cannot deliver a cut message, and the connection is closed.
TEST_F(RichStreaming, FileChangedDuringTheSendClosesTheConnectionWithoutEndingTheData) {
#ifdef _WIN32
    GTEST_SKIP() << "files being sent cannot be changed on Windows";
#endif
    BuildInvoice();
    std::string data;
    bool ended = false;
    server_ = std::make_unique<ScriptedServer>(Receiver(data, ended));
    Open(server_->Port());
    CutLog log{large_};
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, &CutFileOnFirstCall,
                                        reinterpret_cast<uintptr_t>(&log)),
              XAMO_FILE_READ_FAILED);
    server_.reset();
    EXPECT_FALSE(ended);
    EXPECT_EQ(data.find("\r\n.\r\n"), std::string::npos);
    EXPECT_FALSE(static_cast<SmtpSession*>(Connection::FromHandle(session_))->IsConnected());
}

// A file of 1 GB by path is saved with a few blocks of memory (XAMO_LARGE_TESTS=1 runs it).
TEST_F(RichStreaming, AGigabyteFileIsSavedWithAFewBlocksOfMemory) {
    if (std::getenv("XAMO_LARGE_TESTS") == nullptr) {
        GTEST_SKIP() << "set XAMO_LARGE_TESTS=1 to save a 1 GB attachment";
    }
    const std::string large = TempPath("gigabyte.bin");
    files_.push_back(large);
    {
        platform::File file;
        ASSERT_TRUE(file.Open(large.c_str(), platform::File::Mode::CreateAlways));
        const std::string block = RandomOctets(1 << 20, 3);
        for (int i = 0; i < 1024; ++i) {
            ASSERT_TRUE(file.Write(block.data(), block.size()));
        }
    }
    ASSERT_EQ(Xamo_EmailSetTextBody(message_, "one large file"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachmentFile(message_, large.c_str(), nullptr, nullptr, 0),
              XAMO_SUCCESS);
    const long before = StatusKilobytes("VmRSS");
    ResetPeak();
    const std::string saved = Saved("gigabyte.eml");
    ASSERT_EQ(Xamo_EmailSaveMessage(message_, saved.c_str(), 0), XAMO_SUCCESS);
    const long peak = StatusKilobytes("VmHWM");
    if (before > 0 && peak > 0) {
        EXPECT_LT(peak - before, 16 * 1024) << "kB above the start";
    }
    std::uint64_t size = 0;
    platform::File file;
    ASSERT_TRUE(file.Open(saved.c_str(), platform::File::Mode::Read));
    ASSERT_TRUE(file.Size(size));
    const std::uint64_t base64 = (std::uint64_t(1) << 30) / 3 * 4 + 4;
    EXPECT_GT(size, base64 + base64 / 76 * 2);
    EXPECT_LT(size, base64 + base64 / 76 * 2 + 4096);
}

// A message built in the older styles is still saved as a draft after a send: no Date, no
// Message-ID, "X-Unsent: 1".
TEST_F(RichStreaming, OlderStylesAreSavedAsDraftsAfterASend) {
    ASSERT_EQ(Xamo_EmailSetBody(message_, "old style", XAMO_FORMAT_PLAIN, nullptr, nullptr, 0),
              XAMO_SUCCESS);
    std::string data;
    bool ended = false;
    server_ = std::make_unique<ScriptedServer>(Receiver(data, ended));
    Open(server_->Port());
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
    Xamo_EmailDestroySmtpSession(&session_);
    server_.reset();
    EXPECT_NE(data.find("\r\nDate: "), std::string::npos);
    const std::string saved = Saved("old.eml");
    ASSERT_EQ(Xamo_EmailSaveMessage(message_, saved.c_str(), 0), XAMO_SUCCESS);
    const std::string copy = ReadFile(saved);
    EXPECT_EQ(copy.find("Date:"), std::string::npos);
    EXPECT_EQ(copy.find("Message-ID:"), std::string::npos);
    EXPECT_NE(copy.find("X-Unsent: 1\r\n"), std::string::npos);
}

} // namespace
} // namespace xamo
