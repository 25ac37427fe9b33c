// Send-and-fetch tests against real mail servers: a message with attachments goes out
// through Postfix (SMTP, AUTH LOGIN checked by Dovecot) and comes back through Dovecot
// (POP3); logins with every mechanism over both. Only the public interface of the library is
// used.
//
// The servers come from tests/servers/start_servers.sh; the tests read their settings from
// XAMO_SERVER_HOST, XAMO_SMTP_PORT, XAMO_POP3_PORT, XAMO_TEST_USER, XAMO_TEST_PASSWORD,
// XAMO_TEST_ADDRESS and XAMO_MAILDIR (the OAuth logins also XAMO_TEST_OAUTH_TOKEN_FILE), and are
// skipped when any of them is missing.
#include "server_test_support.h"
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xamo_servers;

// The shared reader accepts settings with no POP3 port, so it is checked here: every message these
// tests send is read back over POP3. A false result makes the fixtures skip.
bool ReadSettings(ServerSettings& s) {
    return ReadServerSettings(s) && s.pop3_port > 0;
}

// Returns the server's last SMTP reply, or an empty string when either call fails. That makes it
// fit to stream into a failed assertion, and substr(0, 3) on an empty result gives "" instead of
// throwing.
std::string SmtpReply(XamoSession* session) {
    uint32_t size = 1;
    if (Xamo_EmailSmtpGetLastServerResponse(session, nullptr, &size) != XAMO_SUCCESS)
        return {};
    // The first call, without a buffer, has left the needed size here. The second call takes it as
    // the buffer's size and replaces it with the length used, which the resize below applies.
    std::string text(size, '\0');
    if (Xamo_EmailSmtpGetLastServerResponse(session, &text[0], &size) != XAMO_SUCCESS)
        return {};
    text.resize(size);
    return text;
}

