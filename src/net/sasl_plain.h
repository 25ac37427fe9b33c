// SaslPlain: the PLAIN mechanism (RFC 4616): one client message, an empty authorization identity,
// the user name and the password, separated by NUL octets. The client speaks first.
#pragma once

#include "net/sasl_mechanism.h"

namespace xamo {

class SaslPlain final : public SaslMechanism {
public:
    explicit SaslPlain(const SaslCredentials& credentials) noexcept : credentials_(credentials) {}

    const char* Name() const noexcept override { return "PLAIN"; }
    bool ClientFirst() const noexcept override { return true; }
    Step Respond(std::string_view challenge, Credential& answer) override;

private:
    const SaslCredentials& credentials_;
    bool sent_ = false;
};

} // namespace xamo
