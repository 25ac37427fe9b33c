// DKIM verification (RFC 6376, with RFC 8301 and RFC 8463): every DKIM-Signature field of a
// message text checked against the key its selector publishes.
#pragma once

#include "parse/dkim_result.h"
#include "parse/parsed_message.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

enum class KeyLookupResult { Found, NotFound, TemporaryFailure };

// Fetches the TXT record text at `name` (several strings joined without separators).
using DkimKeyLookup = std::function<KeyLookupResult(const std::string& name, std::string& text)>;

// The shortest RSA key accepted (RFC 8301).
constexpr unsigned kDkimMinimumRsaBits = 1024;
// Clock difference tolerated for t= and x=, in seconds.
constexpr std::int64_t kDkimClockSlack = 300;

// One result per DKIM-Signature field, in the order of the fields. `now` is the current time in
// seconds since 1970. Throws std::bad_alloc.
std::vector<DkimResult> VerifyDkim(std::string_view message, const DkimKeyLookup& lookup,
                                   std::int64_t now);

// The text of a parsed message as DKIM reads it: its header fields in order, each written
// "name: value" (the form nearly every writer uses; a field written without the blank after its
// colon reads back with one, which only simple header canonicalization notices), then the empty
// line and the body as received. Throws std::bad_alloc.
std::string DkimTextOf(const ParsedMessage& message);

// The RFC 8601 Authentication-Results value for `results` ("id; dkim=none" when empty).
// Throws std::bad_alloc.
std::string AuthenticationResults(std::string_view authserv_id,
                                  const std::vector<DkimResult>& results);

// The RFC 8601 result word of a status: "pass", "fail", ...
const char* DkimStatusWord(DkimStatus status) noexcept;

} // namespace xamo
