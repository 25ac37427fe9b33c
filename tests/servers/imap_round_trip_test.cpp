// IMAP against the real Dovecot: a message sent through Postfix is found by search, fetched
// into a parsed message and into a file (compared octet for octet with the Maildir copy),
// flagged, moved to another folder and expunged there; a composed message is appended to Sent;
// IDLE sees a message delivered while it waits; UIDPLUS, sync, SORT, THREAD, BINARY, LIST-STATUS
// and saved searches give what the server holds. Only the public interface is used.
//
// Settings come from tests/servers/start_servers.sh (XAMO_SERVER_HOST, XAMO_SMTP_PORT,
// XAMO_IMAP_PORT, XAMO_TEST_USER, XAMO_TEST_PASSWORD, XAMO_TEST_ADDRESS, XAMO_MAILDIR); the
// tests are skipped when any of them is missing.
#include "server_test_support.h"
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

bool ReadSettings(ServerSettings& s) {
    return ReadServerSettings(s) && s.imap_port > 0;
}

std::string ServerResponse(XamoSession* session) {
    char buffer[1024];
    int32_t size = sizeof buffer;
    if (Xamo_EmailImapGetLastServerResponse(session, buffer, &size) != XAMO_SUCCESS)
        return {};
    return buffer;
}

class ImapServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadSettings(settings_))
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        token_ = std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
        work_dir_ = fs::temp_directory_path() / ("xamo-imap-" + token_);
        fs::create_directories(work_dir_);
    }
    void TearDown() override {
        if (!work_dir_.empty()) {
            std::error_code ec;
            fs::remove_all(work_dir_, ec);
        }
    }

    // A connected session in a security mode: plain on the IMAP port, STARTTLS on it, or TLS
    // on the IMAPS port, trusting the test CA. Null when the TLS settings are missing.
    ImapSession Connect(int32_t security) {
        XamoSession* raw = nullptr;
        const char* imaps = std::getenv("XAMO_IMAPS_PORT");
        const char* ca_file = std::getenv("XAMO_TLS_CA_FILE");
        int32_t port = settings_.imap_port;
        if (security != XAMO_SECURITY_NONE) {
            if (imaps == nullptr || ca_file == nullptr) {
                return ImapSession();
            }
            if (security == XAMO_SECURITY_TLS) {
                port = std::atoi(imaps);
            }
        }
        EXPECT_EQ(Xamo_EmailCreateImapSession(&raw, settings_.host.c_str(), port), XAMO_SUCCESS);
        ImapSession session(raw);
        if (!session)
            return session;
        Xamo_EmailImapSetTimeout(session.get(), 20);
        if (security != XAMO_SECURITY_NONE) {
            EXPECT_EQ(Xamo_EmailSetSessionSecurity(session.get(), security), XAMO_SUCCESS);
            EXPECT_EQ(Xamo_EmailSetSessionTrust(session.get(), HostPath(ca_file).string().c_str(),
                                                XAMO_TRUST_CA_FILE_ONLY),
                      XAMO_SUCCESS);
        }
        EXPECT_EQ(Xamo_EmailImapConnect(session.get()), XAMO_SUCCESS)
            << ServerResponse(session.get());
        if (security != XAMO_SECURITY_NONE) {
            char info[256];
            int32_t size = sizeof info;
            EXPECT_EQ(Xamo_EmailGetSessionSecurityInfo(session.get(), info, &size), XAMO_SUCCESS);
            EXPECT_NE(std::string(info).find("TLS"), std::string::npos) << info;
        }
        return session;
    }

    // A logged-in session in a security mode, as Connect makes it.
    ImapSession Open(int32_t security = XAMO_SECURITY_NONE) {
        ImapSession session = Connect(security);
        if (!session)
            return session;
        EXPECT_EQ(
            Xamo_EmailImapLogin(session.get(), settings_.user.c_str(), settings_.password.c_str()),
            XAMO_SUCCESS)
            << ServerResponse(session.get());
        return session;
    }

    Message Compose(const std::string& subject) {
        XamoMessageHandle* raw = nullptr;
        EXPECT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
        Message message(raw);
        const XamoMailbox self = {const_cast<char*>(settings_.address.c_str()),
                                  const_cast<char*>("IMAP Test")};
        EXPECT_EQ(Xamo_EmailAddAuthor(message.get(), &self), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailAddRecipient(message.get(), &self, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSetSubject(message.get(), subject.c_str()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSetBody(message.get(),
                                    "Line one.\r\n.\r\n..two dots\r\n\r\nLast line.\r\n",
                                    XAMO_FORMAT_PLAIN, nullptr, nullptr, XAMO_ENCODING_7BIT),
                  XAMO_SUCCESS);
        return message;
    }

    void Send(const std::string& subject) {
        Message message = Compose(subject);
        XamoSession* smtp = nullptr;
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp, settings_.host.c_str(), settings_.smtp_port),
                  XAMO_SUCCESS);
        Xamo_EmailSmtpSetTimeout(smtp, 20);
        EXPECT_EQ(Xamo_EmailSmtpConnect(smtp), XAMO_SUCCESS);
        EXPECT_EQ(
            Xamo_EmailSmtpSetAuthInfo(smtp, settings_.user.c_str(), settings_.password.c_str()),
            XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpLogin(smtp, 0), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpSendMessage(smtp, message.get(), 0, nullptr, 0), XAMO_SUCCESS);
        Xamo_EmailSmtpDisconnect(smtp);
        Xamo_EmailDestroySmtpSession(&smtp);
    }

    std::vector<uint32_t> SearchSubject(XamoSession* session, const std::string& subject) {
        XamoImapSearch criteria{};
        criteria.subject = subject.c_str();
        uint32_t* uids = nullptr;
        int32_t count = 0;
        std::vector<uint32_t> found;
        EXPECT_EQ(Xamo_EmailImapSearch(session, &criteria, &uids, &count), XAMO_SUCCESS)
            << ServerResponse(session);
        if (uids != nullptr)
            found.assign(uids, uids + count);
        Xamo_EmailImapFreeUids(&uids);
        return found;
    }

    // Postfix queues the message and delivers it a moment later.
    std::vector<uint32_t> WaitFor(XamoSession* session, const std::string& subject) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::vector<uint32_t> found = SearchSubject(session, subject);
            if (!found.empty() || std::chrono::steady_clock::now() > deadline)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Xamo_EmailImapNoop(session);
        }
    }

    fs::path MaildirCopy(const std::string& subject) {
        std::error_code ec;
        for (const char* sub : {"new", "cur"}) {
            for (fs::directory_iterator it(settings_.maildir / sub, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_regular_file() &&
                    ReadFile(it->path()).find(subject) != std::string::npos)
                    return it->path();
            }
        }
        return {};
    }

    XamoImapMessageInfo Info(XamoSession* session, uint32_t uid) {
        XamoImapMessageInfo* list = nullptr;
        int32_t listed = 0;
        XamoImapMessageInfo info{};
        EXPECT_EQ(Xamo_EmailImapFetchInfo(session, &uid, 1, &list, &listed), XAMO_SUCCESS);
        if (listed == 1)
            info = list[0];
        Xamo_EmailImapFreeInfo(&list);
        return info;
    }

    ServerSettings settings_;
    std::string token_;
    fs::path work_dir_;
};

