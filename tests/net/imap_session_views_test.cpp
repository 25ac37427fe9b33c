// The IMAP session's THREAD, folders with their STATUS, saved searches, body sections and UTF-8
// folder names against scripted servers, with and without each extension.
#include "imap_turns_test.h"
#include "net/imap_session.h"
#include "net/imap_vocabulary.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace xamo {
namespace {

using ImapViewsTest = test::ImapTurnsTest;
using test::Turn;
using namespace std::string_literals;

TEST_F(ImapViewsTest, ThreadSendsTheAlgorithmAndReadsTheThreads) {
    Open({{"* THREAD (2)(3 6 (4 23))\r\n"}, {"* THREAD\r\n"}, {"* THREAD (1 (2) 3)\r\n"}},
         "IMAP4rev1 THREAD=REFERENCES THREAD=ORDEREDSUBJECT");
    std::vector<ImapThreadNode> nodes;
    ASSERT_TRUE(Session().Thread("references", nullptr, nodes));
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[2].uid, 6u);
    EXPECT_EQ(nodes[2].parent, 3u);
    EXPECT_EQ(nodes[2].thread, 1u);
    EXPECT_EQ(nodes[4].uid, 23u);
    EXPECT_EQ(nodes[4].parent, 4u);
    ASSERT_TRUE(Session().Thread("ORDEREDSUBJECT", "SINCE 2026-01-01 NOT SEEN", nodes));
    EXPECT_TRUE(nodes.empty());
    // Refused before anything is sent.
    const char* const algorithms[] = {"", "REFS", "REFERENCES ALL", "THREAD=REFERENCES"};
    for (const char* algorithm : algorithms) {
        EXPECT_FALSE(Session().Thread(algorithm, nullptr, nodes)) << algorithm;
        EXPECT_EQ(Error(), EmailResult::InvalidParameter) << algorithm;
    }
    EXPECT_FALSE(Session().Thread(nullptr, nullptr, nodes));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().Thread("REFERENCES", "FROM", nodes));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    // A UID after the branches.
    nodes.resize(1);
    EXPECT_FALSE(Session().Thread("REFERENCES", nullptr, nodes));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    EXPECT_TRUE(nodes.empty());
    EXPECT_FALSE(Session().IsConnected());
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A3 UID THREAD REFERENCES UTF-8 ALL\r\n");
    EXPECT_EQ(lines[1], "A4 UID THREAD ORDEREDSUBJECT UTF-8 SINCE 1-Jan-2026 NOT SEEN\r\n");
    EXPECT_EQ(lines[2], "A5 UID THREAD REFERENCES UTF-8 ALL\r\n");

    // A server that offers only one algorithm, and one that offers none.
    Open({}, "IMAP4rev1 THREAD=ORDEREDSUBJECT");
    EXPECT_FALSE(Session().Thread("REFERENCES", nullptr, nodes));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
    Open({}, "IMAP4rev1 SORT");
    EXPECT_FALSE(Session().Thread("ORDEREDSUBJECT", nullptr, nodes));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

