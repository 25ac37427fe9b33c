// The threads of a THREAD response (RFC 5256): "* THREAD (2)(3 6 (4 23)(44 7 96))" read into one
// entry per message with its parent, in the server's order (each thread depth first). A thread
// whose first message the server does not hold starts with a list of lists ("((3)(5))"): its
// first messages have no parent but belong to the same thread. Pure functions over parsed values.
#pragma once

#include "net/imap_response.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xamo {

struct ImapThreadNode {
    std::uint32_t uid = 0;
    std::uint32_t parent = 0; // 0: a first message of its thread
    std::uint32_t thread = 0; // the thread's index, from 0, in the server's order
};

namespace imap {

// Appends the messages of the values of one THREAD response to `nodes`, numbering its threads on
// from `next_thread` (advanced past them). False, with `nodes` and `next_thread` as they were,
// when a value is not a list, a list is empty, an item is neither a UID nor a list, a UID follows
// a nested list, a UID is named twice or is not one (a sign, 0, more than 32 bits), or more than
// `max` messages are named in all.
bool ReadThreads(const ImapValueList& values, std::size_t max, std::uint32_t& next_thread,
                 std::vector<ImapThreadNode>& nodes);

} // namespace imap
} // namespace xamo
