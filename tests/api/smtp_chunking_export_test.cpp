// The SMTP extensions that decide whether a message arrives intact (8-bit parts re-encoded for a
// server without 8BITMIME, SMTPUTF8 for UTF-8 addresses, BDAT chunks), against scripted servers,
// through the exported functions.
#include "../net/scripted_server.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

void Greet(Peer& peer, const std::vector<std::string>& extensions) {
    peer.Send("220 mail.test ESMTP ready\r\n");
    peer.ReadLine();
    std::string reply = "250-mail.test\r\n";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        reply += (i + 1 < extensions.size() ? "250-" : "250 ") + extensions[i] + "\r\n";
    }
    peer.Send(reply);
}

// The data text without its dot-stuffing and terminator line.
std::string Unstuffed(const std::string& data) {
    std::string text = data.substr(0, data.size() - 3);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        std::string line = text.substr(at, end - at);
        out += line.compare(0, 2, "..") == 0 ? line.substr(1) : line;
        at = end;
    }
    return out;
}

class SmtpDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::TemporaryDirectory(dir_));
        stamp_ = std::to_string(platform::PerformanceCounter());
    }
    void TearDown() override {
        for (XamoMessageHandle** message : {&message_, &enclosed_}) {
            if (*message != nullptr) {
                Xamo_EmailFreeMessage(message);
            }
        }
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
        }
        server_.reset();
        for (const std::string& path : files_) {
            platform::RemoveFile(path.c_str());
        }
    }
    std::string Path(const std::string& name) {
        files_.push_back(dir_ + "xamo_delivery_" + stamp_ + "_" + name);
        return files_.back();
    }
    void WriteFile(const std::string& path, const std::string& text) {
        platform::File file;
        ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    // Accepts every command; DATA's text goes to data_, BDAT chunks to chunks_ (the size line
    // and the octets) unless `refuse_chunk` names the 1-based chunk answered with 552.
    ScriptedServer& Serve(const std::vector<std::string>& extensions, int refuse_chunk = 0) {
        server_ = std::make_unique<ScriptedServer>([this, extensions, refuse_chunk](Peer& peer) {
            Greet(peer, extensions);
            int chunk = 0;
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
                } else if (line.compare(0, 5, "BDAT ") == 0) {
                    const std::size_t size = std::strtoul(line.c_str() + 5, nullptr, 10);
                    chunks_.push_back(peer.ReadCount(size));
                    peer.Send(++chunk == refuse_chunk ? "552 5.3.4 chunk too much\r\n"
                                                      : "250 2.0.0 chunk taken\r\n");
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
        Xamo_EmailSmtpSetTimeout(session_, 5);
        ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(session_, options), 1);
        ASSERT_EQ(Xamo_EmailSmtpConnect(session_), 1);
    }
    void Compose(const char* author, const char* to, bool utf8) {
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
        if (utf8) {
            ASSERT_EQ(Xamo_EmailSetMessageOptions(message_, XAMO_MESSAGE_UTF8), 1);
        }
        XamoMailbox from = {const_cast<char*>(author), nullptr};
        XamoMailbox recipient = {const_cast<char*>(to), nullptr};
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, &from), 1);
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &recipient, XAMO_RECIPIENT_TO), 1);
    }
    std::string LastResponse() {
        char buffer[512];
        uint32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailSmtpGetLastServerResponse(session_, buffer, &size), 1);
        return std::string(buffer, size);
    }
    void Finish() {
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(session_), 1);
        server_->Finish();
    }

    std::string dir_;
    std::string stamp_;
    std::vector<std::string> files_;
    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    XamoMessageHandle* message_ = nullptr;
    XamoMessageHandle* enclosed_ = nullptr;
    std::vector<std::string> lines_;
    std::string data_;
    std::vector<std::string> chunks_;
};

const char kEnclosedBody[] = "Caf\xc3\xa9 cr\xc3\xa8me, d\xc3\xa9j\xc3\xa0 vu.\r\n.dot line\r\n";

