// SaslCramMd5: the CRAM-MD5 mechanism (RFC 2195): the server's challenge is answered with the
// user name, a space and the HMAC-MD5 of the challenge under the password, in lower-case hex.
#pragma once

#include "net/sasl_mechanism.h"

namespace xamo {

class SaslCramMd5 final : public SaslMechanism {
public:
    explicit SaslCramMd5(const SaslCredentials& credentials) noexcept : credentials_(credentials) {}

    const char* Name() const noexcept override { return "CRAM-MD5"; }
    bool ClientFirst() const noexcept override { return false; }
    Step Respond(std::string_view challenge, Credential& answer) override;

private:
    const SaslCredentials& credentials_;
    bool sent_ = false;
};

} // namespace xamo
