// Public-key signatures over SHA-256 digests, from the platform's own cryptographic library:
// OpenSSL's libcrypto on Linux, CNG (bcrypt.dll) with crypt32's key decoding on Windows. RSA
// signs with PKCS#1 v1.5 padding (the digest in a DigestInfo); Ed25519 signs the 32 digest octets
// as its message, as ed25519-sha256 in DKIM does (RFC 8463). Where the platform has no Ed25519
// (CNG), keys of that kind are reported as unsupported.
#pragma once

#include "platform/crypto.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xamo::platform {

enum class SignatureAlgorithm { RsaSha256, Ed25519 };

// True when the platform can sign and verify with Ed25519.
bool Ed25519Available() noexcept;

enum class KeyReadResult {
    Ok,
    Malformed,   // not a PEM private key the platform can read (an encrypted one included)
    Unsupported, // a kind of key the platform cannot use (Ed25519 without it, EC, DSA)
    NoMemory,
};

// A private key read from a PEM text: PKCS#8 ("PRIVATE KEY", RSA or Ed25519) or PKCS#1 ("RSA
// PRIVATE KEY"). Move-only; the key material is released with it.
class SigningKey {
public:
    SigningKey() noexcept;
    ~SigningKey();
    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&& other) noexcept;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    KeyReadResult Read(std::string_view pem) noexcept;
    bool Loaded() const noexcept { return state_ != nullptr; }
    SignatureAlgorithm Algorithm() const noexcept { return algorithm_; }
    // The modulus size of an RSA key, 256 for Ed25519.
    unsigned Bits() const noexcept { return bits_; }
    // Signs a SHA-256 digest; false when the platform fails. Throws nothing.
    bool SignDigest(const std::uint8_t (&digest)[kSha256Size],
                    std::string& signature) const noexcept;

    struct State;

private:
    State* state_ = nullptr;
    SignatureAlgorithm algorithm_ = SignatureAlgorithm::RsaSha256;
    unsigned bits_ = 0;
};

enum class VerifyResult {
    Good,
    Bad,         // the signature does not match
    KeyUnusable, // the public key cannot be read
    Unsupported, // the platform has no such algorithm
    WeakKey,     // an RSA key shorter than the minimum
};

// Checks `signature` over a SHA-256 digest. `public_key` is, for RSA, DER SubjectPublicKeyInfo
// or RSAPublicKey (the forms DKIM key records carry), and for Ed25519 its 32 raw octets. RSA keys
// of fewer than `min_rsa_bits` bits are refused as WeakKey.
VerifyResult VerifyDigestSignature(SignatureAlgorithm algorithm, std::string_view public_key,
                                   const std::uint8_t (&digest)[kSha256Size],
                                   std::string_view signature, unsigned min_rsa_bits) noexcept;

} // namespace xamo::platform