// Reads the enclosed message's body of a sent text back with Python's email package.
std::string EnclosedBodyByPython(const std::string& message, const std::string& path) {
    {
        std::ofstream file(path, std::ios::binary);
        file << message;
    }
    const std::string script = path + ".py";
    {
        std::ofstream file(script, std::ios::binary);
        file << "import email,sys\n"
                "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                "for p in m.walk():\n"
                "  if p.get_content_type()=='text/plain' and p.get('Subject')=='inner':\n"
                "    sys.stdout.buffer.write(p.get_payload(decode=True))\n";
    }
    const std::string out = path + ".out";
    EXPECT_EQ(std::system(("python3 '" + script + "' '" + path + "' > '" + out + "'").c_str()), 0);
    std::ifstream result(out, std::ios::binary);
    std::stringstream text;
    text << result.rdbuf();
    std::remove(script.c_str());
    std::remove(out.c_str());
    return text.str();
}

TEST_F(SmtpDeliveryTest, EightBitPartsGoReEncodedToAServerWithout8BitMime) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not available here";
    }
    const std::string inner = Path("inner.eml");
    WriteFile(inner, std::string("Subject: inner\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                         kEnclosedBody);
    ASSERT_EQ(Xamo_EmailLoadMessage(&enclosed_, inner.c_str()), 1);
    for (const bool offers : {false, true}) {
        SCOPED_TRACE(offers ? "8BITMIME offered" : "no 8BITMIME");
        lines_.clear();
        ScriptedServer& server =
            Serve(offers ? std::vector<std::string>{"8BITMIME"} : std::vector<std::string>{"SIZE"});
        Open(server.Port(), 0);
        Compose("alice@example.com", "bob@example.com", false);
        ASSERT_EQ(Xamo_EmailSetBody(message_, "See the enclosed message.\r\n", XAMO_FORMAT_PLAIN,
                                    nullptr, nullptr, XAMO_ENCODING_7BIT),
                  1);
        ASSERT_EQ(Xamo_EmailAddEncapsulatedMessage(message_, enclosed_, 0), 1);
        EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
        Finish();
        const std::string text = Unstuffed(data_);
        bool eight_bit = false;
        for (unsigned char c : text) {
            eight_bit = eight_bit || c >= 128;
        }
        // Only a server that takes 8-bit text gets it as it stands.
        EXPECT_EQ(eight_bit, offers);
        EXPECT_EQ(text.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos,
                  !offers);
        std::string decoded = EnclosedBodyByPython(text, Path(offers ? "as_is" : "seven"));
        // Python hands the line breaks back as LF.
        const std::string expected =
            "Caf\xc3\xa9 cr\xc3\xa8me, d\xc3\xa9j\xc3\xa0 vu.\n.dot line\n";
        EXPECT_EQ(decoded, expected);
        Xamo_EmailFreeMessage(&message_);
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
    }
}

TEST_F(SmtpDeliveryTest, AUtf8AddressNeedsTheMessageOption) {
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), 1);
    XamoMailbox wide = {const_cast<char*>("j\xc3\xb6rg@b\xc3\xbc"
                                          "cher.example"),
                        nullptr};
    XamoMailbox broken = {const_cast<char*>("j\xc3rg@example.com"), nullptr};
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &wide, XAMO_RECIPIENT_TO), XAMO_INVALID_ADDRESS);
    ASSERT_EQ(Xamo_EmailSetMessageOptions(message_, XAMO_MESSAGE_UTF8), 1);
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &wide, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &broken, XAMO_RECIPIENT_TO), XAMO_INVALID_ADDRESS);
}