class ImapRoundTrip : public ImapServerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ImapRoundTrip, MessageTravelsThroughFoldersAndComesBackOctetForOctet) {
    const std::string subject = "IMAP round trip " + token_;
    ImapSession imap = Open(GetParam());
    if (!imap && GetParam() != XAMO_SECURITY_NONE)
        GTEST_SKIP() << "no IMAPS port or test CA";
    ASSERT_TRUE(imap);
    Send(subject);
    XamoImapFolderStatus status{};
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "INBOX", 0, &status), XAMO_SUCCESS);
    EXPECT_NE(status.uid_validity, 0u);
    std::vector<uint32_t> uids = WaitFor(imap.get(), subject);
    ASSERT_EQ(uids.size(), 1u);
    const uint32_t uid = uids[0];

    // Whole message into a file and into a parsed message.
    const fs::path maildir_copy = MaildirCopy(subject);
    ASSERT_FALSE(maildir_copy.empty());
    const std::string expected = LfToCrLf(ReadFile(maildir_copy));
    const fs::path saved = work_dir_ / "saved.eml";
    ASSERT_EQ(Xamo_EmailImapSaveMessage(imap.get(), uid, saved.string().c_str(), 0, nullptr, 0),
              XAMO_SUCCESS);
    EXPECT_TRUE(ReadFile(saved) == expected);
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailImapGetMessage(imap.get(), &raw, uid, 0, nullptr, 0), XAMO_SUCCESS);
    Message fetched(raw);
    char text[256];
    int32_t size = sizeof text;
    ASSERT_EQ(Xamo_EmailGetSubject(fetched.get(), text, &size), XAMO_SUCCESS);
    EXPECT_EQ(subject, text);
    ASSERT_EQ(Xamo_EmailImapGetMessage(imap.get(), &raw, uid, XAMO_IMAP_HEADERS_ONLY, nullptr, 0),
              XAMO_SUCCESS);
    Message header(raw);
    size = sizeof text;
    ASSERT_EQ(Xamo_EmailGetSubject(header.get(), text, &size), XAMO_SUCCESS);
    EXPECT_EQ(subject, text);

    // Size and flags; then flagged.
    XamoImapMessageInfo info = Info(imap.get(), uid);
    EXPECT_EQ(info.uid, uid);
    EXPECT_EQ(info.size, expected.size());
    EXPECT_EQ(info.flags & XAMO_IMAP_FLAG_SEEN, 0u); // fetching peeked
    EXPECT_NE(info.internal_date[0], '\0');
    ASSERT_EQ(Xamo_EmailImapAddFlags(imap.get(), uid, XAMO_IMAP_FLAG_FLAGGED | XAMO_IMAP_FLAG_SEEN),
              XAMO_SUCCESS);
    EXPECT_EQ(Info(imap.get(), uid).flags & (XAMO_IMAP_FLAG_FLAGGED | XAMO_IMAP_FLAG_SEEN),
              static_cast<uint32_t>(XAMO_IMAP_FLAG_FLAGGED | XAMO_IMAP_FLAG_SEEN));
    ASSERT_EQ(Xamo_EmailImapRemoveFlags(imap.get(), uid, XAMO_IMAP_FLAG_SEEN), XAMO_SUCCESS);
    EXPECT_EQ(Info(imap.get(), uid).flags & XAMO_IMAP_FLAG_SEEN, 0u);

    // Moved to Archive, found there, flagged deleted and expunged.
    ASSERT_EQ(Xamo_EmailImapMoveMessage(imap.get(), uid, "Archive"), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    EXPECT_TRUE(SearchSubject(imap.get(), subject).empty());
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Archive", 0, nullptr), XAMO_SUCCESS);
    uids = SearchSubject(imap.get(), subject);
    ASSERT_EQ(uids.size(), 1u);
    EXPECT_NE(Info(imap.get(), uids[0]).flags & XAMO_IMAP_FLAG_FLAGGED, 0u);
    ASSERT_EQ(Xamo_EmailImapAddFlags(imap.get(), uids[0], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapExpunge(imap.get()), XAMO_SUCCESS);
    EXPECT_TRUE(SearchSubject(imap.get(), subject).empty());

    // A composed message saved to Sent.
    const std::string sent_subject = "IMAP saved copy " + token_;
    Message composed = Compose(sent_subject);
    ASSERT_EQ(Xamo_EmailImapAppendMessage(imap.get(), "Sent", composed.get(), XAMO_IMAP_FLAG_SEEN,
                                          nullptr, 0),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    EXPECT_EQ(
        Xamo_EmailImapAppendMessage(imap.get(), "No such folder", composed.get(), 0, nullptr, 0),
        XAMO_NOT_FOUND);
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Sent", 0, nullptr), XAMO_SUCCESS);
    uids = SearchSubject(imap.get(), sent_subject);
    ASSERT_EQ(uids.size(), 1u);
    EXPECT_NE(Info(imap.get(), uids[0]).flags & XAMO_IMAP_FLAG_SEEN, 0u);
    ASSERT_EQ(Xamo_EmailImapAddFlags(imap.get(), uids[0], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapExpunge(imap.get()), XAMO_SUCCESS);

    EXPECT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "No such folder", 0, nullptr), XAMO_IMAP_NO);
    EXPECT_EQ(Xamo_EmailImapLogout(imap.get()), XAMO_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(SecurityModes, ImapRoundTrip,
                         ::testing::Values(XAMO_SECURITY_NONE, XAMO_SECURITY_STARTTLS,
                                           XAMO_SECURITY_TLS));

// COMPRESS=DEFLATE over a plain and a TLS connection: a 64 MB message of random base64 lines and
// text is appended and fetched back into a file on the compressed session, octet for octet.
class ImapCompressRoundTrip : public ImapServerTest,
                              public ::testing::WithParamInterface<int32_t> {};

TEST_P(ImapCompressRoundTrip, A64MegabyteMessageTravelsBothWaysCompressed) {
    ImapSession imap = Open(GetParam());
    ASSERT_TRUE(imap);
    ASSERT_EQ(Xamo_EmailImapCompress(imap.get()), XAMO_SUCCESS) << ServerResponse(imap.get());
    // Once on, asking again is a success that sends nothing.
    ASSERT_EQ(Xamo_EmailImapCompress(imap.get()), XAMO_SUCCESS);

    const std::string subject = "compressed " + token_;
    std::string text = "From: IMAP Test <" + settings_.address + ">\r\nTo: <" + settings_.address +
                       ">\r\nSubject: " + subject +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(std::random_device{}());
    const std::size_t target = std::size_t{64} << 20;
    text.reserve(target + 128);
    while (text.size() < target) {
        // Random lines (a quarter of their size saved) and repeated ones (nearly all saved).
        if (random() % 4 == 0) {
            text +=
                "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n";
            continue;
        }
        for (int i = 0; i < 76; ++i) {
            text += kAlphabet[random() % 64];
        }
        text += "\r\n";
    }
    const fs::path original = work_dir_ / "big.eml";
    {
        std::ofstream out(original, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&raw, original.string().c_str()), XAMO_SUCCESS);
    Message message(raw);
    ASSERT_EQ(Xamo_EmailImapAppendMessage(imap.get(), "INBOX", message.get(), 0, nullptr, 0),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    uint32_t uid_validity = 0;
    uint32_t uid = 0;
    int32_t count = 1;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(imap.get(), &uid_validity, &uid, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);

    XamoImapFolderStatus status{};
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "INBOX", 0, &status), XAMO_SUCCESS);
    EXPECT_EQ(SearchSubject(imap.get(), subject), std::vector<uint32_t>{uid});
    EXPECT_EQ(Info(imap.get(), uid).size, text.size());
    const fs::path saved = work_dir_ / "saved.eml";
    ASSERT_EQ(Xamo_EmailImapSaveMessage(imap.get(), uid, saved.string().c_str(), 0, nullptr, 0),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    const std::string back = ReadFile(saved);
    EXPECT_EQ(back.size(), text.size());
    EXPECT_TRUE(back == text);

    ASSERT_EQ(Xamo_EmailImapAddFlags(imap.get(), uid, XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapExpunge(imap.get()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapLogout(imap.get()), XAMO_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(SecurityModes, ImapCompressRoundTrip,
                         ::testing::Values(XAMO_SECURITY_NONE, XAMO_SECURITY_TLS));

// The trace fields the servers put above a delivered message: Return-Path, Delivered-To,
// X-Original-To and Received, with their continuation lines.
bool OnlyTraceFields(const std::string& header) {
    std::size_t at = 0;
    while (at < header.size()) {
        const std::size_t end = header.find("\r\n", at);
        const std::string line = header.substr(at, end == std::string::npos ? end : end - at);
        bool trace = line.empty() || line[0] == ' ' || line[0] == '\t';
        for (const char* name : {"Return-Path:", "Delivered-To:", "X-Original-To:", "Received:"}) {
            trace = trace || line.compare(0, std::strlen(name), name) == 0;
        }
        if (!trace)
            return false;
        at = end == std::string::npos ? header.size() : end + 2;
    }
    return true;
}

// A message of text, HTML with an inline logo and a PDF, sent through Postfix: the copy appended
// to Sent afterwards (and the one saved to a file) is what Dovecot delivered to the recipient,
// octet for octet below the trace fields.
TEST_F(ImapServerTest, SentCopyIsWhatTheRecipientReceived) {
    const std::string subject = "Sent copy " + token_;
    const fs::path logo = work_dir_ / "logo.png";
    const fs::path pdf = work_dir_ / "invoice.pdf";
    {
        std::ofstream(logo, std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(3000, '\x7f');
        std::string octets(200000, '\0');
        std::mt19937 random(7);
        for (char& c : octets)
            c = static_cast<char>(random() & 0xFF);
        std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n" << octets;
    }
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message message(raw);
    const XamoMailbox self = {const_cast<char*>(settings_.address.c_str()),
                              const_cast<char*>("Z\xC3\xB6"
                                                "e Sender")};
    ASSERT_EQ(Xamo_EmailSetMessageOptions(message.get(), XAMO_MESSAGE_UTF8), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAuthor(message.get(), &self), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(message.get(), &self, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(message.get(), (subject + " \xE2\x9C\x93").c_str()),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetTextBody(message.get(), "Your invoice.\n.\nGr\xC3\xBC\xC3\x9F"
                                                   "e\n"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetHtmlBody(message.get(), "<p>Your invoice.</p><img src=\"cid:logo@x\">"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRelatedFile(message.get(), logo.string().c_str(), "logo@x", nullptr),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachmentFile(message.get(), pdf.string().c_str(),
                                          "Rechnung M\xC3\xA4rz.pdf", nullptr, 0),
              XAMO_SUCCESS);

    XamoSession* smtp_raw = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp_raw, settings_.host.c_str(), settings_.smtp_port),
              XAMO_SUCCESS);
    SmtpSession smtp(smtp_raw);
    Xamo_EmailSmtpSetTimeout(smtp.get(), 20);
    ASSERT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
    ASSERT_EQ(
        Xamo_EmailSmtpSetAuthInfo(smtp.get(), settings_.user.c_str(), settings_.password.c_str()),
        XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpLogin(smtp.get(), 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSmtpSendMessage(smtp.get(), message.get(), 0, nullptr, 0), XAMO_SUCCESS);
    Xamo_EmailSmtpDisconnect(smtp.get());

    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "INBOX", 0, nullptr), XAMO_SUCCESS);
    std::vector<uint32_t> uids = WaitFor(imap.get(), subject);
    ASSERT_EQ(uids.size(), 1u);
    const fs::path received_path = work_dir_ / "received.eml";
    ASSERT_EQ(Xamo_EmailImapSaveMessage(imap.get(), uids[0], received_path.string().c_str(), 0,
                                        nullptr, 0),
              XAMO_SUCCESS);
    const std::string received = ReadFile(received_path);
    ASSERT_EQ(Xamo_EmailImapAddFlags(imap.get(), uids[0], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapExpunge(imap.get()), XAMO_SUCCESS);

    // The copy in Sent, fetched back.
    ASSERT_EQ(Xamo_EmailImapAppendMessage(imap.get(), "Sent", message.get(), XAMO_IMAP_FLAG_SEEN,
                                          nullptr, 0),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Sent", 0, nullptr), XAMO_SUCCESS);
    uids = SearchSubject(imap.get(), subject);
    ASSERT_EQ(uids.size(), 1u);
    EXPECT_NE(Info(imap.get(), uids[0]).flags & XAMO_IMAP_FLAG_SEEN, 0u);
    const fs::path sent_path = work_dir_ / "sent.eml";
    ASSERT_EQ(
        Xamo_EmailImapSaveMessage(imap.get(), uids[0], sent_path.string().c_str(), 0, nullptr, 0),
        XAMO_SUCCESS);
    const std::string sent = ReadFile(sent_path);
    ASSERT_EQ(Xamo_EmailImapAddFlags(imap.get(), uids[0], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapExpunge(imap.get()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapLogout(imap.get()), XAMO_SUCCESS);

    // Below the trace fields, octet for octet; the saved file is the same text.
    ASSERT_GT(sent.size(), 200000u);
    ASSERT_GE(received.size(), sent.size());
    const std::string trace = received.substr(0, received.size() - sent.size());
    EXPECT_TRUE(received.compare(trace.size(), sent.size(), sent) == 0);
    EXPECT_TRUE(OnlyTraceFields(trace)) << trace;
    EXPECT_NE(sent.find("\r\nMessage-ID: <"), std::string::npos);
    const fs::path saved = work_dir_ / "saved.eml";
    ASSERT_EQ(Xamo_EmailSaveMessage(message.get(), saved.string().c_str(), 0), XAMO_SUCCESS);
    EXPECT_TRUE(ReadFile(saved) == sent);
}

TEST_F(ImapServerTest, FoldersComeWithRolesAndNamesInUtf8) {
    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    XamoImapFolder* folders = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailImapListFolders(imap.get(), &folders, &count), XAMO_SUCCESS);
    uint32_t drafts = 0;
    uint32_t sent = 0;
    bool inbox = false;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = folders[i].name;
        if (name == "Entw\xC3\xBCrfe")
            drafts = folders[i].attributes;
        if (name == "Sent")
            sent = folders[i].attributes;
        inbox = inbox || name == "INBOX";
        EXPECT_EQ(folders[i].delimiter, '/');
    }
    Xamo_EmailImapFreeFolders(&folders, count);
    EXPECT_TRUE(inbox);
    EXPECT_NE(drafts & XAMO_IMAP_FOLDER_DRAFTS, 0u);
    EXPECT_NE(sent & XAMO_IMAP_FOLDER_SENT, 0u);
    XamoImapFolderStatus status{};
    EXPECT_EQ(
        Xamo_EmailImapSelectFolder(imap.get(), "Entw\xC3\xBCrfe", XAMO_IMAP_READ_ONLY, &status),
        XAMO_SUCCESS);
    EXPECT_EQ(status.read_only, 1);
}

int32_t XAMO_CALL StopAtNewMessage(XamoSession*, int32_t event, uint32_t, uintptr_t data) {
    if (event != XAMO_IMAP_EVENT_EXISTS)
        return 1;
    *reinterpret_cast<int*>(data) += 1;
    return 0;
}

TEST_F(ImapServerTest, IdleSeesAMessageDeliveredMeanwhile) {
    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "INBOX", 0, nullptr), XAMO_SUCCESS);
    const std::string subject = "IMAP idle " + token_;
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Send(subject);
    });
    int seen = 0;
    const auto start = std::chrono::steady_clock::now();
    const int32_t result =
        Xamo_EmailImapIdle(imap.get(), 30, &StopAtNewMessage, reinterpret_cast<uintptr_t>(&seen));
    const auto waited = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(result, XAMO_SUCCESS) << ServerResponse(imap.get());
    EXPECT_EQ(seen, 1);
    EXPECT_LT(waited, std::chrono::seconds(25));
    // The session is usable after the IDLE.
    std::vector<uint32_t> uids = WaitFor(imap.get(), subject);
    ASSERT_EQ(uids.size(), 1u);
    EXPECT_EQ(Xamo_EmailImapAddFlags(imap.get(), uids[0], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapExpunge(imap.get()), XAMO_SUCCESS);
}

// ---- logins with each mechanism ------------------------------------------------------------

struct MechanismCase {
    const char* name;
    uint32_t bit;
    const char* command; // what the trace shows of the login command
    bool token;          // logs in with the OAuth access token instead of the password
};

const MechanismCase kMechanisms[] = {
    {"LOGIN", XAMO_AUTH_LOGIN, "LOGIN", false},
    {"PLAIN", XAMO_AUTH_PLAIN, "AUTHENTICATE PLAIN", false},
    {"CRAM_MD5", XAMO_AUTH_CRAM_MD5, "AUTHENTICATE CRAM-MD5", false},
    {"SCRAM_SHA_256", XAMO_AUTH_SCRAM_SHA_256, "AUTHENTICATE SCRAM-SHA-256", false},
    {"XOAUTH2", XAMO_AUTH_XOAUTH2, "AUTHENTICATE XOAUTH2", true},
    {"OAUTHBEARER", XAMO_AUTH_OAUTHBEARER, "AUTHENTICATE OAUTHBEARER", true},
};

void XAMO_CALL KeepTraceLine(XamoSession*, int32_t, const char* line, uintptr_t data) {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(line);
}

class ImapLoginTest : public ImapServerTest, public ::testing::WithParamInterface<MechanismCase> {
protected:
    void SetUp() override {
        ImapServerTest::SetUp();
        const char* token_file = std::getenv("XAMO_TEST_OAUTH_TOKEN_FILE");
        if (IsSkipped() || token_file == nullptr || std::getenv("XAMO_IMAPS_PORT") == nullptr)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        oauth_token_ = ReadFile(HostPath(token_file));
        while (!oauth_token_.empty() &&
               (oauth_token_.back() == '\n' || oauth_token_.back() == '\r'))
            oauth_token_.pop_back();
        ASSERT_GT(oauth_token_.size(), 2000u) << "the test token should be several kilobytes";
    }
    std::string Secret() const { return GetParam().token ? oauth_token_ : settings_.password; }

    // Logs in over TLS with `mechanisms` and `secret`, keeping the trace.
    int32_t LogIn(ImapSession& session, uint32_t mechanisms, const std::string& secret) {
        session = Connect(XAMO_SECURITY_TLS);
        if (!session)
            return XAMO_INVALID_HANDLE;
        Xamo_EmailSetSessionTrace(session.get(), &KeepTraceLine,
                                  reinterpret_cast<uintptr_t>(&trace_));
        EXPECT_EQ(Xamo_EmailSetAuthMechanisms(session.get(), mechanisms), XAMO_SUCCESS);
        return Xamo_EmailImapLogin(session.get(), settings_.user.c_str(), secret.c_str());
    }
    // The trace line that carries the login command, and that no line shows `secret`.
    std::string LoginLine(const std::string& secret) const {
        std::string found;
        for (const std::string& line : trace_) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
            const std::size_t verb = line.find(' ');
            if (verb != std::string::npos && (line.compare(verb + 1, 5, "LOGIN") == 0 ||
                                              line.compare(verb + 1, 12, "AUTHENTICATE") == 0))
                found = line.substr(verb + 1);
        }
        return found;
    }

    std::string oauth_token_;
    std::vector<std::string> trace_;
};

TEST_P(ImapLoginTest, LogsInWithTheMechanismAndSecretNeverShows) {
    ImapSession imap;
    ASSERT_EQ(LogIn(imap, GetParam().bit, Secret()), XAMO_SUCCESS) << ServerResponse(imap.get());
    EXPECT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "INBOX", 1, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapLogout(imap.get()), XAMO_SUCCESS);
    EXPECT_EQ(LoginLine(Secret()).substr(0, std::strlen(GetParam().command)), GetParam().command);
}

TEST_P(ImapLoginTest, WrongSecretIsRefused) {
    const std::string wrong = Secret() + "x";
    ImapSession imap;
    EXPECT_EQ(LogIn(imap, GetParam().bit, wrong), XAMO_AUTHENTICATION_FAILED);
    const std::string said = ServerResponse(imap.get());
    EXPECT_NE(said.find("NO [AUTHENTICATIONFAILED]"), std::string::npos) << said;
    if (GetParam().token) {
        // Dovecot explains a refused token in JSON; it follows the tagged NO.
        EXPECT_NE(said.find("{\"status\":"), std::string::npos) << said;
    }
    LoginLine(wrong);
    // The session stays connected and may try again.
    EXPECT_EQ(Xamo_EmailImapLogin(imap.get(), settings_.user.c_str(), Secret().c_str()),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ImapLoginTest, ::testing::ValuesIn(kMechanisms),
                         [](const ::testing::TestParamInfo<MechanismCase>& info) {
                             return std::string(info.param.name);
                         });

// With every mechanism allowed, the strongest Dovecot offers is used.
TEST_F(ImapServerTest, AllMechanismsAllowedLogsInWithScram) {
    ImapSession imap = Connect(XAMO_SECURITY_STARTTLS);
    ASSERT_TRUE(imap);
    std::vector<std::string> trace;
    Xamo_EmailSetSessionTrace(imap.get(), &KeepTraceLine, reinterpret_cast<uintptr_t>(&trace));
    ASSERT_EQ(Xamo_EmailSetAuthMechanisms(imap.get(), 63), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapLogin(imap.get(), settings_.user.c_str(), settings_.password.c_str()),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    bool scram = false;
    for (const std::string& line : trace)
        scram = scram || line.find(" AUTHENTICATE SCRAM-SHA-256") != std::string::npos;
    EXPECT_TRUE(scram);
}

// Stores raw messages in Sent (loaded from files as a program would) and returns their UIDs.
std::vector<uint32_t> AppendRaw(XamoSession* session, const fs::path& dir,
                                const std::vector<std::string>& texts) {
    std::vector<uint32_t> uids;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const fs::path file = dir / ("raw" + std::to_string(i) + ".eml");
        std::ofstream(file, std::ios::binary) << texts[i];
        XamoMessageHandle* raw = nullptr;
        EXPECT_EQ(Xamo_EmailLoadMessage(&raw, file.string().c_str()), XAMO_SUCCESS);
        Message message(raw);
        EXPECT_EQ(Xamo_EmailImapAppendMessage(session, "Sent", message.get(), 0, nullptr, 0),
                  XAMO_SUCCESS)
            << ServerResponse(session);
        uint32_t validity = 0;
        uint32_t uid = 0;
        int32_t count = 1;
        EXPECT_EQ(Xamo_EmailImapGetLastUids(session, &validity, &uid, &count), XAMO_SUCCESS);
        uids.push_back(uid);
    }
    return uids;
}

void ExpungeAll(XamoSession* session, const std::vector<uint32_t>& uids) {
    for (uint32_t uid : uids) {
        EXPECT_EQ(Xamo_EmailImapAddFlags(session, uid, XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    }
    EXPECT_EQ(Xamo_EmailImapExpungeUids(session, uids.data(), static_cast<int32_t>(uids.size())),
              XAMO_SUCCESS);
}

std::string Raw(const std::string& token, const std::string& id, const std::string& subject,
                const std::string& date, const std::string& parent) {
    std::string text = "From: IMAP Test <xamo@xamo.test>\r\nTo: xamo@xamo.test\r\n"
                       "Subject: " +
                       subject + "\r\nDate: " + date + "\r\nMessage-ID: <" + id + "." + token +
                       "@xamo.test>\r\n";
    if (!parent.empty()) {
        text += "In-Reply-To: <" + parent + "." + token + "@xamo.test>\r\nReferences: <" + parent +
                "." + token + "@xamo.test>\r\n";
    }
    return text + "\r\nText of " + id + ".\r\n";
}

// A folder built for it: a question, an answer to it and an answer to the answer, and another
// subject; SORT orders them by date and THREAD nests the answers under what they answer.
TEST_F(ImapServerTest, SortAndThreadOfMessagesBuiltForThem) {
    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    const std::string topic = "Topic " + token_;
    const std::vector<uint32_t> uids =
        AppendRaw(imap.get(), work_dir_,
                  {Raw(token_, "c", "Re: Re: " + topic, "Sat, 2 Jan 2027 10:00:00 +0000", "b"),
                   Raw(token_, "a", topic, "Fri, 1 Jan 2027 10:00:00 +0000", ""),
                   Raw(token_, "d", "Other " + token_, "Fri, 1 Jan 2027 12:00:00 +0000", ""),
                   Raw(token_, "b", "Re: " + topic, "Fri, 1 Jan 2027 11:00:00 +0000", "a")});
    ASSERT_EQ(uids.size(), 4u);
    const uint32_t c = uids[0], a = uids[1], d = uids[2], b = uids[3];
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Sent", 0, nullptr), XAMO_SUCCESS);
    const std::string query = "TEXT \"" + token_ + "\"";

    uint32_t* sorted = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailImapSort(imap.get(), "DATE", query.c_str(), &sorted, &count), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    EXPECT_EQ(std::vector<uint32_t>(sorted, sorted + count), (std::vector<uint32_t>{a, b, d, c}));
    Xamo_EmailImapFreeUids(&sorted);
    ASSERT_EQ(Xamo_EmailImapSort(imap.get(), "REVERSE DATE", query.c_str(), &sorted, &count),
              XAMO_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(sorted, sorted + count), (std::vector<uint32_t>{c, d, b, a}));
    Xamo_EmailImapFreeUids(&sorted);

    XamoImapThreadNode* nodes = nullptr;
    ASSERT_EQ(Xamo_EmailImapThread(imap.get(), "REFERENCES", query.c_str(), &nodes, &count),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    ASSERT_EQ(count, 4);
    std::vector<std::vector<uint32_t>> seen; // uid, parent, thread
    for (int32_t i = 0; i < count; ++i) {
        seen.push_back({nodes[i].uid, nodes[i].parent, nodes[i].thread});
    }
    Xamo_EmailImapFreeThreads(&nodes);
    EXPECT_EQ(seen,
              (std::vector<std::vector<uint32_t>>{{a, 0, 0}, {b, a, 0}, {c, b, 0}, {d, 0, 1}}));

    // By subject: the answers are all below the first message of their subject.
    ASSERT_EQ(Xamo_EmailImapThread(imap.get(), "ORDEREDSUBJECT", query.c_str(), &nodes, &count),
              XAMO_SUCCESS);
    ASSERT_EQ(count, 4);
    seen.clear();
    for (int32_t i = 0; i < count; ++i) {
        seen.push_back({nodes[i].uid, nodes[i].parent, nodes[i].thread});
    }
    Xamo_EmailImapFreeThreads(&nodes);
    EXPECT_EQ(seen,
              (std::vector<std::vector<uint32_t>>{{a, 0, 0}, {b, a, 0}, {c, a, 0}, {d, 0, 1}}));
    ExpungeAll(imap.get(), uids);
}

// A base64 attachment fetched by BINARY is what the library's own decoding of the whole message
// gives, in memory, in a range and in a file; its raw section is the base64 text.
TEST_F(ImapServerTest, BinaryOfABase64AttachmentIsTheLibrarysDecoding) {
    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    std::string octets;
    for (int i = 0; i < 3000; ++i) {
        octets += static_cast<char>((i * 7) % 256);
    }
    XamoMessageHandle* raw = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
    Message composed(raw);
    const XamoMailbox self = {const_cast<char*>(settings_.address.c_str()),
                              const_cast<char*>("IMAP Test")};
    ASSERT_EQ(Xamo_EmailAddAuthor(composed.get(), &self), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(composed.get(), &self, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(composed.get(), ("Binary " + token_).c_str()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetBody(composed.get(), "See the file.\r\n", XAMO_FORMAT_PLAIN, nullptr,
                                nullptr, XAMO_ENCODING_7BIT),
              XAMO_SUCCESS);
    const fs::path data = work_dir_ / "data.bin";
    std::ofstream(data, std::ios::binary) << octets;
    ASSERT_EQ(Xamo_EmailAddAttachment(composed.get(), data.string().c_str(), XAMO_ENCODING_BASE64,
                                      "data.bin", nullptr),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapAppendMessage(imap.get(), "Sent", composed.get(), 0, nullptr, 0),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    uint32_t validity = 0;
    uint32_t uid = 0;
    int32_t count = 1;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(imap.get(), &validity, &uid, &count), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Sent", 0, nullptr), XAMO_SUCCESS);

    // The library's decoding of the whole message.
    XamoMessageHandle* fetched = nullptr;
    ASSERT_EQ(Xamo_EmailImapGetMessage(imap.get(), &fetched, uid, 0, nullptr, 0), XAMO_SUCCESS);
    Message whole(fetched);
    XamoMessageHandle* attachment = nullptr;
    ASSERT_EQ(Xamo_EmailGetAttachment(whole.get(), &attachment, 0), XAMO_SUCCESS);
    Message part(attachment);
    const fs::path decoded = work_dir_ / "decoded.bin";
    ASSERT_EQ(Xamo_EmailSaveAttachment(part.get(), decoded.string().c_str(), 0), XAMO_SUCCESS);
    EXPECT_EQ(ReadFile(decoded), octets);

    std::vector<char> buffer(8192);
    int32_t size = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(Xamo_EmailImapFetchPart(imap.get(), uid, "2", XAMO_IMAP_PART_DECODED, 0, 0,
                                      buffer.data(), &size),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(size)), ReadFile(decoded));
    size = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(Xamo_EmailImapFetchPart(imap.get(), uid, "2", XAMO_IMAP_PART_DECODED, 1000, 10,
                                      buffer.data(), &size),
              XAMO_SUCCESS);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(size)), octets.substr(1000, 10));
    const fs::path saved = work_dir_ / "saved.bin";
    ASSERT_EQ(Xamo_EmailImapSavePart(imap.get(), uid, "2", XAMO_IMAP_PART_DECODED,
                                     saved.string().c_str(), nullptr, 0),
              XAMO_SUCCESS);
    EXPECT_EQ(ReadFile(saved), octets);
    size = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(Xamo_EmailImapFetchPart(imap.get(), uid, "2.MIME", 0, 0, 0, buffer.data(), &size),
              XAMO_SUCCESS);
    EXPECT_NE(std::string(buffer.data(), static_cast<std::size_t>(size)).find("base64"),
              std::string::npos);
    // A section the message does not have: refused, or nothing (Dovecot answers "").
    size = static_cast<int32_t>(buffer.size());
    const int32_t absent = Xamo_EmailImapFetchPart(imap.get(), uid, "7", XAMO_IMAP_PART_DECODED, 0,
                                                   0, buffer.data(), &size);
    EXPECT_TRUE(absent != XAMO_SUCCESS || size == 0) << absent << " " << size;
    ExpungeAll(imap.get(), {uid});
}

// LIST-STATUS gives what STATUS of each folder gives; a saved search is what the commands after
// it act on; the server does not offer UTF8=ACCEPT.
TEST_F(ImapServerTest, FolderStatusListAndSavedSearch) {
    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    XamoImapFolderWithStatus* folders = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailImapListFolderStatus(imap.get(), &folders, &count), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    int checked = 0;
    for (int32_t i = 0; i < count; ++i) {
        if ((folders[i].folder.attributes & XAMO_IMAP_FOLDER_NOSELECT) != 0)
            continue;
        XamoImapStatus alone{};
        ASSERT_EQ(Xamo_EmailImapGetFolderStatus(imap.get(), folders[i].folder.name, &alone),
                  XAMO_SUCCESS)
            << folders[i].folder.name;
        EXPECT_EQ(folders[i].status.items, alone.items) << folders[i].folder.name;
        EXPECT_EQ(folders[i].status.messages, alone.messages) << folders[i].folder.name;
        EXPECT_EQ(folders[i].status.uid_next, alone.uid_next) << folders[i].folder.name;
        EXPECT_EQ(folders[i].status.uid_validity, alone.uid_validity) << folders[i].folder.name;
        ++checked;
    }
    Xamo_EmailImapFreeFolderStatus(&folders, count);
    EXPECT_GE(checked, 3);

    const std::string subject = "Saved " + token_;
    std::vector<uint32_t> uids;
    for (int i = 0; i < 3; ++i) {
        Message message = Compose(subject);
        ASSERT_EQ(Xamo_EmailImapAppendMessage(imap.get(), "Sent", message.get(), 0, nullptr, 0),
                  XAMO_SUCCESS);
        uint32_t validity = 0;
        uint32_t uid = 0;
        int32_t one = 1;
        ASSERT_EQ(Xamo_EmailImapGetLastUids(imap.get(), &validity, &uid, &one), XAMO_SUCCESS);
        uids.push_back(uid);
    }
    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Sent", 0, nullptr), XAMO_SUCCESS);
    const std::string query = "SUBJECT \"" + subject + "\"";
    ASSERT_EQ(Xamo_EmailImapSearchSave(imap.get(), query.c_str()), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    ASSERT_EQ(Xamo_EmailImapSavedApply(imap.get(), XAMO_IMAP_SAVED_ADD_FLAGS, nullptr,
                                       XAMO_IMAP_FLAG_FLAGGED),
              XAMO_SUCCESS)
        << ServerResponse(imap.get());
    uint32_t* found = nullptr;
    ASSERT_EQ(Xamo_EmailImapSearchQuery(imap.get(), (query + " FLAGGED").c_str(), &found, &count),
              XAMO_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(found, found + count), uids);
    Xamo_EmailImapFreeUids(&found);
    ASSERT_EQ(Xamo_EmailImapSavedApply(imap.get(), XAMO_IMAP_SAVED_COPY, "Sent", 0), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    uint32_t validity = 0;
    uint32_t copies[3] = {0, 0, 0};
    count = 3;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(imap.get(), &validity, copies, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(Xamo_EmailImapSearchQuery(imap.get(), query.c_str(), &found, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 6);
    Xamo_EmailImapFreeUids(&found);
    uids.insert(uids.end(), copies, copies + 3);
    ExpungeAll(imap.get(), uids);

    EXPECT_EQ(Xamo_EmailImapEnable(imap.get(), "UTF8=ACCEPT"), XAMO_OPERATION_FAILED);
}

} // namespace

// The UIDs Dovecot names for an append and a copy (UIDPLUS) are those a search finds, STATUS
// counts the message, and UID EXPUNGE removes the copies it names only.
TEST_F(ImapServerTest, AppendAndCopyReportTheUidsASearchFinds) {
    const std::string subject = "IMAP UIDs " + token_;
    ImapSession imap = Open();
    ASSERT_TRUE(imap);
    XamoImapStatus before{};
    ASSERT_EQ(Xamo_EmailImapGetFolderStatus(imap.get(), "Sent", &before), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    EXPECT_NE(before.items & XAMO_IMAP_STATUS_UID_NEXT, 0u);
    Message message = Compose(subject);
    ASSERT_EQ(Xamo_EmailImapAppendMessage(imap.get(), "Sent", message.get(), 0, nullptr, 0),
              XAMO_SUCCESS);
    uint32_t validity = 0;
    uint32_t uids[2] = {0, 0};
    int32_t count = 2;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(imap.get(), &validity, uids, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(validity, before.uid_validity);
    const uint32_t appended = uids[0];
    XamoImapStatus after{};
    ASSERT_EQ(Xamo_EmailImapGetFolderStatus(imap.get(), "Sent", &after), XAMO_SUCCESS);
    EXPECT_EQ(after.messages, before.messages + 1);
    EXPECT_GT(after.uid_next, appended);

    ASSERT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "Sent", 0, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(SearchSubject(imap.get(), subject), std::vector<uint32_t>{appended});
    ASSERT_EQ(Xamo_EmailImapCopyMessage(imap.get(), appended, "Sent"), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    count = 2;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(imap.get(), &validity, uids, &count), XAMO_SUCCESS);
    ASSERT_EQ(count, 1);
    const uint32_t copied = uids[0];
    EXPECT_EQ(SearchSubject(imap.get(), subject), (std::vector<uint32_t>{appended, copied}));

    // Both flagged \Deleted, only the copy expunged.
    EXPECT_EQ(Xamo_EmailImapAddFlags(imap.get(), appended, XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapAddFlags(imap.get(), copied, XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(imap.get(), &copied, 1), XAMO_SUCCESS);
    EXPECT_EQ(SearchSubject(imap.get(), subject), std::vector<uint32_t>{appended});
    EXPECT_EQ(Xamo_EmailImapExpungeUids(imap.get(), &appended, 1), XAMO_SUCCESS);
    EXPECT_TRUE(SearchSubject(imap.get(), subject).empty());

    int32_t size = 0;
    ASSERT_EQ(Xamo_EmailImapId(imap.get(), nullptr, &size), XAMO_SUCCESS)
        << ServerResponse(imap.get());
    std::vector<char> id(static_cast<std::size_t>(size > 0 ? size : 1));
    EXPECT_EQ(Xamo_EmailImapId(imap.get(), id.data(), &size), XAMO_SUCCESS);
}

struct SyncOutcome {
    std::vector<uint32_t> changed;
    std::vector<uint32_t> flagged;
    std::vector<uint32_t> vanished;
    int32_t start_again = -1;
};

// One sync of `folder` from `state` (updated); the changed UIDs, those of them flagged, and the
// vanished ones.
SyncOutcome SyncFolder(XamoSession* session, const char* folder, std::string& state) {
    XamoImapSyncChanges changes{};
    std::vector<char> buffer(1 << 16);
    int32_t size = static_cast<int32_t>(buffer.size());
    SyncOutcome outcome;
    EXPECT_EQ(Xamo_EmailImapSync(session, folder, state.c_str(), &changes, buffer.data(), &size),
              XAMO_SUCCESS)
        << ServerResponse(session);
    if (size >= static_cast<int32_t>(buffer.size()))
        return outcome;
    state = buffer.data();
    for (int32_t i = 0; i < changes.changed_count; ++i) {
        outcome.changed.push_back(changes.changed[i].uid);
        if (changes.changed[i].flags & XAMO_IMAP_FLAG_FLAGGED)
            outcome.flagged.push_back(changes.changed[i].uid);
    }
    outcome.vanished.assign(changes.vanished, changes.vanished + changes.vanished_count);
    outcome.start_again = changes.start_again;
    Xamo_EmailImapFreeSyncChanges(&changes);
    return outcome;
}

// Flags changed and a message expunged from a second session are what a sync finds, the same
// through QRESYNC as through CONDSTORE alone.
TEST_F(ImapServerTest, SyncFindsChangesFromAnotherSessionWithQresyncAndCondstore) {
    const std::string subject = "IMAP sync " + token_;
    ImapSession writer = Open();
    ImapSession qresync = Open();
    ImapSession condstore = Open();
    ASSERT_TRUE(writer && qresync && condstore);
    ASSERT_EQ(Xamo_EmailImapEnable(qresync.get(), "QRESYNC"), XAMO_SUCCESS)
        << ServerResponse(qresync.get());
    uint32_t uids[2] = {0, 0};
    for (uint32_t& uid : uids) {
        Message message = Compose(subject);
        ASSERT_EQ(Xamo_EmailImapAppendMessage(writer.get(), "Sent", message.get(), 0, nullptr, 0),
                  XAMO_SUCCESS);
        uint32_t validity = 0;
        int32_t count = 1;
        ASSERT_EQ(Xamo_EmailImapGetLastUids(writer.get(), &validity, &uid, &count), XAMO_SUCCESS);
        ASSERT_EQ(count, 1);
    }
    std::string q_state;
    std::string c_state;
    EXPECT_EQ(SyncFolder(qresync.get(), "Sent", q_state).start_again, 1);
    EXPECT_EQ(SyncFolder(condstore.get(), "Sent", c_state).start_again, 1);

    ASSERT_EQ(Xamo_EmailImapSelectFolder(writer.get(), "Sent", 0, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapAddFlags(writer.get(), uids[0], XAMO_IMAP_FLAG_FLAGGED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapAddFlags(writer.get(), uids[1], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(writer.get(), &uids[1], 1), XAMO_SUCCESS);
    // A message that came since is a change too.
    uint32_t added = 0;
    {
        Message message = Compose(subject);
        ASSERT_EQ(Xamo_EmailImapAppendMessage(writer.get(), "Sent", message.get(), 0, nullptr, 0),
                  XAMO_SUCCESS);
        uint32_t validity = 0;
        int32_t count = 1;
        ASSERT_EQ(Xamo_EmailImapGetLastUids(writer.get(), &validity, &added, &count), XAMO_SUCCESS);
    }

    const SyncOutcome by_qresync = SyncFolder(qresync.get(), "Sent", q_state);
    const SyncOutcome by_condstore = SyncFolder(condstore.get(), "Sent", c_state);
    EXPECT_EQ(by_qresync.start_again, 0);
    EXPECT_EQ(by_qresync.flagged, std::vector<uint32_t>{uids[0]});
    EXPECT_EQ(by_qresync.vanished, std::vector<uint32_t>{uids[1]});
    EXPECT_EQ(by_qresync.changed, (std::vector<uint32_t>{uids[0], added}));
    EXPECT_EQ(by_qresync.changed, by_condstore.changed);
    EXPECT_EQ(by_qresync.flagged, by_condstore.flagged);
    EXPECT_EQ(by_qresync.vanished, by_condstore.vanished);
    // Nothing changed since: nothing found.
    const SyncOutcome again = SyncFolder(qresync.get(), "Sent", q_state);
    EXPECT_TRUE(again.changed.empty());
    EXPECT_TRUE(again.vanished.empty());

    EXPECT_EQ(Xamo_EmailImapAddFlags(writer.get(), uids[0], XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(writer.get(), &uids[0], 1), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapAddFlags(writer.get(), added, XAMO_IMAP_FLAG_DELETED), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(writer.get(), &added, 1), XAMO_SUCCESS);
}
