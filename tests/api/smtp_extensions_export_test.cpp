// The SMTP extensions a send uses when the server offers them (SIZE, 8BITMIME) and the whole
// reply kept for each recipient, against scripted servers, through the exported functions.
#include "../net/scripted_server.h"
#include "platform/platform.h"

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

// Each line of `extensions` follows the server's name in the EHLO reply; empty: EHLO refused and
// HELO taken.
void Greet(Peer& peer, const std::vector<std::string>& extensions) {
    peer.Send("220 mail.test ESMTP ready\r\n");
    peer.ReadLine();
    if (extensions.empty()) {
        peer.Send("500 unknown command\r\n");
        peer.ReadLine();
        peer.Send("250 mail.test\r\n");
        return;
    }
    std::string reply = "250-mail.test\r\n";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        reply += (i + 1 < extensions.size() ? "250-" : "250 ") + extensions[i] + "\r\n";
    }
    peer.Send(reply);
}

class SmtpExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::TemporaryDirectory(path_));
        path_ += "xamo_extensions_" + std::to_string(platform::PerformanceCounter()) + ".eml";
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
    // A server that greets with `extensions`, then keeps every line it reads; it accepts each
    // command (MAIL FROM and RCPT TO with 250, DATA with 354) and the data with 250, and QUIT.
    ScriptedServer& ServeAccepting(const std::vector<std::string>& extensions) {
        server_ = std::make_unique<ScriptedServer>([this, extensions](Peer& peer) {
            Greet(peer, extensions);
            for (;;) {
                const std::string line = peer.ReadLine();
                if (line.empty()) {
                    return;
                }
                lines_.push_back(line);
                if (line == "DATA\r\n") {
                    peer.Send("354 go ahead\r\n");
                    data_ = peer.ReadUntil("\r\n.\r\n");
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
    void Open(std::uint16_t port, uint32_t options) {
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", port), 1);
        Xamo_EmailSmtpSetTimeout(session_, 3);
        ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(session_, options), 1);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    }
    void WriteFile(const std::string& text) {
        platform::File file;
        ASSERT_TRUE(file.Open(path_.c_str(), platform::File::Mode::CreateAlways));
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    int32_t SendFile() {
        const char* recipients[] = {"bob@example.com"};
        return Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), "alice@example.com",
                                             recipients, 1, nullptr, 0);
    }
    // Ends the session with QUIT and waits for the server's script.
    void Finish() {
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), 1);
        server_->Finish();
    }

    std::string path_;
    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    XamoMessageHandle* message_ = nullptr;
    std::vector<std::string> lines_;
    std::string data_;
};

// A stored message of 26 octets: two lines begin with a dot, and the data text adds the final
// CR LF. Its size counts that CR LF but neither the added dots nor the terminator line.
const char kStored[] = ".one\r\n..two\r\nthree\r\nfour";
const char kStoredSize[] = "26";
const char kEightBit[] = "Subject: caf\xc3\xa9\r\n\r\nd\xe9j\xe0 vu\r\n";

struct ParameterCase {
    const char* name;
    std::vector<std::string> extensions;
    uint32_t options;
    std::string text;
    std::string mail_from; // as the server reads it
};

class SmtpMailParameters : public SmtpExtensionsTest,
                           public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(SmtpMailParameters, MailFromDeclaresWhatTheServerOffersAndTheMessageNeeds) {
    const ParameterCase& c = GetParam();
    ScriptedServer& server = ServeAccepting(c.extensions);
    Open(server.Port(), c.options);
    WriteFile(c.text);
    EXPECT_EQ(SendFile(), XAMO_SUCCESS);
    Finish();
    ASSERT_EQ(lines_.size(), 4u);
    EXPECT_EQ(lines_[0], c.mail_from);
    EXPECT_EQ(lines_[1], "RCPT TO:<bob@example.com>\r\n");
}

