// A connection tries every address of its host in order, until one answers.
#include "net/connection.h"
#include "platform/platform.h"
#include "scripted_server.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

using test::Peer;
using test::ScriptedServer;

void XAMO_CALL CollectTrace(XamoSession*, int32_t direction, const char* line, uintptr_t data) {
    std::vector<std::string>& lines = *reinterpret_cast<std::vector<std::string>*>(data);
    lines.push_back(std::string(direction == XAMO_TRACE_SENT       ? "> "
                                : direction == XAMO_TRACE_RECEIVED ? "< "
                                                                   : "* ") +
                    line);
}

class SecureSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::SocketStartup()); }
    void TearDown() override {
        server_.reset();
        platform::SocketCleanup();
    }
    ScriptedServer& Serve(ScriptedServer::Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        return *server_;
    }

    std::unique_ptr<ScriptedServer> server_;
};

class AddressTestConnection : public Connection {
public:
    using Connection::ConnectToAny;
};

// A port on which nothing listens (taken from a listener that is closed again).
std::uint16_t UnusedPort(const char* literal) {
    platform::SocketAddress address;
    platform::ParseAddressLiteral(literal, 0, address);
    platform::Socket listener;
    std::uint16_t port = 0;
    if (listener.Listen(address, 1)) {
        listener.LocalPort(port);
    }
    return port;
}

TEST_F(SecureSessionTest, EveryAddressIsTriedInOrder) {
    ScriptedServer& server = Serve([](Peer& peer) { peer.ReadToClose(); });
    std::vector<platform::SocketAddress> addresses(3);
    // Nothing listens at the first two; the third answers.
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", UnusedPort("127.0.0.1"), addresses[0]));
    if (!platform::ParseAddressLiteral("::1", UnusedPort("::1"), addresses[1])) {
        addresses[1] = addresses[0];
    }
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", server.Port(), addresses[2]));
    AddressTestConnection connection;
    connection.SetTimeout(2);
    std::vector<std::string> trace;
    connection.SetTrace(CollectTrace, reinterpret_cast<uintptr_t>(&trace));
    EXPECT_TRUE(connection.ConnectToAny(addresses));
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ(trace.size(), 5u); // three attempts, two of them failed
    EXPECT_TRUE(connection.Disconnect());
    // None answering: the failure of the last one.
    addresses.pop_back();
    EXPECT_FALSE(connection.ConnectToAny(addresses));
    EXPECT_EQ(connection.LastError(), EmailResult::SocketError);
}

} // namespace
} // namespace xamo
