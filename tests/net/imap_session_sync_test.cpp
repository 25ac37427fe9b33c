// The IMAP session's commands for programs that keep a folder in step, against scripted servers:
// the UIDs of UIDPLUS (APPENDUID, COPYUID), UID EXPUNGE, STATUS and ID, with the replies a
// careless client would misread.
#include "imap_turns_test.h"
#include "net/imap_session.h"
#include "net/imap_vocabulary.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using ImapSyncTest = test::ImapTurnsTest;
using test::Turn;

const char kUidplus[] = "IMAP4rev1 UIDPLUS MOVE";

TEST_F(ImapSyncTest, CopyMoveAndAppendReportTheNewUids) {
    enum class Do { Copy, Move, MoveByCopy, Append };
    struct Case {
        const char* name;
        Do what;
        std::vector<Turn> turns;
        std::uint32_t uid_validity;
        std::vector<std::uint32_t> source;
        std::vector<std::uint32_t> target;
    };
    const Case cases[] = {
        {"copy, tagged COPYUID",
         Do::Copy,
         {{"", "OK [COPYUID 38505 99 12] Copy completed."}},
         38505,
         {99},
         {12}},
        {"copy, untagged COPYUID",
         Do::Copy,
         {{"* OK [COPYUID 5 99 4000000000] copied\r\n"}},
         5,
         {99},
         {4000000000u}},
        {"copy, untagged and tagged COPYUID: the last is kept",
         Do::Copy,
         {{"* OK [COPYUID 4 99 1] copied\r\n", "OK [COPYUID 38505 99 12] x"}},
         38505,
         {99},
         {12}},
        {"move, untagged COPYUID before the EXPUNGE",
         Do::Move,
         {{"* OK [COPYUID 38505 99 12] Moved UIDs.\r\n* 3 EXPUNGE\r\n"}},
         38505,
         {99},
         {12}},
        {"move, ranges in either order",
         Do::Move,
         {{"* OK [copyuid 9 98:99 13:12] Moved\r\n* 3 EXPUNGE\r\n"}},
         9,
         {98, 99},
         {13, 12}},
        {"move by copy",
         Do::MoveByCopy,
         {{"", "OK [COPYUID 38505 99 12] done"}, {""}, {"* 3 EXPUNGE\r\n"}},
         38505,
         {99},
         {12}},
        {"append, APPENDUID",
         Do::Append,
         {{"", "OK [APPENDUID 38505 3955] APPEND completed"}},
         38505,
         {},
         {3955}},
        {"append, without APPENDUID", Do::Append, {{""}}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        Open(c.turns, c.what == Do::MoveByCopy ? "IMAP4rev1 UIDPLUS" : kUidplus);
        bool ok = false;
        switch (c.what) {
        case Do::Copy:
            ok = Session().Copy(99, "Archiv");
            break;
        case Do::Move:
        case Do::MoveByCopy:
            ok = Session().Move(99, "Archiv");
            break;
        case Do::Append:
            ok = Session().Append("Archiv", "Subject: x\r\n\r\nbody\r\n", 0, false);
            break;
        }
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(Session().LastUids().uid_validity, c.uid_validity) << c.name;
        EXPECT_EQ(Session().LastUids().source, c.source) << c.name;
        EXPECT_EQ(Session().LastUids().target, c.target) << c.name;
        Close();
    }
}

TEST_F(ImapSyncTest, EachCommandForgetsTheUidsTheOneBeforeReported) {
    Open({{"", "OK [COPYUID 38505 99 12] done"}, {""}, {"", "OK [APPENDUID 7 1] done"}, {""}},
         "IMAP4rev1 UIDPLUS");
    ASSERT_TRUE(Session().Copy(99, "Archiv"));
    ASSERT_EQ(Session().LastUids().target, std::vector<std::uint32_t>{12});
    // A copy that reports nothing touched nothing: no UIDs are left from the one before.
    EXPECT_FALSE(Session().Copy(99, "Archiv"));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    EXPECT_EQ(Session().LastUids().uid_validity, 0u);
    EXPECT_TRUE(Session().LastUids().target.empty());
    ASSERT_TRUE(Session().Append("Archiv", "Subject: x\r\n\r\nb\r\n", 0, false));
    EXPECT_EQ(Session().LastUids().uid_validity, 7u);
    ASSERT_TRUE(Session().Append("Archiv", "Subject: x\r\n\r\nb\r\n", 0, false));
    EXPECT_EQ(Session().LastUids().uid_validity, 0u);
    EXPECT_TRUE(Session().LastUids().source.empty());
    Close();
}

TEST_F(ImapSyncTest, MalformedUidCodesCloseTheConnection) {
    const char* const copies[] = {
        "COPYUID 38505 99",         // the target set missing
        "COPYUID 38505 99 12 13",   // a word too many
        "COPYUID 0 99 12",          // no UIDVALIDITY is 0
        "COPYUID -1 99 12",         // a sign
        "COPYUID 4294967296 99 12", // does not fit
        "COPYUID 38505 99 0",       // no UID is 0
        "COPYUID 38505 98:99 12",   // the sets differ in length
        "COPYUID 38505 99 12:4294967296",
        "COPYUID 38505 99  12", // two spaces
        "COPYUID 38505 99 1:4294967295",
        "COPYUID",
    };
    for (const char* code : copies) {
        Open({{"", std::string("OK [") + code + "] done"}}, kUidplus);
        EXPECT_FALSE(Session().Copy(99, "Archiv")) << code;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << code;
        EXPECT_FALSE(Session().IsConnected()) << code;
        Close();
    }
    const char* const appends[] = {"APPENDUID 38505", "APPENDUID 38505 +3", "APPENDUID x 3",
                                   "APPENDUID 38505 3 4"};
    for (const char* code : appends) {
        Open({{"", std::string("OK [") + code + "] done"}}, kUidplus);
        EXPECT_FALSE(Session().Append("Archiv", "Subject: x\r\n\r\nb\r\n", 0, false)) << code;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << code;
        EXPECT_FALSE(Session().IsConnected()) << code;
        Close();
    }
    // Inside a MOVE's untagged OK, likewise.
    Open({{"* OK [COPYUID 38505 99 -12] Moved\r\n* 3 EXPUNGE\r\n"}}, kUidplus);
    EXPECT_FALSE(Session().Move(99, "Archiv"));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    EXPECT_FALSE(Session().IsConnected());
    Close();
}

TEST_F(ImapSyncTest, UidExpungeNamesOnlyTheGivenUids) {
    Open({{"* 3 EXPUNGE\r\n* 2 EXPUNGE\r\n"}, {"", "NO [CANNOT] read-only"}}, kUidplus);
    EXPECT_TRUE(Session().ExpungeUids({3, 4, 5, 9, 1}));
    EXPECT_FALSE(Session().ExpungeUids({4294967295u}));
    EXPECT_EQ(Error(), EmailResult::ImapNo);
    // Refused before anything is sent.
    EXPECT_FALSE(Session().ExpungeUids({}));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().ExpungeUids({5, 0}));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "A3 UID EXPUNGE 1,3:5,9\r\n");
    EXPECT_EQ(lines[1], "A4 UID EXPUNGE 4294967295\r\n");
}

