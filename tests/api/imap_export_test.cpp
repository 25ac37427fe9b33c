// IMAP dialogues against scripted servers, through the exported functions.
#include "../net/scripted_server.h"
#include "net/imap_session.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

// The greeting carries a CAPABILITY code, so the client need not ask for the list itself: LOGIN
// then goes out as A1. A bare greeting costs one CAPABILITY command and shifts every later tag by
// one.
const char kGreeting[] = "* OK [CAPABILITY IMAP4rev1 IDLE] test server ready\r\n";

// Reads one command line and returns its tag; the line itself goes to `line`.
std::string ReadCommand(Peer& peer, std::string* line = nullptr) {
    // The text keeps its line break, which is why the expected commands in the tests end in CRLF.
    // An empty text means the client has closed; the tag is then empty too.
    std::string text = peer.ReadLine();
    if (line != nullptr) {
        *line = text;
    }
    return text.substr(0, text.find(' '));
}

// Greeting, LOGIN and its OK with the capabilities after login.
void LogIn(Peer& peer, const char* capabilities = "IMAP4rev1 IDLE UIDPLUS MOVE") {
    // LOGIN takes tag A1 here. Tests that log in through this helper therefore see their first own
    // command as A2.
    peer.Send(kGreeting);
    const std::string tag = ReadCommand(peer);
    // The capabilities sent here replace those of the greeting, so a test picks the client's later
    // behaviour through the second argument, for example MOVE or LIST-EXTENDED.
    peer.Send(tag + " OK [CAPABILITY " + capabilities + "] Logged in\r\n");
}

// LOGIN, then SELECT INBOX answered with a few untagged responses.
void LogInAndSelect(Peer& peer, const char* capabilities = "IMAP4rev1 IDLE UIDPLUS MOVE") {
    // LOGIN uses A1 and SELECT uses A2, so a test's first own command after this helper carries
    // A3. The expected strings in the tests depend on this count.
    LogIn(peer, capabilities);
    const std::string tag = ReadCommand(peer);
    peer.Send("* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 77] ok\r\n* OK [UIDNEXT 9] ok\r\n" +
              tag + " OK [READ-WRITE] selected\r\n");
}

// Each test scripts one side of a dialogue with Serve and drives the other side through session_.
// The script and the test body share locals captured by reference, so a test destroys the session,
// lets the script end and only then reads what was recorded.
class ImapTest : public ::testing::Test {
protected:
    // The reference stays valid until the next call, which destroys the previous server. A test
    // with several servers must be done with the earlier one first.
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }
    // A failed ASSERT leaves only this helper, and the test body goes on after it. The server's
    // script must match the flags: with login or select set, it has to answer those commands too.
    void Open(const ScriptedServer& server, bool login = true, bool select = false) {
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server.Port()), 1);
        Xamo_EmailImapSetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailImapConnect(session_), 1);
        if (login) {
            ASSERT_EQ(Xamo_EmailImapLogin(session_, "alice", "s3cret"), 1);
        }
        if (select) {
            ASSERT_EQ(Xamo_EmailImapSelectFolder(session_, "INBOX", 0, nullptr), 1);
        }
    }
    std::string LastResponse() {
        char buffer[512];
        // The size goes in as the room available and is passed by pointer, so callers set it again
        // before each reuse.
        int32_t size = sizeof buffer;
        EXPECT_EQ(Xamo_EmailImapGetLastServerResponse(session_, buffer, &size), 1);
        return buffer;
    }
    void TearDown() override {
        // Many tests destroy the session early so that the script can end. The null check skips
        // those, which relies on the destroy call clearing the pointer whose address it gets.
        if (session_ != nullptr) {
            EXPECT_EQ(Xamo_EmailDestroyImapSession(&session_), 1);
        }
        // The session has to go first: scripts that wait in ReadToClose end only when the client's
        // side of the connection closes.
        server_.reset();
    }
    // Reaches behind the exported functions to the session class for settings such as the idle
    // renewal. The cast is unchecked, so session_ must hold an IMAP session.
    ImapSession& Imap() { return *static_cast<ImapSession*>(Connection::FromHandle(session_)); }

    std::unique_ptr<ScriptedServer> server_;
    XamoSession* session_ = nullptr;
};

TEST_F(ImapTest, LoginQuotesOrSendsLiteralsAndLearnsCapabilities) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        // This greeting names no capabilities, so Connect itself sends A1 CAPABILITY and LOGIN
        // becomes A2.
        peer.Send("* OK ready\r\n");
        std::string line;
        std::string tag = ReadCommand(peer, &line);
        seen.push_back(line);
        peer.Send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + " OK done\r\n");
        tag = ReadCommand(peer, &line);
        seen.push_back(line);
        // A literal is sent in two steps: the client stops after {5} and waits for this
        // continuation before the octets go out. Without it the script and the client would wait
        // for each other.
        peer.Send("+ go on\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send(tag + " OK [CAPABILITY IMAP4rev1 MOVE] Logged in\r\n");
        peer.ReadToClose();
    });
    // Login is left out, so that the capabilities learned before it can be checked apart from
    // those that replace them after it.
    Open(server, false);
    char caps[128];
    int32_t size = sizeof caps;
    ASSERT_EQ(Xamo_EmailImapGetCapabilities(session_, caps, &size), 1);
    EXPECT_STREQ(caps, "IMAP4rev1 AUTH=PLAIN");
    // A quote and a backslash are escaped; an 8-bit password goes as a literal.
    EXPECT_EQ(Xamo_EmailImapLogin(session_, "al\"i\\ce", "p\xC3\xA4ss"), 1);
    size = sizeof caps;
    ASSERT_EQ(Xamo_EmailImapGetCapabilities(session_, caps, &size), 1);
    EXPECT_STREQ(caps, "IMAP4rev1 MOVE");
    // The script is blocked in ReadToClose until the connection closes, so the session is
    // destroyed before Finish waits for the script.
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "A1 CAPABILITY\r\n");
    // The count is in octets, not characters: p, two octets for the a-umlaut and two times s make
    // 5.
    EXPECT_EQ(seen[1], "A2 LOGIN \"al\\\"i\\\\ce\" {5}\r\n");
    EXPECT_EQ(seen[2], "p\xC3\xA4ss\r\n");
}