TEST_F(ImapViewsTest, FoldersWithStatusInOneListOrOneStatusEach) {
    const std::string folders = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                                "* LIST (\\Sent) \"/\" \"Gesendete &AOQ-\"\r\n"
                                "* LIST (\\Noselect) \"/\" Archive\r\n";
    // LIST-STATUS: STATUS may come before or after its folder's LIST.
    Open({{"* STATUS \"Gesendete &AOQ-\" (MESSAGES 0 UIDNEXT 1)\r\n" + folders +
           "* STATUS INBOX (MESSAGES 3 UNSEEN 1 UIDNEXT 9 UIDVALIDITY 7 HIGHESTMODSEQ 20)\r\n"}},
         "IMAP4rev1 LIST-EXTENDED LIST-STATUS SPECIAL-USE CONDSTORE", false);
    std::vector<ImapFolderWithStatus> list;
    ASSERT_TRUE(Session().ListFolderStatus(list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].folder.name, "INBOX");
    EXPECT_EQ(list[0].status.messages, 3u);
    EXPECT_EQ(list[0].status.unseen, 1u);
    EXPECT_EQ(list[0].status.uid_next, 9u);
    EXPECT_EQ(list[0].status.uid_validity, 7u);
    EXPECT_EQ(list[0].status.highest_modseq, 20u);
    EXPECT_EQ(list[0].status.items, imap::kStatusMessages | imap::kStatusUnseen |
                                        imap::kStatusUidNext | imap::kStatusUidValidity |
                                        imap::kStatusHighestModseq);
    EXPECT_EQ(list[1].folder.name, "Gesendete \xC3\xA4");
    EXPECT_EQ(list[1].status.items, imap::kStatusMessages | imap::kStatusUidNext);
    EXPECT_EQ(list[1].status.uid_next, 1u);
    EXPECT_EQ(list[2].status.items, 0u);
    std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "A2 LIST \"\" \"*\" RETURN (CHILDREN SPECIAL-USE STATUS (MESSAGES UNSEEN "
                        "UIDNEXT UIDVALIDITY HIGHESTMODSEQ))\r\n");

    // Without: LIST, then STATUS of each folder that can be selected; one gone meanwhile, and
    // one whose name cannot be sent back, keep no items.
    Open({{folders + "* LIST () \"/\" \"Bad\xFF\"\r\n"},
          {"* STATUS INBOX (MESSAGES 3 UNSEEN 1 UIDNEXT 9 UIDVALIDITY 7)\r\n"},
          {"", "NO [NONEXISTENT] no such folder"}},
         "IMAP4rev1", false);
    ASSERT_TRUE(Session().ListFolderStatus(list));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].status.uid_next, 9u);
    EXPECT_EQ(list[3].folder.name, "Bad\xFF");
    EXPECT_EQ(list[3].status.items, 0u);
    EXPECT_EQ(list[1].folder.name, "Gesendete \xC3\xA4");
    EXPECT_EQ(list[1].status.items, 0u);
    EXPECT_EQ(list[2].status.items, 0u);
    lines = Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A2 LIST \"\" \"*\"\r\n");
    EXPECT_EQ(lines[1], "A3 STATUS INBOX (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n");
    EXPECT_EQ(lines[2], "A4 STATUS \"Gesendete &AOQ-\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n");

    // A malformed STATUS ends the call with nothing handed out.
    const char* const malformed[] = {
        "* STATUS INBOX (MESSAGES -1)\r\n",
        "* STATUS INBOX (MESSAGES)\r\n",
        "* STATUS INBOX MESSAGES 1\r\n",
        "* STATUS (MESSAGES 1)\r\n",
    };
    for (const char* reply : malformed) {
        Open({{folders + reply}}, "IMAP4rev1 LIST-STATUS", false);
        list.resize(1);
        EXPECT_FALSE(Session().ListFolderStatus(list)) << reply;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << reply;
        EXPECT_TRUE(list.empty()) << reply;
        EXPECT_FALSE(Session().IsConnected()) << reply;
        Close();
    }
}

TEST_F(ImapViewsTest, SavedSearchGoesAsDollarToServersThatKeepIt) {
    Open({{""}, {"", "OK [COPYUID 9 3:4 20:21] copied"}, {""}, {""}},
         "IMAP4rev1 SEARCHRES UIDPLUS MOVE");
    EXPECT_FALSE(Session().SavedApply(ImapSavedAction::Copy, "Archive", 0));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    ASSERT_TRUE(Session().SearchSave("FROM alice"));
    ASSERT_TRUE(Session().SavedApply(ImapSavedAction::Copy, "Archive", 0));
    EXPECT_EQ(Session().LastUids().target, (std::vector<std::uint32_t>{20, 21}));
    ASSERT_TRUE(Session().SavedApply(ImapSavedAction::AddFlags, nullptr, imap::kFlagSeen));
    ASSERT_TRUE(Session().SavedApply(ImapSavedAction::Move, "Old", 0));
    // Refused before anything is sent.
    EXPECT_FALSE(Session().SavedApply(ImapSavedAction::RemoveFlags, nullptr, 0));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().SavedApply(ImapSavedAction::AddFlags, nullptr, imap::kFlagRecent));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().SavedApply(ImapSavedAction::Copy, "", 0));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().SearchSave("NOT"));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "A3 UID SEARCH RETURN (SAVE) FROM \"alice\"\r\n");
    EXPECT_EQ(lines[1], "A4 UID COPY $ \"Archive\"\r\n");
    EXPECT_EQ(lines[2], "A5 UID STORE $ +FLAGS.SILENT (\\Seen)\r\n");
    EXPECT_EQ(lines[3], "A6 UID MOVE $ \"Old\"\r\n");
}

