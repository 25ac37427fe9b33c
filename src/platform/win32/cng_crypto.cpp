// The cryptographic functions over CNG (bcrypt.dll), present on every supported Windows.
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <new>

namespace xamo::platform {

namespace {

bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// An algorithm provider opened for one call and closed afterwards.
class Algorithm {
public:
    Algorithm(LPCWSTR name, ULONG flags) {
        if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, flags))) {
            handle_ = nullptr;
        }
    }
    ~Algorithm() {
        if (handle_ != nullptr) {
            BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// CNG lengths are 32-bit.
bool FitsUlong(std::size_t length) {
    return length <= 0xFFFFFFFFu;
}

// HMAC pads its key with zero octets to the block size, so an empty key and a single zero octet
// give the same result; CNG refuses the empty one, so it is given the zero octet instead.
UCHAR kZeroKey = 0;

// The digest of `data` with algorithm `name`, keyed (HMAC) when `key` is given.
bool Digest(LPCWSTR name, const void* key, std::size_t key_length, const void* data,
            std::size_t length, UCHAR* out, ULONG out_length) {
    if (!FitsUlong(key_length) || !FitsUlong(length)) {
        return false;
    }
    const bool keyed = key != nullptr;
    Algorithm algorithm(name, keyed ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
    if (algorithm.Get() == nullptr) {
        return false;
    }
    PUCHAR secret = nullptr;
    ULONG secret_length = 0;
    if (keyed) {
        secret = key_length > 0 ? static_cast<PUCHAR>(const_cast<void*>(key)) : &kZeroKey;
        secret_length = key_length > 0 ? static_cast<ULONG>(key_length) : 1;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!Succeeded(
            BCryptCreateHash(algorithm.Get(), &hash, nullptr, 0, secret, secret_length, 0))) {
        return false;
    }
    bool ok =
        (length == 0 || Succeeded(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                                                 static_cast<ULONG>(length), 0))) &&
        Succeeded(BCryptFinishHash(hash, out, out_length, 0));
    BCryptDestroyHash(hash);
    return ok;
}

} // namespace

bool Sha256(const void* data, std::size_t length, std::uint8_t (&digest)[kSha256Size]) noexcept {
    return Digest(BCRYPT_SHA256_ALGORITHM, nullptr, 0, data, length, digest, kSha256Size);
}

struct Sha256Hash::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256Hash::Sha256Hash() noexcept {
    State* state = new (std::nothrow) State;
    if (state == nullptr) {
        return;
    }
    if (!Succeeded(
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        delete state;
        return;
    }
    state_ = state;
    if (!Succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0))) {
        state->hash = nullptr;
        Release();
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
        if (state_->hash != nullptr) {
            BCryptDestroyHash(state_->hash);
        }
        BCryptCloseAlgorithmProvider(state_->algorithm, 0);
        delete state_;
        state_ = nullptr;
    }
}

bool Sha256Hash::Update(const void* data, std::size_t length) noexcept {
    if (state_ == nullptr) {
        return false;
    }
    // CNG takes 32-bit lengths: a longer piece goes in several calls.
    const auto* octets = static_cast<const UCHAR*>(data);
    while (length > 0) {
        const ULONG take = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
        if (!Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(octets), take, 0))) {
            Release();
            return false;
        }
        octets += take;
        length -= take;
    }
    return true;
}

bool Sha256Hash::Finish(std::uint8_t (&digest)[kSha256Size]) noexcept {
    if (state_ == nullptr) {
        return false;
    }
    const bool ok = Succeeded(BCryptFinishHash(state_->hash, digest, kSha256Size, 0));
    Release();
    return ok;
}

bool HmacSha256(const void* key, std::size_t key_length, const void* data, std::size_t length,
                std::uint8_t (&mac)[kSha256Size]) noexcept {
    return Digest(BCRYPT_SHA256_ALGORITHM, key != nullptr ? key : &kZeroKey, key_length, data,
                  length, mac, kSha256Size);
}

bool HmacMd5(const void* key, std::size_t key_length, const void* data, std::size_t length,
             std::uint8_t (&mac)[kMd5Size]) noexcept {
    return Digest(BCRYPT_MD5_ALGORITHM, key != nullptr ? key : &kZeroKey, key_length, data, length,
                  mac, kMd5Size);
}

bool Pbkdf2HmacSha256(const void* password, std::size_t password_length, const void* salt,
                      std::size_t salt_length, std::uint32_t iterations, std::uint8_t* out,
                      std::size_t out_length) noexcept {
    if (iterations == 0 || !FitsUlong(password_length) || !FitsUlong(salt_length) ||
        !FitsUlong(out_length)) {
        return false;
    }
    Algorithm algorithm(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (algorithm.Get() == nullptr) {
        return false;
    }
    // The password is PBKDF2's HMAC key: the same zero-octet rule applies.
    PUCHAR secret =
        password_length > 0 ? static_cast<PUCHAR>(const_cast<void*>(password)) : &kZeroKey;
    return Succeeded(BCryptDeriveKeyPBKDF2(
        algorithm.Get(), secret, password_length > 0 ? static_cast<ULONG>(password_length) : 1,
        static_cast<PUCHAR>(const_cast<void*>(salt)), static_cast<ULONG>(salt_length), iterations,
        out, static_cast<ULONG>(out_length), 0));
}

bool RandomBytes(void* buffer, std::size_t length) noexcept {
    return FitsUlong(length) &&
           Succeeded(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer),
                                     static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace xamo::platform