const uint32_t kParameters = XAMO_SMTP_MAIL_PARAMETERS;
const std::string kPlain = "MAIL FROM:<alice@example.com>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Offers, SmtpMailParameters,
    ::testing::Values(
        ParameterCase{"SizeWithLimit",
                      {"SIZE 1000"},
                      kParameters,
                      kStored,
                      "MAIL FROM:<alice@example.com> SIZE=" + std::string(kStoredSize) + "\r\n"},
        ParameterCase{"SizeWithoutLimit",
                      {"SIZE"},
                      kParameters,
                      kStored,
                      "MAIL FROM:<alice@example.com> SIZE=" + std::string(kStoredSize) + "\r\n"},
        // A limit the message meets exactly is no reason to refuse it.
        ParameterCase{"SizeAtTheLimit",
                      {"SIZE " + std::string(kStoredSize)},
                      kParameters,
                      kStored,
                      "MAIL FROM:<alice@example.com> SIZE=" + std::string(kStoredSize) + "\r\n"},
        ParameterCase{"EightBitText",
                      {"8BITMIME"},
                      kParameters,
                      kEightBit,
                      "MAIL FROM:<alice@example.com> BODY=8BITMIME\r\n"},
        ParameterCase{"Both",
                      {"PIPELINING", "SIZE 100000", "8BITMIME"},
                      kParameters,
                      kEightBit,
                      "MAIL FROM:<alice@example.com> SIZE=27 BODY=8BITMIME\r\n"},
        ParameterCase{"BothPipelined",
                      {"PIPELINING", "SIZE 100000", "8BITMIME"},
                      kParameters | XAMO_SMTP_PIPELINING,
                      kEightBit,
                      "MAIL FROM:<alice@example.com> SIZE=27 BODY=8BITMIME\r\n"},
        // 7-bit text needs no BODY parameter.
        ParameterCase{"SevenBitText", {"8BITMIME"}, kParameters, kStored, kPlain},
        // Without the option MAIL FROM stays as it always was.
        ParameterCase{"NotAsked", {"SIZE 1000", "8BITMIME"}, 0, kEightBit, kPlain},
        ParameterCase{"NothingOffered", {"HELP"}, kParameters, kStored, kPlain}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) {
        return std::string(info.param.name);
    });

struct RefusalCase {
    const char* name;
    std::vector<std::string> extensions;
    uint32_t options;
    std::string text;
    int32_t expected;
};

class SmtpMailRefusals : public SmtpExtensionsTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SmtpMailRefusals, MessageTheServerCannotTakeIsRefusedBeforeMailFrom) {
    const RefusalCase& c = GetParam();
    ScriptedServer& server = ServeAccepting(c.extensions);
    Open(server.Port(), c.options);
    WriteFile(c.text);
    EXPECT_EQ(SendFile(), c.expected);
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientCount(session_, &count), 1);
    EXPECT_EQ(count, 0);
    // The session stays usable: nothing of a transaction was sent.
    Finish();
    EXPECT_EQ(lines_, std::vector<std::string>{"QUIT\r\n"});
}

INSTANTIATE_TEST_SUITE_P(
    Offers, SmtpMailRefusals,
    ::testing::Values(
        RefusalCase{
            "OneOctetOverTheLimit", {"SIZE 25"}, kParameters, kStored, XAMO_MESSAGE_TOO_LARGE},
        // The limit holds whether or not MAIL FROM is to declare the size.
        RefusalCase{
            "OverTheLimitNotAsked", {"SIZE 25", "8BITMIME"}, 0, kStored, XAMO_MESSAGE_TOO_LARGE},
        RefusalCase{"EightBitWithoutEightBitMime",
                    {"SIZE 1000"},
                    kParameters,
                    kEightBit,
                    XAMO_8BIT_NOT_ACCEPTED},
        RefusalCase{"EightBitNotAsked", {"PIPELINING"}, 0, kEightBit, XAMO_8BIT_NOT_ACCEPTED},
        RefusalCase{"EightBitAfterHelo", {}, 0, kEightBit, XAMO_8BIT_NOT_ACCEPTED}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A composed message's size is that of its data text, files given by path (encoded as they are
// sent) included.
TEST_F(SmtpExtensionsTest, ComposedMessageDeclaresTheSizeOfItsDataText) {
    WriteFile(std::string(5000, 'f'));
    for (const bool with_file : {false, true}) {
        SCOPED_TRACE(with_file ? "with a file" : "text only");
        lines_.clear();
        ScriptedServer& server = ServeAccepting({"SIZE 100000", "8BITMIME"});
        Open(server.Port(), XAMO_SMTP_MAIL_PARAMETERS);
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
        XamoMailbox author = {const_cast<char*>("alice@example.com"), nullptr};
        XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, &author), 1);
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), 1);
        ASSERT_EQ(Xamo_EmailSetSubject(message_, "Size"), 1);
        ASSERT_EQ(Xamo_EmailSetBody(message_, "no dot lines here\r\n", XAMO_FORMAT_PLAIN, nullptr,
                                    nullptr, XAMO_ENCODING_7BIT),
                  1);
        if (with_file) {
            ASSERT_EQ(Xamo_EmailAddAttachmentFile(message_, path_.c_str(), "f.bin", nullptr, 0), 1);
        }
        EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
        Finish();
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        Xamo_EmailFreeMessage(&message_);
        ASSERT_EQ(lines_.size(), 4u);
        ASSERT_GT(data_.size(), with_file ? 5000u : 3u);
        // Composed text is 7-bit: no BODY parameter.
        EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> SIZE=" +
                                 std::to_string(data_.size() - 3) + "\r\n");
    }
}

