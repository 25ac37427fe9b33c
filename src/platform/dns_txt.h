// DNS TXT lookups through the system's resolver: res_query (libresolv) on Linux, DnsQuery_W
// (dnsapi.dll) on Windows.
#pragma once

#include <string>

namespace xamo::platform {

enum class TxtLookupResult { Found, NotFound, TemporaryFailure };

// The first TXT record at `name`, its strings joined without separators. NotFound when the name
// does not exist or has no TXT record; TemporaryFailure for any other failure (no answer, a
// server failure, a malformed answer). Throws nothing.
TxtLookupResult LookupTxt(const std::string& name, std::string& text) noexcept;

} // namespace xamo::platform
