// The list of a STATUS response ("* STATUS <folder> (MESSAGES 3 UIDNEXT 9 ...)"), read into the
// items the session reports. Pure functions over parsed values.
#pragma once

#include "net/imap_response.h"
#include "net/imap_session.h"

namespace xamo::imap {

// Reads the names and numbers of `list` into `found`, setting a bit (kStatus...) for each item
// named; an item of an extension is passed over. False when the value is not a list of atom pairs,
// or a count, UID or UIDVALIDITY is not a 32-bit number or a HIGHESTMODSEQ or SIZE not a 63-bit
// one.
bool ReadStatusList(const ImapValue& list, ImapStatusItems& found);

} // namespace xamo::imap
