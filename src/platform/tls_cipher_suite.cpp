#include "platform/tls_cipher_suite.h"

#include <cstdio>

namespace xamo::platform {

namespace {

struct NamedSuite {
    std::uint16_t number;
    const char* name;
};

// The suites TLS 1.2 and 1.3 clients offer today (with the RSA, ECDSA, ECDHE and DHE key
// exchanges), by number, with OpenSSL's names.
constexpr NamedSuite kSuites[] = {
    {0x002F, "AES128-SHA"},
    {0x0033, "DHE-RSA-AES128-SHA"},
    {0x0035, "AES256-SHA"},
    {0x0039, "DHE-RSA-AES256-SHA"},
    {0x003C, "AES128-SHA256"},
    {0x003D, "AES256-SHA256"},
    {0x0067, "DHE-RSA-AES128-SHA256"},
    {0x006B, "DHE-RSA-AES256-SHA256"},
    {0x009C, "AES128-GCM-SHA256"},
    {0x009D, "AES256-GCM-SHA384"},
    {0x009E, "DHE-RSA-AES128-GCM-SHA256"},
    {0x009F, "DHE-RSA-AES256-GCM-SHA384"},
    {0x1301, "TLS_AES_128_GCM_SHA256"},
    {0x1302, "TLS_AES_256_GCM_SHA384"},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
    {0x1304, "TLS_AES_128_CCM_SHA256"},
    {0x1305, "TLS_AES_128_CCM_8_SHA256"},
    {0xC009, "ECDHE-ECDSA-AES128-SHA"},
    {0xC00A, "ECDHE-ECDSA-AES256-SHA"},
    {0xC013, "ECDHE-RSA-AES128-SHA"},
    {0xC014, "ECDHE-RSA-AES256-SHA"},
    {0xC023, "ECDHE-ECDSA-AES128-SHA256"},
    {0xC024, "ECDHE-ECDSA-AES256-SHA384"},
    {0xC027, "ECDHE-RSA-AES128-SHA256"},
    {0xC028, "ECDHE-RSA-AES256-SHA384"},
    {0xC02B, "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {0xC02C, "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {0xC02F, "ECDHE-RSA-AES128-GCM-SHA256"},
    {0xC030, "ECDHE-RSA-AES256-GCM-SHA384"},
    {0xC09C, "AES128-CCM"},
    {0xC09D, "AES256-CCM"},
    {0xC09E, "DHE-RSA-AES128-CCM"},
    {0xC09F, "DHE-RSA-AES256-CCM"},
    {0xC0A0, "AES128-CCM8"},
    {0xC0A1, "AES256-CCM8"},
    {0xC0A2, "DHE-RSA-AES128-CCM8"},
    {0xC0A3, "DHE-RSA-AES256-CCM8"},
    {0xC0AC, "ECDHE-ECDSA-AES128-CCM"},
    {0xC0AD, "ECDHE-ECDSA-AES256-CCM"},
    {0xC0AE, "ECDHE-ECDSA-AES128-CCM8"},
    {0xC0AF, "ECDHE-ECDSA-AES256-CCM8"},
    {0xCCA8, "ECDHE-RSA-CHACHA20-POLY1305"},
    {0xCCA9, "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {0xCCAA, "DHE-RSA-CHACHA20-POLY1305"},
};

constexpr unsigned char kHandshakeRecord = 22;
constexpr unsigned char kServerHello = 2;
// A record carries at most 2^14 octets of handshake. The suite lies within the ServerHello's
// first 75 octets, so the search ends past two records.
constexpr std::size_t kMaxRecord = 16384;
constexpr std::size_t kMaxHandshake = 2 * kMaxRecord;

unsigned Octet(const std::string& text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

} // namespace

const char* CipherSuiteName(std::uint16_t number) noexcept {
    for (const NamedSuite& suite : kSuites) {
        if (suite.number == number) {
            return suite.name;
        }
    }
    return nullptr;
}

std::string CipherSuiteText(std::uint16_t number) {
    if (const char* name = CipherSuiteName(number)) {
        return name;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(number));
    return text;
}

void ServerHelloScanner::Feed(const char* data, std::size_t length) {
    if (Finished() || length == 0) {
        return;
    }
    records_.append(data, length);
    Scan();
    if (Finished()) {
        records_ = std::string();
        handshake_ = std::string();
    }
}

void ServerHelloScanner::Scan() {
    // Whole records are taken apart one by one, the handshake octets they carry kept, until the
    // first handshake message shows the suite.
    for (;;) {
        ReadHello();
        if (Finished() || records_.size() < 5) {
            return;
        }
        const std::size_t length = Octet(records_, 3) << 8 | Octet(records_, 4);
        if (Octet(records_, 0) != kHandshakeRecord || length > kMaxRecord ||
            handshake_.size() + length > kMaxHandshake) {
            state_ = State::Failed;
            return;
        }
        if (records_.size() < 5 + length) {
            return;
        }
        handshake_.append(records_, 5, length);
        records_.erase(0, 5 + length);
    }
}

void ServerHelloScanner::ReadHello() {
    // The first handshake message: type, 24-bit length, then the ServerHello's version (2),
    // random (32), session id (its length, then up to 32 octets) and the suite (2).
    if (handshake_.size() < 4) {
        return;
    }
    if (Octet(handshake_, 0) != kServerHello) {
        state_ = State::Failed;
        return;
    }
    const std::size_t message =
        Octet(handshake_, 1) << 16 | Octet(handshake_, 2) << 8 | Octet(handshake_, 3);
    const std::size_t end = 4 + message;
    const std::size_t id_at = 4 + 2 + 32;
    if (end < id_at + 1) {
        state_ = State::Failed;
        return;
    }
    if (handshake_.size() < id_at + 1) {
        return;
    }
    const std::size_t id_length = Octet(handshake_, id_at);
    const std::size_t need = id_at + 1 + id_length + 2;
    if (id_length > 32 || end < need) {
        state_ = State::Failed;
        return;
    }
    if (handshake_.size() < need) {
        return;
    }
    suite_ =
        static_cast<std::uint16_t>(Octet(handshake_, need - 2) << 8 | Octet(handshake_, need - 1));
    state_ = State::Found;
}

} // namespace xamo::platform
