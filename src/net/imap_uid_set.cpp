#include "net/imap_uid_set.h"

#include "net/imap_syntax.h"

namespace xamo::imap {

namespace {

bool Uid(std::string_view text, std::uint32_t& uid) noexcept {
    return Number(text, uid) && uid != 0;
}

} // namespace

bool ParseUidSet(std::string_view text, std::size_t max, std::vector<std::uint32_t>& uids) {
    if (text.empty()) {
        return false;
    }
    // Every run is checked and counted before any UID is added, so a set that fails adds none.
    std::size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t pos = 0;
        for (;;) {
            std::size_t end = text.find(',', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            const std::string_view run = text.substr(pos, end - pos);
            const std::size_t colon = run.find(':');
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            if (colon == std::string_view::npos) {
                if (!Uid(run, first)) {
                    return false;
                }
                last = first;
            } else if (!Uid(run.substr(0, colon), first) || !Uid(run.substr(colon + 1), last)) {
                return false;
            }
            const std::uint64_t count =
                (first <= last ? std::uint64_t{last} - first : std::uint64_t{first} - last) + 1;
            if (pass == 0) {
                if (count > max || total + count > max) {
                    return false;
                }
                total += static_cast<std::size_t>(count);
            } else {
                for (std::uint64_t i = 0; i < count; ++i) {
                    uids.push_back(first <= last ? static_cast<std::uint32_t>(first + i)
                                                 : static_cast<std::uint32_t>(first - i));
                }
            }
            if (end == text.size()) {
                break;
            }
            pos = end + 1;
        }
        if (pass == 0) {
            uids.reserve(uids.size() + total);
        }
    }
    return true;
}

} // namespace xamo::imap
