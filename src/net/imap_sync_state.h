// ImapSyncState: what a program that keeps a folder in step stores between two syncs (the
// folder's UIDVALIDITY, its HIGHESTMODSEQ then, 0 when it had none, and the UIDs it held), and
// the opaque text it is stored as: "1 <uidvalidity> <modseq>[ <uid-set>]". Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct ImapSyncState {
    std::uint32_t uid_validity = 0;
    std::uint64_t highest_modseq = 0;
    std::vector<std::uint32_t> uids; // ascending, each once
};

// The state as text.
std::string EncodeSyncState(const ImapSyncState& state);
// False, with `state` as it was, for a text that is not one EncodeSyncState made (a UIDVALIDITY
// of 0, numbers that do not fit, UIDs out of order or more than `max_uids`).
bool DecodeSyncState(std::string_view text, std::size_t max_uids, ImapSyncState& state);

} // namespace xamo