// Reads a text with the library's two-call protocol: size first, then the text.
template <typename Getter> std::string ReadText(Getter getter) {
    int32_t size = 0;
    if (getter(nullptr, &size) != XAMO_SUCCESS || size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    // This goes in as the room available and comes back as the length written, so it is kept apart
    // from the size that was asked for first.
    int32_t capacity = size;
    if (getter(&text[0], &capacity) != XAMO_SUCCESS)
        return {};
    text.resize(static_cast<std::size_t>(capacity));
    return text;
}

// Returns the decoded content as octets. The string carries its own length, so zero octets inside
// binary data survive the comparison with the source.
std::string DecodedBody(XamoMessageHandle* entity) {
    int32_t size = 0;
    if (Xamo_EmailGetDecodedMimeEntityBody(entity, nullptr, &size) != XAMO_SUCCESS)
        return {};
    std::string data(static_cast<std::size_t>(size), '\0');
    // An empty body is a valid result, so size 0 skips the second call and gives an empty string.
    if (size > 0 && Xamo_EmailGetDecodedMimeEntityBody(entity, &data[0], &size) != XAMO_SUCCESS)
        return {};
    data.resize(static_cast<std::size_t>(size));
    return data;
}

void WriteFile(const fs::path& path, const std::string& data) {
    // Binary mode keeps LF and CR octets as they are on platforms that would otherwise translate
    // line ends; the attachments contain both and are compared octet for octet later.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Removes the header field called name (with its continuation lines) from a header block.
std::string RemoveField(const std::string& text, const std::string& name) {
    // Looking for the preceding line end ties the match to the start of a line, so "Date" does not
    // match inside "X-Date:". It also means that a field on the very first line is not found.
    const std::string head = "\r\n" + name + ":";
    std::size_t start = text.find(head);
    if (start == std::string::npos)
        return text;
    // From the field's first character, the loop moves to the start of the next line and goes on
    // while that line begins with a space or tab. In "A: 1\r\nDate: x\r\n y\r\nB: 2", start is 4
    // and end goes 6, 15, 19, which leaves "A: 1\r\nB: 2".
    std::size_t end = start + 2;
    do {
        end = text.find("\r\n", end);
        if (end == std::string::npos)
            return text;
        end += 2;
    } while (end < text.size() && (text[end] == ' ' || text[end] == '\t'));
    return text.substr(0, start + 2) + text.substr(end);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty search text matches at every position, so with an empty replacement the loop below
    // would never advance.
    if (from.empty())
        return text;
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // searched text is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Returns the first quoted boundary parameter in the text, or an empty string when there is none,
// its closing quote is missing or the value is not quoted.
std::string BoundaryOf(const std::string& text) {
    const std::string key = "boundary=\"";
    std::size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    std::size_t end = text.find('"', at);
    return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

// Lists delivered messages straight from disk, without a POP3 login. A Maildir holds fresh mail in
// "new" and moves it to "cur" once a client has seen it, so both are read; "tmp" holds unfinished
// deliveries and is left out. A directory that can't be opened adds no files, and the order is
// whatever the file system gives.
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

// Gives a test an empty maildrop, a scratch directory and ready-made sessions. All tests of this
// fixture use the same account and expect exact message counts, so they must run one after
// another.
class RealServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the directory nor the mailbox is touched.
        // TearDown still runs afterwards.
        if (!ReadSettings(settings_))
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        // The random number keeps files of an earlier or parallel run out of this test's
        // directory.
        work_dir_ = fs::temp_directory_path() /
                    ("xamo-round-trip-" + std::to_string(std::random_device{}()));
        fs::create_directories(work_dir_);
        EmptyMailbox();
    }

    void TearDown() override {
        // The path is still empty when SetUp skipped. The error_code overload keeps a failed
        // removal from throwing out of TearDown.
        if (!work_dir_.empty()) {
            std::error_code ec;
            fs::remove_all(work_dir_, ec);
        }
    }

    // Opens a new connection and logs in with the right password. EXPECT is used because ASSERT
    // needs a function returning void, so a failed connect or login still returns a non-null
    // session; the failure is recorded and later calls on the session report their own errors.
    Pop3Session OpenPop3() {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), settings_.pop3_port),
                  XAMO_SUCCESS);
        // The handle goes into its owner before anything else is tried, so each return below
        // releases it.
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

    // Connects and stores the credentials but does not log in; the caller does that with
    // Xamo_EmailSmtpLogin. Two tests depend on this split: one passes a wrong password, the other
    // sends without any login.
    SmtpSession OpenSmtp(const std::string& password) {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings_.host.c_str(), settings_.smtp_port),
                  XAMO_SUCCESS);
        SmtpSession session(raw);
        if (!session)
            return session;
        Xamo_EmailSmtpSetTimeout(session.get(), 20);
        EXPECT_EQ(Xamo_EmailSmtpConnect(session.get()), XAMO_SUCCESS) << SmtpReply(session.get());
        EXPECT_EQ(
            Xamo_EmailSmtpSetAuthInfo(session.get(), settings_.user.c_str(), password.c_str()),
            XAMO_SUCCESS);
        return session;
    }

    // Counts the messages over a new session, so the number shows the maildrop as it is now. It
    // returns -1 when the count can't be read, which differs from an empty maildrop and makes
    // WaitForMessages try again.
    int32_t MessageCount() {
        Pop3Session pop3 = OpenPop3();
        int32_t count = -1;
        uint32_t total = 0;
        if (pop3 && Xamo_EmailPop3GetDropListing(pop3.get(), &count, &total) != XAMO_SUCCESS)
            count = -1;
        if (pop3)
            Xamo_EmailPop3Disconnect(pop3.get());
        return count;
    }

    // Starts each test with an empty maildrop, whatever an earlier run left behind.
    void EmptyMailbox() {
        Pop3Session pop3 = OpenPop3();
        ASSERT_TRUE(pop3);
        int32_t count = 0;
        ASSERT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        // POP3 numbers messages from 1, and marking one does not renumber the rest, so counting
        // upwards reaches them all.
        for (int32_t n = 1; n <= count; ++n)
            EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), n), XAMO_SUCCESS);
        // The server removes marked messages when it handles QUIT. A failed disconnect could leave
        // old mail behind, so it is fatal here and the test body does not run.
        ASSERT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }

    // Postfix queues the message and delivers it a moment later.
    bool WaitForMessages(int32_t wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (MessageCount() >= wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    ServerSettings settings_;
    fs::path work_dir_;
};

// Lines beginning with a dot need care in both protocols: a lone "." ends the data, so the sender
// doubles leading dots and the receiver takes one off. The lone dot, the double dot, the dotted
// text line and the blank line would each show an error in that step.
const char kBodyText[] = "Hello from the round trip test.\r\n"
                         ".\r\n"
                         "..\r\n"
                         ".a line that starts with a dot\r\n"
                         "\r\n"
                         "Last line.\r\n";

// The server's Maildir file is the reference here. It is first compared with the library's own
// draft to check sending, then with the POP3 listings, the fetched text and the parsed parts to
// check receiving. At the end the message is deleted and its file must be gone.
TEST_F(RealServerTest, MessageWithAttachmentsSurvivesSmtpAndPop3) {
    // Attachments: binary octets of every value across several 32768-octet blocks, sent as
    // base64, and a text with dot lines and bare line ends, sent as quoted-printable.
    std::string binary(200000, '\0');
    // A fixed seed gives the same octets in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    // The first 256 octets count from 0 to 255, so every value occurs whatever the generator
    // yields. The 200000 octets reach into a seventh 32768-octet block.
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i < 256 ? i : random() & 0xFF);
    std::string text_data;
    // The "=" is the escape character of quoted-printable and must itself be sent as "=3D". The
    // running number makes the 500 blocks differ, so a lost or swapped block is noticed.
    for (int i = 0; i < 500; ++i)
        text_data += ".\r\n..dots\r\nbare LF\nbare CR\r= sign " + std::to_string(i) + "\r\n";
    const fs::path binary_path = work_dir_ / "data.bin";
    const fs::path text_path = work_dir_ / "notes.txt";
    WriteFile(binary_path, binary);
    WriteFile(text_path, text_data);

    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message composed(raw);
    const XamoMailbox author = {const_cast<char*>("alice@example.org"),
                                const_cast<char*>("Alice Sender")};
    const XamoMailbox to = {const_cast<char*>(settings_.address.c_str()),
                            const_cast<char*>("Test User")};
    // No display name here: the mailbox check further down accepts null or an empty string for
    // this entry.
    const XamoMailbox reply_to = {const_cast<char*>("replies@example.org"), nullptr};
    const std::string subject = "Round trip with two attachments";
    ASSERT_EQ(Xamo_EmailAddAuthor(composed.get(), &author), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(composed.get(), &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddReplyTo(composed.get(), &reply_to), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(composed.get(), subject.c_str()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddHeader(composed.get(), "X-Xamo-Test", "round trip"), XAMO_SUCCESS);
    // 7bit leaves the body unencoded, so its dot lines reach the SMTP data as they are and the dot
    // doubling is really put to the test.
    ASSERT_EQ(Xamo_EmailSetBody(composed.get(), kBodyText, XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_7BIT),
              XAMO_SUCCESS);
    // No file name is passed, yet the fetched attachment must be called "data.bin", the last part
    // of the path. The second attachment passes its name explicitly.
    ASSERT_EQ(Xamo_EmailAddAttachment(composed.get(), binary_path.string().c_str(),
                                      XAMO_ENCODING_BASE64, nullptr, "Binary octets"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(composed.get(), text_path.string().c_str(),
                                      XAMO_ENCODING_QUOTED_PRINTABLE, "notes.txt", nullptr),
              XAMO_SUCCESS);

    // Send with AUTH LOGIN.
    {
        SmtpSession smtp = OpenSmtp(settings_.password);
        ASSERT_TRUE(smtp);
        ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
        ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), composed.get(), 0, nullptr, 0),
                  XAMO_SUCCESS)
            << SmtpReply(smtp.get());
        // After a successful send the last reply is the server's answer to the message data, and
        // 250 means that it took the message.
        EXPECT_EQ(SmtpReply(smtp.get()).substr(0, 3), "250");
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    ASSERT_TRUE(WaitForMessages(1)) << "Postfix did not deliver the message";

    // The draft text is what sending wrote, less the Date and Message-ID fields and with its
    // own boundary; saving after the send keeps its "X-Unsent" field out of the sent copy.
    const fs::path draft_path = work_dir_ / "draft.eml";
    ASSERT_EQ(
        Xamo_EmailSaveMessage(composed.get(), draft_path.string().c_str(), XAMO_SAVE_OVERWRITE),
        XAMO_SUCCESS);
    std::string draft = ReplaceAll(ReadFile(draft_path), "X-Unsent: 1\r\n", "");

    // The server's stored copy: Postfix's trace fields, then exactly the text that was sent.
    std::vector<fs::path> files = MaildirFiles(settings_.maildir);
    // Exactly one file shows that the mailbox was empty at the start and that the message was
    // delivered once.
    ASSERT_EQ(files.size(), 1u);
    // The file on disk may use bare LF line ends, while the draft and the POP3 download use CRLF.
    // The converted text is the form that all comparisons below need.
    const std::string stored = LfToCrLf(ReadFile(files[0]));
    // The first From field marks where the sent text begins, behind the trace fields. This relies
    // on the library writing From as its first field; a field written before it would be cut off
    // here and missing in the comparison with the draft.
    const std::size_t from_at = stored.find("\r\nFrom: ");
    ASSERT_NE(from_at, std::string::npos);
    std::string sent = stored.substr(from_at + 2);
    EXPECT_NE(sent.find("\r\nDate: "), std::string::npos);
    EXPECT_NE(sent.find("\r\nMessage-ID:"), std::string::npos);
    // RemoveField needs a line end in front of the field, which holds because From comes first.
    // The draft lacks these two fields, so they must go before the texts can be equal.
    sent = RemoveField(RemoveField(sent, "Date"), "Message-ID");
    const std::string sent_boundary = BoundaryOf(sent);
    ASSERT_FALSE(sent_boundary.empty());
    // Replaces the boundary in the header parameter as well as in the delimiter lines between the
    // parts. Without this, two otherwise equal texts would differ at each of those places.
    sent = ReplaceAll(sent, sent_boundary, BoundaryOf(draft));
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure readable: the base64 part
    // alone has more than 266000 characters, so just the first 2000 of each text are printed.
    EXPECT_TRUE(sent == draft) << "sent text differs from the draft text\n--- sent:\n"
                               << sent.substr(0, 2000) << "\n--- draft:\n"
                               << draft.substr(0, 2000);

    // The session is opened after delivery has been seen, because mail arriving later would not
    // appear in it.
    Pop3Session pop3 = OpenPop3();
    ASSERT_TRUE(pop3);

    // Listings agree with the stored copy.
    uint32_t size = 0;
    ASSERT_EQ(Xamo_EmailPop3GetMessageSize(pop3.get(), 1, &size), XAMO_SUCCESS);
    // POP3 counts octets with CRLF line ends, so the size is compared with the converted text and
    // not with the length of the file on disk.
    EXPECT_EQ(size, stored.size());
    XamoPop3SizeEntry* sizes = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailPop3GetMessageSizeList(pop3.get(), &sizes, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(sizes[0].message_number, 1);
    EXPECT_EQ(sizes[0].size, stored.size());
    // The library allocated the list, so it is handed back through the matching free call. The ID
    // list below follows the same rule.
    EXPECT_EQ(Xamo_EmailPop3FreeMessageSizeList(&sizes), XAMO_SUCCESS);
    XamoPop3IdEntry id = {};
    // The message number is an input: it selects the message whose unique ID the call fills in.
    id.message_number = 1;
    ASSERT_EQ(Xamo_EmailPop3GetMessageID(pop3.get(), &id), XAMO_SUCCESS);
    XamoPop3IdEntry* ids = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessageIDList(pop3.get(), &ids, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0].message_number, 1);
    EXPECT_STREQ(ids[0].unique_id, id.unique_id);
    EXPECT_GT(std::string(id.unique_id).size(), 0u);
    EXPECT_EQ(Xamo_EmailPop3FreeMessageIDList(&ids), XAMO_SUCCESS);

    // The header block alone (TOP n 0).
    XamoMessageHandle* raw_headers = nullptr;
    ASSERT_EQ(
        Xamo_EmailPop3GetMessage(pop3.get(), &raw_headers, 1, XAMO_POP3_HEADERS_ONLY, nullptr, 0),
        XAMO_SUCCESS);
    Message headers(raw_headers);
    EXPECT_EQ(
        ReadText([&](char* b, int32_t* s) { return Xamo_EmailGetSubject(headers.get(), b, s); }),
        subject);
    // Starting at -1 makes a call that reports success without storing a count fail the check. The
    // expected 0 comes from there being no body, although the header announces a message with
    // several parts.
    int32_t attachments = -1;
    ASSERT_EQ(Xamo_EmailGetAttachmentsCount(headers.get(), &attachments), XAMO_SUCCESS);
    EXPECT_EQ(attachments, 0);

    // The whole message.
    XamoMessageHandle* raw_fetched = nullptr;
    ASSERT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &raw_fetched, 1, 0, nullptr, 0), XAMO_SUCCESS);
    Message fetched(raw_fetched);
    ASSERT_EQ(fetched->kind, XAMO_KIND_PARSED);

    // Written back as text, the fetched message is the server's copy octet for octet.
    const fs::path fetched_path = work_dir_ / "fetched.eml";
    ASSERT_EQ(
        Xamo_EmailSaveMessage(fetched.get(), fetched_path.string().c_str(), XAMO_SAVE_OVERWRITE),
        XAMO_SUCCESS);
    EXPECT_TRUE(ReadFile(fetched_path) == stored) << "fetched text differs from the server's copy";

    EXPECT_EQ(
        ReadText([&](char* b, int32_t* s) { return Xamo_EmailGetSubject(fetched.get(), b, s); }),
        subject);
    EXPECT_EQ(ReadText([&](char* b, int32_t* s) {
                  return Xamo_EmailGetHeaderByName(fetched.get(), "X-Xamo-Test", b, s, 0);
              }),
              "round trip");
    // Equality with kBodyText shows that dots doubled for SMTP and again for POP3 have all been
    // taken off, and that no line end was added or lost.
    EXPECT_EQ(ReadText([&](char* b, int32_t* s) {
                  return Xamo_EmailGetBody(fetched.get(), b, s, XAMO_FORMAT_PLAIN, nullptr);
              }),
              kBodyText);

    // What one address field of the fetched message must contain; a null display_name means that
    // the sender gave none.
    struct Expected {
        int32_t field;
        const char* address;
        const char* display_name;
    };
    const Expected mailboxes[] = {{XAMO_FIELD_FROM, "alice@example.org", "Alice Sender"},
                                  {XAMO_FIELD_TO, settings_.address.c_str(), "Test User"},
                                  {XAMO_FIELD_REPLY_TO, "replies@example.org", nullptr}};
    for (const Expected& e : mailboxes) {
        SCOPED_TRACE(e.address);
        int32_t n = 0;
        ASSERT_EQ(Xamo_EmailGetMailboxesCount(fetched.get(), e.field, 1, &n), XAMO_SUCCESS);
        ASSERT_EQ(n, 1);
        XamoMailbox* mailbox = nullptr;
        ASSERT_EQ(Xamo_EmailGetMailbox(fetched.get(), e.field, 1, 0, &mailbox), XAMO_SUCCESS);
        ASSERT_NE(mailbox, nullptr);
        EXPECT_STREQ(mailbox->address, e.address);
        if (e.display_name != nullptr) {
            ASSERT_NE(mailbox->display_name, nullptr);
            // Reached when a name is expected; a mailbox without one has already failed the ASSERT
            // above, which keeps a null pointer out of the string comparison.
            EXPECT_STREQ(mailbox->display_name, e.display_name);
        } else if (mailbox->display_name != nullptr) {
            EXPECT_STREQ(mailbox->display_name, "");
        }
        EXPECT_EQ(Xamo_EmailFreeMailboxes(&mailbox, 1), XAMO_SUCCESS);
    }

    ASSERT_EQ(Xamo_EmailGetAttachmentsCount(fetched.get(), &attachments), XAMO_SUCCESS);
    ASSERT_EQ(attachments, 2);
    // The order is that of the two Xamo_EmailAddAttachment calls, because the index in the loop
    // selects both the fetched attachment and the entry here. Pointers avoid copying the source
    // data.
    const std::pair<const char*, const std::string*> files_sent[] = {{"data.bin", &binary},
                                                                     {"notes.txt", &text_data}};
    // Each attachment is checked by two routes, decoded in memory and saved to a file, and both
    // must give the source octets.
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(files_sent[i].first);
        XamoMessageHandle* raw_attachment = nullptr;
        ASSERT_EQ(Xamo_EmailGetAttachment(fetched.get(), &raw_attachment, i), XAMO_SUCCESS);
        Message attachment(raw_attachment);
        EXPECT_EQ(attachment->kind, XAMO_KIND_ENTITY);
        EXPECT_EQ(ReadText([&](char* b, int32_t* s) {
                      return Xamo_EmailGetAttachmentFilename(attachment.get(), b, s);
                  }),
                  files_sent[i].first);
        EXPECT_TRUE(DecodedBody(attachment.get()) == *files_sent[i].second)
            << "decoded attachment differs";
        // The prefix keeps the saved copy from overwriting the source file, which has the same
        // name in the same directory.
        const fs::path saved = work_dir_ / (std::string("saved-") + files_sent[i].first);
        ASSERT_EQ(
            Xamo_EmailSaveAttachment(attachment.get(), saved.string().c_str(), XAMO_SAVE_OVERWRITE),
            XAMO_SUCCESS);
        EXPECT_TRUE(ReadFile(saved) == *files_sent[i].second) << "saved attachment differs";
    }

    // Deleted once QUIT has been answered.
    ASSERT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), 1), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    EXPECT_EQ(MessageCount(), 0);
    // Looks at the disk as well as the POP3 count, so a message that is hidden but not removed
    // would be noticed.
    EXPECT_TRUE(MaildirFiles(settings_.maildir).empty());
}