TEST_F(ImapViewsTest, SavedSearchIsKeptHereWithoutSearchres) {
    Open({{"* SEARCH 3 4 5 9\r\n"},
          {""},
          {"* SEARCH\r\n"},
          {"* 3 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n"}},
         "IMAP4rev1");
    ASSERT_TRUE(Session().SearchSave("UNSEEN"));
    ASSERT_TRUE(Session().SavedApply(ImapSavedAction::RemoveFlags, nullptr,
                                     imap::kFlagFlagged | imap::kFlagSeen));
    // No MOVE: refused before anything is sent.
    EXPECT_FALSE(Session().SavedApply(ImapSavedAction::Move, "Old", 0));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    // An empty result sends nothing.
    ASSERT_TRUE(Session().SearchSave("DELETED"));
    ASSERT_TRUE(Session().SavedApply(ImapSavedAction::Copy, "Archive", 0));
    // Another selection forgets the result.
    ImapFolderStatus status;
    ASSERT_TRUE(Session().Select("Other", false, status));
    EXPECT_FALSE(Session().SavedApply(ImapSavedAction::Copy, "Archive", 0));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "A3 UID SEARCH UNSEEN\r\n");
    EXPECT_EQ(lines[1], "A4 UID STORE 3:5,9 -FLAGS.SILENT (\\Seen \\Flagged)\r\n");
    EXPECT_EQ(lines[2], "A5 UID SEARCH DELETED\r\n");
    EXPECT_EQ(lines[3], "A6 SELECT \"Other\"\r\n");
}

TEST_F(ImapViewsTest, PartsComeByBinaryOrAsTheyAreWithRanges) {
    const std::string binary = "* 1 FETCH (UID 5 BINARY[1.2] ~{5}\r\nab\0cd)\r\n"s;
    Open({{binary},
          {"* 1 FETCH (UID 5 BODY[TEXT]<10> {4}\r\nwxyz)\r\n"},
          {"* 1 FETCH (UID 5 BINARY[2]<3> \"lo\")\r\n"},
          {"* 1 FETCH (UID 5 BODY[HEADER] NIL)\r\n"},
          {"* 1 FETCH (UID 6 BODY[1.MIME] {2}\r\n\r\n)\r\n"},
          {"* 1 FETCH (UID 5 BODY[1] (a))\r\n"}},
         "IMAP4rev1 BINARY");
    std::string out = "old";
    ASSERT_TRUE(Session().FetchPart(5, "1.2", true, 0, 0, false, out));
    EXPECT_EQ(out, std::string("ab\0cd", 5));
    ASSERT_TRUE(Session().FetchPart(5, "text", false, 10, 4, false, out));
    EXPECT_EQ(out, "wxyz");
    ASSERT_TRUE(Session().FetchPart(5, "2", true, 3, 0, false, out));
    EXPECT_EQ(out, "lo");
    EXPECT_FALSE(Session().FetchPart(5, "HEADER", false, 0, 0, false, out));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    // Another message's FETCH answers nothing.
    EXPECT_FALSE(Session().FetchPart(5, "1.MIME", false, 0, 0, false, out));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    // Refused before anything is sent: sections that are not one, decoding what is no part.
    const char* const sections[] = {"1]", "1] BODY[", "0", "HEADER.FIELDS (FROM)", "1 2"};
    for (const char* section : sections) {
        EXPECT_FALSE(Session().FetchPart(5, section, false, 0, 0, false, out)) << section;
        EXPECT_EQ(Error(), EmailResult::InvalidParameter) << section;
    }
    const char* const undecodable[] = {"", "HEADER", "1.TEXT", "1.MIME"};
    for (const char* section : undecodable) {
        EXPECT_FALSE(Session().FetchPart(5, section, true, 0, 0, false, out)) << section;
        EXPECT_EQ(Error(), EmailResult::InvalidParameter) << section;
    }
    EXPECT_FALSE(Session().FetchPart(0, "1", false, 0, 0, false, out));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().FetchPart(5, nullptr, false, 0, 0, false, out));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    // A value that is no string.
    EXPECT_FALSE(Session().FetchPart(5, "1", false, 0, 0, false, out));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    EXPECT_FALSE(Session().IsConnected());
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "A3 UID FETCH 5 (UID BINARY.PEEK[1.2])\r\n");
    EXPECT_EQ(lines[1], "A4 UID FETCH 5 (UID BODY.PEEK[TEXT]<10.4>)\r\n");
    EXPECT_EQ(lines[2], "A5 UID FETCH 5 (UID BINARY.PEEK[2]<3.4294967295>)\r\n");
    EXPECT_EQ(lines[3], "A6 UID FETCH 5 (UID BODY.PEEK[HEADER])\r\n");
    EXPECT_EQ(lines[4], "A7 UID FETCH 5 (UID BODY.PEEK[1.MIME])\r\n");
    EXPECT_EQ(lines[5], "A8 UID FETCH 5 (UID BODY.PEEK[1])\r\n");
}