TEST_F(SmtpExtensionsTest, ComposedMessageOverTheLimitIsRefusedBeforeMailFrom) {
    ScriptedServer& server = ServeAccepting({"SIZE 100"});
    Open(server.Port(), 0);
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
    XamoMailbox author = {const_cast<char*>("alice@example.com"), nullptr};
    XamoMailbox to = {const_cast<char*>("bob@example.com"), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(message_, &author), 1);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), 1);
    ASSERT_EQ(Xamo_EmailSetBody(message_, std::string(200, 'x').c_str(), XAMO_FORMAT_PLAIN, nullptr,
                                nullptr, XAMO_ENCODING_AUTO),
              1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_MESSAGE_TOO_LARGE);
    Finish();
    EXPECT_EQ(lines_, std::vector<std::string>{"QUIT\r\n"});
}

// Replies to each recipient, whole: the enhanced status codes of RFC 3463 among them.
const char kAccepted[] = "250 2.1.5 Ok";
const char kUnknown[] = "550 5.1.1 <carol@example.com>: Recipient address rejected";
const char kGreylisted[] = "451-4.7.1 Greylisted\r\n451 4.7.1 Try again later";

// A server that greets with ENHANCEDSTATUSCODES (and PIPELINING) and answers each RCPT TO with
// its recipient's reply.
class SmtpRecipientStatus : public SmtpExtensionsTest,
                            public ::testing::WithParamInterface<uint32_t> {
protected:
    ScriptedServer& ServeReplies() {
        server_ = std::make_unique<ScriptedServer>([this](Peer& peer) {
            Greet(peer, {"PIPELINING", "ENHANCEDSTATUSCODES"});
            for (;;) {
                const std::string line = peer.ReadLine();
                if (line.empty()) {
                    return;
                }
                lines_.push_back(line);
                if (line == "DATA\r\n") {
                    peer.Send("354 go ahead\r\n");
                    data_ = peer.ReadUntil("\r\n.\r\n");
                    peer.Send("250 2.0.0 queued\r\n");
                } else if (line == "QUIT\r\n") {
                    peer.Send("221 2.0.0 bye\r\n");
                    peer.ReadToClose();
                    return;
                } else if (line.find("carol") != std::string::npos) {
                    peer.Send(std::string(kUnknown) + "\r\n");
                } else if (line.find("dave") != std::string::npos) {
                    peer.Send(std::string(kGreylisted) + "\r\n");
                } else if (line.find("RCPT") == 0) {
                    peer.Send(std::string(kAccepted) + "\r\n");
                } else {
                    peer.Send("250 2.1.0 Ok\r\n");
                }
            }
        });
        return *server_;
    }
    int32_t SendTo(std::vector<const char*> recipients) {
        return Xamo_EmailSmtpSendMessageFile(session_, path_.c_str(), "alice@example.com",
                                             recipients.data(),
                                             static_cast<int32_t>(recipients.size()), nullptr, 0);
    }
    std::string Status(int32_t index) {
        int32_t size = 0;
        EXPECT_EQ(Xamo_EmailSmtpGetRecipientStatus(session_, index, nullptr, &size), 1);
        std::string text(static_cast<std::size_t>(size), '\0');
        int32_t capacity = size;
        EXPECT_EQ(Xamo_EmailSmtpGetRecipientStatus(session_, index, &text[0], &capacity), 1);
        EXPECT_EQ(capacity, size - 1);
        text.resize(static_cast<std::size_t>(capacity));
        return text;
    }
};

