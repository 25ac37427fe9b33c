// The exports for programs that keep a folder in step (the UIDs of UIDPLUS, UID EXPUNGE, STATUS,
// ID) against scripted servers: their checks, in order, and what they hand back.
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

// Greets, answers LOGIN with `capabilities` and SELECT, then each command with the untagged
// responses and completion of `answers` in order, keeping the command lines.
class ImapSyncExportTest : public ::testing::Test {
protected:
    void Open(const char* capabilities, std::vector<std::pair<std::string, std::string>> answers,
              bool select = true) {
        server_ =
            std::make_unique<ScriptedServer>([this, capabilities, answers, select](Peer& peer) {
                peer.Send("* OK [CAPABILITY IMAP4rev1] ready\r\n");
                std::string line = peer.ReadLine();
                peer.Send(line.substr(0, line.find(' ')) + " OK [CAPABILITY " + capabilities +
                          "] Logged in\r\n");
                if (select) {
                    line = peer.ReadLine();
                    peer.Send("* 3 EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n" +
                              line.substr(0, line.find(' ')) + " OK [READ-WRITE] selected\r\n");
                }
                for (const auto& answer : answers) {
                    line = peer.ReadLine();
                    seen_.push_back(line);
                    peer.Send(answer.first + line.substr(0, line.find(' ')) + " " + answer.second +
                              "\r\n");
                }
                peer.ReadToClose();
            });
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server_->Port()), 1);
        Xamo_EmailImapSetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailImapConnect(session_), 1);
        ASSERT_EQ(Xamo_EmailImapLogin(session_, "alice", "s3cret"), 1);
        if (select) {
            ASSERT_EQ(Xamo_EmailImapSelectFolder(session_, "INBOX", 0, nullptr), 1);
        }
    }
    const std::vector<std::string>& Close() {
        EXPECT_EQ(Xamo_EmailDestroyImapSession(&session_), 1);
        server_->Finish();
        return seen_;
    }
    void TearDown() override {
        if (session_ != nullptr) {
            Xamo_EmailDestroyImapSession(&session_);
        }
        server_.reset();
    }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
    std::vector<std::string> seen_;
};

TEST_F(ImapSyncExportTest, LastUidsOfACopyFollowTheCountProtocol) {
    Open("IMAP4rev1 UIDPLUS MOVE", {{"", "OK [COPYUID 38505 98:99 12:13] done"}});
    uint32_t validity = 5;
    uint32_t uids[4] = {0, 0, 0, 0};
    int32_t count = 4;
    // Before any copy: nothing reported.
    ASSERT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, uids, &count), 1);
    EXPECT_EQ(validity, 0u);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(Xamo_EmailImapCopyMessage(session_, 99, "Archiv"), 1);
    // Too small: the number, nothing copied.
    count = 1;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, uids, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(validity, 38505u);
    EXPECT_EQ(uids[0], 0u);
    count = 0;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, nullptr, &count), 1);
    EXPECT_EQ(count, 2);
    count = 4;
    ASSERT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, uids, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(uids[0], 12u);
    EXPECT_EQ(uids[1], 13u);
    EXPECT_EQ(uids[2], 0u);
    // The checks, in order.
    EXPECT_EQ(Xamo_EmailImapGetLastUids(nullptr, &validity, uids, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapGetLastUids(session_, nullptr, uids, &count), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, uids, nullptr),
              XAMO_INVALID_PARAMETER);
    count = -1;
    EXPECT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, uids, &count), XAMO_INVALID_PARAMETER);
    count = 1;
    EXPECT_EQ(Xamo_EmailImapGetLastUids(session_, &validity, nullptr, &count),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(count, 1);
    Close();
}