TEST_F(ImapSyncTest, UidExpungeNeedsUidplusAndASelectedFolder) {
    Open({}, "IMAP4rev1 MOVE");
    EXPECT_FALSE(Session().ExpungeUids({3}));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Session().IsConnected());
    EXPECT_TRUE(Close().empty());
    Open({}, kUidplus, false);
    EXPECT_FALSE(Session().ExpungeUids({3}));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

TEST_F(ImapSyncTest, StatusAsksForWhatTheServerOffersAndReadsIt) {
    struct Case {
        const char* name;
        const char* capabilities;
        std::string sent;
        std::string untagged;
        ImapStatusItems expected;
    };
    const std::string basic = "A2 STATUS \"Archiv\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY";
    const Case cases[] = {
        {"plain server",
         "IMAP4rev1",
         basic + ")\r\n",
         "* STATUS Archiv (MESSAGES 231 UIDNEXT 44292 UNSEEN 3 UIDVALIDITY 1)\r\n",
         {0, 0, 231, 3, 44292, 1, 15}},
        {"CONDSTORE and STATUS=SIZE",
         "IMAP4rev1 CONDSTORE STATUS=SIZE",
         basic + " HIGHESTMODSEQ SIZE)\r\n",
         "* STATUS \"Archiv\" (MESSAGES 2 UNSEEN 0 UIDNEXT 3 UIDVALIDITY 4294967295 HIGHESTMODSEQ "
         "9223372036854775807 SIZE 8589934592)\r\n",
         {9223372036854775807u, 8589934592u, 2, 0, 3, 4294967295u, 63}},
        {"QRESYNC alone implies CONDSTORE",
         "IMAP4rev1 QRESYNC",
         basic + " HIGHESTMODSEQ)\r\n",
         "* STATUS Archiv (highestmodseq 17 messages 1)\r\n",
         {17, 0, 1, 0, 0, 0, 17}},
        {"an extension's item passed over",
         "IMAP4rev1",
         basic + ")\r\n",
         "* STATUS Archiv (MESSAGES 4 X-GUID abc RECENT 1)\r\n",
         {0, 0, 4, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Open({{c.untagged}}, c.capabilities, false);
        ImapStatusItems status;
        status.messages = 99;
        ASSERT_TRUE(Session().FolderStatus("Archiv", status)) << c.name;
        EXPECT_EQ(status.highest_modseq, c.expected.highest_modseq) << c.name;
        EXPECT_EQ(status.size, c.expected.size) << c.name;
        EXPECT_EQ(status.messages, c.expected.messages) << c.name;
        EXPECT_EQ(status.unseen, c.expected.unseen) << c.name;
        EXPECT_EQ(status.uid_next, c.expected.uid_next) << c.name;
        EXPECT_EQ(status.uid_validity, c.expected.uid_validity) << c.name;
        EXPECT_EQ(status.items, c.expected.items) << c.name;
        const std::vector<std::string> lines = Close();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], c.sent) << c.name;
    }
}