TEST_F(SmtpDeliveryTest, Utf8AddressesGoWithSmtpUtf8OrNotAtAll) {
    const char* wide = "j\xc3\xb6rg@b\xc3\xbc"
                       "cher.example";
    {
        ScriptedServer& server = Serve({"8BITMIME", "SMTPUTF8"});
        Open(server.Port(), 0);
        Compose("alice@example.com", wide, true);
        ASSERT_EQ(Xamo_EmailSetBody(message_, "hello\r\n", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                    XAMO_ENCODING_7BIT),
                  1);
        EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
        Finish();
        ASSERT_GE(lines_.size(), 2u);
        EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> SMTPUTF8\r\n");
        EXPECT_EQ(lines_[1], std::string("RCPT TO:<") + wide + ">\r\n");
        EXPECT_NE(Unstuffed(data_).find(wide), std::string::npos) << data_;
        Xamo_EmailFreeMessage(&message_);
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
    }
    lines_.clear();
    ScriptedServer& server = Serve({"8BITMIME"});
    Open(server.Port(), 0);
    Compose("alice@example.com", wide, true);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "hello\r\n", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_7BIT),
              1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0),
              XAMO_SMTPUTF8_NOT_OFFERED);
    const char* recipients[] = {wide};
    const std::string stored = Path("stored.eml");
    WriteFile(stored, "Subject: s\r\n\r\nbody\r\n");
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, stored.c_str(), "alice@example.com",
                                            recipients, 1, nullptr, 0),
              XAMO_SMTPUTF8_NOT_OFFERED);
    Finish();
    // Nothing after EHLO but the QUIT.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "QUIT\r\n");
}

// A stored message of a little over two chunks, with lines that DATA would dot-stuff.
std::string ChunkedText() {
    std::string text = "Subject: chunks\r\n\r\n";
    const std::size_t wanted = 2 * 1024 * 1024 + 1000;
    for (int i = 0; text.size() < wanted; ++i) {
        text += (i % 7 == 0 ? ".dot " : "line ") + std::to_string(i) +
                " abcdefghijklmnopqrstuvwxyz0123456789\r\n";
    }
    return text;
}

TEST_F(SmtpDeliveryTest, ChunkingSendsTheOctetsAsBdatChunksWithoutDotStuffing) {
    const std::string text = ChunkedText();
    const std::string stored = Path("chunked.eml");
    WriteFile(stored, text);
    ScriptedServer& server = Serve({"8BITMIME", "CHUNKING"});
    Open(server.Port(), XAMO_SMTP_CHUNKING);
    const char* recipients[] = {"bob@example.com"};
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, stored.c_str(), "alice@example.com",
                                            recipients, 1, nullptr, 0),
              XAMO_SUCCESS);
    // A composed message in memory goes the same way.
    Compose("alice@example.com", "bob@example.com", false);
    ASSERT_EQ(Xamo_EmailSetBody(message_, ".one\r\ntwo\r\n", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_7BIT),
              1);
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(session_, message_, 0, nullptr, 0), XAMO_SUCCESS);
    Finish();
    const std::size_t rest = text.size() - 2 * 1024 * 1024;
    const std::vector<std::string> expected = {
        "MAIL FROM:<alice@example.com>\r\n", "RCPT TO:<bob@example.com>\r\n", "BDAT 1048576\r\n",
        "BDAT 1048576\r\n", "BDAT " + std::to_string(rest) + " LAST\r\n"};
    ASSERT_GE(lines_.size(), expected.size() + 3);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines_[i], expected[i]);
    }
    ASSERT_EQ(chunks_.size(), 4u);
    EXPECT_EQ(chunks_[0] + chunks_[1] + chunks_[2], text);
    EXPECT_EQ(lines_[7].compare(0, 5, "BDAT "), 0);
    EXPECT_NE(lines_[7].find(" LAST\r\n"), std::string::npos);
    EXPECT_NE(chunks_[3].find("\r\n\r\n.one\r\ntwo\r\n"), std::string::npos);
    EXPECT_TRUE(data_.empty());
}

TEST_F(SmtpDeliveryTest, ChunkingFallsBackToDataWhereItIsNotOfferedOrTheTextWouldChange) {
    const std::string bare = Path("bare.eml");
    WriteFile(bare, "Subject: bare\n\nline\n");
    const std::string crlf = Path("crlf.eml");
    WriteFile(crlf, "Subject: crlf\r\n\r\nline\r\n");
    const char* recipients[] = {"bob@example.com"};
    {
        ScriptedServer& server = Serve({"CHUNKING"});
        Open(server.Port(), XAMO_SMTP_CHUNKING);
        EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, bare.c_str(), "alice@example.com",
                                                recipients, 1, nullptr, 0),
                  XAMO_SUCCESS);
        Finish();
        EXPECT_EQ(data_, "Subject: bare\r\n\r\nline\r\n.\r\n");
        EXPECT_TRUE(chunks_.empty());
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
    }
    data_.clear();
    ScriptedServer& server = Serve({"8BITMIME"});
    Open(server.Port(), XAMO_SMTP_CHUNKING);
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, crlf.c_str(), "alice@example.com", recipients,
                                            1, nullptr, 0),
              XAMO_SUCCESS);
    Finish();
    EXPECT_EQ(data_, "Subject: crlf\r\n\r\nline\r\n.\r\n");
    EXPECT_TRUE(chunks_.empty());
}