// A message stored in a file goes out as it stands with a pipelined envelope, and comes back
// from the maildrop straight into another file.
TEST_F(RealServerTest, StoredMessageSentFromItsFileComesBackSavedToAFile) {
    // The 150000 letters form a single line, far beyond the 1000 octets SMTP allows for a text
    // line, and the dot line after it shows that line starts are still recognised behind it. A
    // split or shortened line would break the comparison at the end.
    const std::string body = std::string(kBodyText) + std::string(150000, 'z') + "\r\n.end\r\n";
    const std::string stored = "From: alice@example.org\r\nTo: " + settings_.address +
                               "\r\nSubject: stored and saved\r\n\r\n" + body;
    const fs::path stored_path = work_dir_ / "stored.eml";
    const fs::path saved_path = work_dir_ / "saved.eml";
    WriteFile(stored_path, stored);
    {
        SmtpSession smtp = OpenSmtp(settings_.password);
        ASSERT_TRUE(smtp);
        ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
        ASSERT_EQ(Xamo_EmailSmtpSetSendOptions(smtp.get(), XAMO_SMTP_PIPELINING), XAMO_SUCCESS);
        const char* recipients[] = {settings_.address.c_str()};
        // The envelope sender and recipient are passed as arguments, separately from the From and
        // To fields in the file.
        ASSERT_EQ(Xamo_EmailSmtpSendMessageFile(smtp.get(), stored_path.string().c_str(),
                                                "alice@example.org", recipients, 1, nullptr, 0),
                  XAMO_SUCCESS)
            << SmtpReply(smtp.get());
        char address[256];
        // Goes in as the size of the buffer. Index 0 is the first and only recipient, whose own
        // reply code must be found although pipelining sends several commands before their replies
        // are read.
        int32_t size = sizeof address;
        int32_t code = 0;
        ASSERT_EQ(Xamo_EmailSmtpGetRecipientResult(smtp.get(), 0, address, &size, &code),
                  XAMO_SUCCESS);
        EXPECT_EQ(code, 250);
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    ASSERT_TRUE(WaitForMessages(1)) << "Postfix did not deliver the message";
    Pop3Session pop3 = OpenPop3();
    ASSERT_TRUE(pop3);
    ASSERT_EQ(Xamo_EmailPop3SaveMessage(pop3.get(), 1, saved_path.string().c_str(), 0, nullptr, 0),
              XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    const std::string saved = ReadFile(saved_path);
    // Postfix puts its own trace fields first; the stored text follows unchanged.
    ASSERT_GE(saved.size(), stored.size());
    // The length of the trace fields isn't known, so the body is compared from the end of the file
    // backwards.
    EXPECT_EQ(saved.substr(saved.size() - body.size()), body);
    EXPECT_NE(saved.find("Subject: stored and saved\r\n"), std::string::npos);
}

// Deletion takes effect at QUIT and for messages that are still marked then. The two blocks remove
// one condition each: the first takes back the mark, the second leaves out QUIT. The same message
// must survive both.
TEST_F(RealServerTest, MarkedMessageStaysWhenUnmarkedOrSessionDropped) {
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message composed(raw);
    const XamoMailbox author = {const_cast<char*>("alice@example.org"), nullptr};
    const XamoMailbox to = {const_cast<char*>(settings_.address.c_str()), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(composed.get(), &author), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(composed.get(), &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(composed.get(), "keep me"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetBody(composed.get(), "short\r\n", XAMO_FORMAT_PLAIN, nullptr, nullptr,
                                XAMO_ENCODING_AUTO),
              XAMO_SUCCESS);
    {
        SmtpSession smtp = OpenSmtp(settings_.password);
        ASSERT_TRUE(smtp);
        ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
        ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), composed.get(), 0, nullptr, 0),
                  XAMO_SUCCESS)
            << SmtpReply(smtp.get());
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
    }
    ASSERT_TRUE(WaitForMessages(1));

    { // RSET takes the mark back.
        Pop3Session pop3 = OpenPop3();
        ASSERT_TRUE(pop3);
        ASSERT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), 1), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3UnMarkAll(pop3.get()), XAMO_SUCCESS);
        // Shows that the session still answers after the reset, before QUIT is sent.
        ASSERT_EQ(Xamo_EmailPop3SendNoop(pop3.get()), XAMO_SUCCESS);
        // A proper QUIT matters here: it would delete the message if the mark were still set, so
        // the count of 1 below proves that the mark is gone.
        ASSERT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }
    EXPECT_EQ(MessageCount(), 1);

    { // A session destroyed without QUIT deletes nothing.
        Pop3Session pop3 = OpenPop3();
        ASSERT_TRUE(pop3);
        // The block ends without a disconnect, so the session object is destroyed while the mark
        // is still set.
        ASSERT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), 1), XAMO_SUCCESS);
    }
    EXPECT_EQ(MessageCount(), 1);
}