TEST_F(ImapSyncTest, MalformedStatusClosesTheConnectionAndKeepsTheCallersValues) {
    const char* const cases[] = {
        "* STATUS Archiv (MESSAGES -1)\r\n",
        "* STATUS Archiv (MESSAGES 4294967296)\r\n",
        "* STATUS Archiv (UIDNEXT +3)\r\n",
        "* STATUS Archiv (HIGHESTMODSEQ 9223372036854775808)\r\n",
        "* STATUS Archiv (SIZE 18446744073709551616)\r\n",
        "* STATUS Archiv (MESSAGES)\r\n",
        "* STATUS Archiv (MESSAGES \"4\")\r\n",
        "* STATUS Archiv (MESSAGES (4))\r\n",
        "* STATUS Archiv MESSAGES 4\r\n",
        "* STATUS Archiv\r\n",
    };
    for (const char* untagged : cases) {
        Open({{untagged}}, "IMAP4rev1 CONDSTORE STATUS=SIZE", false);
        ImapStatusItems status;
        status.messages = 99;
        EXPECT_FALSE(Session().FolderStatus("Archiv", status)) << untagged;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << untagged;
        EXPECT_FALSE(Session().IsConnected()) << untagged;
        EXPECT_EQ(status.messages, 99u) << untagged;
        Close();
    }
}

TEST_F(ImapSyncTest, StatusRefusalsAndChecks) {
    Open({{"", "NO [NONEXISTENT] no such folder"}, {"", "NO busy"}, {""}}, "IMAP4rev1", false);
    ImapStatusItems status;
    EXPECT_FALSE(Session().FolderStatus("Gone", status));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    EXPECT_FALSE(Session().FolderStatus("INBOX", status));
    EXPECT_EQ(Error(), EmailResult::ImapNo);
    // An OK without the STATUS asked for.
    EXPECT_FALSE(Session().FolderStatus("INBOX", status));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    EXPECT_FALSE(Session().FolderStatus("", status));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().FolderStatus("\xFF", status));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A2 STATUS \"Gone\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n");
    EXPECT_EQ(lines[1], "A3 STATUS INBOX (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n");
}

TEST_F(ImapSyncTest, IdSendsTheLibrarysNameOnceAndReadsTheServers) {
    Open({{"* ID (\"name\" \"Dovecot\" \"vendor\" NIL \"os\" {5}\r\nLinux)\r\n"}}, "IMAP4rev1 ID",
         false);
    std::vector<std::pair<std::string, std::string>> fields;
    ASSERT_TRUE(Session().Id("XamoEmail", "0.1.0", fields));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name", "Dovecot"}, {"vendor", ""}, {"os", "Linux"}};
    EXPECT_EQ(fields, expected);
    fields.clear();
    ASSERT_TRUE(Session().Id("XamoEmail", "0.1.0", fields));
    EXPECT_EQ(fields, expected);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "A2 ID (\"name\" \"XamoEmail\" \"version\" \"0.1.0\")\r\n");
}

TEST_F(ImapSyncTest, IdAnswers) {
    struct Case {
        const char* untagged;
        EmailResult result;
        std::size_t fields;
    };
    const Case cases[] = {
        {"* ID NIL\r\n", EmailResult::Success, 0},
        {"", EmailResult::Success, 0},
        {"* ID (\"name\" \"x\" \"version\")\r\n", EmailResult::UnexpectedReply, 0},
        {"* ID \"name\"\r\n", EmailResult::UnexpectedReply, 0},
        {"* ID (NIL \"x\")\r\n", EmailResult::UnexpectedReply, 0},
        {"* ID (\"a\" (\"x\"))\r\n", EmailResult::UnexpectedReply, 0},
        {"* ID NIL NIL\r\n", EmailResult::UnexpectedReply, 0},
    };
    for (const Case& c : cases) {
        Open({{c.untagged}}, "IMAP4rev1 ID", false);
        std::vector<std::pair<std::string, std::string>> fields = {{"kept", "1"}};
        const bool ok = Session().Id("XamoEmail", "0.1.0", fields);
        EXPECT_EQ(ok, c.result == EmailResult::Success) << c.untagged;
        if (ok) {
            EXPECT_EQ(fields.size(), c.fields) << c.untagged;
        } else {
            EXPECT_EQ(Error(), c.result) << c.untagged;
            EXPECT_EQ(fields.size(), 1u) << c.untagged;
            EXPECT_FALSE(Session().IsConnected()) << c.untagged;
        }
        Close();
    }
    // Without ID offered nothing is sent.
    Open({}, "IMAP4rev1", false);
    std::vector<std::pair<std::string, std::string>> fields;
    EXPECT_FALSE(Session().Id("XamoEmail", "0.1.0", fields));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

TEST_F(ImapSyncTest, NamespacesOfEachKindInTheServersOrder) {
    struct Case {
        const char* untagged;
        std::vector<std::string> personal;
        std::vector<std::string> others;
        std::vector<std::string> shared;
    };
    const Case cases[] = {
        {"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n", {"/"}, {}, {}},
        {"* NAMESPACE ((\"INBOX.\" \".\")) ((\"~\" \"/\")) ((\"#shared/\" \"/\")(\"#public/\" "
         "\"/\" \"X-PARAM\" (\"a\")))\r\n",
         {"INBOX.."},
         {"~/"},
         {"#shared//", "#public//"}},
        {"* NAMESPACE ((\"\" NIL)) NIL ((\"Entw&APw-rfe/\" \"/\"))\r\n",
         {""},
         {},
         {"Entw\xC3\xBCrfe//"}},
        {"* NAMESPACE NIL NIL NIL\r\n", {}, {}, {}},
    };
    for (const Case& c : cases) {
        Open({{c.untagged}}, "IMAP4rev1 NAMESPACE", false);
        std::vector<ImapNamespace> kinds[3];
        ASSERT_TRUE(Session().Namespaces(kinds)) << c.untagged;
        const std::vector<std::string>* expected[3] = {&c.personal, &c.others, &c.shared};
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<std::string> got;
            for (const ImapNamespace& space : kinds[kind]) {
                got.push_back(space.prefix +
                              (space.delimiter != 0 ? std::string(1, space.delimiter) : ""));
            }
            EXPECT_EQ(got, *expected[kind]) << c.untagged << " kind " << kind;
        }
        const std::vector<std::string> lines = Close();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "A2 NAMESPACE\r\n");
    }
}

