// A message text cut into its header fields, each exactly as written, and its body, for the
// signatures that are computed over the octets as they stand (DKIM).
#pragma once

#include <string_view>
#include <vector>

namespace xamo {

struct RawHeaderField {
    std::string_view name; // before the colon, blanks around it dropped
    std::string_view text; // the whole field, folding kept, without its closing CR LF
};

struct RawMessage {
    std::vector<RawHeaderField> fields;
    std::string_view body; // after the empty line; empty when there is none
};

// Cuts `message` (CR LF line ends) at its first empty line. A field runs to a CR LF not followed
// by a blank; a line without a colon joins no field and is skipped. The views point into
// `message`. Throws std::bad_alloc.
RawMessage SplitRawMessage(std::string_view message);

} // namespace xamo
