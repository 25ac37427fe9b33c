// Message handles and session handles have their kind at the same offset: a message handle given
// to a session function, or a session given to a message function, is refused with InvalidHandle
// after reading only octets inside the record, and neither is changed.
#include "../compose/compose_test_support.h"
#include "api/message_handle.h"
#include "net/connection.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace xamo {
namespace {

// Wraps functions with different parameters into one shape, so a single loop can run them all. The
// name goes into the trace and tells which call failed.
struct NamedSessionCall {
    const char* name;
    std::function<int32_t(XamoSession*)> call;
};

// One or more functions of every family that takes a session handle.
std::vector<NamedSessionCall> SessionCalls() {
    // Every entry must be refused on its handle before it does anything else; for the connect
    // entries this means before any network use.
    return {
        {"SmtpConnect", [](XamoSession* s) { return Xamo_EmailSmtpConnect(s); }},
        {"SmtpSendCommand", [](XamoSession* s) { return Xamo_EmailSmtpSendCommand(s, "NOOP"); }},
        {"SmtpSetTimeout", [](XamoSession* s) { return Xamo_EmailSmtpSetTimeout(s, 5); }},
        {"SmtpDisconnect", [](XamoSession* s) { return Xamo_EmailSmtpDisconnect(s); }},
        {"Pop3Connect", [](XamoSession* s) { return Xamo_EmailPop3Connect(s); }},
        {"Pop3Login", [](XamoSession* s) { return Xamo_EmailPop3Login(s, "a", "b", 0); }},
        {"Pop3SetTimeout", [](XamoSession* s) { return Xamo_EmailPop3SetTimeout(s, 5); }},
        {"ImapConnect", [](XamoSession* s) { return Xamo_EmailImapConnect(s); }},
        {"ImapNoop", [](XamoSession* s) { return Xamo_EmailImapNoop(s); }},
        {"ImapSetTimeout", [](XamoSession* s) { return Xamo_EmailImapSetTimeout(s, 5); }},
        {"SetSessionSecurity",
         [](XamoSession* s) { return Xamo_EmailSetSessionSecurity(s, XAMO_SECURITY_TLS); }},
        {"SetSessionTrust",
         [](XamoSession* s) { return Xamo_EmailSetSessionTrust(s, nullptr, 0); }},
        {"SetSessionTrace",
         [](XamoSession* s) { return Xamo_EmailSetSessionTrace(s, nullptr, 0); }},
        {"SetAuthMechanisms", [](XamoSession* s) { return Xamo_EmailSetAuthMechanisms(s, 1); }},
        {"DestroySmtpSession",
         [](XamoSession* s) {
             // The function takes the address of the caller's variable, so it gets a copy and the
             // fixture's own pointer cannot be cleared.
             XamoSession* copy = s;
             const int32_t rc = Xamo_EmailDestroySmtpSession(&copy);
             // A refused destroy must leave the variable alone, or the caller would lose a handle
             // that is still alive.
             EXPECT_EQ(copy, s);
             return rc;
         }},
        {"DestroyPop3Session",
         [](XamoSession* s) {
             XamoSession* copy = s;
             const int32_t rc = Xamo_EmailDestroyPop3Session(&copy);
             EXPECT_EQ(copy, s);
             return rc;
         }},
        {"DestroyImapSession",
         [](XamoSession* s) {
             XamoSession* copy = s;
             const int32_t rc = Xamo_EmailDestroyImapSession(&copy);
             EXPECT_EQ(copy, s);
             return rc;
         }},
    };
}

// The counterpart for functions that take a message handle.
struct NamedMessageCall {
    const char* name;
    std::function<int32_t(XamoMessageHandle*)> call;
};

// Functions on composed messages, on parsed messages and entities, and on handles of any kind.
std::vector<NamedMessageCall> MessageCalls() {
    // SetDlgHelpCallback is given 7 and 9, not zeros, so that values written into a record of the
    // wrong kind would differ from its cleared fields.
    return {
        {"AddAuthor",
         [](XamoMessageHandle* m) {
             // The mailbox holds plain char pointers, hence the cast on a literal that must not be
             // written to.
             XamoMailbox author{const_cast<char*>("a@example.org"), nullptr};
             return Xamo_EmailAddAuthor(m, &author);
         }},
        {"SetSubject", [](XamoMessageHandle* m) { return Xamo_EmailSetSubject(m, "hello"); }},
        {"ClearMessageContents",
         [](XamoMessageHandle* m) { return Xamo_EmailClearMessageContents(m, 0); }},
        {"SaveMessage",
         [](XamoMessageHandle* m) {
             const std::string path = testing::TempPath("never-written.eml");
             // A file left by an earlier run is removed first; otherwise the check below would
             // blame this call for it.
             std::remove(path.c_str());
             const int32_t rc = Xamo_EmailSaveMessage(m, path.c_str(), 0);
             // The handle must be refused before the file is created, so not even an empty file
             // may be there.
             EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
             return rc;
         }},
        {"GetSubject",
         [](XamoMessageHandle* m) {
             char buffer[16];
             int32_t size = sizeof buffer;
             return Xamo_EmailGetSubject(m, buffer, &size);
         }},
        {"GetHeadersCount",
         [](XamoMessageHandle* m) {
             int32_t count = 0;
             return Xamo_EmailGetHeadersCount(m, &count);
         }},
        {"GetMimeEntitiesCount",
         [](XamoMessageHandle* m) {
             int32_t count = 0;
             return Xamo_EmailGetMimeEntitiesCount(m, &count);
         }},
        {"GetDecodedMimeEntityBody",
         [](XamoMessageHandle* m) {
             char buffer[16];
             int32_t size = sizeof buffer;
             return Xamo_EmailGetDecodedMimeEntityBody(m, buffer, &size);
         }},
        {"SetDlgHelpCallback",
         [](XamoMessageHandle* m) { return Xamo_EmailSetDlgHelpCallback(m, 7, nullptr, 9); }},
        {"FreeMessage",
         [](XamoMessageHandle* m) {
             // As with the session destroyers, a copy protects the fixture's pointer, which
             // TearDown still has to free.
             XamoMessageHandle* copy = m;
             const int32_t rc = Xamo_EmailFreeMessage(&copy);
             EXPECT_EQ(copy, m) << "the caller's variable is left as it was";
             return rc;
         }},
    };
}

// Makes one live handle of each kind, three sessions and three message handles, so every mismatch
// can be tried on real records. None of the tests opens a connection.
class HandleKinds : public ::testing::Test {
protected:
    void SetUp() override {
        // Each session has its own port, so the later checks can tell the three apart and notice a
        // changed one.
        ASSERT_EQ(Xamo_EmailCreateSmtpSession(&smtp_, "127.0.0.1", 2525), 1);
        ASSERT_EQ(Xamo_EmailCreatePop3Session(&pop3_, "127.0.0.1", 1110), 1);
        ASSERT_EQ(Xamo_EmailCreateImapSession(&imap_, "127.0.0.1", 1143), 1);
        ASSERT_EQ(Xamo_EmailAllocateMessage(&composed_), 1);
        const std::string path = testing::TempPath("handle-kinds.eml");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // A multipart message with a single text part, so that there is an entity at index 0 to
        // take a handle of.
        const char text[] = "From: a@example.org\r\nSubject: kinds\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                            "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b--\r\n";
        // The size of the array includes the terminating zero, which must not reach the file.
        std::fwrite(text, 1, sizeof text - 1, file);
        // Closing writes out the buffered octets, so it has to come before the library loads the
        // file.
        std::fclose(file);
        ASSERT_EQ(Xamo_EmailLoadMessage(&parsed_, path.c_str()), 1);
        // The entity gets a handle of its own, which is freed separately from its message.
        ASSERT_EQ(Xamo_EmailGetMimeEntity(parsed_, &entity_, 0), 1);
    }
    // Every handle must still be accepted by its own function, which also shows that the refused
    // calls destroyed nothing. The message is freed before the entity, so the entity's handle has
    // to remain freeable after that.
    void TearDown() override {
        EXPECT_EQ(Xamo_EmailDestroySmtpSession(&smtp_), 1);
        EXPECT_EQ(Xamo_EmailDestroyPop3Session(&pop3_), 1);
        EXPECT_EQ(Xamo_EmailDestroyImapSession(&imap_), 1);
        EXPECT_EQ(Xamo_EmailFreeMessage(&composed_), 1);
        EXPECT_EQ(Xamo_EmailFreeMessage(&parsed_), 1);
        EXPECT_EQ(Xamo_EmailFreeMessage(&entity_), 1);
    }
    // A record as the library made it: no help callback, and the kind and object it was given.
    static void ExpectRecordUntouched(const XamoMessageHandle* message, int32_t kind,
                                      const void* object) {
        EXPECT_EQ(message->kind, kind);
        // The object pointer must survive, since the later calls and TearDown still use the
        // handle.
        EXPECT_EQ(message->object, object);
        EXPECT_EQ(message->help_value, 0u);
        EXPECT_EQ(message->help_callback, nullptr);
        EXPECT_EQ(message->help_user_value, 0u);
    }
    static void ExpectSessionUntouched(XamoSession* session, std::uint16_t port) {
        // Reads the session through the library's internal class, since the handle itself is
        // opaque to callers.
        const Connection* connection = Connection::FromHandle(session);
        EXPECT_EQ(connection->Port(), port);
        // 30 is the timeout of a session on which none has been set.
        EXPECT_EQ(connection->Timeout(), 30);
        // The refusal is only returned to the caller; it must not be stored as an error of a
        // session that was wrongly passed in.
        EXPECT_EQ(connection->LastError(), EmailResult::Success);
        EXPECT_EQ(connection->SecurityMode(), Connection::Security::None);
    }
    // All start as null because a failed assertion leaves SetUp early, and TearDown runs even then
    // with the later handles not made.
    XamoSession* smtp_ = nullptr;
    XamoSession* pop3_ = nullptr;
    XamoSession* imap_ = nullptr;
    XamoMessageHandle* composed_ = nullptr;
    XamoMessageHandle* parsed_ = nullptr;
    XamoMessageHandle* entity_ = nullptr;
};

// Tries 17 session functions on each of the three message handles, 51 calls in all.
TEST_F(HandleKinds, SessionFunctionsRefuseMessageHandles) {
    for (XamoMessageHandle* message : {composed_, parsed_, entity_}) {
        // Kind and object are noted before any call, as the state to compare with afterwards.
        const int32_t kind = message->kind;
        const void* object = message->object;
        SCOPED_TRACE(kind);
        for (const NamedSessionCall& call : SessionCalls()) {
            SCOPED_TRACE(call.name);
            // The cast imitates a C caller who mixes up the handles. The record is checked after
            // each call and not once at the end, so the trace names the function that changed it.
            EXPECT_EQ(call.call(reinterpret_cast<XamoSession*>(message)), XAMO_INVALID_HANDLE);
            ExpectRecordUntouched(message, kind, object);
        }
    }
}

// The reverse case: ten message functions on each of the three sessions, 30 calls.
TEST_F(HandleKinds, MessageFunctionsRefuseSessions) {
    // The ports repeat those given in SetUp and must change together with them.
    const std::pair<XamoSession*, std::uint16_t> sessions[] = {
        {smtp_, 2525}, {pop3_, 1110}, {imap_, 1143}};
    for (const auto& [session, port] : sessions) {
        SCOPED_TRACE(port);
        for (const NamedMessageCall& call : MessageCalls()) {
            SCOPED_TRACE(call.name);
            EXPECT_EQ(call.call(reinterpret_cast<XamoMessageHandle*>(session)),
                      XAMO_INVALID_HANDLE);
            ExpectSessionUntouched(session, port);
        }
    }
}

// The refusals in the other tests rest on this: a function can read the kind of any handle before
// it knows what the handle is.
TEST_F(HandleKinds, EveryHandleHasItsKindAtTheSameOffset) {
    EXPECT_EQ(HandleKindAt(composed_), XAMO_KIND_COMPOSED);
    EXPECT_EQ(HandleKindAt(parsed_), XAMO_KIND_PARSED);
    EXPECT_EQ(HandleKindAt(entity_), XAMO_KIND_ENTITY);
    EXPECT_EQ(Connection::KindOf(smtp_), SessionKind::Smtp);
    EXPECT_EQ(Connection::KindOf(pop3_), SessionKind::Pop3);
    EXPECT_EQ(Connection::KindOf(imap_), SessionKind::Imap);
    // Going from a handle to its connection and back must give the same pointer.
    EXPECT_EQ(Connection::FromHandle(smtp_)->Handle(), smtp_);
}

} // namespace
} // namespace xamo
