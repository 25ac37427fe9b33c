// Eight threads use the library at once, each with handles of its own: composing, saving,
// loading, querying, encoding header text, sending through a scripted SMTP server and fetching
// back through a scripted POP3 server. Each thread checks its own results; under ThreadSanitizer
// (the linux-tsan preset) any state the threads share without care is reported as a race.
#include "../net/scripted_server.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

constexpr int kThreads = 8;
constexpr int kRounds = 3;

// Lets every thread start its work at the same moment.
class StartLine {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++waiting_ == kThreads) {
            ready_.notify_all();
            return;
        }
        ready_.wait(lock, [this] { return waiting_ == kThreads; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int waiting_ = 0;
};

std::string Text(const std::function<int32_t(char*, int32_t*)>& getter) {
    int32_t size = 0;
    if (getter(nullptr, &size) != XAMO_SUCCESS || size <= 0) {
        return "<failed>";
    }
    std::string buffer(static_cast<std::size_t>(size), '\0');
    if (getter(&buffer[0], &size) != XAMO_SUCCESS) {
        return "<failed>";
    }
    buffer.resize(static_cast<std::size_t>(size));
    return buffer;
}

std::string EncodedWords(const std::string& text) {
    uint32_t size = 0;
    if (Xamo_EmailEncodeHeaderText(text.c_str(), "UTF-8", XAMO_ENCODING_QUOTED_PRINTABLE, nullptr,
                                   &size) != XAMO_SUCCESS) {
        return std::string();
    }
    std::string buffer(size, '\0');
    if (Xamo_EmailEncodeHeaderText(text.c_str(), "UTF-8", XAMO_ENCODING_QUOTED_PRINTABLE,
                                   &buffer[0], &size) != XAMO_SUCCESS) {
        return std::string();
    }
    buffer.resize(size);
    return buffer;
}

// What one round of one thread checks in a parsed message.
void CheckParsed(XamoMessageHandle* message, const std::string& subject, const std::string& address,
                 const std::string& attachment) {
    EXPECT_EQ(Text([&](char* b, int32_t* s) { return Xamo_EmailGetSubject(message, b, s); }),
              subject);
    XamoMailbox* from = nullptr;
    ASSERT_EQ(Xamo_EmailGetMailbox(message, XAMO_FIELD_FROM, 0, 0, &from), XAMO_SUCCESS);
    EXPECT_STREQ(from->address, address.c_str());
    Xamo_EmailFreeMailboxes(&from, 1);
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailGetAttachmentsCount(message, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);
    XamoMessageHandle* part = nullptr;
    ASSERT_EQ(Xamo_EmailGetAttachment(message, &part, 0), XAMO_SUCCESS);
    int64_t size = 0;
    ASSERT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(part, nullptr, &size), XAMO_SUCCESS);
    std::string octets(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(part, &octets[0], &size), XAMO_SUCCESS);
    EXPECT_EQ(octets, attachment);
    Xamo_EmailFreeMessage(&part);
}