TEST_F(ImapSyncExportTest, ExpungeUidsChecksThenSendsTheSet) {
    Open("IMAP4rev1 UIDPLUS", {{"* 1 EXPUNGE\r\n", "OK done"}});
    const uint32_t uids[] = {7, 8, 0};
    EXPECT_EQ(Xamo_EmailImapExpungeUids(nullptr, uids, 2), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(session_, nullptr, 2), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(session_, uids, -1), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(session_, uids, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(session_, uids, 3), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapExpungeUids(session_, uids, 2), 1);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "A3 UID EXPUNGE 7:8\r\n");
}

TEST_F(ImapSyncExportTest, FolderStatusFillsTheRecordOnlyOnSuccess) {
    Open("IMAP4rev1 CONDSTORE",
         {{"* STATUS Archiv (MESSAGES 5 UNSEEN 2 UIDNEXT 9 UIDVALIDITY 3 HIGHESTMODSEQ "
           "12345678901)\r\n",
           "OK done"},
          {"", "NO [NONEXISTENT] none"}});
    XamoImapStatus status = {};
    EXPECT_EQ(Xamo_EmailImapGetFolderStatus(nullptr, "Archiv", &status), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapGetFolderStatus(session_, nullptr, &status), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetFolderStatus(session_, "Archiv", nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetFolderStatus(session_, "", &status), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapGetFolderStatus(session_, "Archiv", &status), 1);
    EXPECT_EQ(status.messages, 5u);
    EXPECT_EQ(status.unseen, 2u);
    EXPECT_EQ(status.uid_next, 9u);
    EXPECT_EQ(status.uid_validity, 3u);
    EXPECT_EQ(status.highest_modseq, 12345678901u);
    EXPECT_EQ(status.size, 0u);
    EXPECT_EQ(status.items,
              static_cast<uint32_t>(XAMO_IMAP_STATUS_MESSAGES | XAMO_IMAP_STATUS_UNSEEN |
                                    XAMO_IMAP_STATUS_UID_NEXT | XAMO_IMAP_STATUS_UID_VALIDITY |
                                    XAMO_IMAP_STATUS_HIGHEST_MODSEQ));
    EXPECT_EQ(Xamo_EmailImapGetFolderStatus(session_, "Gone", &status), XAMO_NOT_FOUND);
    EXPECT_EQ(status.messages, 5u);
    Close();
}

TEST_F(ImapSyncExportTest, IdReturnsTheServersFieldsThroughTheTextProtocol) {
    Open("IMAP4rev1 ID", {{"* ID (\"name\" \"Dovecot\" \"support-url\" NIL)\r\n", "OK done"}});
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailImapId(nullptr, nullptr, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapId(session_, nullptr, nullptr), XAMO_INVALID_PARAMETER);
    // The first call learns the text and reports its size; the second returns it, sending
    // nothing more.
    ASSERT_EQ(Xamo_EmailImapId(session_, nullptr, &size), 1);
    const std::string expected = "name=Dovecot\nsupport-url=";
    EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 1));
    std::vector<char> buffer(static_cast<std::size_t>(size));
    ASSERT_EQ(Xamo_EmailImapId(session_, buffer.data(), &size), 1);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 1u);
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d", XAMO_VERSION_MAJOR, XAMO_VERSION_MINOR,
                  XAMO_VERSION_PATCH);
    EXPECT_EQ(seen[0],
              std::string("A3 ID (\"name\" \"XamoEmail\" \"version\" \"") + version + "\")\r\n");
}

