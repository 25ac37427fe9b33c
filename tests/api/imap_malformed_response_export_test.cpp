// IMAP sessions that meet a response they must not pass over (a number with a sign or beyond its
// field, more values than a response may hold): the call fails at once and the connection is
// closed, whatever the server sends after it.
#include "net/imap_response.h"
#include "../net/scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace xamo {
namespace {

using test::MillisecondsOf;
using test::Peer;
using test::ScriptedServer;

// Reads one command line and returns its tag.
std::string ReadTag(Peer& peer) {
    const std::string line = peer.ReadLine();
    return line.substr(0, line.find(' '));
}

void LogIn(Peer& peer) {
    peer.Send("* OK [CAPABILITY IMAP4rev1] test server ready\r\n");
    peer.Send(ReadTag(peer) + " OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n");
}

void Select(Peer& peer) {
    peer.Send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + ReadTag(peer) +
              " OK [READ-WRITE] selected\r\n");
}

// What the server sends in answer to the call under test, given the command's tag; its tagged
// OK always follows, so a session that passed the response over would report success.
struct Case {
    const char* what;
    bool select_first;
    std::function<std::string(const std::string& tag)> answer;
    std::function<int32_t(XamoSession*)> call;
};

int32_t Search(XamoSession* session) {
    XamoImapSearch criteria{};
    uint32_t* uids = nullptr;
    int32_t count = 0;
    const int32_t result = Xamo_EmailImapSearch(session, &criteria, &uids, &count);
    Xamo_EmailImapFreeUids(&uids);
    return result;
}

int32_t SelectInbox(XamoSession* session) {
    XamoImapFolderStatus status{};
    return Xamo_EmailImapSelectFolder(session, "INBOX", 0, &status);
}

int32_t GetMessage(XamoSession* session) {
    XamoMessageHandle* message = nullptr;
    const int32_t result = Xamo_EmailImapGetMessage(session, &message, 1, 0, nullptr, 0);
    if (message != nullptr) {
        Xamo_EmailFreeMessage(&message);
    }
    return result;
}

std::string ManyValues(std::size_t count) {
    std::string text = "* SEARCH";
    text.reserve(text.size() + 2 * count + 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += " 1";
    }
    return text + "\r\n";
}

TEST(ImapMalformedResponses, FailTheCallAndCloseTheConnection) {
    const Case cases[] = {
        {"more values than a response may hold", true,
         [](const std::string& tag) {
             return ManyValues(ImapResponse::kMaxValues + 1) + tag + " OK done\r\n";
         },
         Search},
        {"a message count beyond 32 bits", false,
         [](const std::string& tag) {
             return "* 4294967296 EXISTS\r\n" + tag + " OK [READ-WRITE] selected\r\n";
         },
         SelectInbox},
        {"a message count with a sign", false,
         [](const std::string& tag) {
             return "* -1 EXISTS\r\n" + tag + " OK [READ-WRITE] selected\r\n";
         },
         SelectInbox},
        // Taken as a line, the literal's octets would complete the command.
        {"a literal size with a sign", true,
         [](const std::string& tag) {
             return "* 1 FETCH (UID 1 BODY[] {-12}\r\n" + tag + " OK done\r\n)\r\n" + tag +
                    " OK done\r\n";
         },
         GetMessage},
        {"a literal size beyond 64 bits", true,
         [](const std::string& tag) {
             return "* 1 FETCH (UID 1 BODY[] {18446744073709551617}\r\n" + tag +
                    " OK done\r\n)\r\n" + tag + " OK done\r\n";
         },
         GetMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server([&c](Peer& peer) {
            LogIn(peer);
            if (c.select_first) {
                Select(peer);
            }
            peer.Send(c.answer(ReadTag(peer)));
            peer.ReadToClose();
        });
        XamoSession* session = nullptr;
        ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", server.Port()), 1);
        Xamo_EmailImapSetTimeout(session, 20);
        ASSERT_EQ(Xamo_EmailImapConnect(session), 1);
        ASSERT_EQ(Xamo_EmailImapLogin(session, "alice", "s3cret"), 1);
        if (c.select_first) {
            ASSERT_EQ(SelectInbox(session), 1);
        }
        int32_t result = 0;
        const long long elapsed = MillisecondsOf([&] { result = c.call(session); });
        EXPECT_EQ(result, XAMO_UNEXPECTED_REPLY);
        EXPECT_LT(elapsed, 15000); // at once, not after the time-out
        EXPECT_EQ(Xamo_EmailImapNoop(session), XAMO_OPERATION_FAILED); // closed
        EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), 1);
    }
}

TEST(ImapMalformedResponses, ALongSearchOfRealUidsStillWorks) {
    static constexpr std::size_t count = 1000000;
    ScriptedServer server([](Peer& peer) {
        LogIn(peer);
        Select(peer);
        const std::string tag = ReadTag(peer);
        std::string reply = "* SEARCH";
        for (std::size_t uid = 1; uid <= count; ++uid) {
            reply += ' ';
            reply += std::to_string(uid * 3);
        }
        peer.Send(reply + "\r\n" + tag + " OK done\r\n");
        peer.Send(ReadTag(peer) + " OK nothing new\r\n");
        peer.ReadToClose();
    });
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, "127.0.0.1", server.Port()), 1);
    Xamo_EmailImapSetTimeout(session, 10);
    ASSERT_EQ(Xamo_EmailImapConnect(session), 1);
    ASSERT_EQ(Xamo_EmailImapLogin(session, "alice", "s3cret"), 1);
    ASSERT_EQ(SelectInbox(session), 1);
    XamoImapSearch criteria{};
    uint32_t* uids = nullptr;
    int32_t found = 0;
    ASSERT_EQ(Xamo_EmailImapSearch(session, &criteria, &uids, &found), 1);
    ASSERT_EQ(found, static_cast<int32_t>(count));
    EXPECT_EQ(uids[0], 3u);
    EXPECT_EQ(uids[count - 1], 3u * count);
    Xamo_EmailImapFreeUids(&uids);
    EXPECT_EQ(Xamo_EmailImapNoop(session), 1); // still connected
    EXPECT_EQ(Xamo_EmailDestroyImapSession(&session), 1);
}

} // namespace
} // namespace xamo