// Checks the library's result code and, for SMTP, the server's reply: 535 is the standard answer
// to refused credentials. Both sessions must stay usable after the refusal, the SMTP one for QUIT
// and the POP3 one for another login.
TEST_F(RealServerTest, WrongPasswordIsRefusedByBothServers) {
    SmtpSession smtp = OpenSmtp(settings_.password + "-wrong");
    ASSERT_TRUE(smtp);
    EXPECT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_AUTHENTICATION_FAILED);
    EXPECT_EQ(SmtpReply(smtp.get()).substr(0, 3), "535");
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);

    // The session is built by hand because OpenPop3 logs in with the right password by itself.
    XamoSession* raw = nullptr;
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), settings_.pop3_port),
              XAMO_SUCCESS);
    Pop3Session pop3(raw);
    Xamo_EmailPop3SetTimeout(pop3.get(), 20);
    ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
    // Dovecot delays a failed login by a moment before it answers.
    std::string wrong = settings_.password + "-wrong";
    EXPECT_EQ(Xamo_EmailPop3Login(pop3.get(), settings_.user.c_str(), wrong.c_str(), 0),
              XAMO_AUTHENTICATION_FAILED);
    // The session is not logged in, so a second try with the right password is accepted.
    EXPECT_EQ(
        Xamo_EmailPop3Login(pop3.get(), settings_.user.c_str(), settings_.password.c_str(), 0),
        XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
}