TEST_F(ImapSyncExportTest, NamespaceChecksThenReportsOneOfAKind) {
    const std::string answer =
        "* NAMESPACE ((\"\" \"/\")) NIL ((\"Shared/\" \"/\")(\"Pub\" NIL))\r\n";
    Open("IMAP4rev1 NAMESPACE", {{answer, "OK done"}, {answer, "OK done"}, {answer, "OK done"}});
    char prefix[32] = "x";
    int32_t size = sizeof prefix;
    int32_t delimiter = 7;
    EXPECT_EQ(Xamo_EmailImapGetNamespace(nullptr, 0, 0, prefix, &size, &delimiter),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapGetNamespace(session_, 0, 0, prefix, nullptr, &delimiter),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetNamespace(session_, 0, 0, prefix, &size, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetNamespace(session_, 3, 0, prefix, &size, &delimiter),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetNamespace(session_, -1, 0, prefix, &size, &delimiter),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetNamespace(session_, 0, -1, prefix, &size, &delimiter),
              XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapGetNamespace(session_, XAMO_IMAP_NAMESPACE_SHARED, 1, prefix, &size,
                                         &delimiter),
              1);
    EXPECT_STREQ(prefix, "Pub");
    EXPECT_EQ(size, 3);
    EXPECT_EQ(delimiter, 0);
    size = sizeof prefix;
    ASSERT_EQ(Xamo_EmailImapGetNamespace(session_, XAMO_IMAP_NAMESPACE_PERSONAL, 0, prefix, &size,
                                         &delimiter),
              1);
    EXPECT_STREQ(prefix, "");
    EXPECT_EQ(delimiter, '/');
    size = sizeof prefix;
    EXPECT_EQ(Xamo_EmailImapGetNamespace(session_, XAMO_IMAP_NAMESPACE_OTHER_USERS, 0, prefix,
                                         &size, &delimiter),
              XAMO_NOT_FOUND);
    EXPECT_EQ(delimiter, '/');
    const std::vector<std::string> seen = Close();
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ImapSyncExportTest, SyncHandsOutTheChangesAndTheStateThatFits) {
    const std::pair<std::string, std::string> select = {
        "* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 20] ok\r\n* 4 EXISTS\r\n"
        "* VANISHED (EARLIER) 41\r\n* 2 FETCH (UID 42 FLAGS (\\Seen) MODSEQ (15))\r\n",
        "OK [READ-WRITE] selected"};
    Open("IMAP4rev1 ENABLE QRESYNC", {{"* ENABLED QRESYNC\r\n", "OK done"}, select, select}, false);
    EXPECT_EQ(Xamo_EmailImapEnable(nullptr, "QRESYNC"), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapEnable(session_, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapEnable(session_, "X-OTHER"), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapEnable(session_, "QRESYNC"), 1);

    XamoImapSyncChanges changes = {};
    char state[64];
    int32_t size = sizeof state;
    const char* saved = "1 5 10 40:42";
    EXPECT_EQ(Xamo_EmailImapSync(nullptr, "INBOX", saved, &changes, state, &size),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapSync(session_, nullptr, saved, &changes, state, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSync(session_, "INBOX", saved, nullptr, state, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSync(session_, "INBOX", saved, &changes, state, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSync(session_, "INBOX", "1 5 10 42:40", &changes, state, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSync(session_, "INBOX", "garbage", &changes, state, &size),
              XAMO_INVALID_PARAMETER);

    // Too small for the state: its size, and nothing handed out.
    size = 4;
    changes.changed_count = 99;
    ASSERT_EQ(Xamo_EmailImapSync(session_, "INBOX", saved, &changes, state, &size), 1);
    const std::string expected = "1 5 20 40,42";
    EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 1));
    EXPECT_EQ(changes.changed, nullptr);
    EXPECT_EQ(changes.changed_count, 0);

    size = sizeof state;
    ASSERT_EQ(Xamo_EmailImapSync(session_, "INBOX", saved, &changes, state, &size), 1);
    EXPECT_STREQ(state, expected.c_str());
    EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
    ASSERT_EQ(changes.changed_count, 1);
    EXPECT_EQ(changes.changed[0].uid, 42u);
    EXPECT_EQ(changes.changed[0].flags, static_cast<uint32_t>(XAMO_IMAP_FLAG_SEEN));
    EXPECT_EQ(changes.changed[0].modseq, 15u);
    ASSERT_EQ(changes.vanished_count, 1);
    EXPECT_EQ(changes.vanished[0], 41u);
    EXPECT_EQ(changes.start_again, 0);
    EXPECT_EQ(changes.uid_validity, 5u);
    EXPECT_EQ(changes.highest_modseq, 20u);
    EXPECT_EQ(Xamo_EmailImapFreeSyncChanges(&changes), 1);
    EXPECT_EQ(changes.changed, nullptr);
    EXPECT_EQ(changes.vanished, nullptr);
    EXPECT_EQ(Xamo_EmailImapFreeSyncChanges(nullptr), XAMO_INVALID_PARAMETER);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], "A3 SELECT INBOX (QRESYNC (5 10 40:4294967295))\r\n");
}

TEST_F(ImapSyncExportTest, SyncChecksTheSessionBeforeTheState) {
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", 1), 1);
    XamoImapSyncChanges changes = {};
    char state[16];
    int32_t size = sizeof state;
    EXPECT_EQ(Xamo_EmailImapSync(session, "INBOX", "garbage", &changes, state, &size),
              XAMO_OPERATION_FAILED);
    EXPECT_EQ(Xamo_EmailImapEnable(session, "QRESYNC"), XAMO_OPERATION_FAILED);
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), 1);
}