void OneRound(int thread, int round, const std::string& folder) {
    const std::string tag = std::to_string(thread) + "-" + std::to_string(round);
    const std::string address = "thread" + tag + "@example.com";
    const std::string subject = "Grüße aus Köln " + tag;
    std::string attachment;
    for (int i = 0; i < 2000; ++i) {
        attachment += static_cast<char>((i * 7 + thread * 13 + round) & 0xFF);
    }
    const std::string attachment_path = folder + "xamo_threads_" + tag + ".bin";
    const std::string message_path = folder + "xamo_threads_" + tag + ".eml";
    platform::File file;
    ASSERT_TRUE(file.Open(attachment_path.c_str(), platform::File::Mode::CreateAlways));
    ASSERT_TRUE(file.Write(attachment.data(), attachment.size()));
    file.Close();

    // Compose and save.
    XamoMessageHandle* composed = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&composed), XAMO_SUCCESS);
    XamoMailbox author = {const_cast<char*>(address.c_str()), const_cast<char*>("Thread")};
    XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
    EXPECT_EQ(Xamo_EmailAddAuthor(composed, &author), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddRecipient(composed, &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetSubject(composed, EncodedWords(subject).c_str()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddHeader(composed, "X-Thread", tag.c_str()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetBody(composed, ("body of " + tag + "\r\n").c_str(), XAMO_FORMAT_PLAIN,
                                nullptr, "us-ascii", XAMO_ENCODING_7BIT),
              XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddAttachment(composed, attachment_path.c_str(), XAMO_ENCODING_BASE64,
                                      nullptr, nullptr),
              XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSaveMessage(composed, message_path.c_str(), XAMO_SAVE_OVERWRITE),
              XAMO_SUCCESS);

    // Load what was saved and read it.
    XamoMessageHandle* loaded = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&loaded, message_path.c_str()), XAMO_SUCCESS);
    CheckParsed(loaded, subject, address, attachment);
    Xamo_EmailFreeMessage(&loaded);

    // Send it; the server keeps the DATA text.
    std::string data;
    {
        ScriptedServer server([&](Peer& peer) {
            peer.Send("220 test ESMTP\r\n");
            peer.ReadLine();
            peer.Send("250 test\r\n");
            for (int i = 0; i < 2; ++i) { // MAIL FROM, RCPT TO
                peer.ReadLine();
                peer.Send("250 ok\r\n");
            }
            peer.ReadLine();
            peer.Send("354 go ahead\r\n");
            data = peer.ReadUntil("\r\n.\r\n");
            peer.Send("250 queued\r\n");
            peer.ReadLine();
            peer.Send("221 bye\r\n");
            peer.ReadToClose();
        });
        XamoSession* smtp = nullptr;
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp, "127.0.0.1", server.Port()), XAMO_SUCCESS);
        Xamo_EmailSmtpSetTimeout(smtp, 10);
        EXPECT_EQ(Xamo_EmailSmtpConnect(smtp), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpSendMessage(smtp, composed, 0, nullptr, 0), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&smtp), XAMO_SUCCESS);
        server.Finish();
    }
    Xamo_EmailFreeMessage(&composed);
    ASSERT_FALSE(data.empty());

    // Fetch the sent text back (it is already dot-stuffed and ends with the closing line).
    {
        ScriptedServer server([&](Peer& peer) {
            peer.Send("+OK ready\r\n");
            peer.ReadLine();
            peer.Send("+OK\r\n");
            peer.ReadLine();
            peer.Send("+OK logged in\r\n");
            peer.ReadLine();
            peer.Send("+OK message follows\r\n" + data);
            peer.ReadLine();
            peer.Send("+OK bye\r\n");
            peer.ReadToClose();
        });
        XamoSession* pop3 = nullptr;
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&pop3, "127.0.0.1", server.Port()), XAMO_SUCCESS);
        Xamo_EmailPop3SetTimeout(pop3, 10);
        EXPECT_EQ(Xamo_EmailPop3Connect(pop3), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3Login(pop3, "user", "secret", 0), XAMO_SUCCESS);
        XamoMessageHandle* fetched = nullptr;
        EXPECT_EQ(Xamo_EmailPop3GetMessage(pop3, &fetched, 1, 0, nullptr, 0), XAMO_SUCCESS);
        if (fetched != nullptr) {
            CheckParsed(fetched, subject, address, attachment);
            Xamo_EmailFreeMessage(&fetched);
        }
        EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailDestroyPop3Session(&pop3), XAMO_SUCCESS);
        server.Finish();
    }
    platform::RemoveFile(attachment_path.c_str());
    platform::RemoveFile(message_path.c_str());
}

TEST(Concurrency, EightThreadsWithTheirOwnHandlesDoEverythingAtOnce) {
    std::string folder;
    ASSERT_TRUE(platform::TemporaryDirectory(folder));
    StartLine start;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.Wait();
            for (int round = 0; round < kRounds; ++round) {
                OneRound(t, round, folder);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace
} // namespace xamo
