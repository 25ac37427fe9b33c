// The platform's hashes, MACs and key derivation against the published test vectors, so that both
// backends (libcrypto and CNG) are held to the same results.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xamo::platform {
namespace {

std::string Hex(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

std::string Repeat(int octet, std::size_t count) {
    return std::string(count, static_cast<char>(octet));
}

std::string Counting(std::size_t count) { // 0x01, 0x02, ...
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) {
        text += static_cast<char>(i);
    }
    return text;
}

struct MacCase {
    std::string key;
    std::string data;
    const char* expected;
};

const char kLargeKeyData[] = "Test Using Larger Than Block-Size Key - Hash Key First";

TEST(CryptoTest, Sha256MatchesKnownDigests) {
    std::uint8_t digest[kSha256Size];
    ASSERT_TRUE(Sha256("abc", 3, digest));
    EXPECT_EQ(Hex(digest, sizeof digest),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha256("", 0, digest));
    EXPECT_EQ(Hex(digest, sizeof digest),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The digest of a text given in pieces is that of the whole text, wherever it is cut; a hash
// that was finished (or never given a piece) refuses more.
TEST(CryptoTest, Sha256InPiecesMatchesTheWholeText) {
    const std::string texts[] = {"", "abc", Counting(200), Repeat('a', 1000)};
    for (const std::string& text : texts) {
        std::uint8_t whole[kSha256Size];
        ASSERT_TRUE(Sha256(text.data(), text.size(), whole));
        for (std::size_t cut = 0; cut <= text.size(); cut += text.size() > 10 ? 7 : 1) {
            Sha256Hash hash;
            ASSERT_TRUE(hash.Update(text.data(), cut));
            ASSERT_TRUE(hash.Update(text.data() + cut, 0));
            ASSERT_TRUE(hash.Update(text.data() + cut, text.size() - cut));
            std::uint8_t digest[kSha256Size];
            ASSERT_TRUE(hash.Finish(digest));
            EXPECT_EQ(Hex(digest, sizeof digest), Hex(whole, sizeof whole)) << cut;
            EXPECT_FALSE(hash.Update("a", 1));
            EXPECT_FALSE(hash.Finish(digest));
        }
    }
    Sha256Hash first;
    ASSERT_TRUE(first.Update("ab", 2));
    Sha256Hash moved(std::move(first));
    EXPECT_FALSE(first.Update("c", 1));
    ASSERT_TRUE(moved.Update("c", 1));
    std::uint8_t digest[kSha256Size];
    ASSERT_TRUE(moved.Finish(digest));
    EXPECT_EQ(Hex(digest, sizeof digest),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 4231 test cases 1, 2, 3, 4, 6 and 7, and an empty key.
TEST(CryptoTest, HmacSha256MatchesRfc4231) {
    const std::vector<MacCase> cases = {
        {Repeat(0x0b, 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {Counting(25), Repeat(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Repeat(0xaa, 131), kLargeKeyData,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Repeat(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const MacCase& c : cases) {
        std::uint8_t mac[kSha256Size];
        ASSERT_TRUE(HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac));
        EXPECT_EQ(Hex(mac, sizeof mac), c.expected) << "key of " << c.key.size() << " octets";
    }
}

// RFC 2202 test cases 1, 2, 3, 4, 6 and 7 (the RFC 2104 example is case 2), and an empty key.
TEST(CryptoTest, HmacMd5MatchesRfc2202) {
    const std::vector<MacCase> cases = {
        {Repeat(0x0b, 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {Repeat(0xaa, 16), Repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {Counting(25), Repeat(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
        {Repeat(0xaa, 80), kLargeKeyData, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {Repeat(0xaa, 80),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"", "", "74e6f7298a9c2d168935f58c001bad88"},
    };
    for (const MacCase& c : cases) {
        std::uint8_t mac[kMd5Size];
        ASSERT_TRUE(HmacMd5(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac));
        EXPECT_EQ(Hex(mac, sizeof mac), c.expected) << "key of " << c.key.size() << " octets";
    }
}

// RFC 7914 section 11.
TEST(CryptoTest, Pbkdf2HmacSha256MatchesRfc7914) {
    std::uint8_t key[64];
    ASSERT_TRUE(Pbkdf2HmacSha256("passwd", 6, "salt", 4, 1, key, sizeof key));
    EXPECT_EQ(Hex(key, sizeof key),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    ASSERT_TRUE(Pbkdf2HmacSha256("Password", 8, "NaCl", 4, 80000, key, sizeof key));
    EXPECT_EQ(Hex(key, sizeof key),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    EXPECT_FALSE(Pbkdf2HmacSha256("passwd", 6, "salt", 4, 0, key, sizeof key));
}

TEST(CryptoTest, RandomBytesDifferFromDrawToDraw) {
    std::uint8_t first[32] = {};
    std::uint8_t second[32] = {};
    ASSERT_TRUE(RandomBytes(first, sizeof first));
    ASSERT_TRUE(RandomBytes(second, sizeof second));
    EXPECT_NE(Hex(first, sizeof first), Hex(second, sizeof second));
    EXPECT_NE(Hex(first, sizeof first), std::string(64, '0'));
}

} // namespace
} // namespace xamo::platform