TEST_F(ImapSyncExportTest, SearchSummaryChecksThenCounts) {
    Open("IMAP4rev1 ESEARCH", {{"* ESEARCH (TAG \"A3\") UID COUNT 2 MIN 5 MAX 8\r\n", "OK done"}});
    XamoImapSearch criteria = {};
    uint32_t count = 0, min = 0, max = 0;
    EXPECT_EQ(Xamo_EmailImapSearchSummary(nullptr, &criteria, &count, &min, &max),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapSearchSummary(session_, nullptr, &count, &min, &max),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSearchSummary(session_, &criteria, nullptr, &min, &max),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSearchSummary(session_, &criteria, &count, nullptr, &max),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSearchSummary(session_, &criteria, &count, &min, nullptr),
              XAMO_INVALID_PARAMETER);
    criteria.since = "2026-02-30";
    EXPECT_EQ(Xamo_EmailImapSearchSummary(session_, &criteria, &count, &min, &max),
              XAMO_INVALID_PARAMETER);
    criteria.since = "2026-02-28";
    ASSERT_EQ(Xamo_EmailImapSearchSummary(session_, &criteria, &count, &min, &max), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(min, 5u);
    EXPECT_EQ(max, 8u);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "A3 UID SEARCH RETURN (COUNT MIN MAX) SINCE 28-Feb-2026\r\n");
}

