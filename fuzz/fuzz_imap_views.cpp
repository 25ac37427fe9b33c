// Feeds arbitrary octets to the readers of the responses a server's views come in, and to the
// check of a caller's body section: the octets framed as responses, each read as THREAD lists
// and as a STATUS list, and the octets as a section. No crash; threads name each UID once, never
// 0, each parent before its answers and the threads in order, and a refused response adds
// nothing; a section that is accepted is rebuilt into one that reads back the same and holds
// nothing but digits, dots and capitals.
#include "net/imap_response.h"
#include "net/imap_response_reader.h"
#include "net/imap_section.h"
#include "net/imap_status_list.h"
#include "net/imap_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace xamo;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckThreads(const ImapResponse& response) {
    constexpr std::size_t kMax = 4096;
    std::vector<ImapThreadNode> nodes = {{7, 0, 0}};
    std::uint32_t next = 1;
    if (!imap::ReadThreads(response.Values(), kMax, next, nodes)) {
        Check(nodes.size() == 1 && next == 1);
        return;
    }
    Check(nodes.size() <= kMax);
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t thread = 1;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const ImapThreadNode& node = nodes[i];
        Check(node.uid != 0 && seen.insert(node.uid).second);
        Check(node.parent == 0 || seen.count(node.parent) == 1);
        Check(node.thread >= thread && node.thread < next);
        thread = node.thread;
    }
}

void CheckSection(std::string_view text) {
    std::string section = "old";
    bool part_only = false;
    if (!imap::ParseSection(text, section, part_only)) {
        Check(section == "old");
        return;
    }
    for (char c : section) {
        Check((c >= '0' && c <= '9') || c == '.' || (c >= 'A' && c <= 'Z'));
    }
    std::string again;
    bool part_again = !part_only;
    Check(imap::ParseSection(section, again, part_again));
    Check(again == section && part_again == part_only);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    CheckSection(std::string_view(text, size));
    ImapResponseReader reader;
    std::size_t pos = 0;
    for (int responses = 0; pos < size && responses < 64; ++responses) {
        pos += reader.Feed(text + pos, size - pos);
        if (reader.GetState() != ImapResponseReader::State::Complete) {
            break;
        }
        ImapResponse response;
        if (!reader.TakeResponse(response)) {
            if (reader.GetState() != ImapResponseReader::State::Incomplete) {
                break;
            }
            continue;
        }
        CheckThreads(response);
        for (const ImapValue& value : response.Values()) {
            ImapStatusItems items;
            if (imap::ReadStatusList(value, items)) {
                Check((items.items & ~63u) == 0);
            }
        }
    }
    return 0;
}
