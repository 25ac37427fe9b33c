// Session handles carry their kind: a session given to a function of the other family is refused
// with InvalidHandle before anything else is looked at, and stays as it was.
#include "net/pop3_session.h"
#include "net/smtp_session.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xamo {
namespace {

using SessionCall = std::function<int32_t(XamoSession*)>;

// Gives exports with different parameters one shape, so that a loop can run them all. The name
// goes into the trace and identifies the call that failed.
struct NamedCall {
    const char* name;
    SessionCall call;
};

// The arguments after the session are placeholders, many of them null. Since the kind is checked
// first, each call must return the invalid handle code and not complain about a parameter.
std::vector<NamedCall> Pop3Calls() {
    // Static storage lets the lambda use the entry without a capture and keeps it alive after this
    // function returns.
    static XamoPop3IdEntry entry{};
    return {
        {"Pop3Connect", [](XamoSession* s) { return Xamo_EmailPop3Connect(s); }},
        {"Pop3Login", [](XamoSession* s) { return Xamo_EmailPop3Login(s, "a", "b", 0); }},
        {"Pop3SendNoop", [](XamoSession* s) { return Xamo_EmailPop3SendNoop(s); }},
        {"Pop3GetDropListing",
         [](XamoSession* s) { return Xamo_EmailPop3GetDropListing(s, nullptr, nullptr); }},
        {"Pop3GetMessageSize",
         [](XamoSession* s) { return Xamo_EmailPop3GetMessageSize(s, 1, nullptr); }},
        {"Pop3GetMessageSizeList",
         [](XamoSession* s) { return Xamo_EmailPop3GetMessageSizeList(s, nullptr, nullptr); }},
        {"Pop3GetMessageID", [](XamoSession* s) { return Xamo_EmailPop3GetMessageID(s, &entry); }},
        {"Pop3GetMessageIDList",
         [](XamoSession* s) { return Xamo_EmailPop3GetMessageIDList(s, nullptr, nullptr); }},
        {"Pop3GetMessage",
         [](XamoSession* s) { return Xamo_EmailPop3GetMessage(s, nullptr, 1, 0, nullptr, 0); }},
        {"Pop3MarkForDelete", [](XamoSession* s) { return Xamo_EmailPop3MarkForDelete(s, 1); }},
        {"Pop3UnMarkAll", [](XamoSession* s) { return Xamo_EmailPop3UnMarkAll(s); }},
        {"DestroyPop3Session",
         [](XamoSession* s) {
             // Destroy takes the address of the caller's variable. A local copy shows whether it
             // was cleared and keeps the fixture's own handle out of reach.
             XamoSession* copy = s;
             int32_t rc = Xamo_EmailDestroyPop3Session(&copy);
             EXPECT_EQ(copy, s) << "the caller's variable is left as it was";
             return rc;
         }},
    };
}

// The counterpart for the other family, built to the same rule.
std::vector<NamedCall> SmtpCalls() {
    return {
        {"SmtpConnect", [](XamoSession* s) { return Xamo_EmailSmtpConnect(s); }},
        {"SmtpSetAuthInfo", [](XamoSession* s) { return Xamo_EmailSmtpSetAuthInfo(s, "a", "b"); }},
        {"SmtpLogin", [](XamoSession* s) { return Xamo_EmailSmtpLogin(s, 0); }},
        {"SmtpSendCommand", [](XamoSession* s) { return Xamo_EmailSmtpSendCommand(s, "NOOP"); }},
        {"SmtpGetLastServerResponse",
         [](XamoSession* s) { return Xamo_EmailSmtpGetLastServerResponse(s, nullptr, nullptr); }},
        {"SmtpSendMessage",
         [](XamoSession* s) { return Xamo_EmailSmtpSendMessage(s, nullptr, 0, nullptr, 0); }},
        {"SmtpShowSendDialog",
         [](XamoSession* s) {
             return Xamo_EmailSmtpShowSendDialog(s, nullptr, nullptr, nullptr, 0, nullptr, 0);
         }},
        {"DestroySmtpSession",
         [](XamoSession* s) {
             // A copy again, so a cleared variable would show here and the fixture could still
             // destroy its session.
             XamoSession* copy = s;
             int32_t rc = Xamo_EmailDestroySmtpSession(&copy);
             EXPECT_EQ(copy, s) << "the caller's variable is left as it was";
             return rc;
         }},
    };
}

class SessionKinds : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating a session does not connect, so no server has to listen on these ports. The two
        // ports differ, which lets the later check tell the sessions apart.
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp_, "127.0.0.1", 2525), 1);
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&pop3_, "127.0.0.1", 1110), 1);
    }
    void TearDown() override {
        // These checks also prove that a refused destroy freed nothing: each session must still be
        // there to be destroyed by its own function. They are non-fatal, so the second runs even
        // if the first fails.
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&smtp_), 1);
        EXPECT_EQ(Xamo_EmailDestroyPop3Session(&pop3_), 1);
    }
    // A session that was refused is untouched: its port, time-out and last error as made.
    static void ExpectUntouched(XamoSession* session, std::uint16_t port) {
        // Looks at the connection object behind the handle, because an export could itself change
        // the last error that is checked here.
        const Connection* connection = Connection::FromHandle(session);
        EXPECT_EQ(connection->Port(), port);
        // 30 is the time-out a new session starts with.
        EXPECT_EQ(connection->Timeout(), 30);
        EXPECT_EQ(connection->LastError(), EmailResult::Success);
        EXPECT_FALSE(connection->IsConnected());
    }
    XamoSession* smtp_ = nullptr;
    XamoSession* pop3_ = nullptr;
};

TEST_F(SessionKinds, Pop3FunctionsRefuseAnSmtpSession) {
    for (const NamedCall& call : Pop3Calls()) {
        SCOPED_TRACE(call.name);
        // One session serves the whole loop, so a call that did alter it would show at once in the
        // check below.
        EXPECT_EQ(call.call(smtp_), XAMO_INVALID_HANDLE);
        ExpectUntouched(smtp_, 2525);
    }
}

TEST_F(SessionKinds, SmtpFunctionsRefuseAPop3Session) {
    for (const NamedCall& call : SmtpCalls()) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.call(pop3_), XAMO_INVALID_HANDLE);
        ExpectUntouched(pop3_, 1110);
    }
}

TEST_F(SessionKinds, SharedFunctionsTakeEitherKind) {
    for (XamoSession* session : {smtp_, pop3_}) {
        // Both setters work on the same field of either kind, so the second value, 7, is the one
        // that remains.
        EXPECT_EQ(Xamo_EmailSmtpSetTimeout(session, 5), 1);
        EXPECT_EQ(Xamo_EmailPop3SetTimeout(session, 7), 1);
        EXPECT_EQ(Connection::FromHandle(session)->Timeout(), 7);
        // The session's own QUIT runs, and fails as it is not connected.
        EXPECT_EQ(Xamo_EmailSmtpDisconnect(session), XAMO_OPERATION_FAILED);
        // The failure code differs from the invalid handle code, which shows that the handle was
        // accepted.
        EXPECT_EQ(Xamo_EmailPop3Disconnect(session), XAMO_OPERATION_FAILED);
    }
}

} // namespace
} // namespace xamo
