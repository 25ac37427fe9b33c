// The login of a session bound to an OAuth 2.0 client (Xamo_EmailSetSessionOAuth2), shared by the
// SMTP, POP3 and IMAP login exports: a fresh access token from the client, sent with the
// strongest of OAUTHBEARER and XOAUTH2 the server offers, and, when the server refuses a token
// that had not expired, one renewal and a second try. The session's own mechanism choice is
// restored afterwards.
#pragma once

#include "api/api_guard.h"
#include "net/credential.h"
#include "net/oauth2_client.h"
#include "net/sasl_mechanism.h"

#include <cstdint>

namespace xamo::api {

// `login(user, token)` runs the session's own login with those credentials.
template <class Session, class Login> std::int32_t OAuth2Login(Session& session, Login&& login) {
    OAuth2Client& client = *session.BoundOAuth2();
    Credential token;
    if (!client.AccessToken(token)) {
        session.FailWith(client.LastError());
        return Code(client.LastError());
    }
    const std::uint32_t saved = session.AuthMechanisms();
    session.SetAuthMechanisms(static_cast<std::uint32_t>(AuthMechanism::OAuthBearer) |
                              static_cast<std::uint32_t>(AuthMechanism::XOAuth2));
    bool ok = login(session.OAuth2User().c_str(), token.Chars());
    if (!ok && session.LastError() == EmailResult::AuthenticationFailed) {
        if (!client.AccessToken(token, true)) {
            session.SetAuthMechanisms(saved);
            session.FailWith(client.LastError());
            return Code(client.LastError());
        }
        ok = login(session.OAuth2User().c_str(), token.Chars());
    }
    session.SetAuthMechanisms(saved);
    return Outcome(ok, session);
}

} // namespace xamo::api