// The credentials are stored by OpenSmtp but never used. No subject or body is set, since the
// refusal comes at the recipient, before any message data is sent.
TEST_F(RealServerTest, SendingWithoutLoginIsRejected) {
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message composed(raw);
    const XamoMailbox author = {const_cast<char*>("alice@example.org"), nullptr};
    const XamoMailbox to = {const_cast<char*>(settings_.address.c_str()), nullptr};
    ASSERT_EQ(Xamo_EmailAddAuthor(composed.get(), &author), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(composed.get(), &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    SmtpSession smtp = OpenSmtp(settings_.password);
    ASSERT_TRUE(smtp);
    // Postfix takes MAIL FROM and refuses the recipient without a login.
    EXPECT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), composed.get(), 0, nullptr, 0),
              XAMO_UNEXPECTED_REPLY);
    // Any permanent refusal will do; the exact code depends on the server's configuration.
    EXPECT_EQ(SmtpReply(smtp.get()).substr(0, 1), "5");
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
}

// SetUp has emptied the mailbox, so message 7 does not exist and each request for it must be
// refused.
TEST_F(RealServerTest, NegativeAnswersToListingsAndRetrievalFailAtOnce) {
    Pop3Session pop3 = OpenPop3();
    ASSERT_TRUE(pop3);
    // The limit of 10 seconds works together with the 5-second check below. A refusal is a single
    // line; code that waited for the end of a multi-line reply would run into the timeout and take
    // at least 10 seconds.
    Xamo_EmailPop3SetTimeout(pop3.get(), 10);
    const auto started = std::chrono::steady_clock::now();
    XamoMessageHandle* message = nullptr;
    EXPECT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &message, 7, 0, nullptr, 0),
              XAMO_UNEXPECTED_REPLY);
    // A failed fetch must leave no message handle behind, so there is nothing to release.
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &message, 7, XAMO_POP3_HEADERS_ONLY, nullptr, 0),
              XAMO_UNEXPECTED_REPLY);
    uint32_t size = 0;
    EXPECT_EQ(Xamo_EmailPop3GetMessageSize(pop3.get(), 7, &size), XAMO_UNEXPECTED_REPLY);
    XamoPop3IdEntry id = {};
    id.message_number = 7;
    EXPECT_EQ(Xamo_EmailPop3GetMessageID(pop3.get(), &id), XAMO_UNEXPECTED_REPLY);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The session is still usable afterwards.
    XamoPop3SizeEntry* sizes = nullptr;
    // The -1 proves that the call stored the 0. An empty maildrop is a success with a null list,
    // which is why nothing is freed here.
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailPop3GetMessageSizeList(pop3.get(), &sizes, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sizes, nullptr);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
}

} // namespace

