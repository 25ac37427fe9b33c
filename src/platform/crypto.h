// Hashes, message authentication codes, key derivation and random octets, all from the
// platform's own cryptographic library: CNG (bcrypt.dll) on Windows, OpenSSL's libcrypto
// elsewhere. The library never computes them itself. Every function is false when the platform
// cannot do the work; outputs are then unspecified, and callers wipe them like any other key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xamo::platform {

constexpr std::size_t kSha256Size = 32;
constexpr std::size_t kMd5Size = 16;

// SHA-256 of `length` octets.
bool Sha256(const void* data, std::size_t length, std::uint8_t (&digest)[kSha256Size]) noexcept;
// SHA-256 of octets given piece by piece, for texts too long to hold at once. Update any number
// of times, then Finish once; after a failure (or Finish) every later call is false. Move-only.
class Sha256Hash {
public:
    Sha256Hash() noexcept;
    ~Sha256Hash();
    Sha256Hash(Sha256Hash&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
    Sha256Hash& operator=(Sha256Hash&& other) noexcept;
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;

    bool Update(const void* data, std::size_t length) noexcept;
    bool Finish(std::uint8_t (&digest)[kSha256Size]) noexcept;

    struct State;

private:
    void Release() noexcept;

    State* state_ = nullptr;
};

// HMAC-SHA-256 (RFC 2104) of `data` under `key`. An empty key is allowed.
bool HmacSha256(const void* key, std::size_t key_length, const void* data, std::size_t length,
                std::uint8_t (&mac)[kSha256Size]) noexcept;
// HMAC-MD5 (RFC 2104), as CRAM-MD5 needs it. An empty key is allowed.
bool HmacMd5(const void* key, std::size_t key_length, const void* data, std::size_t length,
             std::uint8_t (&mac)[kMd5Size]) noexcept;
// PBKDF2 with HMAC-SHA-256 (RFC 8018) deriving `out_length` octets; at least one iteration.
bool Pbkdf2HmacSha256(const void* password, std::size_t password_length, const void* salt,
                      std::size_t salt_length, std::uint32_t iterations, std::uint8_t* out,
                      std::size_t out_length) noexcept;
// Fills `buffer` with octets from the platform's cryptographically secure generator.
bool RandomBytes(void* buffer, std::size_t length) noexcept;

} // namespace xamo::platform
