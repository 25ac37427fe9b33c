// The value of a DKIM-Signature field (RFC 6376, section 3.5) read into its parts, with the
// checks a verifier makes before it fetches the key (section 6.1.1).
#pragma once

#include "codec/dkim_canonical.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct DkimSignatureField {
    std::string algorithm; // "rsa-sha256", "ed25519-sha256", or what the field names
    std::string signature; // b=, decoded
    std::string body_hash; // bh=, decoded
    DkimCanonicalization header_form = DkimCanonicalization::Simple;
    DkimCanonicalization body_form = DkimCanonicalization::Simple;
    std::string domain;                      // d=, as written
    std::vector<std::string> signed_headers; // h=, as written
    std::string identity;                    // i=, "@" and d= when absent
    bool has_length = false;
    std::uint64_t length = 0; // l=
    std::string selector;     // s=
    bool has_timestamp = false;
    std::int64_t timestamp = 0; // t=
    bool has_expiry = false;
    std::int64_t expiry = 0;       // x=
    std::size_t b_value_start = 0; // where b='s value stands in the field value
    std::size_t b_value_end = 0;
};

// Reads a field value. False with `reason` (a short English phrase) when the field cannot be
// used: a required tag missing, a version other than 1, a malformed tag, From not signed, i=
// outside d=, x= before t=, an unknown canonicalization or query method. The algorithm is not
// judged here. Throws std::bad_alloc.
bool ParseDkimSignatureField(std::string_view value, DkimSignatureField& field,
                             std::string& reason);

// The field value with b='s value removed (blanks around it kept), as it is hashed.
std::string WithoutSignatureValue(std::string_view value, const DkimSignatureField& field);

// Decodes strict base64 (blanks and folding allowed anywhere); false on any other octet or bad
// padding. Throws std::bad_alloc.
bool DecodeDkimBase64(std::string_view text, std::string& out);

// True when `name` equals `domain` or is a subdomain of it, without regard to ASCII case.
bool IsSameOrSubdomain(std::string_view name, std::string_view domain) noexcept;

} // namespace xamo