// ---- logins with each mechanism ------------------------------------------------------------

struct MechanismCase {
    const char* name;
    // A flag of the mask given to Xamo_EmailSetAuthMechanisms; flags can be combined with a
    // bitwise or.
    uint32_t bit;
    bool token; // logs in with the OAuth access token instead of the password
};

// The names become parts of test names, where GoogleTest allows letters, digits and underscores,
// hence CRAM_MD5 and not CRAM-MD5.
const MechanismCase kMechanisms[] = {
    {"LOGIN", XAMO_AUTH_LOGIN, false},       {"PLAIN", XAMO_AUTH_PLAIN, false},
    {"CRAM_MD5", XAMO_AUTH_CRAM_MD5, false}, {"SCRAM_SHA_256", XAMO_AUTH_SCRAM_SHA_256, false},
    {"XOAUTH2", XAMO_AUTH_XOAUTH2, true},    {"OAUTHBEARER", XAMO_AUTH_OAUTHBEARER, true},
};

// Supplies the settings and the secret for one mechanism. The mailbox is not emptied, so these
// tests must not depend on how many messages it holds.
class RealLoginTest : public ::testing::TestWithParam<MechanismCase> {
protected:
    void SetUp() override {
        const char* token_file = std::getenv("XAMO_TEST_OAUTH_TOKEN_FILE");
        // A missing token file skips the whole suite, including the mechanisms that use the
        // password.
        if (!ReadSettings(settings_) || token_file == nullptr)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        token_ = ReadFile(HostPath(token_file));
        // Line ends at the end of the file are not part of the token and would make the login
        // fail: "abc\r\n" becomes "abc".
        while (!token_.empty() && (token_.back() == '\n' || token_.back() == '\r'))
            token_.pop_back();
        // A token of this length makes the login data much longer than the 512 octets of an
        // ordinary SMTP command line, so a short token would leave long logins untested.
        ASSERT_GT(token_.size(), 2000u) << "the test token should be several kilobytes";
    }
    std::string Secret() const { return GetParam().token ? token_ : settings_.password; }