TEST_F(ImapSyncExportTest, SearchQueryChecksThenListsTheUids) {
    Open("IMAP4rev1", {{"* SEARCH 3 4\r\n", "OK done"}, {"* SEARCH 8 2 5\r\n", "OK done"}});
    uint32_t* uids = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailImapSearchQuery(nullptr, "seen", &uids, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapSearchQuery(session_, nullptr, &uids, &count), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSearchQuery(session_, "seen", nullptr, &count), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSearchQuery(session_, "seen", &uids, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSearchQuery(session_, "seen junk", &uids, &count),
              XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapSearchQuery(session_, "header X-Ticket 42", &uids, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(uids[0], 3u);
    EXPECT_EQ(uids[1], 4u);
    EXPECT_EQ(Xamo_EmailImapFreeUids(&uids), 1);
    // Without ESEARCH the summary is counted here.
    uint32_t n = 0, min = 0, max = 0;
    EXPECT_EQ(Xamo_EmailImapSearchQuerySummary(session_, "seen", nullptr, &min, &max),
              XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapSearchQuerySummary(session_, "uid 1:*", &n, &min, &max), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(min, 2u);
    EXPECT_EQ(max, 8u);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "A3 UID SEARCH HEADER \"X-Ticket\" \"42\"\r\n");
    EXPECT_EQ(seen[1], "A4 UID SEARCH UID 1:*\r\n");
}

TEST_F(ImapSyncExportTest, QuotaChecksThenFillsTheRecord) {
    Open("IMAP4rev1 QUOTA",
         {{"* QUOTAROOT \"Sent\" \"\"\r\n* QUOTA \"\" (STORAGE 20 100)\r\n", "OK done"}});
    XamoImapQuota quota = {};
    EXPECT_EQ(Xamo_EmailImapGetQuota(nullptr, "Sent", &quota), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapGetQuota(session_, nullptr, &quota), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapGetQuota(session_, "Sent", nullptr), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapGetQuota(session_, "Sent", &quota), 1);
    EXPECT_EQ(quota.storage_used, 20u);
    EXPECT_EQ(quota.storage_limit, 100u);
    EXPECT_EQ(quota.items, static_cast<uint32_t>(XAMO_IMAP_QUOTA_STORAGE));
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "A3 GETQUOTAROOT \"Sent\"\r\n");
}

TEST_F(ImapSyncExportTest, SortChecksThenListsTheUidsInOrder) {
    Open("IMAP4rev1 SORT", {{"* SORT 7 3\r\n", "OK done"}});
    uint32_t* uids = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailImapSort(nullptr, "DATE", nullptr, &uids, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapSort(session_, nullptr, nullptr, &uids, &count),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSort(session_, "DATE", nullptr, nullptr, &count),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSort(session_, "DATE", nullptr, &uids, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSort(session_, "NEWEST", nullptr, &uids, &count),
              XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapSort(session_, "REVERSE ARRIVAL", "seen", &uids, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(uids[0], 7u);
    EXPECT_EQ(uids[1], 3u);
    EXPECT_EQ(Xamo_EmailImapFreeUids(&uids), 1);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "A3 UID SORT (REVERSE ARRIVAL) UTF-8 SEEN\r\n");
}

TEST_F(ImapSyncExportTest, ThreadChecksThenHandsOutTheNodes) {
    Open("IMAP4rev1 THREAD=REFERENCES", {{"* THREAD (3 (4)(5))\r\n", "OK done"}});
    XamoImapThreadNode* nodes = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailImapThread(nullptr, "REFERENCES", nullptr, &nodes, &count),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapThread(session_, "REFERENCES", nullptr, nullptr, &count),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapThread(session_, "REFERENCES", nullptr, &nodes, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapThread(session_, "SUBJECT", nullptr, &nodes, &count),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapThread(session_, "ORDEREDSUBJECT", nullptr, &nodes, &count),
              XAMO_OPERATION_FAILED);
    ASSERT_EQ(Xamo_EmailImapThread(session_, "references", "ALL", &nodes, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(nodes[0].uid, 3u);
    EXPECT_EQ(nodes[0].parent, 0u);
    EXPECT_EQ(nodes[2].uid, 5u);
    EXPECT_EQ(nodes[2].parent, 3u);
    EXPECT_EQ(nodes[2].thread, 0u);
    EXPECT_EQ(Xamo_EmailImapFreeThreads(&nodes), 1);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(Xamo_EmailImapFreeThreads(nullptr), XAMO_INVALID_PARAMETER);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "A3 UID THREAD REFERENCES UTF-8 ALL\r\n");
}

TEST_F(ImapSyncExportTest, FolderStatusListChecksThenHandsOutTheRecords) {
    Open("IMAP4rev1 LIST-STATUS",
         {{"* LIST () \"/\" INBOX\r\n* STATUS INBOX (MESSAGES 4 UIDNEXT 10)\r\n", "OK done"}},
         false);
    XamoImapFolderWithStatus* folders = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailImapListFolderStatus(nullptr, &folders, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapListFolderStatus(session_, nullptr, &count), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapListFolderStatus(session_, &folders, nullptr), XAMO_INVALID_PARAMETER);
    ASSERT_EQ(Xamo_EmailImapListFolderStatus(session_, &folders, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(folders[0].folder.name, "INBOX");
    EXPECT_EQ(folders[0].folder.delimiter, '/');
    EXPECT_EQ(folders[0].status.messages, 4u);
    EXPECT_EQ(folders[0].status.uid_next, 10u);
    EXPECT_EQ(folders[0].status.items,
              static_cast<uint32_t>(XAMO_IMAP_STATUS_MESSAGES | XAMO_IMAP_STATUS_UID_NEXT));
    EXPECT_EQ(Xamo_EmailImapFreeFolderStatus(&folders, count), 1);
    EXPECT_EQ(folders, nullptr);
    EXPECT_EQ(Xamo_EmailImapFreeFolderStatus(nullptr, 0), XAMO_INVALID_PARAMETER);
    Close();
}

TEST_F(ImapSyncExportTest, SavedSearchChecksTheActionFirst) {
    Open("IMAP4rev1 SEARCHRES", {{"", "OK saved"}, {"", "OK copied"}});
    EXPECT_EQ(Xamo_EmailImapSearchSave(nullptr, "ALL"), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapSearchSave(session_, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSavedApply(nullptr, XAMO_IMAP_SAVED_COPY, "A", 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapSavedApply(session_, 0, "A", 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSavedApply(session_, 5, "A", 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSavedApply(session_, XAMO_IMAP_SAVED_COPY, "A", 0),
              XAMO_OPERATION_FAILED);
    ASSERT_EQ(Xamo_EmailImapSearchSave(session_, "unseen"), 1);
    EXPECT_EQ(Xamo_EmailImapSavedApply(session_, XAMO_IMAP_SAVED_ADD_FLAGS, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSavedApply(session_, XAMO_IMAP_SAVED_MOVE, "A", 0),
              XAMO_OPERATION_FAILED);
    ASSERT_EQ(Xamo_EmailImapSavedApply(session_, XAMO_IMAP_SAVED_COPY, "A", 0), 1);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "A3 UID SEARCH RETURN (SAVE) UNSEEN\r\n");
    EXPECT_EQ(seen[1], "A4 UID COPY $ \"A\"\r\n");
}

TEST_F(ImapSyncExportTest, PartFollowsTheCountProtocol) {
    const std::string answer = "* 1 FETCH (UID 7 BINARY[2] {6}\r\nabcdef)\r\n";
    Open("IMAP4rev1 BINARY", {{answer, "OK done"}, {answer, "OK done"}});
    char buffer[8] = "xxxxxxx";
    int32_t size = 4;
    EXPECT_EQ(Xamo_EmailImapFetchPart(nullptr, 7, "2", 0, 0, 0, buffer, &size),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapFetchPart(session_, 7, "2", 0, 0, 0, buffer, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapFetchPart(session_, 7, "2", 0, 0, 0, nullptr, &size),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(
        Xamo_EmailImapFetchPart(session_, 7, "2", XAMO_IMAP_PART_OVERWRITE, 0, 0, buffer, &size),
        XAMO_INVALID_PARAMETER);
    EXPECT_EQ(
        Xamo_EmailImapFetchPart(session_, 7, "2]", XAMO_IMAP_PART_DECODED, 0, 0, buffer, &size),
        XAMO_INVALID_PARAMETER);
    EXPECT_EQ(size, 4);
    // Too small: the size only.
    ASSERT_EQ(
        Xamo_EmailImapFetchPart(session_, 7, "2", XAMO_IMAP_PART_DECODED, 0, 0, buffer, &size), 1);
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buffer, "xxxxxxx");
    size = 8;
    ASSERT_EQ(
        Xamo_EmailImapFetchPart(session_, 7, "2", XAMO_IMAP_PART_DECODED, 0, 0, buffer, &size), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(buffer, 7), "abcdefx");
    EXPECT_EQ(Xamo_EmailImapSavePart(session_, 7, "2", 0, nullptr, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapSavePart(session_, 7, "2", 4, "x", nullptr, 0), XAMO_INVALID_PARAMETER);
    const std::vector<std::string> seen = Close();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "A3 UID FETCH 7 (UID BINARY.PEEK[2])\r\n");
}

} // namespace
} // namespace xamo