// Three servers are used in turn with the same session_ variable, so the first two blocks destroy
// their session before the next one is created. The last session is left to TearDown.
TEST_F(ImapTest, GreetingByeAndLoginRefusals) {
    {
        ScriptedServer& server = Serve([](Peer& peer) { peer.Send("* BYE too busy\r\n"); });
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server.Port()), 1);
        EXPECT_EQ(Xamo_EmailImapConnect(session_), XAMO_SERVER_BYE);
        EXPECT_EQ(LastResponse(), "* BYE too busy");
        // After a BYE greeting there is no usable connection, so the login reports a failed
        // operation and not a failed authentication.
        EXPECT_EQ(Xamo_EmailImapLogin(session_, "a", "b"), XAMO_OPERATION_FAILED);
        Xamo_EmailDestroyImapSession(&session_);
    }
    {
        std::string rest;
        ScriptedServer& server = Serve([&](Peer& peer) {
            peer.Send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] hi\r\n");
            rest = peer.ReadToClose();
        });
        Open(server, false);
        // LOGINDISABLED in the greeting is enough for the client to refuse by itself. The code is
        // the same as for a server's refusal, but nothing is sent.
        EXPECT_EQ(Xamo_EmailImapLogin(session_, "alice", "s3cret"), XAMO_AUTHENTICATION_FAILED);
        Xamo_EmailDestroyImapSession(&session_);
        server.Finish();
        EXPECT_EQ(rest, ""); // the password never went out
    }
    {
        ScriptedServer& server = Serve([](Peer& peer) {
            peer.Send(kGreeting);
            const std::string tag = ReadCommand(peer);
            peer.Send(tag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
            peer.ReadToClose();
        });
        Open(server, false);
        EXPECT_EQ(Xamo_EmailImapLogin(session_, "alice", "wrong"), XAMO_AUTHENTICATION_FAILED);
        // The stored response is the tagged line without its line break. A1 shows that LOGIN was
        // the first command, since the greeting already held the capabilities.
        EXPECT_EQ(LastResponse(), "A1 NO [AUTHENTICATIONFAILED] Authentication failed.");
    }
}

// The four LIST lines cover an atom, a quoted string, a literal and a name that does not decode.
// The literal {12} counts the encoded form: 4 octets for Entw, 5 for &APw- and 3 for rfe.
TEST_F(ImapTest, FoldersAreDecodedWithAttributesAndDelimiters) {
    std::string list_command;
    ScriptedServer& server = Serve([&](Peer& peer) {
        // SPECIAL-USE and LIST-EXTENDED are what let the client add the RETURN clause that the
        // recorded command is compared with.
        LogIn(peer, "IMAP4rev1 SPECIAL-USE LIST-EXTENDED");
        const std::string tag = ReadCommand(peer, &list_command);
        peer.Send("* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                  "* LIST (\\HasNoChildren \\Sent) \"/\" \"Gesendete Objekte\"\r\n"
                  "* LIST (\\Noselect \\HasChildren) \"/\" {12}\r\nEntw&APw-rfe\r\n"
                  "* LIST () NIL \"bad&name\"\r\n" +
                  tag + " OK List completed.\r\n");
        peer.ReadToClose();
    });
    Open(server);
    XamoImapFolder* folders = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailImapListFolders(session_, &folders, &count), 1);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(folders[0].name, "INBOX");
    EXPECT_EQ(folders[0].delimiter, '/');
    EXPECT_STREQ(folders[1].name, "Gesendete Objekte");
    EXPECT_EQ(folders[1].attributes, XAMO_IMAP_FOLDER_HAS_NO_CHILDREN | XAMO_IMAP_FOLDER_SENT);
    // In modified UTF-7, &APw- holds the base64 of the 16-bit unit 00FC, which is a u-umlaut and
    // becomes the two UTF-8 octets C3 BC.
    EXPECT_STREQ(folders[2].name, "Entw\xC3\xBCrfe");
    EXPECT_EQ(folders[2].attributes, XAMO_IMAP_FOLDER_NOSELECT | XAMO_IMAP_FOLDER_HAS_CHILDREN);
    EXPECT_STREQ(folders[3].name, "bad&name"); // not modified UTF-7: kept as sent
    // A NIL delimiter means that the server has no hierarchy for this name. It is reported as 0,
    // not as a character.
    EXPECT_EQ(folders[3].delimiter, 0);
    EXPECT_EQ(Xamo_EmailImapFreeFolders(&folders, count), 1);
    EXPECT_EQ(folders, nullptr);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish(); // what the script recorded is read only once it has ended
    EXPECT_EQ(list_command, "A2 LIST \"\" \"*\" RETURN (CHILDREN SPECIAL-USE)\r\n");
}

// The figures come from untagged lines, while read_only matches the code in the tagged OK. The
// read-only flag turns SELECT into EXAMINE, and the UTF-8 name goes out in modified UTF-7.
TEST_F(ImapTest, SelectReportsTheFolderAndEncodesItsName) {
    std::string select_command;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        const std::string tag = ReadCommand(peer, &select_command);
        peer.Send("* FLAGS (\\Seen)\r\n* 172 EXISTS\r\n* 1 RECENT\r\n"
                  "* OK [UNSEEN 12] first unseen\r\n* OK [UIDVALIDITY 3857529045] valid\r\n"
                  "* OK [UIDNEXT 4392] next\r\n" +
                  tag + " OK [READ-ONLY] EXAMINE completed\r\n");
        peer.ReadToClose();
    });
    Open(server);
    XamoImapFolderStatus status{};
    ASSERT_EQ(Xamo_EmailImapSelectFolder(session_, "Entw\xC3\xBCrfe", XAMO_IMAP_READ_ONLY, &status),
              1);
    EXPECT_EQ(status.messages, 172u);
    EXPECT_EQ(status.recent, 1u);
    EXPECT_EQ(status.first_unseen, 12u);
    // This value is above 2147483647, so reading it as a signed 32-bit number would fail here.
    EXPECT_EQ(status.uid_validity, 3857529045u);
    EXPECT_EQ(status.uid_next, 4392u);
    EXPECT_EQ(status.read_only, 1);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish(); // what the script recorded is read only once it has ended
    EXPECT_EQ(select_command, "A2 EXAMINE \"Entw&APw-rfe\"\r\n");
}