TEST_F(ImapViewsTest, WithoutBinaryAPartIsDecodedHere) {
    const std::string mime = "Content-Type: application/octet-stream\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string header =
        "* 1 FETCH (UID 5 BODY[2.MIME] {" + std::to_string(mime.size()) + "}\r\n" + mime + ")\r\n";
    const std::string qp_mime = "Content-Transfer-Encoding: quoted-printable\r\n";
    Open({{header},
          {"* 1 FETCH (UID 5 BODY[2] {18}\r\naGVsbG8gd29ybGQ=\r\n)\r\n"},
          {header},
          {"* 1 FETCH (UID 5 BODY[2] \"aGVsbG8gd29ybGQ=\")\r\n"},
          {"* 1 FETCH (UID 5 BODY[1.MIME] {" + std::to_string(qp_mime.size()) + "}\r\n" + qp_mime +
           ")\r\n"},
          {"* 1 FETCH (UID 5 BODY[1] \"caf=C3=A9\")\r\n"}},
         "IMAP4rev1");
    std::string out;
    ASSERT_TRUE(Session().FetchPart(5, "2", true, 0, 0, false, out));
    EXPECT_EQ(out, "hello world");
    // The range applies to the decoded octets.
    ASSERT_TRUE(Session().FetchPart(5, "2", true, 6, 3, false, out));
    EXPECT_EQ(out, "wor");
    // A MIME header without its blank line.
    ASSERT_TRUE(Session().FetchPart(5, "1", true, 0, 0, false, out));
    EXPECT_EQ(out, "caf\xC3\xA9");
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "A3 UID FETCH 5 (UID BODY.PEEK[2.MIME])\r\n");
    EXPECT_EQ(lines[1], "A4 UID FETCH 5 (UID BODY.PEEK[2])\r\n");
}

TEST_F(ImapViewsTest, PartsStreamIntoAFile) {
    std::string dir;
    platform::TemporaryDirectory(dir);
    const std::string path =
        dir + "xamo_imap_part_" + std::to_string(platform::PerformanceCounter());
    const std::string binary = "* 1 FETCH (UID 5 BINARY[3] ~{6}\r\nx\0y\r\nz)\r\n"s;
    Open({{binary}, {"* 1 FETCH (UID 5 BINARY[3] NIL)\r\n"}}, "IMAP4rev1 BINARY");
    ASSERT_TRUE(Session().SavePart(5, "3", true, path.c_str(), false, nullptr, 0));
    std::string contents;
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), contents));
    EXPECT_EQ(contents, std::string("x\0y\r\nz", 6));
    // An existing file stays without overwrite; NIL leaves no file.
    EXPECT_FALSE(Session().SavePart(5, "3", true, path.c_str(), false, nullptr, 0));
    EXPECT_EQ(Error(), EmailResult::FileWriteFailed);
    EXPECT_FALSE(Session().SavePart(5, "3", true, path.c_str(), true, nullptr, 0));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    EXPECT_FALSE(platform::ReadWholeFile(path.c_str(), contents));
    EXPECT_FALSE(Session().SavePart(5, "3", true, "", true, nullptr, 0));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "A3 UID FETCH 5 (UID BINARY.PEEK[3])\r\n");
}

