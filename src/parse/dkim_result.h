// DkimResult: what the verification of one DKIM-Signature field found.
#pragma once

#include <cstdint>
#include <string>

namespace xamo {

// The library's own values of the header's XamoDkimResult.
enum class DkimStatus : std::int32_t {
    Pass = 1,
    Fail = 2,      // the body hash or the signature does not match
    Neutral = 3,   // an algorithm this platform cannot verify
    TempError = 4, // the key could not be fetched for now
    PermError = 5, // the field, the key or the rules make the signature unusable
};

struct DkimResult {
    DkimStatus status = DkimStatus::PermError;
    std::string domain;           // d=
    std::string selector;         // s=
    std::string algorithm;        // a=
    std::string identity;         // i=, or "@" and d=
    std::string reason;           // empty for a plain pass
    std::string signature_prefix; // the first octets of b= as written, for header.b
};

} // namespace xamo