TEST_F(SmtpDeliveryTest, AFileWithAZeroOctetGoesWholeAsBinaryMimeWhereOffered) {
    const std::string text = std::string("Subject: binary\r\n\r\nzero \0 here\r\n", 32) +
                             std::string(3000, 'x') + "\n\xff\r";
    const std::string stored = Path("binary.eml");
    WriteFile(stored, text);
    const char* recipients[] = {"bob@example.com"};
    {
        ScriptedServer& server = Serve({"CHUNKING", "BINARYMIME"});
        Open(server.Port(), XAMO_SMTP_CHUNKING);
        EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, stored.c_str(), "alice@example.com",
                                                recipients, 1, nullptr, 0),
                  XAMO_SUCCESS);
        Finish();
        ASSERT_GE(lines_.size(), 3u);
        EXPECT_EQ(lines_[0], "MAIL FROM:<alice@example.com> BODY=BINARYMIME\r\n");
        EXPECT_EQ(lines_[2], "BDAT " + std::to_string(text.size()) + " LAST\r\n");
        ASSERT_EQ(chunks_.size(), 1u);
        EXPECT_EQ(chunks_[0], text);
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
    }
    // Without BINARYMIME the file goes by DATA as it always has, up to the zero octet.
    lines_.clear();
    chunks_.clear();
    ScriptedServer& server = Serve({"CHUNKING"});
    Open(server.Port(), XAMO_SMTP_CHUNKING);
    EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, stored.c_str(), "alice@example.com",
                                            recipients, 1, nullptr, 0),
              XAMO_SUCCESS);
    Finish();
    EXPECT_TRUE(chunks_.empty());
    EXPECT_EQ(data_, "Subject: binary\r\n\r\nzero \r\n.\r\n");
}

TEST_F(SmtpDeliveryTest, ARefusedChunkEndsTheSendAndTheSessionStaysInStep) {
    const std::string text = ChunkedText();
    const std::string stored = Path("refused.eml");
    WriteFile(stored, text);
    const char* recipients[] = {"bob@example.com"};
    // One reply awaited per chunk, or (PIPELINING) all chunks first and the replies after.
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one chunk at a time");
        lines_.clear();
        chunks_.clear();
        ScriptedServer& server =
            Serve(pipelined ? std::vector<std::string>{"PIPELINING", "CHUNKING"}
                            : std::vector<std::string>{"CHUNKING"},
                  2);
        Open(server.Port(), XAMO_SMTP_CHUNKING);
        EXPECT_EQ(Xamo_EmailSmtpSendMessageFile(session_, stored.c_str(), "alice@example.com",
                                                recipients, 1, nullptr, 0),
                  XAMO_UNEXPECTED_REPLY);
        EXPECT_EQ(LastResponse(), "552 5.3.4 chunk too much\r\n");
        // The next command's reply is its own: nothing was left unread.
        EXPECT_EQ(Xamo_EmailSmtpSendCommand(session_, "NOOP"), 1);
        EXPECT_EQ(LastResponse(), "250 ok\r\n");
        Finish();
        const std::size_t sent = pipelined ? 3 : 2;
        ASSERT_EQ(lines_.size(), sent + 5);
        EXPECT_EQ(lines_[2], "BDAT 1048576\r\n");
        EXPECT_EQ(lines_[3], "BDAT 1048576\r\n");
        EXPECT_EQ(lines_[sent + 2], "RSET\r\n");
        EXPECT_EQ(lines_[sent + 3], "NOOP\r\n");
        EXPECT_EQ(chunks_.size(), sent);
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1);
    }
}

} // namespace
} // namespace xamo
