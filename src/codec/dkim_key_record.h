// A DKIM key record, the text of a selector's DNS TXT record (RFC 6376, section 3.6.1).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct DkimKeyRecord {
    std::vector<std::string> hashes;   // h=; empty: every hash algorithm
    std::string key_type = "rsa";      // k=
    std::string public_key;            // p=, decoded; empty when the key is revoked
    std::vector<std::string> services; // s=; "*" when absent
    bool testing = false;              // t=y
    bool strict_identity = false;      // t=s: i= must name d= itself, no subdomain

    bool Revoked() const noexcept { return public_key.empty(); }
    bool AllowsHash(std::string_view hash) const noexcept;
    bool AllowsEmail() const noexcept;
};

// Reads a record. False with `reason` when it cannot be used: a malformed tag list, v= other
// than "DKIM1" or not first, p= missing or not base64. Unknown tags and flags are ignored.
// Throws std::bad_alloc.
bool ParseDkimKeyRecord(std::string_view text, DkimKeyRecord& record, std::string& reason);

} // namespace xamo