TEST_F(ImapTest, SearchBuildsCriteriaFromCallerValuesSafely) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        std::string line;
        std::string tag = ReadCommand(peer, &line);
        seen.push_back(line);
        peer.Send("+ more\r\n");
        // The literal has 19 octets and the command's closing CRLF adds 2. ReadLine would not do,
        // because the subject itself contains a line break and the read would stop there.
        seen.push_back(peer.ReadCount(21));
        peer.Send("* SEARCH 4 9 11\r\n" + tag + " OK done\r\n");
        tag = ReadCommand(peer, &line);
        seen.push_back(line);
        peer.Send("+ more\r\n");
        seen.push_back(peer.ReadLine());
        peer.Send("* SEARCH\r\n" + tag + " OK done\r\n");
        peer.ReadToClose();
    });
    Open(server, true, true);
    XamoImapSearch criteria{};
    criteria.flags = XAMO_IMAP_SEARCH_UNSEEN;
    criteria.since = "2026-02-01";
    criteria.before = "2026-12-24";
    criteria.from = "bob@example.com";
    // The value holds what looks like a second command. It must arrive as data: say "hi" is 8
    // octets, the line break 2 and A9 LOGOUT 9, which makes the 19 announced.
    criteria.subject = "say \"hi\"\r\nA9 LOGOUT";
    uint32_t* uids = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Xamo_EmailImapSearch(session_, &criteria, &uids, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(uids[0], 4u);
    EXPECT_EQ(uids[2], 11u);
    EXPECT_EQ(Xamo_EmailImapFreeUids(&uids), 1);
    XamoImapSearch utf8{};
    // The string is split before the e because e is a hex digit and would otherwise be taken into
    // the escape \x9F. The seven octets are G, r, two for each of the two special letters, and e.
    utf8.text = "Gr\xC3\xBC\xC3\x9F"
                "e";
    ASSERT_EQ(Xamo_EmailImapSearch(session_, &utf8, &uids, &count), 1);
    EXPECT_EQ(count, 0);
    // A search without hits is a success with a count of 0 and a null list, so there is nothing to
    // free.
    EXPECT_EQ(uids, nullptr);
    XamoImapSearch bad{};
    // The date has the right form but names no real day, so it is refused as a parameter and not
    // passed to the server.
    bad.since = "2026-02-30";
    EXPECT_EQ(Xamo_EmailImapSearch(session_, &bad, &uids, &count), XAMO_INVALID_PARAMETER);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish(); // what the script recorded is read only once it has ended
    ASSERT_EQ(seen.size(), 4u);
    // The subject with a line break travels as a literal inside the same command.
    EXPECT_EQ(seen[0], "A3 UID SEARCH UNSEEN SINCE 1-Feb-2026 BEFORE 24-Dec-2026 FROM "
                       "\"bob@example.com\" SUBJECT {19}\r\n");
    EXPECT_EQ(seen[1], "say \"hi\"\r\nA9 LOGOUT\r\n");
    EXPECT_EQ(seen[2], "A4 UID SEARCH CHARSET UTF-8 TEXT {7}\r\n");
    EXPECT_EQ(seen[3], "Gr\xC3\xBC\xC3\x9F"
                       "e\r\n");
}

// The vector's address travels through the integer argument, so the vector must outlive the call
// that reports progress. Returning 1 lets the transfer go on.
int32_t XAMO_CALL RecordProgress(XamoSession*, uint32_t received, uintptr_t data) {
    reinterpret_cast<std::vector<uint32_t>*>(data)->push_back(received);
    return 1;
}

TEST_F(ImapTest, FetchReadsALiteralSplitAcrossReadsAmongUnsolicitedResponses) {
    const std::string message = "From: a@example.com\r\nSubject: Split\r\n\r\nBody line\r\n";
    std::string fetch_command;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        const std::string tag = ReadCommand(peer, &fetch_command);
        // Before the wanted answer come an EXISTS, an EXPUNGE and a FETCH that has flags but no
        // body. The client must pass over them and not take the first FETCH it sees for the
        // message.
        const std::string head =
            "* 4 EXISTS\r\n* 2 FETCH (FLAGS (\\Seen))\r\n* 1 EXPUNGE\r\n* 2 FETCH (UID 7 BODY[] {" +
            std::to_string(message.size()) + "}\r\n";
        // The cuts fall in awkward places. The first 30 octets are the 12 of the EXISTS line and
        // 18 more, ending inside the flag list before \Seen. The 50-octet message then arrives as
        // 10, 20 and 20, the last part together with the closing parenthesis and another response.
        peer.SendPieces({head.substr(0, 30), head.substr(30), message.substr(0, 10),
                         message.substr(10, 20), message.substr(30) + ")\r\n* 5 EXISTS\r\n",
                         tag + " OK Fetch completed.\r\n"});
        peer.ReadToClose();
    });
    Open(server, true, true);
    XamoMessageHandle* parsed = nullptr;
    std::vector<uint32_t> counts;
    ASSERT_EQ(Xamo_EmailImapGetMessage(session_, &parsed, 7, 0, &RecordProgress,
                                       reinterpret_cast<uintptr_t>(&counts)),
              1);
    // The callback saw the octets of the command's responses grow, up to all of them.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    // The count includes the response lines around the literal, so it ends above the message's own
    // 50 octets.
    EXPECT_GT(counts.back(), message.size());
    char subject[64];
    int32_t size = sizeof subject;
    ASSERT_EQ(Xamo_EmailGetSubject(parsed, subject, &size), 1);
    EXPECT_STREQ(subject, "Split");
    Xamo_EmailFreeMessage(&parsed);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish(); // what the script recorded is read only once it has ended
    // BODY.PEEK fetches the message without setting \Seen on the server, which a plain BODY[]
    // would do. The server's answer still calls the item BODY[].
    EXPECT_EQ(fetch_command, "A3 UID FETCH 7 (UID BODY.PEEK[])\r\n");
}