TEST_F(ImapSyncTest, MalformedNamespacesCloseTheConnection) {
    const char* const cases[] = {
        "* NAMESPACE ((\"\" \"/\")) NIL\r\n",
        "* NAMESPACE ((\"\" \"/\")) NIL NIL NIL\r\n",
        "* NAMESPACE () NIL NIL\r\n",
        "* NAMESPACE ((\"\")) NIL NIL\r\n",
        "* NAMESPACE ((\"\" \"//\")) NIL NIL\r\n",
        "* NAMESPACE ((NIL \"/\")) NIL NIL\r\n",
        "* NAMESPACE (\"\" \"/\") NIL NIL\r\n",
        "* NAMESPACE \"x\" NIL NIL\r\n",
    };
    for (const char* untagged : cases) {
        Open({{untagged}}, "IMAP4rev1 NAMESPACE", false);
        std::vector<ImapNamespace> kinds[3];
        kinds[0].resize(1);
        EXPECT_FALSE(Session().Namespaces(kinds)) << untagged;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << untagged;
        EXPECT_FALSE(Session().IsConnected()) << untagged;
        EXPECT_EQ(kinds[0].size(), 1u) << untagged;
        Close();
    }
    // An OK without NAMESPACE, and a server without it.
    Open({{""}}, "IMAP4rev1 NAMESPACE", false);
    std::vector<ImapNamespace> kinds[3];
    EXPECT_FALSE(Session().Namespaces(kinds));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    Close();
    Open({}, "IMAP4rev1", false);
    EXPECT_FALSE(Session().Namespaces(kinds));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

const char kResync[] = "IMAP4rev1 ENABLE QRESYNC CONDSTORE";

TEST_F(ImapSyncTest, EnableTurnsOnOnlyWhatTheSessionReads) {
    Open({{"* ENABLED QRESYNC\r\n"}, {""}}, kResync, false);
    EXPECT_FALSE(Session().Enable("UTF8=ONLY"));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().Enable("QRESYNC FOO"));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().QresyncEnabled());
    ASSERT_TRUE(Session().Enable("qresync"));
    EXPECT_TRUE(Session().QresyncEnabled());
    // An OK whose ENABLED does not name it.
    EXPECT_FALSE(Session().Enable("CONDSTORE"));
    EXPECT_EQ(Error(), EmailResult::NotFound);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "A2 ENABLE QRESYNC\r\n");
    EXPECT_EQ(lines[1], "A3 ENABLE CONDSTORE\r\n");

    // Not offered, or a folder already selected: nothing is sent.
    Open({}, "IMAP4rev1 QRESYNC", false);
    EXPECT_FALSE(Session().Enable("QRESYNC"));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
    Open({}, "IMAP4rev1 ENABLE CONDSTORE", false);
    EXPECT_FALSE(Session().Enable("QRESYNC"));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
    Open({}, kResync, true);
    EXPECT_FALSE(Session().Enable("QRESYNC"));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

