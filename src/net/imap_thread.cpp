#include "net/imap_thread.h"

#include "net/imap_syntax.h"

#include <unordered_set>

namespace xamo::imap {

namespace {

class ThreadReader {
public:
    ThreadReader(std::size_t max, std::vector<ImapThreadNode>& nodes) : max_(max), nodes_(nodes) {}

    // thread-list = "(" (thread-members / thread-nested) ")": UIDs each the child of the one
    // before, then the branches below the last of them. The response parser bounds the nesting.
    bool Branch(const ImapValueList& items, std::uint32_t parent, std::uint32_t thread) {
        if (items.empty()) {
            return false;
        }
        bool nested = false;
        for (const ImapValue& item : items) {
            if (item.IsList()) {
                nested = true;
                if (!Branch(item.items, parent, thread)) {
                    return false;
                }
                continue;
            }
            std::uint32_t uid = 0;
            if (nested || item.kind != ImapValue::Kind::Atom || !Number(item.text, uid) ||
                uid == 0 || nodes_.size() >= max_ || !seen_.insert(uid).second) {
                return false;
            }
            nodes_.push_back(ImapThreadNode{uid, parent, thread});
            parent = uid;
        }
        return true;
    }

private:
    std::size_t max_;
    std::vector<ImapThreadNode>& nodes_;
    std::unordered_set<std::uint32_t> seen_;
};

} // namespace

bool ReadThreads(const ImapValueList& values, std::size_t max, std::uint32_t& next_thread,
                 std::vector<ImapThreadNode>& nodes) {
    const std::size_t before = nodes.size();
    std::uint32_t thread = next_thread;
    ThreadReader reader(max, nodes);
    for (const ImapValue& value : values) {
        if (!value.IsList() || !reader.Branch(value.items, 0, thread)) {
            nodes.resize(before);
            return false;
        }
        ++thread;
    }
    next_thread = thread;
    return true;
}

} // namespace xamo::imap
