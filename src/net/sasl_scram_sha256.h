// SaslScramSha256: the SCRAM-SHA-256 mechanism (RFC 5802, RFC 7677) without channel binding.
// The client sends its nonce, the server its nonce, salt and iteration count; the client proves
// that it knows the password without sending it, and checks the server's signature, which only
// a server that knows the password (or its salted form) can make. A server that answers with a
// wrong signature, an error, fewer than 4096 iterations or more than ten million (which would
// keep the caller waiting for minutes) is not trusted. The user name is
// escaped as a saslname; it and the password are otherwise sent as given (ASCII text is its own
// SASLprep form).
#pragma once

#include "net/sasl_mechanism.h"
#include "platform/crypto.h"

#include <string>

namespace xamo {

class SaslScramSha256 final : public SaslMechanism {
public:
    // Fewer iterations than this make the salted password too cheap to guess.
    static constexpr std::uint32_t kMinimumIterations = 4096;

    explicit SaslScramSha256(const SaslCredentials& credentials) noexcept
        : credentials_(credentials) {}
    // Wipes the expected server signature.
    ~SaslScramSha256() override;

    const char* Name() const noexcept override { return "SCRAM-SHA-256"; }
    bool ClientFirst() const noexcept override { return true; }
    Step Respond(std::string_view challenge, Credential& answer) override;
    bool ServerVerified() const noexcept override { return verified_; }

    // Uses `nonce` (printable, without ",") instead of a random one, for checks against the
    // published example exchange.
    void SetNonceForTest(std::string_view nonce) { nonce_.assign(nonce.data(), nonce.size()); }

private:
    Step ClientFirstMessage(Credential& answer);
    Step ClientFinalMessage(std::string_view server_first, Credential& answer);
    Step CheckServerFinal(std::string_view server_final, Credential& answer);

    const SaslCredentials& credentials_;
    int round_ = 0;
    std::string nonce_;
    // The client-first message without its GS2 header, part of the signed text.
    std::string client_first_bare_;
    std::uint8_t server_signature_[platform::kSha256Size] = {};
    bool verified_ = false;
};

} // namespace xamo