int32_t XAMO_CALL CountProgress(XamoSession*, uint32_t received, uintptr_t data) {
    *reinterpret_cast<uint32_t*>(data) = received;
    return 1;
}

TEST_F(ImapViewsTest, WithoutBinaryAPartIsDecodedHereIntoTheFileWithProgress) {
    std::string dir;
    platform::TemporaryDirectory(dir);
    const std::string path =
        dir + "xamo_imap_decoded_" + std::to_string(platform::PerformanceCounter());
    const std::string mime = "Content-Transfer-Encoding: base64\r\n\r\n";
    Open({{"* 1 FETCH (UID 5 BODY[2.MIME] {" + std::to_string(mime.size()) + "}\r\n" + mime +
           ")\r\n"},
          {"* 1 FETCH (UID 5 BODY[2] {10}\r\nAAEC/w==\r\n)\r\n"}},
         "IMAP4rev1");
    uint32_t received = 0;
    ASSERT_TRUE(Session().SavePart(5, "2", true, path.c_str(), false, CountProgress,
                                   reinterpret_cast<uintptr_t>(&received)));
    std::string contents;
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), contents));
    EXPECT_EQ(contents, std::string("\x00\x01\x02\xff", 4));
    EXPECT_GT(received, 10u);
    std::remove(path.c_str());
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "A3 UID FETCH 5 (UID BODY.PEEK[2.MIME])\r\n");
    EXPECT_EQ(lines[1], "A4 UID FETCH 5 (UID BODY.PEEK[2])\r\n");
}

TEST_F(ImapViewsTest, Utf8AcceptSendsAndReadsFolderNamesAsUtf8) {
    Open({{"* ENABLED UTF8=ACCEPT\r\n"},
          {"* LIST () \"/\" \"Entw\xC3\xBC"
           "rfe\"\r\n* LIST () \"/\" \"A&B\"\r\n"},
          {"* 0 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n"},
          {"* SEARCH 4\r\n"},
          {"* NAMESPACE ((\"Entw\xC3\xBC&-\" \"/\")) NIL NIL\r\n"}},
         "IMAP4rev1 ENABLE UTF8=ACCEPT NAMESPACE", false);
    ASSERT_TRUE(Session().Enable("utf8=accept"));
    EXPECT_TRUE(Session().Utf8Enabled());
    std::vector<ImapFolder> folders;
    ASSERT_TRUE(Session().ListFolders(folders));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, "Entw\xC3\xBCrfe");
    EXPECT_EQ(folders[1].name, "A&B");
    ImapFolderStatus status;
    ASSERT_TRUE(Session().Select("Entw\xC3\xBCrfe", false, status));
    std::vector<std::uint32_t> uids;
    ASSERT_TRUE(Session().SearchQuery("SUBJECT Gr\xC3\xBC\xC3\x9F"
                                      "e",
                                      uids));
    // A namespace prefix as it is, "&" and all.
    std::vector<ImapNamespace> kinds[3];
    ASSERT_TRUE(Session().Namespaces(kinds));
    ASSERT_EQ(kinds[0].size(), 1u);
    EXPECT_EQ(kinds[0][0].prefix, "Entw\xC3\xBC&-");
    // Still checked: a name that is not UTF-8.
    EXPECT_FALSE(Session().Select("Entw\xFCrfe", false, status));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "A2 ENABLE UTF8=ACCEPT\r\n");
    EXPECT_EQ(lines[2], "A4 SELECT \"Entw\xC3\xBCrfe\"\r\n");
    EXPECT_EQ(lines[3], "A5 UID SEARCH SUBJECT \"Gr\xC3\xBC\xC3\x9F"
                        "e\"\r\n");

    // A server that does not offer it.
    Open({}, "IMAP4rev1 ENABLE", false);
    EXPECT_FALSE(Session().Enable("UTF8=ACCEPT"));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

} // namespace
} // namespace xamo