TEST_F(ImapTest, HeaderBlocksOfManyMessagesComeFromOneFetch) {
    std::string fetch_command;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        const std::string tag = ReadCommand(peer, &fetch_command);
        // The unknown response with open parentheses must be skipped without upsetting the parsing
        // of what follows. The FETCH lines then vary in form: literal, quoted string with the UID
        // after it, and NIL. The literal is 14 octets of subject line and two line breaks, hence
        // {18}.
        peer.Send("* 9 XSTRANGE ((unbalanced\r\n"
                  "* 1 FETCH (UID 4 BODY[HEADER] {18}\r\nSubject: first\r\n\r\n)\r\n"
                  "* 2 FETCH (FLAGS (\\Seen))\r\n"
                  "* 2 FETCH (BODY[HEADER] \"Subject: second\" UID 6)\r\n"
                  "* 3 FETCH (UID 9 BODY[HEADER] NIL)\r\n" +
                  tag + " OK done\r\n");
        peer.ReadToClose();
    });
    Open(server, true, true);
    XamoImapHeader* list = nullptr;
    int32_t listed = 0;
    const uint32_t uids[] = {4, 5, 6, 9};
    ASSERT_EQ(Xamo_EmailImapFetchHeaders(session_, uids, 4, &list, &listed), 1);
    // UID 5 was asked for but the server returned nothing for it. It is left out of the list and
    // is no error, so callers must match entries by uid and not by their position in the request.
    ASSERT_EQ(listed, 3);
    const char* subjects[] = {"first", "second", ""};
    const uint32_t expected_uids[] = {4, 6, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].uid, expected_uids[i]);
        // The buffer starts empty and the call's result is not checked, since the header block
        // that came as NIL has no subject to return.
        char subject[32] = "";
        int32_t size = sizeof subject;
        Xamo_EmailGetSubject(list[i].message, subject, &size);
        EXPECT_STREQ(subject, subjects[i]);
    }
    EXPECT_EQ(Xamo_EmailImapFreeHeaders(&list, listed), 1);
    EXPECT_EQ(list, nullptr);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish(); // what the script recorded is read only once it has ended
    // Neighbouring UIDs are joined into a range, so 4, 5, 6 and 9 are sent as 4:6,9.
    EXPECT_EQ(fetch_command, "A3 UID FETCH 4:6,9 (UID BODY.PEEK[HEADER])\r\n");
}

TEST_F(ImapTest, MissingMessageIsNotFound) {
    ScriptedServer& server = Serve([](Peer& peer) {
        LogInAndSelect(peer);
        const std::string tag = ReadCommand(peer);
        // Servers answer a UID FETCH for an unknown UID with a plain OK and no FETCH line, so the
        // client has to derive the missing message from the absence of data.
        peer.Send(tag + " OK Fetch completed.\r\n");
        peer.ReadToClose();
    });
    Open(server, true, true);
    XamoMessageHandle* parsed = nullptr;
    EXPECT_EQ(Xamo_EmailImapGetMessage(session_, &parsed, 99, 0, nullptr, 0), XAMO_NOT_FOUND);
    EXPECT_EQ(parsed, nullptr);
    // UIDs start at 1 in IMAP, so 0 is a wrong parameter and not a message that is missing.
    EXPECT_EQ(Xamo_EmailImapGetMessage(session_, &parsed, 0, 0, nullptr, 0),
              XAMO_INVALID_PARAMETER);
}

// The mapping goes by the kind of reply and its code: NO with TRYCREATE is a missing folder,
// another NO is a general refusal, and BAD has a code of its own. The session remains usable after
// each of them, until the BYE.
TEST_F(ImapTest, RefusalsMapToTheirCodes) {
    ScriptedServer& server = Serve([](Peer& peer) {
        LogInAndSelect(peer);
        std::string tag = ReadCommand(peer);
        peer.Send(tag + " NO [TRYCREATE] Mailbox doesn't exist: Archiv\r\n");
        tag = ReadCommand(peer);
        peer.Send(tag + " BAD Error in IMAP command UID STORE: Invalid arguments.\r\n");
        tag = ReadCommand(peer);
        peer.Send(tag + " NO [ALERT] Quota exceeded\r\n");
        tag = ReadCommand(peer);
        // No tagged line follows, so the client must end the command on the BYE alone and not wait
        // for A6.
        peer.Send("* BYE shutting down\r\n");
        peer.Close();
    });
    Open(server, true, true);
    EXPECT_EQ(Xamo_EmailImapCopyMessage(session_, 3, "Archiv"), XAMO_NOT_FOUND);
    EXPECT_EQ(LastResponse(), "A3 NO [TRYCREATE] Mailbox doesn't exist: Archiv");
    EXPECT_EQ(Xamo_EmailImapAddFlags(session_, 3, XAMO_IMAP_FLAG_SEEN), XAMO_IMAP_BAD);
    EXPECT_EQ(Xamo_EmailImapExpunge(session_), XAMO_IMAP_NO);
    EXPECT_EQ(LastResponse(), "A5 NO [ALERT] Quota exceeded");
    // A BYE in the middle of a command ends it and the connection.
    EXPECT_EQ(Xamo_EmailImapNoop(session_), XAMO_SERVER_BYE);
    EXPECT_EQ(LastResponse(), "* BYE shutting down");
    EXPECT_EQ(Xamo_EmailImapNoop(session_), XAMO_OPERATION_FAILED);
    // A closed connection is reported here as well, although the flags value is 0.
    EXPECT_EQ(Xamo_EmailImapAddFlags(session_, 3, 0), XAMO_OPERATION_FAILED);
}

