// RSA and Ed25519 signatures over SHA-256 digests with the keys under tests/data/dkim, so that
// both backends (libcrypto and CNG) read the same key forms and agree on the same signatures.
#include "codec/dkim_signature_field.h"
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace xamo::platform {
namespace {

const std::string kDir = std::string(XAMO_TEST_DATA_DIR) + "/dkim/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The decoded p= of each record in keys.txt, by selector.
std::string PublicKey(const std::string& selector) {
    std::istringstream lines(ReadFile(kDir + "keys.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, selector.size() + 1, selector + ".") == 0) {
            std::string key;
            EXPECT_TRUE(DecodeDkimBase64(line.substr(line.find("p=") + 2), key));
            return key;
        }
    }
    ADD_FAILURE() << "no record for " << selector;
    return {};
}

struct Digest {
    std::uint8_t octets[kSha256Size];
    explicit Digest(const std::string& text) {
        EXPECT_TRUE(Sha256(text.data(), text.size(), octets));
    }
};

TEST(SigningKey, SignsWithRsaKeysOfBothFormsAndVerifies) {
    const struct {
        const char* file;
        const char* selector;
        unsigned bits;
    } cases[] = {{"rfc8463-rsa.pem", "test", 1024}, {"rsa2048.pem", "rsa2048", 2048}};
    for (const auto& c : cases) {
        SigningKey key;
        ASSERT_EQ(key.Read(ReadFile(kDir + c.file)), KeyReadResult::Ok) << c.file;
        EXPECT_EQ(key.Algorithm(), SignatureAlgorithm::RsaSha256);
        EXPECT_EQ(key.Bits(), c.bits);
        const Digest digest("the signed text");
        std::string signature;
        ASSERT_TRUE(key.SignDigest(digest.octets, signature)) << c.file;
        EXPECT_EQ(signature.size(), c.bits / 8);
        const std::string public_key = PublicKey(c.selector);
        EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::RsaSha256, public_key, digest.octets,
                                        signature, 1024),
                  VerifyResult::Good)
            << c.file;
        const Digest other("another text");
        EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::RsaSha256, public_key, other.octets,
                                        signature, 1024),
                  VerifyResult::Bad);
        signature[5] ^= 1;
        EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::RsaSha256, public_key, digest.octets,
                                        signature, 1024),
                  VerifyResult::Bad);
    }
}

TEST(SigningKey, RsaSignaturesAreTheSameOnEveryPlatform) {
    // PKCS#1 v1.5 signatures are deterministic: both backends must give these octets.
    SigningKey key;
    ASSERT_EQ(key.Read(ReadFile(kDir + "rfc8463-rsa.pem")), KeyReadResult::Ok);
    const Digest digest("abc");
    std::string signature;
    ASSERT_TRUE(key.SignDigest(digest.octets, signature));
    std::string expected;
    ASSERT_TRUE(DecodeDkimBase64(
        "cSusaB1Q4kCwg6taq2M+H1YMMGVBEN8yI8KlVnR6q+EC7dO7BrxE/WIYZ50Lawt8SLviADgStok3AabMP3nAe+ds"
        "DMTn+vjc14sZbT7aBOi8v8OJP1X/pxK8nTePq0R4GRyw1nTYBypMvUv/kXFsysmP86ZDhBrmn3/J+24zdfA=",
        expected));
    EXPECT_EQ(signature, expected);
}

TEST(SigningKey, ReadsRsaPublicKeysWithoutTheirAlgorithmWrapper) {
    SigningKey key;
    ASSERT_EQ(key.Read(ReadFile(kDir + "rfc8463-rsa.pem")), KeyReadResult::Ok);
    const Digest digest("text");
    std::string signature;
    ASSERT_TRUE(key.SignDigest(digest.octets, signature));
    // The 1,024-bit SubjectPublicKeyInfo wraps the RSAPublicKey in 22 octets.
    const std::string bare = PublicKey("test").substr(22);
    EXPECT_EQ(
        VerifyDigestSignature(SignatureAlgorithm::RsaSha256, bare, digest.octets, signature, 1024),
        VerifyResult::Good);
}

