// OAuth 2.0 against the real servers: a device sign-in at the local authorization server
// (tests/net/oauth2_test_server.py, issuing the token the servers' introspection endpoint knows,
// for 2 seconds at a time), then logins with the client's tokens to Postfix (through Dovecot's
// SASL), POP3 and IMAP: send, fetch, let the token expire, renew it, send again. Skipped unless
// the servers run (tests/servers/with_servers.sh) and, under wine, unless
// tests/net/run_oauth2_endpoint_tests.sh-style XAMO_OAUTH2_TEST_DIR names a running
// authorization server.
#include "server_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace xamo_servers;

// The authorization server, started on 127.0.0.1 with an ephemeral port, stopped by its PID.
class AuthorizationServer {
public:
    // Port() stays 0 on each path that fails to find a running server, and SetUp turns that into a
    // skip. On Windows nothing is started: the constructor only adopts the directory of a server
    // that already runs. Elsewhere it starts one in a directory of its own and waits for its port
    // file.
    AuthorizationServer(const std::string& token_file, const std::string& user) {
#ifdef _WIN32
        (void)token_file;
        (void)user;
        const char* dir = std::getenv("XAMO_OAUTH2_TEST_DIR");
        if (dir == nullptr)
            return;
        dir_ = dir;
#else
        // The clock count gives each run its own directory, so a port file left by an earlier run
        // is not taken for this server's.
        dir_ = (fs::temp_directory_path() /
                ("xamo-oauth2-rt-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                   .string();
        fs::create_directories(dir_);
        const std::string script =
            std::string(XAMO_SOURCE_DIR) + "/tests/net/oauth2_test_server.py";
        // The trailing & puts the server in the background, so a zero from std::system says only
        // that the shell launched it. The wait for the port file below shows whether it came up.
        const std::string command = "/usr/bin/python3 '" + script + "' --dir '" + dir_ +
                                    "' --lifetime 2 --user '" + user + "' --issue-token-file '" +
                                    token_file + "' >'" + dir_ + "/log' 2>&1 &";
        if (std::system(command.c_str()) != 0)
            return;
        // At most 200 waits of 50 ms, 10 seconds in all, ending as soon as the port file exists.
        for (int i = 0; i < 200 && !fs::exists(dir_ + "/port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pid_ = std::atol(ReadFile(dir_ + "/pid").c_str());
#endif
        // ReadFile gives an empty string for a missing file and atoi turns that into 0, so a
        // server that never came up needs no separate check.
        port_ = std::atoi(ReadFile(HostPath(dir_ + "/port")).c_str());
    }
    ~AuthorizationServer() {
#ifndef _WIN32
        // The guard matters: kill with 0 would signal the whole process group, the test itself
        // included.
        if (pid_ > 0)
            std::system(("kill " + std::to_string(pid_)).c_str());
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
#endif
    }
    int Port() const {
        return port_;
    }
    std::string Url(const char* path) const {
        return "https://localhost:" + std::to_string(port_) + path;
    }
    std::string CaFile() const {
        return HostPath(dir_ + "/ca.crt").string();
    }

private:
    std::string dir_;
    long pid_ = 0;
    int port_ = 0;
};

// Answers 1 at once whatever it is handed, so the device sign-in in SetUp waits for nobody.
int32_t XAMO_CALL Approve(XamoOAuth2*, const char*, const char*, int32_t, uintptr_t) {
    return 1;
}

// The size goes in as the buffer's capacity. The text starts empty, so a call that writes nothing
// yields an empty string.
std::string ClientError(XamoOAuth2* client) {
    char text[512] = "";
    int32_t size = sizeof text;
    Xamo_EmailOAuth2GetLastError(client, text, &size);
    return text;
}

class OAuth2RoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* token_file = std::getenv("XAMO_TEST_OAUTH_TOKEN_FILE");
        // ReadServerSettings accepts absent POP3 and IMAP ports as 0, but this test needs both.
        // The token file is checked here because building a std::string from a null pointer below
        // would be undefined.
        if (!ReadServerSettings(settings_) || settings_.pop3_port == 0 ||
            settings_.imap_port == 0 || token_file == nullptr)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
        authorization_ = std::make_unique<AuthorizationServer>(token_file, settings_.user);
        if (authorization_->Port() == 0)
            GTEST_SKIP() << "no authorization server";
        ASSERT_EQ(Xamo_EmailCreateOAuth2(&client_, nullptr, "device-fast", nullptr, "mail"),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetOAuth2Endpoints(client_, authorization_->Url("/authorize").c_str(),
                                               authorization_->Url("/token").c_str(),
                                               authorization_->Url("/device").c_str()),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailSetOAuth2Trust(client_, authorization_->CaFile().c_str(), 0),
                  XAMO_SUCCESS);
        // Sign-in comes last because it relies on the endpoints and the trusted CA file set above.
        ASSERT_EQ(Xamo_EmailOAuth2SignInDevice(client_, &Approve, 0), XAMO_SUCCESS)
            << ClientError(client_);
    }
    // GoogleTest calls this even when SetUp skipped, so the client may still be null. The
    // authorization server is a fixture member and outlives the client.
    void TearDown() override {
        if (client_ != nullptr)
            Xamo_EmailDestroyOAuth2(&client_);
    }

    // Returns the login's code if that fails, otherwise the code of the send, so the caller can
    // assert on it and add the client's error text. The other steps use EXPECT because ASSERT
    // needs a function returning void.
    int32_t Send(const std::string& subject) {
        XamoMessageHandle* raw = nullptr;
        EXPECT_EQ(Xamo_EmailAllocateMessage(&raw), XAMO_SUCCESS);
        Message message(raw);
        // Author and recipient are the same mailbox, so the message arrives where Pop3Count looks.
        // The struct borrows the string inside settings_, which outlives this call.
        const XamoMailbox author = {const_cast<char*>(settings_.address.c_str()), nullptr};
        EXPECT_EQ(Xamo_EmailAddAuthor(message.get(), &author), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailAddRecipient(message.get(), &author, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSetSubject(message.get(), subject.c_str()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSetBody(message.get(), "Signed in with OAuth 2.0.\r\n",
                                    XAMO_FORMAT_PLAIN, nullptr, nullptr, XAMO_ENCODING_7BIT),
                  XAMO_SUCCESS);
        XamoSession* session = nullptr;
        EXPECT_EQ(
            Xamo_EmailCreateSmtpSession(&session, settings_.host.c_str(), settings_.smtp_port),
            XAMO_SUCCESS);
        SmtpSession smtp(session);
        Xamo_EmailSmtpSetTimeout(smtp.get(), 20);
        EXPECT_EQ(Xamo_EmailSetSessionOAuth2(smtp.get(), client_, settings_.user.c_str()),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailSmtpConnect(smtp.get()), XAMO_SUCCESS);
        int32_t rc = Xamo_EmailSmtpLogin(smtp.get(), 0);
        if (rc == XAMO_SUCCESS)
            rc = Xamo_EmailSmtpSendMessage(smtp.get(), message.get(), 0, nullptr, 0);
        // Reached after a failed login too, so the connection is closed either way.
        Xamo_EmailSmtpDisconnect(smtp.get());
        return rc;
    }

    // The number of messages in the maildrop, through a POP3 login with the client's token.
    int32_t Pop3Count() {
        XamoSession* session = nullptr;
        EXPECT_EQ(
            Xamo_EmailCreatePop3Session(&session, settings_.host.c_str(), settings_.pop3_port),
            XAMO_SUCCESS);
        // A POP3 session sees the maildrop as it was at login, so each count needs a new session.
        Pop3Session pop3(session);
        Xamo_EmailPop3SetTimeout(pop3.get(), 20);
        EXPECT_EQ(Xamo_EmailSetSessionOAuth2(pop3.get(), client_, settings_.user.c_str()),
                  XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3Connect(pop3.get()), XAMO_SUCCESS);
        // Lies below any real count, so a listing that leaves it untouched fails the test's check
        // for 0 or more.
        int32_t count = -1;
        EXPECT_EQ(Xamo_EmailPop3Login(pop3.get(), nullptr, nullptr, 0), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        Xamo_EmailPop3Disconnect(pop3.get());
        return count;
    }

    // Delivery goes on after the SMTP server has accepted the message, hence the polling.
    // Comparing with >= tolerates other mail arriving meanwhile.
    bool WaitForCount(int32_t wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Pop3Count() >= wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    ServerSettings settings_;
    std::unique_ptr<AuthorizationServer> authorization_;
    XamoOAuth2* client_ = nullptr;
};

TEST_F(OAuth2RoundTripTest, SignInSendFetchRenewAndSendAgain) {
    // The maildrop is not emptied first, so later counts are relative to this one.
    const int32_t before = Pop3Count();
    ASSERT_GE(before, 0);
    ASSERT_EQ(Send("OAuth 2.0 round trip, first"), XAMO_SUCCESS) << ClientError(client_);
    ASSERT_TRUE(WaitForCount(before + 1));

    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateImapSession(&session, settings_.host.c_str(), settings_.imap_port),
              XAMO_SUCCESS);
    ImapSession imap(session);
    Xamo_EmailImapSetTimeout(imap.get(), 20);
    ASSERT_EQ(Xamo_EmailSetSessionOAuth2(imap.get(), client_, settings_.user.c_str()),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailImapConnect(imap.get()), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapLogin(imap.get(), nullptr, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailImapSelectFolder(imap.get(), "INBOX", 1, nullptr), XAMO_SUCCESS);
    Xamo_EmailImapLogout(imap.get());

    // The 2-second token runs out; the next login renews it with the rotated refresh token.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(Send("OAuth 2.0 round trip, renewed"), XAMO_SUCCESS) << ClientError(client_);
    // Nothing here deletes mail: starting from 5 messages, the count must reach 6 after the first
    // send and 7 now.
    EXPECT_TRUE(WaitForCount(before + 2));
}

} // namespace
