// ComposedGroup: a named group of mailboxes in a composed message, and whether the header names
// its members.
#pragma once

#include "core/mailbox.h"
#include "core/text_buffer.h"

#include <cstdint>
#include <vector>

namespace xamo {

struct ComposedGroup {
    TextBuffer name;              // trimmed of spaces, never empty once stored
    std::vector<Mailbox> members; // at least one once stored
    // Nonzero: the header lists the members; zero: the header shows the group empty and the
    // members receive the message without being named.
    std::int32_t list_members = 0;
};

} // namespace xamo