TEST(SigningKey, RefusesShortRsaKeysAndUnreadableOnes) {
    SigningKey key;
    ASSERT_EQ(key.Read(ReadFile(kDir + "rsa512.pem")), KeyReadResult::Ok);
    EXPECT_EQ(key.Bits(), 512u);
    const Digest digest("text");
    std::string signature;
    ASSERT_TRUE(key.SignDigest(digest.octets, signature));
    EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::RsaSha256, PublicKey("rsa512"),
                                    digest.octets, signature, 1024),
              VerifyResult::WeakKey);
    EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::RsaSha256, PublicKey("rsa512"),
                                    digest.octets, signature, 512),
              VerifyResult::Good);
    EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::RsaSha256, "not a key", digest.octets,
                                    signature, 1024),
              VerifyResult::KeyUnusable);

    SigningKey none;
    EXPECT_EQ(none.Read("no key here"), KeyReadResult::Malformed);
    EXPECT_EQ(none.Read("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
              KeyReadResult::Malformed);
    EXPECT_FALSE(none.Loaded());
    EXPECT_FALSE(none.SignDigest(digest.octets, signature));
}

TEST(SigningKey, SignsAndVerifiesEd25519WhereThePlatformHasIt) {
    for (const char* file : {"rfc8463-ed25519.pem", "ed25519.pem"}) {
        SigningKey key;
        const KeyReadResult read = key.Read(ReadFile(kDir + file));
        const std::string public_key =
            PublicKey(std::string(file) == "ed25519.pem" ? "ed25519" : "brisbane");
        const Digest digest("text");
        if (!Ed25519Available()) {
            EXPECT_EQ(read, KeyReadResult::Unsupported);
            EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::Ed25519, public_key, digest.octets,
                                            std::string(64, 'x'), 1024),
                      VerifyResult::Unsupported);
            continue;
        }
        ASSERT_EQ(read, KeyReadResult::Ok) << file;
        EXPECT_EQ(key.Algorithm(), SignatureAlgorithm::Ed25519);
        std::string signature;
        ASSERT_TRUE(key.SignDigest(digest.octets, signature));
        EXPECT_EQ(signature.size(), 64u);
        EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::Ed25519, public_key, digest.octets,
                                        signature, 1024),
                  VerifyResult::Good);
        signature[0] ^= 1;
        EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::Ed25519, public_key, digest.octets,
                                        signature, 1024),
                  VerifyResult::Bad);
        EXPECT_EQ(VerifyDigestSignature(SignatureAlgorithm::Ed25519, "short", digest.octets,
                                        signature, 1024),
                  VerifyResult::KeyUnusable);
    }
}

// Keys of both kinds in turn, each verified many times and from several threads at once: a key
// read for one verification never stands in for another, and one signing key signs on many
// threads.
TEST(SigningKey, VerifiesWithEachKeyInTurnAndOnManyThreads) {
    struct Signed {
        SignatureAlgorithm algorithm;
        std::string public_key;
        std::string signature;
    };
    std::vector<Signed> cases;
    const Digest digest("text");
    const struct {
        const char* file;
        const char* selector;
    } keys[] = {{"rsa2048.pem", "rsa2048"},
                {"ed25519.pem", "ed25519"},
                {"rfc8463-rsa.pem", "test"},
                {"rfc8463-ed25519.pem", "brisbane"}};
    std::vector<SigningKey> signing;
    for (const auto& k : keys) {
        SigningKey key;
        if (key.Read(ReadFile(kDir + k.file)) != KeyReadResult::Ok) {
            continue; // Ed25519 where the platform has none
        }
        std::string signature;
        ASSERT_TRUE(key.SignDigest(digest.octets, signature));
        cases.push_back({key.Algorithm(), PublicKey(k.selector), signature});
        signing.push_back(std::move(key));
    }
    ASSERT_GE(cases.size(), 2u);
    auto check = [&](int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const Signed& c = cases[i];
                wrong += VerifyDigestSignature(c.algorithm, c.public_key, digest.octets,
                                               c.signature, 1024) != VerifyResult::Good;
                wrong += VerifyDigestSignature(c.algorithm, c.public_key, digest.octets,
                                               c.signature, 1024) != VerifyResult::Good;
                // Right after this key, another key of the same kind must refuse its signature.
                for (const Signed& other : cases) {
                    if (other.algorithm == c.algorithm && other.public_key != c.public_key) {
                        wrong += VerifyDigestSignature(c.algorithm, other.public_key, digest.octets,
                                                       c.signature, 1024) != VerifyResult::Bad;
                    }
                }
                std::string again;
                wrong += !signing[i].SignDigest(digest.octets, again) || again != c.signature;
            }
        }
        return wrong;
    };
    EXPECT_EQ(check(3), 0);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] { wrong[t] = check(20); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int w : wrong) {
        EXPECT_EQ(w, 0);
    }
}

} // namespace
} // namespace xamo::platform
