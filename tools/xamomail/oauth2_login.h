// OAuth 2.0 for xamomail: `login` signs in (browser or device flow) and keeps the tokens in a
// store; `--oauth2-store FILE` lets send, fetch and imap take an access token from that store.
// Beside the library's protected store FILE, `login` writes FILE.client: the provider, client id
// and endpoints (no secret), so that later commands know which client the tokens belong to.
#ifndef XAMOMAIL_OAUTH2_LOGIN_H
#define XAMOMAIL_OAUTH2_LOGIN_H

#include "common.h"

#include <string>

namespace xamomail {

int RunLogin(Arguments& args);

// A valid access token from the store (renewed through the token endpoint when it is near its
// expiry). False, with a message printed, when there is none.
bool TokenFromStore(const std::string& store, const std::string& command, std::string& token);

} // namespace xamomail

#endif