// What each way of syncing sends and reads, from the same saved state of UIDs 40 to 44 and 50.
TEST_F(ImapSyncTest, QresyncCondstoreAndPlainServersGiveTheSameChanges) {
    struct Case {
        const char* name;
        const char* capabilities;
        bool enable;
        std::vector<Turn> turns;
        std::vector<std::string> sent;
        std::uint64_t modseq; // of the changes and the new state
    };
    const std::string select_ok = "OK [READ-WRITE] selected";
    const Case cases[] = {
        {"QRESYNC",
         kResync,
         true,
         {{"* ENABLED QRESYNC\r\n"},
          {"* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 20] ok\r\n* 4 EXISTS\r\n"
           "* VANISHED (EARLIER) 39,41,43:44,45:48\r\n"
           "* 2 FETCH (UID 42 FLAGS (\\Flagged $Work) MODSEQ (15))\r\n"
           "* 4 FETCH (MODSEQ (20) UID 60 FLAGS (\\Seen))\r\n",
           select_ok}},
         {"A2 ENABLE QRESYNC\r\n", "A3 SELECT INBOX (QRESYNC (5 10 40:44,50:4294967295))\r\n"},
         20},
        {"CONDSTORE alone",
         "IMAP4rev1 CONDSTORE",
         false,
         {{"* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 20] ok\r\n* 4 EXISTS\r\n", select_ok},
          {"* 2 FETCH (UID 42 FLAGS (\\Flagged) MODSEQ (15))\r\n"
           "* 4 FETCH (UID 60 FLAGS (\\Seen) MODSEQ (20))\r\n"},
          {"* SEARCH 60 42 40 50\r\n"}},
         {"A2 SELECT INBOX (CONDSTORE)\r\n",
          "A3 UID FETCH 1:* (UID FLAGS MODSEQ) (CHANGEDSINCE 10)\r\n", "A4 UID SEARCH ALL\r\n"},
         20},
        {"QRESYNC enabled, the server without QRESYNC changes",
         kResync,
         true,
         {{"* ENABLED QRESYNC\r\n"},
          {"* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 20] ok\r\n* 4 EXISTS\r\n"
           "* 2 FETCH (UID 42 FLAGS (\\Flagged) MODSEQ (15))\r\n"
           "* 4 FETCH (UID 60 FLAGS (\\Seen) MODSEQ (20))\r\n"
           "* VANISHED (EARLIER) 41\r\n* VANISHED (EARLIER) 43:44\r\n",
           select_ok}},
         {"A2 ENABLE QRESYNC\r\n", "A3 SELECT INBOX (QRESYNC (5 10 40:44,50:4294967295))\r\n"},
         20},
    };
    ImapSyncState saved;
    saved.uid_validity = 5;
    saved.highest_modseq = 10;
    saved.uids = {40, 41, 42, 43, 44, 50};
    for (const Case& c : cases) {
        Open(c.turns, c.capabilities, false);
        if (c.enable) {
            ASSERT_TRUE(Session().Enable("QRESYNC")) << c.name;
        }
        ImapSyncResult result;
        ASSERT_TRUE(Session().Sync("INBOX", &saved, result)) << c.name;
        EXPECT_FALSE(result.start_again) << c.name;
        ASSERT_EQ(result.changed.size(), 2u) << c.name;
        EXPECT_EQ(result.changed[0].uid, 42u) << c.name;
        EXPECT_EQ(result.changed[0].flags, static_cast<std::uint32_t>(imap::kFlagFlagged))
            << c.name;
        EXPECT_EQ(result.changed[0].modseq, 15u) << c.name;
        EXPECT_EQ(result.changed[1].uid, 60u) << c.name;
        EXPECT_EQ(result.changed[1].flags, static_cast<std::uint32_t>(imap::kFlagSeen)) << c.name;
        EXPECT_EQ(result.vanished, (std::vector<std::uint32_t>{41, 43, 44})) << c.name;
        EXPECT_EQ(result.state.uid_validity, 5u) << c.name;
        EXPECT_EQ(result.state.highest_modseq, c.modseq) << c.name;
        EXPECT_EQ(result.state.uids, (std::vector<std::uint32_t>{40, 42, 50, 60})) << c.name;
        EXPECT_TRUE(Session().IsConnected()) << c.name;
        EXPECT_EQ(Close(), c.sent) << c.name;
    }
}

TEST_F(ImapSyncTest, SyncStartsAgainOrComparesInFull) {
    struct Case {
        const char* name;
        const char* capabilities;
        bool enable;
        bool saved;
        std::vector<Turn> turns;
        std::vector<std::string> sent;
        bool start_again;
        std::vector<std::uint32_t> changed;
        std::vector<std::uint32_t> vanished;
        std::uint64_t modseq;
    };
    const std::string two = "* 1 FETCH (UID 40 FLAGS ())\r\n* 2 FETCH (UID 42 FLAGS (\\Seen))\r\n";
    const Case cases[] = {
        {"plain server",
         "IMAP4rev1",
         false,
         true,
         {{"* OK [UIDVALIDITY 5] ok\r\n* 2 EXISTS\r\n"}, {two}},
         {"A2 SELECT INBOX\r\n", "A3 UID FETCH 1:* (UID FLAGS)\r\n"},
         false,
         {40, 42},
         {41, 43, 44, 50},
         0},
        {"UIDVALIDITY changed, QRESYNC ignored by the server",
         kResync,
         true,
         true,
         {{"* ENABLED QRESYNC\r\n"},
          {"* OK [UIDVALIDITY 6] ok\r\n* OK [HIGHESTMODSEQ 3] ok\r\n* 2 EXISTS\r\n"},
          {two}},
         {"A2 ENABLE QRESYNC\r\n", "A3 SELECT INBOX (QRESYNC (5 10 40:44,50:4294967295))\r\n",
          "A4 UID FETCH 1:* (UID FLAGS MODSEQ)\r\n"},
         true,
         {40, 42},
         {},
         3},
        {"nothing saved",
         "IMAP4rev1 CONDSTORE",
         false,
         false,
         {{"* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 3] ok\r\n* 2 EXISTS\r\n"}, {two}},
         {"A2 SELECT INBOX (CONDSTORE)\r\n", "A3 UID FETCH 1:* (UID FLAGS MODSEQ)\r\n"},
         true,
         {40, 42},
         {},
         3},
        {"a folder without mod-sequences",
         "IMAP4rev1 CONDSTORE",
         false,
         true,
         {{"* OK [UIDVALIDITY 5] ok\r\n* OK [NOMODSEQ] none\r\n* 2 EXISTS\r\n"}, {two}},
         {"A2 SELECT INBOX (CONDSTORE)\r\n", "A3 UID FETCH 1:* (UID FLAGS MODSEQ)\r\n"},
         false,
         {40, 42},
         {41, 43, 44, 50},
         0},
        {"emptied folder",
         "IMAP4rev1 CONDSTORE",
         false,
         true,
         {{"* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 30] ok\r\n* 0 EXISTS\r\n"}},
         {"A2 SELECT INBOX (CONDSTORE)\r\n"},
         false,
         {},
         {40, 41, 42, 43, 44, 50},
         30},
    };
    ImapSyncState saved;
    saved.uid_validity = 5;
    saved.highest_modseq = 10;
    saved.uids = {40, 41, 42, 43, 44, 50};
    for (const Case& c : cases) {
        Open(c.turns, c.capabilities, false);
        if (c.enable) {
            ASSERT_TRUE(Session().Enable("QRESYNC")) << c.name;
        }
        ImapSyncResult result;
        ASSERT_TRUE(Session().Sync("INBOX", c.saved ? &saved : nullptr, result)) << c.name;
        EXPECT_EQ(result.start_again, c.start_again) << c.name;
        std::vector<std::uint32_t> changed;
        for (const ImapSyncChange& change : result.changed) {
            changed.push_back(change.uid);
        }
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(result.vanished, c.vanished) << c.name;
        EXPECT_EQ(result.state.uids, c.changed) << c.name;
        EXPECT_EQ(result.state.highest_modseq, c.modseq) << c.name;
        EXPECT_EQ(Close(), c.sent) << c.name;
    }
}

