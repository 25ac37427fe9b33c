// TlsCipherSuite: the cipher suite a TLS connection negotiated, by number and by name. Every TLS
// engine names the suite the same way, by the name OpenSSL gives it ("ECDHE-RSA-AES256-GCM-SHA384",
// "AES128-SHA"; TLS 1.3 suites as "TLS_AES_256_GCM_SHA384"), whatever its backend reports. A
// backend that does not give the number finds it in the server's ServerHello, which travels in
// the clear in every TLS version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xamo::platform {

// The OpenSSL name of the suite with IANA number `number`, or null for one the table does not
// hold (suites no supported backend negotiates: export, anonymous, PSK, NULL, RC4 and the like).
const char* CipherSuiteName(std::uint16_t number) noexcept;

// The name as a description shows it: CipherSuiteName, or the number as "0x" and four upper-case
// hex digits when the table has no name for it.
std::string CipherSuiteText(std::uint16_t number);

// Finds the cipher suite in the octets a server sends at the start of a TLS handshake: the
// handshake records up to the ServerHello, fed as they arrive, in pieces of any size.
class ServerHelloScanner {
public:
    // Reads `length` octets from the server. Once the scanner has finished, nothing is kept.
    void Feed(const char* data, std::size_t length);
    // The suite was found, or the octets cannot hold it (a record that is not a handshake, a
    // first message that is not a ServerHello, or a ServerHello too short for the suite).
    bool Finished() const noexcept { return state_ != State::Reading; }
    bool Found() const noexcept { return state_ == State::Found; }
    // The suite's number; 0 unless Found.
    std::uint16_t Suite() const noexcept { return suite_; }

private:
    enum class State { Reading, Found, Failed };
    void Scan();
    void ReadHello();

    State state_ = State::Reading;
    std::uint16_t suite_ = 0;
    std::string records_;   // octets not yet taken apart into records
    std::string handshake_; // handshake octets of the records taken apart so far
};

} // namespace xamo::platform
