// The platform TLS engine as the connection drives it, against the scripted "good" TLS server
// of tests/servers/tls_scripted_servers.py: a long write is cut into records the protocol
// allows (Wine's Schannel would take an oversized one, Windows would not), plain text comes
// back through Read, and Shutdown queues close_notify. Skipped without the scripted servers.
#include "platform/platform.h"
#include "platform/tls_cipher_suite.h"
#include "platform/tls_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace xamo {
namespace {

std::string HostPath(std::string path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
#endif
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TlsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("XAMO_TLS_SCRIPTED_DIR");
        const char* ca = std::getenv("XAMO_TLS_CA_FILE");
        if (dir == nullptr || ca == nullptr) {
            GTEST_SKIP() << "no scripted TLS servers (run tests/servers/with_servers.sh)";
        }
        std::istringstream ports(ReadFile(HostPath(std::string(dir) + "/ports")));
        std::string name;
        int port = 0;
        while (ports >> name >> port) {
            if (name == "good") {
                port_ = static_cast<std::uint16_t>(port);
            }
        }
        anchors_ = ReadFile(HostPath(ca));
        if (port_ == 0 || anchors_.empty()) {
            GTEST_SKIP() << "the scripted TLS servers are not running";
        }
        ASSERT_TRUE(platform::SocketStartup());
        started_ = true;
    }
    void TearDown() override {
        socket_.Close();
        if (started_) {
            platform::SocketCleanup();
        }
    }

    // Sends what the engine has for the peer.
    void Flush() {
        std::string output;
        engine_->TakeOutput(output);
        if (!output.empty()) {
            ASSERT_TRUE(socket_.Send(output.data(), output.size()));
        }
    }
    // Feeds one block from the socket; false when nothing came.
    bool FeedOnce() {
        char block[16384];
        std::size_t got = 0;
        if (socket_.WaitReadable(5) != platform::SocketWait::Ready ||
            !socket_.Receive(block, sizeof block, got) || got == 0) {
            return false;
        }
        engine_->Feed(block, got);
        return true;
    }
    // Reads plain text until it holds a CR LF.
    std::string ReadLine() {
        std::string text;
        char buffer[1024];
        while (text.find("\r\n") == std::string::npos) {
            std::size_t got = 0;
            const platform::TlsEngine::Status status = engine_->Read(buffer, sizeof buffer, got);
            Flush();
            if (status == platform::TlsEngine::Status::Done) {
                text.append(buffer, got);
            } else if (status != platform::TlsEngine::Status::NeedInput || !FeedOnce()) {
                break;
            }
        }
        return text;
    }

    // Connects to the good server and completes the handshake.
    void ConnectAndHandshake() {
        platform::SocketAddress address;
        ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", port_, address));
        ASSERT_TRUE(socket_.CreateFor(address));
        ASSERT_EQ(socket_.ConnectWithin(address, 5), platform::SocketWait::Ready);
        platform::TlsSettings settings;
        settings.host = "127.0.0.1";
        settings.anchors_pem = anchors_;
        settings.anchors_only = true;
        std::string error;
        engine_ = platform::CreateTlsEngine(settings, error);
        ASSERT_NE(engine_, nullptr) << error;
        platform::TlsEngine::Status status;
        do {
            status = engine_->Handshake();
            Flush();
        } while (status == platform::TlsEngine::Status::NeedInput && FeedOnce());
        ASSERT_EQ(status, platform::TlsEngine::Status::Done) << engine_->FailureReason();
    }

    std::uint16_t port_ = 0;
    std::string anchors_;
    bool started_ = false;
    platform::Socket socket_;
    std::unique_ptr<platform::TlsEngine> engine_;
};

TEST_F(TlsEngineTest, LongWritesBecomeRecordsOfAllowedSizeAndTheDialogueWorks) {
    platform::SocketAddress address;
    ASSERT_TRUE(platform::ParseAddressLiteral("127.0.0.1", port_, address));
    ASSERT_TRUE(socket_.CreateFor(address));
    ASSERT_EQ(socket_.ConnectWithin(address, 5), platform::SocketWait::Ready);
    platform::TlsSettings settings;
    settings.host = "127.0.0.1";
    settings.anchors_pem = anchors_;
    settings.anchors_only = true;
    std::string error;
    engine_ = platform::CreateTlsEngine(settings, error);
    ASSERT_NE(engine_, nullptr) << error;
    platform::TlsEngine::Status status;
    do {
        status = engine_->Handshake();
        Flush();
    } while (status == platform::TlsEngine::Status::NeedInput && FeedOnce());
    ASSERT_EQ(status, platform::TlsEngine::Status::Done) << engine_->FailureReason();
    EXPECT_NE(engine_->Description().find("CN=localhost"), std::string::npos)
        << engine_->Description();
    EXPECT_EQ(ReadLine().substr(0, 4), "220 ");

    // One command line of 40000 octets.
    const std::string line = "XLONG " + std::string(40000, 'a') + "\r\n";
    ASSERT_TRUE(engine_->Write(line.data(), line.size()));
    std::string records;
    engine_->TakeOutput(records);
    int count = 0;
    std::size_t at = 0;
    while (at + 5 <= records.size()) {
        const std::size_t length =
            (static_cast<std::size_t>(static_cast<unsigned char>(records[at + 3])) << 8) |
            static_cast<unsigned char>(records[at + 4]);
        // The largest protected record: 2^14 octets of plain text and 256 of expansion.
        EXPECT_LE(length, 16384u + 256u);
        at += 5 + length;
        ++count;
    }
    EXPECT_EQ(at, records.size());
    EXPECT_GE(count, 3);
    ASSERT_TRUE(socket_.Send(records.data(), records.size()));
    EXPECT_EQ(ReadLine(), "250 ok\r\n");

    engine_->Shutdown();
    std::string close_notify;
    engine_->TakeOutput(close_notify);
    EXPECT_FALSE(close_notify.empty());
}

// Both engines name the negotiated suite by its OpenSSL name (Wine's Schannel gives no number and
// only part of a name, from which GCM, CBC and ChaCha20 suites were once named wrongly).
TEST_F(TlsEngineTest, DescriptionNamesTheNegotiatedSuiteAsOpenSslDoes) {
    ConnectAndHandshake();
    if (HasFatalFailure()) {
        return;
    }
    const std::string description = engine_->Description();
    const std::size_t first = description.find("; ");
    const std::size_t second = description.find("; ", first + 2);
    ASSERT_NE(second, std::string::npos) << description;
    const std::string suite = description.substr(first + 2, second - first - 2);
    bool named = false;
    for (std::uint32_t number = 1; number <= 0xFFFF && !named; ++number) {
        const char* name = platform::CipherSuiteName(static_cast<std::uint16_t>(number));
        named = name != nullptr && suite == name;
    }
    EXPECT_TRUE(named) << description;
    engine_->Shutdown();
}

} // namespace
} // namespace xamo