TEST_F(ImapSyncTest, MalformedSyncRepliesCloseTheConnectionAndReturnNothing) {
    const char* const cases[] = {
        "* OK [HIGHESTMODSEQ -1] x\r\n",
        "* OK [HIGHESTMODSEQ 9223372036854775808] x\r\n",
        "* OK [UIDVALIDITY 0] x\r\n",
        "* OK [UIDVALIDITY 4294967296] x\r\n",
        "* VANISHED (EARLIER) 0\r\n",
        "* VANISHED (EARLIER) 3:-1\r\n",
        "* VANISHED (LATER) 3\r\n",
        "* VANISHED (EARLIER) 1:*\r\n",
        "* VANISHED (EARLIER) 1:4294967295\r\n",
        "* VANISHED\r\n",
        "* VANISHED (EARLIER) 3 4\r\n",
        "* 3 FETCH (UID 42 MODSEQ (x))\r\n",
        "* 3 FETCH (UID 42 MODSEQ 5)\r\n",
        "* 3 FETCH (UID 42 MODSEQ (1 2))\r\n",
        "* 3 FETCH (UID 42 MODSEQ (9223372036854775808))\r\n",
        "* 3 FETCH (UID 42 FLAGS \\Seen)\r\n",
        "* 3 FETCH (UID -42 FLAGS ())\r\n",
    };
    ImapSyncState saved;
    saved.uid_validity = 5;
    saved.highest_modseq = 10;
    saved.uids = {40};
    for (const char* untagged : cases) {
        Open({{"* ENABLED QRESYNC\r\n"}, {std::string("* OK [UIDVALIDITY 5] ok\r\n") + untagged}},
             kResync, false);
        ASSERT_TRUE(Session().Enable("QRESYNC"));
        ImapSyncResult result;
        result.vanished = {7};
        EXPECT_FALSE(Session().Sync("INBOX", &saved, result)) << untagged;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << untagged;
        EXPECT_FALSE(Session().IsConnected()) << untagged;
        EXPECT_EQ(result.vanished, std::vector<std::uint32_t>{7}) << untagged;
        Close();
    }
    // A SELECT without UIDVALIDITY: nothing to compare with.
    Open({{"* 2 EXISTS\r\n"}}, "IMAP4rev1", false);
    ImapSyncResult result;
    EXPECT_FALSE(Session().Sync("INBOX", &saved, result));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    Close();
}

