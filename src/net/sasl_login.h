// SaslLogin: the LOGIN mechanism as SMTP servers speak it: the first challenge is answered with
// the user name and the second with the password, whatever the prompt texts say.
#pragma once

#include "net/sasl_mechanism.h"

namespace xamo {

class SaslLogin final : public SaslMechanism {
public:
    explicit SaslLogin(const SaslCredentials& credentials) noexcept : credentials_(credentials) {}

    const char* Name() const noexcept override { return "LOGIN"; }
    bool ClientFirst() const noexcept override { return false; }
    Step Respond(std::string_view challenge, Credential& answer) override;

private:
    const SaslCredentials& credentials_;
    int round_ = 0;
};

} // namespace xamo