// The script records whatever arrives after LOGIN until the connection closes. An empty record
// proves that the refused calls sent nothing at all.
TEST_F(ImapTest, ChecksComeBeforeAnythingIsSent) {
    std::string rest;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        rest = peer.ReadToClose();
    });
    Open(server);
    XamoMessageHandle* parsed = nullptr;
    EXPECT_EQ(Xamo_EmailImapGetMessage(nullptr, &parsed, 1, 0, nullptr, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapGetMessage(session_, nullptr, 1, 0, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    // No folder selected yet.
    EXPECT_EQ(Xamo_EmailImapGetMessage(session_, &parsed, 1, 0, nullptr, 0), XAMO_OPERATION_FAILED);
    // The name ends in the first octet of a two-octet UTF-8 sequence, so it cannot be encoded for
    // the server.
    EXPECT_EQ(Xamo_EmailImapSelectFolder(session_, "bad\xC3", 0, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailImapAppendMessage(session_, "Sent", nullptr, 0, nullptr, 0),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailImapIdle(session_, 5, nullptr, 0), XAMO_INVALID_PARAMETER);
    // A session of another kind is not an IMAP session.
    XamoSession* pop3 = nullptr;
    // The POP3 session is only created and never connected; it serves as a handle of the wrong
    // kind.
    ASSERT_EQ(Xamo_EmailCreatePop3Session(&pop3, "127.0.0.1", 110), 1);
    EXPECT_EQ(Xamo_EmailImapNoop(pop3), XAMO_INVALID_HANDLE);
    // The refused call must leave the session intact, because the matching destroy call on the
    // next line still has to succeed.
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&pop3), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailDestroyPop3Session(&pop3), 1);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish();
    EXPECT_EQ(rest, "");
}

TEST_F(ImapTest, ServerThatNeverFinishesTimesOutAndCloses) {
    ScriptedServer& server = Serve([](Peer& peer) {
        LogInAndSelect(peer);
        ReadCommand(peer);
        // The literal announces 100 octets but only 13 follow, so the client waits in the middle
        // of a literal and not between responses.
        peer.Send("* 1 FETCH (UID 1 BODY[] {100}\r\nonly a little");
        peer.ReadToClose();
    });
    Open(server, true, true);
    Xamo_EmailImapSetTimeout(session_, 1);
    XamoMessageHandle* parsed = nullptr;
    int32_t result = 0;
    const long long elapsed = MillisecondsOf(
        [&] { result = Xamo_EmailImapGetMessage(session_, &parsed, 1, 0, nullptr, 0); });
    EXPECT_EQ(result, XAMO_TIMEOUT);
    EXPECT_LT(elapsed, 4000);
    // The connection is given up after the timeout, because the missing 87 octets could still
    // arrive and would be taken for the answer to the next command.
    EXPECT_EQ(Xamo_EmailImapNoop(session_), XAMO_OPERATION_FAILED); // closed
}

// The same call takes one of three routes by capability. UID EXPUNGE 5 removes only the copied
// message, while the plain EXPUNGE of the last route removes each message in the folder that is
// marked \Deleted.
TEST_F(ImapTest, MoveUsesMoveThenUidplusThenExpunge) {
    struct Case {
        const char* capabilities;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"IMAP4rev1 MOVE", {"A3 UID MOVE 5 \"Archiv\"\r\n"}},
        {"IMAP4rev1 UIDPLUS",
         {"A3 UID COPY 5 \"Archiv\"\r\n", "A4 UID STORE 5 +FLAGS.SILENT (\\Deleted)\r\n",
          "A5 UID EXPUNGE 5\r\n"}},
        {"IMAP4rev1",
         {"A3 UID COPY 5 \"Archiv\"\r\n", "A4 UID STORE 5 +FLAGS.SILENT (\\Deleted)\r\n",
          "A5 EXPUNGE\r\n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        const std::size_t expected = c.commands.size();
        ScriptedServer& server = Serve([&](Peer& peer) {
            LogInAndSelect(peer, c.capabilities);
            for (std::size_t i = 0; i < expected; ++i) {
                std::string line;
                const std::string tag = ReadCommand(peer, &line);
                seen.push_back(line);
                // Each reply also carries an untagged EXPUNGE, which the client must accept
                // alongside commands that did not ask for one.
                peer.Send("* 1 EXPUNGE\r\n" + tag + " OK done\r\n");
            }
            peer.ReadToClose();
        });
        Open(server, true, true);
        EXPECT_EQ(Xamo_EmailImapMoveMessage(session_, 5, "Archiv"), 1);
        Xamo_EmailDestroyImapSession(&session_);
        // The script writes to seen, a local of this loop round, so it must have ended before the
        // comparison and before the round is over.
        server.Finish();
        EXPECT_EQ(seen, c.commands) << c.capabilities;
    }
}

TEST_F(ImapTest, AppendWaitsForTheContinuationAndStopsAtARefusal) {
    std::string appended;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogIn(peer);
        std::string line;
        std::string tag = ReadCommand(peer, &line);
        appended = line;
        peer.Send("+ OK\r\n");
        // The size stands in the last pair of braces. stoul stops at the closing brace, and the 2
        // octets added when reading are the CRLF that ends the command after the literal.
        const std::size_t size = std::stoul(line.substr(line.rfind('{') + 1));
        appended += peer.ReadCount(size + 2);
        peer.Send(tag + " OK [APPENDUID 38505 3955] APPEND completed\r\n");
        tag = ReadCommand(peer, &line);
        peer.Send(tag + " NO [TRYCREATE] Mailbox doesn't exist: Nowhere\r\n");
        // What follows the separator is whatever the client sent after the NO. The expected text
        // ends in the separator, so neither the refused message nor the append with the bad flags
        // may put a single octet on the wire.
        appended += "|" + peer.ReadToClose();
    });
    Open(server);
    const std::string path = ::testing::TempDir() + "imap_append_message.eml";
    {
        // Binary mode keeps the CRLFs as written. In text mode Windows would turn each LF into
        // CRLF, and the octet count compared below would be off.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("From: a@example.com\r\nSubject: Saved\r\n\r\nHello\r\n", file);
        std::fclose(file);
    }
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&message, path.c_str()), 1);
    EXPECT_EQ(Xamo_EmailImapAppendMessage(session_, "Sent", message,
                                          XAMO_IMAP_FLAG_SEEN | XAMO_IMAP_FLAG_DRAFT, nullptr, 0),
              1);
    EXPECT_EQ(Xamo_EmailImapAppendMessage(session_, "Nowhere", message, 0, nullptr, 0),
              XAMO_NOT_FOUND);
    // The flags value 64 is refused by the client itself, before a folder name or a size is sent.
    EXPECT_EQ(Xamo_EmailImapAppendMessage(session_, "Sent", message, 64, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    Xamo_EmailFreeMessage(&message);
    std::remove(path.c_str());
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish();
    const std::string text = "From: a@example.com\r\nSubject: Saved\r\n\r\nHello\r\n";
    EXPECT_EQ(appended, "A2 APPEND \"Sent\" (\\Seen \\Draft) {" + std::to_string(text.size()) +
                            "}\r\n" + text + "\r\n|");
}

TEST_F(ImapTest, StartTlsRefusalsNeverGoOnInPlainText) {
    struct Case {
        const char* capabilities;
        const char* answer; // to STARTTLS, when it is sent
        int32_t mode;
        int32_t connect;
    };
    const Case cases[] = {
        {"IMAP4rev1", nullptr, XAMO_SECURITY_STARTTLS, XAMO_TLS_NOT_OFFERED},
        {"IMAP4rev1 STARTTLS", "NO not now", XAMO_SECURITY_STARTTLS, XAMO_TLS_NOT_OFFERED},
        // Octets after the OK came before the handshake: an injection, never read as protected.
        {"IMAP4rev1 STARTTLS", "OK go\r\n* OK [CAPABILITY IMAP4rev1] injected",
         XAMO_SECURITY_STARTTLS, XAMO_TLS_FAILED},
        // The opportunistic mode goes on in plain text when STARTTLS is not offered.
        {"IMAP4rev1", nullptr, XAMO_SECURITY_STARTTLS_IF_OFFERED, XAMO_SUCCESS},
    };
    for (const Case& c : cases) {
        std::string rest;
        ScriptedServer& server = Serve([&](Peer& peer) {
            peer.Send(std::string("* OK [CAPABILITY ") + c.capabilities + "] hi\r\n");
            // A null answer means that the client is not expected to send STARTTLS. If it did, the
            // command would end up in rest and fail the check for an empty one.
            if (c.answer != nullptr) {
                const std::string tag = ReadCommand(peer);
                // In the third case the answer holds two lines, which leave in a single send, so
                // the second one is already there when the client sees the OK.
                peer.Send(tag + " " + c.answer + "\r\n");
            }
            if (c.connect == XAMO_SUCCESS) {
                const std::string tag = ReadCommand(peer, &rest);
                peer.Send(tag + " OK [CAPABILITY IMAP4rev1] logged in\r\n");
            }
            rest += peer.ReadToClose();
        });
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server.Port()), 1);
        Xamo_EmailImapSetTimeout(session_, 2);
        ASSERT_EQ(Xamo_EmailSetSessionSecurity(session_, c.mode), 1);
        EXPECT_EQ(Xamo_EmailImapConnect(session_), c.connect) << c.capabilities;
        const int32_t login = Xamo_EmailImapLogin(session_, "alice", "s3cret");
        // After a refused connect the login must fail as an operation on a session that is not
        // connected, which keeps the password back.
        EXPECT_EQ(login, c.connect == XAMO_SUCCESS ? XAMO_SUCCESS : XAMO_OPERATION_FAILED);
        Xamo_EmailDestroyImapSession(&session_);
        server.Finish();
        if (c.connect != XAMO_SUCCESS) {
            EXPECT_EQ(rest, "") << c.capabilities; // not a word more, the password least of all
        } else {
            EXPECT_NE(rest.find("LOGIN"), std::string::npos);
        }
    }
}

