// ARC chain validation (RFC 8617): the ARC-Seal, ARC-Message-Signature and
// ARC-Authentication-Results sets of a message text checked with the same key lookup as DKIM.
#pragma once

#include "parse/dkim_verifier.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

enum class ArcStatus : std::int32_t { None = 0, Pass = 1, Fail = 2 };

struct ArcResult {
    ArcStatus status = ArcStatus::None;
    std::int32_t instance = 0; // the chain's last instance (pass), the one that failed (fail)
    std::string reason;        // why it failed; empty otherwise
};

// Validates the chain: every set complete and numbered from 1, cv= none then pass, the newest
// ARC-Message-Signature and every ARC-Seal verified (the seals oldest first, so that a failure
// names the first instance broken). A key that cannot be fetched for now fails the chain as
// well, with its reason. Throws std::bad_alloc.
ArcResult VerifyArc(std::string_view message, const DkimKeyLookup& lookup);

} // namespace xamo
