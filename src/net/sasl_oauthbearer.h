// SaslOAuthBearer: the OAUTHBEARER mechanism (RFC 7628): one client message with a GS2 header
// naming the user, the server's host and port, and the OAuth 2.0 access token
// ("n,a=NAME,^A host=H ^A port=P ^A auth=Bearer TOKEN ^A ^A"). A refused token is answered with a
// challenge carrying a JSON error, to which the client sends a single ^A (RFC 7628 section 3.2.3).
#pragma once

#include "net/sasl_mechanism.h"

namespace xamo {

class SaslOAuthBearer final : public SaslMechanism {
public:
    explicit SaslOAuthBearer(const SaslCredentials& credentials) noexcept
        : credentials_(credentials) {}

    const char* Name() const noexcept override { return "OAUTHBEARER"; }
    bool ClientFirst() const noexcept override { return true; }
    Step Respond(std::string_view challenge, Credential& answer) override;
    bool ChallengesReportErrors() const noexcept override { return true; }

private:
    const SaslCredentials& credentials_;
    int round_ = 0;
};

} // namespace xamo