TEST_F(ImapSyncTest, SearchSummaryCountsWithEsearchOrWithout) {
    struct Case {
        const char* name;
        const char* capabilities;
        std::string untagged;
        std::string sent;
        std::uint32_t count, min, max;
    };
    const Case cases[] = {
        {"ESEARCH", "IMAP4rev1 ESEARCH",
         "* ESEARCH (TAG \"A3\") UID COUNT 3 MIN 4 MAX 4294967295\r\n",
         "A3 UID SEARCH RETURN (COUNT MIN MAX) SUBJECT \"x y\"\r\n", 3, 4, 4294967295u},
        {"ESEARCH, order of the items, no UID word", "IMAP4rev1 ESEARCH",
         "* ESEARCH (TAG \"A3\") MAX 19 COUNT 2 MIN 7 X-OTHER 5\r\n",
         "A3 UID SEARCH RETURN (COUNT MIN MAX) SUBJECT \"x y\"\r\n", 2, 7, 19},
        {"ESEARCH, nothing found: the tag alone", "IMAP4rev1 ESEARCH",
         "* ESEARCH (TAG \"A3\") UID\r\n",
         "A3 UID SEARCH RETURN (COUNT MIN MAX) SUBJECT \"x y\"\r\n", 0, 0, 0},
        {"ESEARCH, another command's answer passed over", "IMAP4rev1 ESEARCH",
         "* ESEARCH (TAG \"A1\") UID COUNT 9 MIN 1 MAX 9\r\n* ESEARCH (TAG \"A3\") UID COUNT 0\r\n",
         "A3 UID SEARCH RETURN (COUNT MIN MAX) SUBJECT \"x y\"\r\n", 0, 0, 0},
        {"no ESEARCH: counted here", "IMAP4rev1", "* SEARCH 9 4 12\r\n",
         "A3 UID SEARCH SUBJECT \"x y\"\r\n", 3, 4, 12},
        {"no ESEARCH, nothing found", "IMAP4rev1", "* SEARCH\r\n",
         "A3 UID SEARCH SUBJECT \"x y\"\r\n", 0, 0, 0},
    };
    ImapSearchCriteria criteria;
    criteria.subject = "x y";
    for (const Case& c : cases) {
        Open({{c.untagged}}, c.capabilities);
        std::uint32_t count = 99, min = 99, max = 99;
        ASSERT_TRUE(Session().SearchSummary(criteria, count, min, max)) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(min, c.min) << c.name;
        EXPECT_EQ(max, c.max) << c.name;
        const std::vector<std::string> lines = Close();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], c.sent) << c.name;
    }
    // With 8-bit text the charset follows the return options.
    Open({{"* ESEARCH (TAG \"A3\") UID COUNT 0\r\n"}}, "IMAP4rev1 ESEARCH");
    criteria.subject = "gr\xC3\xBC\xC3\x9F";
    criteria.flags = imap::kSearchUnseen;
    std::uint32_t count = 0, min = 0, max = 0;
    ASSERT_TRUE(Session().SearchSummary(criteria, count, min, max));
    EXPECT_EQ(Close()[0],
              "A3 UID SEARCH RETURN (COUNT MIN MAX) CHARSET UTF-8 UNSEEN SUBJECT {6}\r\n");
}

TEST_F(ImapSyncTest, MalformedEsearchClosesTheConnection) {
    const char* const cases[] = {
        "* ESEARCH (TAG \"A3\") UID COUNT -1\r\n",
        "* ESEARCH (TAG \"A3\") UID COUNT 4294967296\r\n",
        "* ESEARCH (TAG \"A3\") UID COUNT 2 MIN 0 MAX 5\r\n",
        "* ESEARCH (TAG \"A3\") UID COUNT 2 MIN 9 MAX 5\r\n",
        "* ESEARCH (TAG \"A3\") UID COUNT 2\r\n",
        "* ESEARCH (TAG \"A3\") UID MIN 2 MAX 5\r\n",
        "* ESEARCH (TAG \"A3\") UID COUNT\r\n",
        "* ESEARCH (TAG \"A3\") UID COUNT (2)\r\n",
        "* ESEARCH (TAG) UID COUNT 0\r\n",
    };
    for (const char* untagged : cases) {
        Open({{untagged}}, "IMAP4rev1 ESEARCH");
        std::uint32_t count = 99, min = 99, max = 99;
        EXPECT_FALSE(Session().SearchSummary(ImapSearchCriteria(), count, min, max)) << untagged;
        EXPECT_EQ(Error(), EmailResult::UnexpectedReply) << untagged;
        EXPECT_FALSE(Session().IsConnected()) << untagged;
        EXPECT_EQ(count, 99u) << untagged;
        Close();
    }
}

TEST_F(ImapSyncTest, SearchQuerySendsCheckedKeys) {
    Open({{"* SEARCH 5 9\r\n"},
          {"", "OK done"},
          {"* ESEARCH (TAG \"A5\") UID COUNT 1 MIN 7 MAX 7\r\n"}},
         "IMAP4rev1 ESEARCH");
    std::vector<std::uint32_t> uids;
    ASSERT_TRUE(Session().SearchQuery("or (from alice larger 100) not seen", uids));
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{5, 9}));
    // 8-bit text names its charset; a literal inside a group closes it.
    ASSERT_TRUE(Session().SearchQuery("(subject gr\xC3\xBC\xC3\x9F)", uids));
    EXPECT_TRUE(uids.empty());
    std::uint32_t count = 0, min = 0, max = 0;
    ASSERT_TRUE(Session().SearchQuerySummary("keyword $Work", count, min, max));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(min, 7u);
    EXPECT_EQ(max, 7u);
    // Refused before anything is sent.
    EXPECT_FALSE(Session().SearchQuery("from", uids));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().SearchQuery(nullptr, uids));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_FALSE(Session().SearchQuerySummary("since tomorrow", count, min, max));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A3 UID SEARCH OR (FROM \"alice\" LARGER 100) NOT SEEN\r\n");
    EXPECT_EQ(lines[1], "A4 UID SEARCH CHARSET UTF-8 (SUBJECT {6}\r\n");
    EXPECT_EQ(lines[2], "A5 UID SEARCH RETURN (COUNT MIN MAX) KEYWORD $Work\r\n");

    Open({}, "IMAP4rev1", false);
    EXPECT_FALSE(Session().SearchQuery("seen", uids));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