    ServerSettings settings_;
    std::string token_;
};

// Postfix accepts a recipient only from a client that logged in.
TEST_P(RealLoginTest, SmtpLogsInWithTheMechanism) {
    XamoSession* raw = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings_.host.c_str(), settings_.smtp_port),
              XAMO_SUCCESS);
    SmtpSession smtp(raw);
    Xamo_EmailSmtpSetTimeout(smtp.get(), 20);
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS) << SmtpReply(smtp.get());
    // Allowing a single mechanism means that a successful login can't have come from another one.
    // It has to be set before the login call.
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(smtp.get(), GetParam().bit), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpSetAuthInfo(smtp.get(), settings_.user.c_str(), Secret().c_str()),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
    const std::string from = "MAIL FROM:<" + settings_.address + ">";
    const std::string to = "RCPT TO:<" + settings_.address + ">";
    // The envelope is sent as raw commands, and the reply code is checked apart from the call's
    // own result. No message data follows.
    ASSERT_EQ(Xamo_EmailSmtpSendCommand(smtp.get(), from.c_str()), XAMO_SUCCESS);
    EXPECT_EQ(SmtpReply(smtp.get()).substr(0, 3), "250");
    ASSERT_EQ(Xamo_EmailSmtpSendCommand(smtp.get(), to.c_str()), XAMO_SUCCESS);
    EXPECT_EQ(SmtpReply(smtp.get()).substr(0, 3), "250") << SmtpReply(smtp.get());
    // Drops the open transaction, so nothing is delivered to the mailbox that other tests count.
    Xamo_EmailSmtpSendCommand(smtp.get(), "RSET");
    EXPECT_EQ(Xamo_EmailSmtpDisconnect(smtp.get()), XAMO_SUCCESS);
}

