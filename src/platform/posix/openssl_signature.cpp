// Public-key signatures over OpenSSL 3's EVP interface.
#include "platform/signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace xamo::platform {

struct SigningKey::State {
    ~State() {
        EVP_MD_CTX_free(context);
        EVP_PKEY_free(key);
    }
    EVP_PKEY* key = nullptr;
    // An Ed25519 signing context kept from one signature to the next: making one costs about a
    // quarter of the signature itself. Used by one thread at a time; the others make their own.
    std::mutex context_lock;
    EVP_MD_CTX* context = nullptr;
};

namespace {

// Refuses to ask for a passphrase: encrypted keys are not read.
int NoPassphrase(char*, int, int, void*) {
    return -1;
}

// Signs or verifies a digest with RSA PKCS#1 v1.5 over SHA-256 through a key context.
EVP_PKEY_CTX* RsaContext(EVP_PKEY* key, bool sign) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    if (context == nullptr) {
        return nullptr;
    }
    if ((sign ? EVP_PKEY_sign_init(context) : EVP_PKEY_verify_init(context)) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) != 1) {
        EVP_PKEY_CTX_free(context);
        return nullptr;
    }
    return context;
}

EVP_PKEY* ReadRsaPublicKey(std::string_view der) {
    if (der.size() > static_cast<std::size_t>(LONG_MAX)) {
        return nullptr;
    }
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* cursor = start;
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
    if (key == nullptr) {
        cursor = start;
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    }
    if (key != nullptr && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    ERR_clear_error();
    return key;
}

} // namespace

bool Ed25519Available() noexcept {
    return true;
}

SigningKey::SigningKey() noexcept = default;

SigningKey::~SigningKey() {
    delete state_;
}

SigningKey::SigningKey(SigningKey&& other) noexcept
    : state_(other.state_), algorithm_(other.algorithm_), bits_(other.bits_) {
    other.state_ = nullptr;
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    if (this != &other) {
        SigningKey gone(std::move(*this));
        state_ = other.state_;
        algorithm_ = other.algorithm_;
        bits_ = other.bits_;
        other.state_ = nullptr;
    }
    return *this;
}

KeyReadResult SigningKey::Read(std::string_view pem) noexcept {
    if (pem.size() > static_cast<std::size_t>(INT_MAX)) {
        return KeyReadResult::Malformed;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return KeyReadResult::NoMemory;
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr);
    BIO_free(bio);
    ERR_clear_error();
    if (key == nullptr) {
        return KeyReadResult::Malformed;
    }
    SignatureAlgorithm algorithm;
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        algorithm = SignatureAlgorithm::RsaSha256;
        break;
    case EVP_PKEY_ED25519:
        algorithm = SignatureAlgorithm::Ed25519;
        break;
    default:
        EVP_PKEY_free(key);
        return KeyReadResult::Unsupported;
    }
    State* state = new (std::nothrow) State;
    if (state == nullptr) {
        EVP_PKEY_free(key);
        return KeyReadResult::NoMemory;
    }
    state->key = key;
    SigningKey gone(std::move(*this));
    state_ = state;
    algorithm_ = algorithm;
    bits_ = static_cast<unsigned>(EVP_PKEY_get_bits(key));
    return KeyReadResult::Ok;
}

