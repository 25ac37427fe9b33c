// SaslXOAuth2: the XOAUTH2 mechanism of the large mail providers: one client message with the
// user name and the OAuth 2.0 access token ("user=NAME ^A auth=Bearer TOKEN ^A ^A"). A refused
// token is answered with a challenge carrying a JSON error, to which the client sends the empty
// answer; the server then reports the failure.
#pragma once

#include "net/sasl_mechanism.h"

namespace xamo {

class SaslXOAuth2 final : public SaslMechanism {
public:
    explicit SaslXOAuth2(const SaslCredentials& credentials) noexcept : credentials_(credentials) {}

    const char* Name() const noexcept override { return "XOAUTH2"; }
    bool ClientFirst() const noexcept override { return true; }
    Step Respond(std::string_view challenge, Credential& answer) override;
    bool ChallengesReportErrors() const noexcept override { return true; }

private:
    const SaslCredentials& credentials_;
    int round_ = 0;
};

} // namespace xamo