TEST_P(RealLoginTest, Pop3LogsInWithTheMechanism) {
    XamoSession* raw = nullptr;
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), settings_.pop3_port),
              XAMO_SUCCESS);
    Pop3Session pop3(raw);
    Xamo_EmailPop3SetTimeout(pop3.get(), 20);
    ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(pop3.get(), GetParam().bit), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailPop3Login(pop3.get(), settings_.user.c_str(), Secret().c_str(), 0),
              XAMO_SUCCESS);
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
    // The number is unknown because this fixture does not clear the mailbox; 0 or more just shows
    // that the logged-in session got a listing.
    EXPECT_GE(count, 0);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
}

// A wrong secret is refused at once, over both protocols, whatever the mechanism.
TEST_P(RealLoginTest, WrongSecretIsRefused) {
    // Adding one character gives a secret that is wrong but otherwise has the usual form and
    // length.
    const std::string wrong = GetParam().token ? token_ + "x" : settings_.password + "x";
    XamoSession* raw = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings_.host.c_str(), settings_.smtp_port),
              XAMO_SUCCESS);
    SmtpSession smtp(raw);
    Xamo_EmailSmtpSetTimeout(smtp.get(), 20);
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    // LOGIN is allowed beside the mechanism under test. The secret is wrong for both, so the login
    // has to fail whichever is used.
    Xamo_EmailSetAuthMechanisms(smtp.get(), GetParam().bit | XAMO_AUTH_LOGIN);
    Xamo_EmailSmtpSetAuthInfo(smtp.get(), settings_.user.c_str(), wrong.c_str());
    EXPECT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_AUTHENTICATION_FAILED);
    const std::string reply = SmtpReply(smtp.get());
    EXPECT_EQ(reply.substr(0, 3), "535") << reply;
    // The reply text can end up in test output, as it does in the checks here, so it must not
    // contain the secret.
    EXPECT_EQ(reply.find(wrong), std::string::npos);
    if (GetParam().token) {
        // Dovecot explains a refused token in JSON; it follows the final reply.
        EXPECT_NE(reply.find("{\"status\":"), std::string::npos) << reply;
    }

    // The variable can be used again because the first handle already belongs to smtp.
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), settings_.pop3_port),
              XAMO_SUCCESS);
    Pop3Session pop3(raw);
    Xamo_EmailPop3SetTimeout(pop3.get(), 20);
    ASSERT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
    Xamo_EmailSetAuthMechanisms(pop3.get(), GetParam().bit);
    EXPECT_EQ(Xamo_EmailPop3Login(pop3.get(), settings_.user.c_str(), wrong.c_str(), 0),
              XAMO_AUTHENTICATION_FAILED);
}

// Creates each of the three parameterized tests for each of the six rows, 18 in all, with names
// such as Mechanisms/RealLoginTest.Pop3LogsInWithTheMechanism/PLAIN. A new row in the table needs
// no change here, but its name must be unique.
INSTANTIATE_TEST_SUITE_P(Mechanisms, RealLoginTest, ::testing::ValuesIn(kMechanisms),
                         [](const ::testing::TestParamInfo<MechanismCase>& info) {
                             return std::string(info.param.name);
                         });

// With every mechanism allowed, the strongest Dovecot offers is used: SCRAM-SHA-256.
TEST(RealLoginChoiceTest, AllMechanismsAllowedLogsInWithThePassword) {
    // This is a plain test without a fixture, so it reads the settings and decides about skipping
    // itself.
    ServerSettings settings;
    if (!ReadSettings(settings))
        GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
    XamoSession* raw = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&raw, settings.host.c_str(), settings.smtp_port),
              XAMO_SUCCESS);
    SmtpSession smtp(raw);
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    // 63 sets the six lowest bits of the mask (1 + 2 + 4 + 8 + 16 + 32).
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(smtp.get(), 63), XAMO_SUCCESS);
    ASSERT_EQ(
        Xamo_EmailSmtpSetAuthInfo(smtp.get(), settings.user.c_str(), settings.password.c_str()),
        XAMO_SUCCESS);
    // The secret is the password, which is no valid access token, so success needs a login by one
    // of the password mechanisms. Which of them was used is not checked here.
    EXPECT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS) << SmtpReply(smtp.get());
}