// The direction is 1 for lines sent and 2 for lines received, and it becomes the prefix the test
// searches for. The lines come without their line break.
void XAMO_CALL RecordTrace(XamoSession*, int32_t direction, const char* line, uintptr_t data) {
    auto* lines = reinterpret_cast<std::vector<std::string>*>(data);
    lines->push_back(std::to_string(direction) + " " + line);
}

TEST_F(ImapTest, TraceMasksTheLoginAndReportsLiteralsBySize) {
    ScriptedServer& server = Serve([](Peer& peer) {
        LogInAndSelect(peer);
        const std::string tag = ReadCommand(peer);
        peer.Send("* 1 FETCH (UID 7 BODY[] {12}\r\nSecret: body)\r\n" + tag + " OK done\r\n");
        peer.ReadToClose();
    });
    // Open is not used because it would connect and log in before a trace could be set, and the
    // login line is the one to check.
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session_, "127.0.0.1", server.Port()), 1);
    std::vector<std::string> lines;
    ASSERT_EQ(
        Xamo_EmailSetSessionTrace(session_, &RecordTrace, reinterpret_cast<uintptr_t>(&lines)), 1);
    ASSERT_EQ(Xamo_EmailImapConnect(session_), 1);
    ASSERT_EQ(Xamo_EmailImapLogin(session_, "alice", "p\"ss word"), 1);
    ASSERT_EQ(Xamo_EmailImapSelectFolder(session_, "INBOX", 0, nullptr), 1);
    XamoMessageHandle* parsed = nullptr;
    ASSERT_EQ(Xamo_EmailImapGetMessage(session_, &parsed, 7, 0, nullptr, 0), 1);
    Xamo_EmailFreeMessage(&parsed);
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    EXPECT_NE(all.find("1 A1 LOGIN ********\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("alice"), std::string::npos) << all;
    // The quote in the password is escaped when sent, so a search for the whole password could
    // miss a leak. The part after the quote looks the same in both forms.
    EXPECT_EQ(all.find("ss word"), std::string::npos) << all;
    EXPECT_NE(all.find("1 A3 UID FETCH 7 (UID BODY.PEEK[])\n"), std::string::npos) << all;
    EXPECT_NE(all.find("2 * 1 FETCH (UID 7 BODY[] {12}\n"), std::string::npos) << all;
    // The literal is represented by its size, {12}, in the traced response line. The 12 octets of
    // content must not show up anywhere in the trace.
    EXPECT_EQ(all.find("Secret: body"), std::string::npos) << all;
    EXPECT_NE(all.find("2 A3 OK done\n"), std::string::npos) << all;
}

int32_t XAMO_CALL RecordEvent(XamoSession*, int32_t event, uint32_t number, uintptr_t data) {
    auto* events = reinterpret_cast<std::vector<std::pair<int32_t, uint32_t>>*>(data);
    events->emplace_back(event, number);
    // Returning 0 asks the session to leave IDLE. With the event just added counted, that happens
    // on the third one.
    return events->size() < 3 ? 1 : 0;
}

TEST_F(ImapTest, IdleReportsChangesAndEndsWithDone) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        std::string line;
        const std::string tag = ReadCommand(peer, &line);
        seen.push_back(line);
        peer.Send("+ idling\r\n");
        // The second piece holds two responses, so both must be reported from one read. The last
        // EXISTS comes after the callback has asked to stop and must not become a fourth event.
        peer.SendPieces(
            {"* 4 EXISTS\r\n", "* 2 EXPUNGE\r\n* 3 FETCH (FLAGS (\\Seen))\r\n", "* 5 EXISTS\r\n"});
        // DONE is a bare line without a tag. The server then completes IDLE under the tag of the
        // original command.
        seen.push_back(peer.ReadLine());
        peer.Send(tag + " OK Idle completed.\r\n");
        peer.ReadToClose();
    });
    Open(server, true, true);
    std::vector<std::pair<int32_t, uint32_t>> events;
    ASSERT_EQ(Xamo_EmailImapIdle(session_, 10, &RecordEvent, reinterpret_cast<uintptr_t>(&events)),
              1);
    ASSERT_EQ(events.size(), 3u); // the callback asked to stop after the third
    // The event constant is converted to int32_t so that the pair has the same type as the
    // elements of the vector.
    EXPECT_EQ(events[0], std::make_pair(int32_t{XAMO_IMAP_EVENT_EXISTS}, 4u));
    EXPECT_EQ(events[1], std::make_pair(int32_t{XAMO_IMAP_EVENT_EXPUNGE}, 2u));
    EXPECT_EQ(events[2], std::make_pair(int32_t{XAMO_IMAP_EVENT_FETCH}, 3u));
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish();
    EXPECT_EQ(seen, (std::vector<std::string>{"A3 IDLE\r\n", "DONE\r\n"}));
}

