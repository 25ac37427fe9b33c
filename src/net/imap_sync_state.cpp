#include "net/imap_sync_state.h"

#include "net/imap_syntax.h"
#include "net/imap_uid_set.h"

#include <utility>

namespace xamo {

std::string EncodeSyncState(const ImapSyncState& state) {
    std::string text =
        "1 " + std::to_string(state.uid_validity) + " " + std::to_string(state.highest_modseq);
    if (!state.uids.empty()) {
        text += ' ';
        text += imap::SequenceSet(state.uids);
    }
    return text;
}

bool DecodeSyncState(std::string_view text, std::size_t max_uids, ImapSyncState& state) {
    std::string_view words[4];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 4) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos || count == 3) {
            end = text.size();
        }
        words[count++] = text.substr(pos, end - pos);
        if (end == text.size()) {
            break;
        }
        pos = end + 1;
    }
    ImapSyncState found;
    if (count < 3 || words[0] != "1" || !imap::Number(words[1], found.uid_validity) ||
        found.uid_validity == 0 || !imap::Number64(words[2], found.highest_modseq)) {
        return false;
    }
    if (count == 4) {
        if (!imap::ParseUidSet(words[3], max_uids, found.uids)) {
            return false;
        }
        for (std::size_t i = 1; i < found.uids.size(); ++i) {
            if (found.uids[i] <= found.uids[i - 1]) {
                return false;
            }
        }
    }
    state = std::move(found);
    return true;
}

} // namespace xamo
