// The negotiated suite's name and number: the OpenSSL names every TLS engine gives, and the suite
// read from a server's ServerHello however its octets are split into records and reads.
#include "platform/tls_cipher_suite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace xamo::platform {
namespace {

TEST(CipherSuiteName, NamesEachSuiteAsOpenSslDoes) {
    const struct {
        std::uint16_t number;
        const char* name;
    } cases[] = {
        // AES-GCM is named as GCM, never as its CBC namesake with the same hash.
        {0xC030, "ECDHE-RSA-AES256-GCM-SHA384"},
        {0xC028, "ECDHE-RSA-AES256-SHA384"},
        {0xC02F, "ECDHE-RSA-AES128-GCM-SHA256"},
        {0xC02C, "ECDHE-ECDSA-AES256-GCM-SHA384"},
        // Static RSA key exchange carries no prefix.
        {0x009D, "AES256-GCM-SHA384"},
        {0x009C, "AES128-GCM-SHA256"},
        {0x002F, "AES128-SHA"},
        {0x0035, "AES256-SHA"},
        // CBC suites by OpenSSL's name, not IANA's.
        {0xC014, "ECDHE-RSA-AES256-SHA"},
        {0xC013, "ECDHE-RSA-AES128-SHA"},
        {0xC009, "ECDHE-ECDSA-AES128-SHA"},
        {0x0039, "DHE-RSA-AES256-SHA"},
        // ChaCha20 and CCM.
        {0xCCA8, "ECDHE-RSA-CHACHA20-POLY1305"},
        {0xCCA9, "ECDHE-ECDSA-CHACHA20-POLY1305"},
        {0xCCAA, "DHE-RSA-CHACHA20-POLY1305"},
        {0xC0AD, "ECDHE-ECDSA-AES256-CCM"},
        {0xC0A0, "AES128-CCM8"},
        // TLS 1.3 suites keep their one name.
        {0x1301, "TLS_AES_128_GCM_SHA256"},
        {0x1302, "TLS_AES_256_GCM_SHA384"},
        {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(CipherSuiteName(c.number), nullptr) << std::hex << c.number;
        EXPECT_STREQ(CipherSuiteName(c.number), c.name) << std::hex << c.number;
        EXPECT_EQ(CipherSuiteText(c.number), c.name);
    }
}

TEST(CipherSuiteName, ASuiteWithoutANameShowsAsItsNumber) {
    EXPECT_EQ(CipherSuiteName(0x0000), nullptr);
    EXPECT_EQ(CipherSuiteText(0x0000), "0x0000");
    EXPECT_EQ(CipherSuiteText(0xC0FF), "0xC0FF");
    EXPECT_EQ(CipherSuiteText(0x00FF), "0x00FF"); // the renegotiation signal, never negotiated
}

// A ServerHello message (handshake header included) with `suite` and a session id of
// `id_length` octets, then the extensions' length.
std::string ServerHello(std::uint16_t suite, std::size_t id_length) {
    std::string body("\x03\x03", 2);
    body += std::string(32, '\x5a');
    body += static_cast<char>(id_length);
    body += std::string(id_length, '\x11');
    body += static_cast<char>(suite >> 8);
    body += static_cast<char>(suite & 0xFF);
    body += std::string("\x00\x00\x00", 3); // no compression, no extensions
    std::string message(1, '\x02');
    message += static_cast<char>(body.size() >> 16);
    message += static_cast<char>((body.size() >> 8) & 0xFF);
    message += static_cast<char>(body.size() & 0xFF);
    return message + body;
}

std::string Record(unsigned char type, const std::string& fragment) {
    std::string record(1, static_cast<char>(type));
    record += "\x03\x03";
    record += static_cast<char>(fragment.size() >> 8);
    record += static_cast<char>(fragment.size() & 0xFF);
    return record + fragment;
}

std::uint16_t ScanWhole(const std::string& octets, bool& found) {
    ServerHelloScanner scanner;
    scanner.Feed(octets.data(), octets.size());
    found = scanner.Found();
    EXPECT_TRUE(scanner.Finished());
    return scanner.Suite();
}

TEST(ServerHelloScanner, FindsTheSuiteHoweverTheOctetsAreSplit) {
    const std::string hello = ServerHello(0xCCA8, 32);
    const std::string certificate = std::string("\x0b\x00\x00\x03\x00\x00\x00", 7);
    const struct {
        const char* what;
        std::string octets;
    } cases[] = {
        {"one record", Record(22, hello)},
        {"with the next message in the same record", Record(22, hello + certificate)},
        {"followed by a record of another type", Record(22, hello) + Record(20, "\x01")},
        {"cut across two records", Record(22, hello.substr(0, 20)) + Record(22, hello.substr(20))},
        {"its header alone in the first record",
         Record(22, hello.substr(0, 4)) + Record(22, hello.substr(4))},
        {"no session id", Record(22, ServerHello(0xCCA8, 0))},
    };
    for (const auto& c : cases) {
        bool found = false;
        EXPECT_EQ(ScanWhole(c.octets, found), 0xCCA8) << c.what;
        EXPECT_TRUE(found) << c.what;
        // One octet per read gives the same answer.
        ServerHelloScanner scanner;
        for (char octet : c.octets) {
            scanner.Feed(&octet, 1);
        }
        EXPECT_TRUE(scanner.Found()) << c.what;
        EXPECT_EQ(scanner.Suite(), 0xCCA8) << c.what;
    }
}

TEST(ServerHelloScanner, WaitsForTheRestOfTheSuite) {
    const std::string octets = Record(22, ServerHello(0x1302, 32));
    ServerHelloScanner scanner;
    scanner.Feed(octets.data(), octets.size() - 1);
    EXPECT_FALSE(scanner.Finished());
    EXPECT_EQ(scanner.Suite(), 0);
    scanner.Feed(octets.data() + octets.size() - 1, 1);
    EXPECT_TRUE(scanner.Found());
    EXPECT_EQ(scanner.Suite(), 0x1302);
    // Later octets change nothing.
    scanner.Feed("\x15\x03\x03\x00\x02\x02\x28", 7);
    EXPECT_EQ(scanner.Suite(), 0x1302);
}

TEST(ServerHelloScanner, GivesUpWhereNoSuiteCanBeRead) {
    const std::string hello = ServerHello(0xC030, 32);
    std::string long_id = hello;
    long_id[4 + 2 + 32] = 33;
    std::string short_message = hello.substr(0, 4 + 2 + 32 + 1 + 32 + 1);
    short_message[3] = static_cast<char>(short_message.size() - 4);
    const struct {
        const char* what;
        std::string octets;
    } cases[] = {
        {"an alert first", Record(21, "\x02\x28")},
        {"a first message that is not a ServerHello",
         Record(22, std::string("\x0b\x00\x00\x03\x00\x00\x00", 7))},
        {"a session id longer than 32 octets", Record(22, long_id)},
        {"a ServerHello that ends inside its suite", Record(22, short_message)},
        {"a ServerHello that ends before its session id",
         Record(22, std::string("\x02\x00\x00\x02\x03\x03", 6))},
        {"a record longer than TLS allows", std::string("\x16\x03\x03\x40\x01", 5)},
    };
    for (const auto& c : cases) {
        bool found = true;
        EXPECT_EQ(ScanWhole(c.octets, found), 0) << c.what;
        EXPECT_FALSE(found) << c.what;
    }
}

} // namespace
} // namespace xamo::platform