// Does not ask to stop, so an IDLE with this callback ends only when its time is up.
int32_t XAMO_CALL KeepIdling(XamoSession*, int32_t, uint32_t, uintptr_t) {
    return 1;
}

TEST_F(ImapTest, IdleIsRenewedAndEndsWhenItsTimeIsUp) {
    std::vector<std::string> seen;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        for (int round = 0; round < 2; ++round) {
            std::string line;
            const std::string tag = ReadCommand(peer, &line);
            seen.push_back(line);
            peer.Send("+ idling\r\n");
            seen.push_back(peer.ReadLine());
            peer.Send(tag + " OK Idle completed.\r\n");
        }
        peer.ReadToClose();
    });
    Open(server, true, true);
    // With a renewal after 1 second and 2 seconds in all, the client ends the first IDLE halfway
    // and starts a second one under a new tag, which gives two rounds for the script to serve.
    Imap().SetIdleRenewal(1);
    int32_t result = 0;
    const long long elapsed =
        MillisecondsOf([&] { result = Xamo_EmailImapIdle(session_, 2, &KeepIdling, 0); });
    EXPECT_EQ(result, 1);
    // The time covers both rounds together and does not start again at the renewal. The lower
    // bound leaves 100 ms of slack for timer precision.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 4000);
    Xamo_EmailDestroyImapSession(&session_);
    server.Finish();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"A3 IDLE\r\n", "DONE\r\n", "A4 IDLE\r\n", "DONE\r\n"}));
}

// A 64 MB message, served in blocks, read into a parsed message and streamed into a file.
TEST_F(ImapTest, LargeLiteralIntoHandleAndIntoFile) {
    std::string message = "From: big@example.com\r\nSubject: Big\r\n\r\n";
    const std::string line(78, 'x');
    // Headers of 39 octets and lines of 80 pass the limit of 67108864 after 838861 lines, at
    // 67108919 octets. The size is therefore no round multiple of the blocks: 64 full ones are
    // sent, then one of 55 octets.
    while (message.size() < (std::size_t{64} << 20)) {
        message += line + "\r\n";
    }
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        for (int round = 0; round < 2; ++round) {
            const std::string tag = ReadCommand(peer);
            peer.Send("* 1 FETCH (UID 3 BODY[] {" + std::to_string(message.size()) + "}\r\n");
            for (std::size_t pos = 0; pos < message.size(); pos += 1 << 20) {
                peer.Send(message.substr(pos, 1 << 20));
            }
            peer.Send(")\r\n" + tag + " OK done\r\n");
        }
        peer.ReadToClose();
    });
    Open(server, true, true);
    Xamo_EmailImapSetTimeout(session_, 10);
    XamoMessageHandle* parsed = nullptr;
    ASSERT_EQ(Xamo_EmailImapGetMessage(session_, &parsed, 3, 0, nullptr, 0), 1);
    char subject[16];
    int32_t size = sizeof subject;
    ASSERT_EQ(Xamo_EmailGetSubject(parsed, subject, &size), 1);
    EXPECT_STREQ(subject, "Big");
    Xamo_EmailFreeMessage(&parsed);
    const std::string path = ::testing::TempDir() + "imap_large_message.eml";
    // The save below passes no overwrite flag and would be refused if a file from an earlier run
    // were still there.
    std::remove(path.c_str());
    ASSERT_EQ(Xamo_EmailImapSaveMessage(session_, 3, path.c_str(), 0, nullptr, 0), 1);
    std::string saved;
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), saved));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 64 MB strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(saved == message);
    std::remove(path.c_str());
}