bool SigningKey::SignDigest(const std::uint8_t (&digest)[kSha256Size],
                            std::string& signature) const noexcept {
    if (state_ == nullptr) {
        return false;
    }
    try {
        std::size_t length = 0;
        if (algorithm_ == SignatureAlgorithm::Ed25519) {
            std::unique_lock<std::mutex> kept(state_->context_lock, std::try_to_lock);
            EVP_MD_CTX* context = nullptr;
            if (kept.owns_lock()) {
                if (state_->context == nullptr) {
                    state_->context = EVP_MD_CTX_new();
                }
                context = state_->context;
            } else {
                context = EVP_MD_CTX_new();
            }
            // An Ed25519 signature is 64 octets: one call, no need to ask for the length.
            unsigned char octets[64];
            length = sizeof octets;
            const bool ok =
                context != nullptr &&
                EVP_DigestSignInit(context, nullptr, nullptr, nullptr, state_->key) == 1 &&
                EVP_DigestSign(context, octets, &length, digest, kSha256Size) == 1;
            if (!kept.owns_lock()) {
                EVP_MD_CTX_free(context);
            }
            ERR_clear_error();
            if (ok) {
                signature.assign(reinterpret_cast<const char*>(octets), length);
            }
            return ok;
        }
        EVP_PKEY_CTX* context = RsaContext(state_->key, true);
        bool ok = context != nullptr &&
                  EVP_PKEY_sign(context, nullptr, &length, digest, kSha256Size) == 1;
        if (ok) {
            signature.assign(length, '\0');
            ok = EVP_PKEY_sign(context, reinterpret_cast<unsigned char*>(&signature[0]), &length,
                               digest, kSha256Size) == 1;
            signature.resize(length);
        }
        EVP_PKEY_CTX_free(context);
        ERR_clear_error();
        return ok;
    } catch (...) {
        return false;
    }
}

namespace {

// The public key of the last verification on this thread, read and ready: a verifier checking
// many messages of one sender (or one batch of tests) reads each key once, not once a message.
class VerifyingKey {
public:
    ~VerifyingKey() { Clear(); }

    // The key for `octets`, read when it is not the one held; null when it cannot be read.
    EVP_PKEY* For(SignatureAlgorithm algorithm, std::string_view octets) noexcept {
        if (key_ != nullptr && algorithm == algorithm_ && octets == octets_) {
            return key_;
        }
        Clear();
        EVP_PKEY* key = nullptr;
        if (algorithm == SignatureAlgorithm::Ed25519) {
            key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(octets.data()),
                                              octets.size());
            ERR_clear_error();
        } else {
            key = ReadRsaPublicKey(octets);
        }
        if (key == nullptr) {
            return nullptr;
        }
        try {
            octets_.assign(octets);
        } catch (...) {
            EVP_PKEY_free(key);
            return nullptr;
        }
        key_ = key;
        algorithm_ = algorithm;
        return key_;
    }
    // The digest context kept with the key (Ed25519), made on first use.
    EVP_MD_CTX* Context() noexcept {
        if (context_ == nullptr) {
            context_ = EVP_MD_CTX_new();
        }
        return context_;
    }

private:
    void Clear() noexcept {
        EVP_MD_CTX_free(context_);
        context_ = nullptr;
        EVP_PKEY_free(key_);
        key_ = nullptr;
        octets_.clear();
    }

    std::string octets_;
    SignatureAlgorithm algorithm_ = SignatureAlgorithm::RsaSha256;
    EVP_PKEY* key_ = nullptr;
    EVP_MD_CTX* context_ = nullptr;
};

thread_local VerifyingKey last_key;

} // namespace

VerifyResult VerifyDigestSignature(SignatureAlgorithm algorithm, std::string_view public_key,
                                   const std::uint8_t (&digest)[kSha256Size],
                                   std::string_view signature, unsigned min_rsa_bits) noexcept {
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    EVP_PKEY* key = last_key.For(algorithm, public_key);
    if (key == nullptr) {
        return VerifyResult::KeyUnusable;
    }
    if (algorithm == SignatureAlgorithm::Ed25519) {
        EVP_MD_CTX* context = last_key.Context();
        const bool good =
            context != nullptr &&
            EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(context, sig, signature.size(), digest, kSha256Size) == 1;
        ERR_clear_error();
        return good ? VerifyResult::Good : VerifyResult::Bad;
    }
    if (static_cast<unsigned>(EVP_PKEY_get_bits(key)) < min_rsa_bits) {
        return VerifyResult::WeakKey;
    }
    EVP_PKEY_CTX* context = RsaContext(key, false);
    const bool good = context != nullptr &&
                      EVP_PKEY_verify(context, sig, signature.size(), digest, kSha256Size) == 1;
    EVP_PKEY_CTX_free(context);
    ERR_clear_error();
    return good ? VerifyResult::Good : VerifyResult::Bad;
}

} // namespace xamo::platform