TEST_F(ImapSyncTest, QuotaOfTheFoldersFirstRoot) {
    struct Case {
        const char* name;
        std::string untagged;
        EmailResult result;
        ImapQuota expected;
    };
    const Case cases[] = {
        {"storage and messages",
         "* QUOTAROOT INBOX \"User quota\"\r\n* QUOTA \"User quota\" (STORAGE 10 512 MESSAGE 3 "
         "9223372036854775807)\r\n",
         EmailResult::Success,
         {10, 512, 3, 9223372036854775807u, 3}},
        {"the first root's, another resource passed over",
         "* QUOTAROOT INBOX a b\r\n* QUOTA b (STORAGE 1 2)\r\n* QUOTA a (MAILBOX 1 5 MESSAGE 7 "
         "8)\r\n",
         EmailResult::Success,
         {0, 0, 7, 8, 2}},
        {"no root", "* QUOTAROOT INBOX\r\n", EmailResult::NotFound, {}},
        {"no QUOTA for the root",
         "* QUOTAROOT INBOX a\r\n* QUOTA b (STORAGE 1 2)\r\n",
         EmailResult::NotFound,
         {}},
        {"a sign",
         "* QUOTAROOT INBOX a\r\n* QUOTA a (STORAGE -1 2)\r\n",
         EmailResult::UnexpectedReply,
         {}},
        {"too large",
         "* QUOTAROOT INBOX a\r\n* QUOTA a (STORAGE 1 9223372036854775808)\r\n",
         EmailResult::UnexpectedReply,
         {}},
        {"a resource cut short",
         "* QUOTAROOT INBOX a\r\n* QUOTA a (STORAGE 1)\r\n",
         EmailResult::UnexpectedReply,
         {}},
        {"no list",
         "* QUOTAROOT INBOX a\r\n* QUOTA a STORAGE 1 2\r\n",
         EmailResult::UnexpectedReply,
         {}},
        {"a list for a root", "* QUOTAROOT INBOX (a)\r\n", EmailResult::UnexpectedReply, {}},
    };
    for (const Case& c : cases) {
        Open({{c.untagged}}, "IMAP4rev1 QUOTA", false);
        ImapQuota quota;
        quota.items = 99;
        const bool ok = Session().Quota("INBOX", quota);
        EXPECT_EQ(ok, c.result == EmailResult::Success) << c.name;
        if (ok) {
            EXPECT_EQ(quota.storage_used, c.expected.storage_used) << c.name;
            EXPECT_EQ(quota.storage_limit, c.expected.storage_limit) << c.name;
            EXPECT_EQ(quota.messages_used, c.expected.messages_used) << c.name;
            EXPECT_EQ(quota.messages_limit, c.expected.messages_limit) << c.name;
            EXPECT_EQ(quota.items, c.expected.items) << c.name;
        } else {
            EXPECT_EQ(Error(), c.result) << c.name;
            EXPECT_EQ(quota.items, 99u) << c.name;
            EXPECT_EQ(Session().IsConnected(), c.result != EmailResult::UnexpectedReply) << c.name;
        }
        const std::vector<std::string> lines = Close();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], "A2 GETQUOTAROOT INBOX\r\n") << c.name;
    }
    Open({}, "IMAP4rev1", false);
    ImapQuota quota;
    EXPECT_FALSE(Session().Quota("INBOX", quota));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_FALSE(Session().Quota("", quota));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    EXPECT_TRUE(Close().empty());
}

TEST_F(ImapSyncTest, SortSendsACheckedOrderAndReadsTheUids) {
    Open({{"* SORT 9 2 84\r\n"}, {"* SORT\r\n"}, {"* SORT 5 -1\r\n"}}, "IMAP4rev1 SORT");
    std::vector<std::uint32_t> uids;
    ASSERT_TRUE(Session().Sort("reverse date  Subject", nullptr, uids));
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{9, 2, 84}));
    ASSERT_TRUE(Session().Sort("SIZE", "from \"al ice\" unseen", uids));
    EXPECT_TRUE(uids.empty());
    // Refused before anything is sent.
    const char* const orders[] = {"",
                                  "  ",
                                  "REVERSE",
                                  "DATE REVERSE",
                                  "REVERSE REVERSE DATE",
                                  "DATE)",
                                  "DATE (SUBJECT",
                                  "THREAD",
                                  "DATE\r\nA9 LOGOUT"};
    for (const char* order : orders) {
        EXPECT_FALSE(Session().Sort(order, nullptr, uids)) << order;
        EXPECT_EQ(Error(), EmailResult::InvalidParameter) << order;
    }
    EXPECT_FALSE(Session().Sort("DATE", "from", uids));
    EXPECT_EQ(Error(), EmailResult::InvalidParameter);
    // A UID with a sign.
    EXPECT_FALSE(Session().Sort("ARRIVAL", nullptr, uids));
    EXPECT_EQ(Error(), EmailResult::UnexpectedReply);
    EXPECT_FALSE(Session().IsConnected());
    const std::vector<std::string> lines = Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A3 UID SORT (REVERSE DATE SUBJECT) UTF-8 ALL\r\n");
    EXPECT_EQ(lines[1], "A4 UID SORT (SIZE) UTF-8 FROM \"al ice\" UNSEEN\r\n");
    EXPECT_EQ(lines[2], "A5 UID SORT (ARRIVAL) UTF-8 ALL\r\n");

    Open({}, "IMAP4rev1");
    EXPECT_FALSE(Session().Sort("DATE", nullptr, uids));
    EXPECT_EQ(Error(), EmailResult::OperationFailed);
    EXPECT_TRUE(Close().empty());
}

} // namespace
} // namespace xamo
