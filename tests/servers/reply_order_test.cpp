// A real POP3 server (Dovecot) behind a relay that pauses in the middle of a RETR reply for
// longer than the session's time-out: the retrieval fails with XAMO_TIMEOUT and the session has
// closed the connection, so the late rest of the message is never read as the answer to the
// next command; connected again, both messages come back whole. Linux only (the relay uses the
// POSIX socket interface); skipped unless the servers' settings are in the environment.
#include "server_test_support.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

using namespace xamo_servers;

namespace {

#ifndef _WIN32

// Relays one client connection to the POP3 server. Once the client has sent "RETR 1", the relay
// passes on the first octets of the server's answer, waits `pause_ms`, then passes on the rest.
class PausingRelay {
public:
    PausingRelay(const std::string& host, int port, int pause_ms)
        : host_(host), port_(port), pause_ms_(pause_ms) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        listen_port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~PausingRelay() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    int Port() const { return listen_port_; }
    bool Paused() const { return paused_; }

private:
    void Run() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int client = ::accept(listener_, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
        if (client >= 0 && server >= 0 &&
            ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            Relay(client, server);
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }

    static bool SendAll(int socket, const char* data, std::size_t length) {
        while (length > 0) {
            const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            length -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    void Relay(int client, int server) {
        std::string from_client;
        bool armed = false;
        char block[16384];
        while (!stop_) {
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(both, 2, 200) <= 0)
                continue;
            if ((both[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::recv(client, block, sizeof block, 0);
                if (got <= 0 || !SendAll(server, block, static_cast<std::size_t>(got)))
                    return;
                from_client.append(block, static_cast<std::size_t>(got));
                armed = armed || from_client.find("RETR 1\r\n") != std::string::npos;
            }
            if ((both[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::recv(server, block, sizeof block, 0);
                if (got <= 0)
                    return;
                std::size_t length = static_cast<std::size_t>(got);
                if (armed && !paused_) {
                    // Half of what came, then silence past the client's time-out.
                    const std::size_t first = length / 2;
                    if (!SendAll(client, block, first))
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
                    paused_ = true;
                    if (!SendAll(client, block + first, length - first))
                        return;
                    continue;
                }
                if (!SendAll(client, block, length))
                    return;
            }
        }
    }

    std::string host_;
    int port_;
    int pause_ms_;
    int listener_ = -1;
    int listen_port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::thread thread_;
};

class ReplyOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadServerSettings(settings_) || settings_.pop3_port == 0)
            GTEST_SKIP() << "no test mail servers (run tests/servers/with_servers.sh)";
    }

    Pop3Session Open(int port, int timeout) {
        XamoSession* raw = nullptr;
        EXPECT_EQ(Xamo_EmailCreatePop3Session(&raw, settings_.host.c_str(), port), XAMO_SUCCESS);
        Pop3Session session(raw);
        if (!session)
            return session;
        Xamo_EmailPop3SetTimeout(session.get(), timeout);
        EXPECT_EQ(Xamo_EmailPop3Connect(session.get()), XAMO_SUCCESS);
        EXPECT_EQ(Xamo_EmailPop3Login(session.get(), settings_.user.c_str(),
                                      settings_.password.c_str(), 0),
                  XAMO_SUCCESS);
        return session;
    }

    void EmptyMailbox() {
        Pop3Session pop3 = Open(settings_.pop3_port, 20);
        ASSERT_TRUE(pop3);
        int32_t count = 0;
        ASSERT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        for (int32_t n = 1; n <= count; ++n)
            EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), n), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
    }

    // Puts a message into the Maildir the server serves, owned as the Maildir is.
    void Deliver(const std::string& name, const std::string& text) {
        const fs::path file = settings_.maildir / "new" / name;
        {
            std::ofstream out(file, std::ios::binary);
            out << text;
        }
        struct stat owner {};
        if (::stat(settings_.maildir.c_str(), &owner) == 0 && ::getuid() == 0) {
            ASSERT_EQ(::chown(file.c_str(), owner.st_uid, owner.st_gid), 0);
        }
    }

    static std::string Subject(XamoMessageHandle* message) {
        char subject[64];
        int32_t size = sizeof subject;
        if (Xamo_EmailGetSubject(message, subject, &size) != XAMO_SUCCESS)
            return "";
        return subject;
    }

    ServerSettings settings_;
};

TEST_F(ReplyOrderTest, MessageCutByATimeoutIsNeverReadAsTheNextReply) {
    EmptyMailbox();
    std::string body;
    for (int i = 0; body.size() < 200000; ++i)
        body += "line " + std::to_string(i) + " of a message long enough for many blocks\n";
    const std::string tag = std::to_string(std::random_device{}());
    Deliver("1000000001." + tag + "a.xamo.test",
            "From: a@xamo.test\nTo: b@xamo.test\nSubject: first\n\n" + body);
    Deliver("1000000002." + tag + "b.xamo.test",
            "From: a@xamo.test\nTo: b@xamo.test\nSubject: second\n\nshort\n");

    {
        PausingRelay relay(settings_.host, settings_.pop3_port, 2500);
        ASSERT_NE(relay.Port(), 0);
        Pop3Session pop3 = Open(relay.Port(), 1);
        ASSERT_TRUE(pop3);
        int32_t count = 0;
        ASSERT_EQ(Xamo_EmailPop3GetDropListing(pop3.get(), &count, nullptr), XAMO_SUCCESS);
        ASSERT_EQ(count, 2);
        XamoMessageHandle* message = nullptr;
        EXPECT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &message, 1, 0, nullptr, 0), XAMO_TIMEOUT);
        EXPECT_EQ(message, nullptr);
        // The rest of message 1 is still on its way: it must not be read as the answer to RETR 2
        // (before the time-out closed the connection, it was).
        EXPECT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &message, 2, 0, nullptr, 0),
                  XAMO_OPERATION_FAILED);
        EXPECT_EQ(message, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        EXPECT_TRUE(relay.Paused());
    }

    // Connected again, straight to the server: both messages whole, each under its own number
    // (in whichever order the server numbers them).
    Pop3Session pop3 = Open(settings_.pop3_port, 20);
    ASSERT_TRUE(pop3);
    std::string subjects[2];
    for (int32_t n = 1; n <= 2; ++n) {
        XamoMessageHandle* raw = nullptr;
        ASSERT_EQ(Xamo_EmailPop3GetMessage(pop3.get(), &raw, n, 0, nullptr, 0), XAMO_SUCCESS);
        Message message(raw);
        subjects[n - 1] = Subject(message.get());
        uint32_t size = 0;
        ASSERT_EQ(Xamo_EmailPop3GetMessageSize(pop3.get(), n, &size), XAMO_SUCCESS);
        EXPECT_EQ(size > 100000, subjects[n - 1] == "first");
    }
    EXPECT_TRUE((subjects[0] == "first" && subjects[1] == "second") ||
                (subjects[0] == "second" && subjects[1] == "first"))
        << subjects[0] << ", " << subjects[1];
    EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), 1), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3MarkForDelete(pop3.get(), 2), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailPop3Disconnect(pop3.get()), XAMO_SUCCESS);
}

#else

TEST(ReplyOrderTest, MessageCutByATimeoutIsNeverReadAsTheNextReply) {
    GTEST_SKIP() << "the pausing relay uses the POSIX socket interface";
}

#endif

} // namespace