TEST_F(ImapTest, MessagesNotSentAsLiteralsAreSavedToo) {
    ScriptedServer& server = Serve([](Peer& peer) {
        LogInAndSelect(peer);
        std::string tag = ReadCommand(peer);
        peer.Send("* 1 FETCH (UID 3 BODY[] \"Subject: q\")\r\n" + tag + " OK done\r\n");
        tag = ReadCommand(peer);
        // An empty literal has no octets to write, yet the save must still succeed and produce a
        // file.
        peer.Send("* 2 FETCH (UID 4 BODY[] {0}\r\n)\r\n" + tag + " OK done\r\n");
        peer.ReadToClose();
    });
    Open(server, true, true);
    const std::string path = ::testing::TempDir() + "imap_small_message.eml";
    ASSERT_EQ(Xamo_EmailImapSaveMessage(session_, 3, path.c_str(), XAMO_IMAP_OVERWRITE, nullptr, 0),
              1);
    std::string saved;
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), saved));
    EXPECT_EQ(saved, "Subject: q");
    // The file still holds the 10 octets of the first save. Reading it back as empty shows that
    // overwriting drops the old content and that the file is written even without data.
    ASSERT_EQ(Xamo_EmailImapSaveMessage(session_, 4, path.c_str(), XAMO_IMAP_OVERWRITE, nullptr, 0),
              1);
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), saved));
    EXPECT_EQ(saved, "");
    std::remove(path.c_str());
}

int32_t XAMO_CALL StopAtOnce(XamoSession*, uint32_t received, uintptr_t data) {
    *reinterpret_cast<uint32_t*>(data) = received;
    // Lets the transfer go on while nothing has arrived and asks to stop at the first octets. The
    // count is stored first, so the test can tell that data had come in before the abort.
    return received > 0 ? 0 : 1;
}

TEST_F(ImapTest, SaveIntoAFileRemovesItWhenAborted) {
    ScriptedServer& server = Serve([](Peer& peer) {
        LogInAndSelect(peer);
        const std::string tag = ReadCommand(peer);
        // The 20-octet literal is sent in two halves, so the abort can come while the message is
        // only partly received. The file started for it must not stay behind.
        peer.SendPieces({"* 1 FETCH (UID 3 BODY[] {20}\r\n0123456789", "0123456789)\r\n",
                         tag + " OK done\r\n"});
        peer.ReadToClose();
    });
    Open(server, true, true);
    const std::string path = ::testing::TempDir() + "imap_aborted_message.eml";
    std::remove(path.c_str());
    uint32_t received = 0;
    EXPECT_EQ(Xamo_EmailImapSaveMessage(session_, 3, path.c_str(), 0, &StopAtOnce,
                                        reinterpret_cast<uintptr_t>(&received)),
              XAMO_ABORTED);
    EXPECT_GT(received, 0u);
    EXPECT_FALSE(platform::FileExists(path.c_str()));
}

// An existing file is refused before anything is sent; a device that is always full fails every
// write as a full disk does, the rest of the literal is read and dropped, and the session goes on.
TEST_F(ImapTest, FileWriteFailuresKeepTheSessionInStep) {
    std::vector<std::string> verbs;
    ScriptedServer& server = Serve([&](Peer& peer) {
        LogInAndSelect(peer);
        for (;;) {
            std::string line;
            const std::string tag = ReadCommand(peer, &line);
            // An empty line means that the client has closed. It is the only way out of the loop,
            // so the script serves as many commands as the test sends.
            if (line.empty()) {
                break;
            }
            const bool fetch = line.find(" UID FETCH ") != std::string::npos;
            // Other commands are recorded without tag and line break: for A3 NOOP the text starts
            // after 3 characters, and the length drops the tag, the space and the CRLF.
            verbs.push_back(fetch ? "UID FETCH"
                                  : line.substr(tag.size() + 1, line.size() - tag.size() - 3));
            if (fetch) {
                peer.Send("* 1 FETCH (UID 3 BODY[] {300000}\r\n" + std::string(300000, 'q') +
                          ")\r\n" + tag + " OK done\r\n");
            } else {
                peer.Send(tag + " OK done\r\n");
            }
        }
    });
    Open(server, true, true);
    const std::string path = ::testing::TempDir() + "imap_existing_message.eml";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
        ASSERT_TRUE(file.Write("keep", 4));
    }
    // No overwrite flag is given, so the existing file is refused. The expected list gets no UID
    // FETCH for this call, which checks that the refusal came before the command.
    EXPECT_EQ(Xamo_EmailImapSaveMessage(session_, 3, path.c_str(), 0, nullptr, 0),
              XAMO_FILE_WRITE_FAILED);
    std::string kept;
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), kept));
    EXPECT_EQ(kept, "keep");
    std::remove(path.c_str());
    std::vector<std::string> expected;
#ifndef _WIN32
    // (Under wine the path would reach the host's device; Windows has none.)
    if (platform::FileExists("/dev/full")) {
        EXPECT_EQ(
            Xamo_EmailImapSaveMessage(session_, 3, "/dev/full", XAMO_IMAP_OVERWRITE, nullptr, 0),
            XAMO_FILE_WRITE_FAILED);
        // A failed save cleans up after itself, but that must not extend to a target that was
        // there before, here a device.
        EXPECT_TRUE(platform::FileExists("/dev/full"));
        expected.push_back("UID FETCH");
    }
#endif
    EXPECT_EQ(Xamo_EmailImapNoop(session_), 1);
    expected.push_back("NOOP");
    Xamo_EmailDestroyImapSession(&session_);
    // Destroying the server ends the script before verbs is read. The session is already gone by
    // then, so the script's loop has seen its empty line.
    server_.reset();
    EXPECT_EQ(verbs, expected);
}

} // namespace
} // namespace xamo
