// The cryptographic functions over OpenSSL 3's libcrypto.
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <new>

namespace xamo::platform {

namespace {

// OpenSSL takes int lengths: longer inputs are refused rather than cut.
bool FitsInt(std::size_t length) {
    return length <= static_cast<std::size_t>(INT_MAX);
}

bool Hmac(const EVP_MD* md, const void* key, std::size_t key_length, const void* data,
          std::size_t length, std::uint8_t* mac, unsigned int expected) {
    if (!FitsInt(key_length)) {
        return false;
    }
    // OpenSSL reads no key octet when the length is 0, but wants a pointer all the same.
    static const unsigned char kNoKey = 0;
    unsigned int written = 0;
    const unsigned char* result =
        HMAC(md, key_length > 0 ? key : &kNoKey, static_cast<int>(key_length),
             static_cast<const unsigned char*>(data), length, mac, &written);
    return result != nullptr && written == expected;
}

} // namespace

bool Sha256(const void* data, std::size_t length, std::uint8_t (&digest)[kSha256Size]) noexcept {
    unsigned int written = 0;
    return EVP_Digest(data, length, digest, &written, EVP_sha256(), nullptr) == 1 &&
           written == kSha256Size;
}

struct Sha256Hash::State {
    EVP_MD_CTX* context;
};

Sha256Hash::Sha256Hash() noexcept {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) {
        return;
    }
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return;
    }
    state_ = new (std::nothrow) State{context};
    if (state_ == nullptr) {
        EVP_MD_CTX_free(context);
    }
}

Sha256Hash::~Sha256Hash() {
    Release();
}

Sha256Hash& Sha256Hash::operator=(Sha256Hash&& other) noexcept {
    if (this != &other) {
        Release();
        state_ = other.state_;
        other.state_ = nullptr;
    }
    return *this;
}

void Sha256Hash::Release() noexcept {
    if (state_ != nullptr) {
        EVP_MD_CTX_free(state_->context);
        delete state_;
        state_ = nullptr;
    }
}

bool Sha256Hash::Update(const void* data, std::size_t length) noexcept {
    if (state_ == nullptr) {
        return false;
    }
    if (length > 0 && EVP_DigestUpdate(state_->context, data, length) != 1) {
        Release();
        return false;
    }
    return true;
}

bool Sha256Hash::Finish(std::uint8_t (&digest)[kSha256Size]) noexcept {
    if (state_ == nullptr) {
        return false;
    }
    unsigned int written = 0;
    const bool ok =
        EVP_DigestFinal_ex(state_->context, digest, &written) == 1 && written == kSha256Size;
    Release();
    return ok;
}

bool HmacSha256(const void* key, std::size_t key_length, const void* data, std::size_t length,
                std::uint8_t (&mac)[kSha256Size]) noexcept {
    return Hmac(EVP_sha256(), key, key_length, data, length, mac, kSha256Size);
}

bool HmacMd5(const void* key, std::size_t key_length, const void* data, std::size_t length,
             std::uint8_t (&mac)[kMd5Size]) noexcept {
    return Hmac(EVP_md5(), key, key_length, data, length, mac, kMd5Size);
}

bool Pbkdf2HmacSha256(const void* password, std::size_t password_length, const void* salt,
                      std::size_t salt_length, std::uint32_t iterations, std::uint8_t* out,
                      std::size_t out_length) noexcept {
    if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) ||
        !FitsInt(password_length) || !FitsInt(salt_length) || !FitsInt(out_length)) {
        return false;
    }
    static const char kNoPassword = 0;
    return PKCS5_PBKDF2_HMAC(
               password_length > 0 ? static_cast<const char*>(password) : &kNoPassword,
               static_cast<int>(password_length), static_cast<const unsigned char*>(salt),
               static_cast<int>(salt_length), static_cast<int>(iterations), EVP_sha256(),
               static_cast<int>(out_length), out) == 1;
}

bool RandomBytes(void* buffer, std::size_t length) noexcept {
    return FitsInt(length) &&
           RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) == 1;
}

} // namespace xamo::platform