TEST_P(SmtpRecipientStatus, EachRecipientKeepsItsWholeReply) {
    ScriptedServer& server = ServeReplies();
    Open(server.Port(), GetParam() | XAMO_SMTP_PARTIAL_DELIVERY);
    WriteFile("Subject: status\r\n\r\nbody\r\n");
    EXPECT_EQ(SendTo({"bob@example.com", "carol@example.com", "dave@example.com"}), 1);
    EXPECT_EQ(Status(0), kAccepted);
    EXPECT_EQ(Status(1), kUnknown);
    EXPECT_EQ(Status(2), kGreylisted);
    // The code beside the address says the same.
    char address[64];
    int32_t size = sizeof address;
    int32_t code = 0;
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientResult(session_, 1, address, &size, &code), 1);
    EXPECT_EQ(code, 550);
    Finish();
}

TEST_P(SmtpRecipientStatus, RecipientNeverAskedForHasTheEmptyText) {
    ScriptedServer& server = ServeReplies();
    Open(server.Port(), GetParam());
    WriteFile("Subject: status\r\n\r\nbody\r\n");
    EXPECT_EQ(SendTo({"carol@example.com", "bob@example.com"}), XAMO_UNEXPECTED_REPLY);
    EXPECT_EQ(Status(0), kUnknown);
    if ((GetParam() & XAMO_SMTP_PIPELINING) != 0) {
        EXPECT_EQ(Status(1), kAccepted); // the batch went out whole
    } else {
        EXPECT_EQ(Status(1), "");
    }
    Finish();
}

INSTANTIATE_TEST_SUITE_P(Envelopes, SmtpRecipientStatus,
                         ::testing::Values(0u, static_cast<uint32_t>(XAMO_SMTP_PIPELINING)),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param != 0 ? "Pipelined" : "OneAtATime");
                         });

TEST_F(SmtpRecipientStatus, StatusFollowsTheTextReturnProtocol) {
    ScriptedServer& server = ServeReplies();
    Open(server.Port(), 0);
    WriteFile("Subject: status\r\n\r\nbody\r\n");
    EXPECT_EQ(SendTo({"bob@example.com"}), 1);
    const int32_t need = static_cast<int32_t>(sizeof kAccepted); // the length and the NUL
    int32_t size = 5;
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientStatus(session_, 0, small, &size), 1);
    EXPECT_EQ(size, need);
    EXPECT_EQ(small[0], 'x'); // nothing written when it does not fit
    char exact[sizeof kAccepted];
    size = need;
    EXPECT_EQ(Xamo_EmailSmtpGetRecipientStatus(session_, 0, exact, &size), 1);
    EXPECT_EQ(size, need - 1);
    EXPECT_STREQ(exact, kAccepted);

    struct Case {
        XamoSession* session;
        int32_t index;
        int32_t* size;
        int32_t expected;
    };
    int32_t any = 10;
    const Case cases[] = {
        {nullptr, 0, &any, XAMO_INVALID_HANDLE},
        {nullptr, 0, nullptr, XAMO_INVALID_HANDLE},
        {session_, 0, nullptr, XAMO_INVALID_PARAMETER},
        {session_, -1, &any, XAMO_INVALID_PARAMETER},
        {session_, 1, &any, XAMO_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        char buffer[10];
        EXPECT_EQ(Xamo_EmailSmtpGetRecipientStatus(c.session, c.index, buffer, c.size), c.expected);
    }
    Finish();
}

} // namespace
} // namespace xamo
