// The pieces of an OAuth 2.0 request that are plain text work: PKCE (RFC 7636, S256 only), the
// base64url encoding it uses, the random `state`, and form encoding (application/x-www-form-
// urlencoded, as the token endpoint and the authorization URL's query take their parameters).
#pragma once

#include "net/credential.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace xamo {

// base64url without padding (RFC 4648 §5), appended to `out`.
void AppendBase64Url(std::string& out, const void* data, std::size_t length);

// A new code verifier: 32 octets from the platform's random source as 43 base64url characters.
// False when the platform cannot give random octets.
bool MakeCodeVerifier(Credential& verifier);
// The S256 code challenge of a verifier: base64url(SHA-256(verifier)). False when the platform
// cannot hash.
bool CodeChallengeS256(std::string_view verifier, std::string& challenge);
// A new `state` value: 16 random octets as 22 base64url characters.
bool MakeState(std::string& state);

// Appends "name=value" (preceded by "&" unless `out` is empty) with both percent-encoded: every
// octet but the unreserved ones (A-Z a-z 0-9 - . _ ~) becomes %XX.
void AppendFormField(std::string& out, std::string_view name, std::string_view value);
// Decodes a percent-encoded form value ("+" is a space). False when a "%" is not followed by two
// hexadecimal digits.
bool DecodeFormValue(std::string_view text, std::string& value);
// The value of the first `name` field in a query or form text ("a=1&b=2"), decoded. False when
// there is no such field or its value is not well encoded.
bool FindFormField(std::string_view query, std::string_view name, std::string& value);

} // namespace xamo
