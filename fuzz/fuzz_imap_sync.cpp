// Feeds arbitrary octets to the parsers of what a folder sync reads and stores: UID sets (of
// COPYUID, APPENDUID, VANISHED) and the saved state. No crash, a set never names more UIDs than
// allowed nor a UID of 0, and a state that is read back written out reads back the same.
#include "net/imap_sync_state.h"
#include "net/imap_uid_set.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace xamo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kMax = 4096;
    std::vector<std::uint32_t> uids;
    if (imap::ParseUidSet(text, kMax, uids)) {
        if (uids.empty() || uids.size() > kMax) {
            std::abort();
        }
        for (std::uint32_t uid : uids) {
            if (uid == 0) {
                std::abort();
            }
        }
    } else if (!uids.empty()) {
        std::abort(); // a refused set adds nothing
    }
    ImapSyncState state;
    if (DecodeSyncState(text, kMax, state)) {
        ImapSyncState again;
        if (!DecodeSyncState(EncodeSyncState(state), kMax, again) ||
            again.uid_validity != state.uid_validity ||
            again.highest_modseq != state.highest_modseq || again.uids != state.uids) {
            std::abort();
        }
    }
    return 0;
}
