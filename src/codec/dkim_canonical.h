// DKIM canonicalization (RFC 6376, section 3.4): the simple and relaxed forms of header fields
// and bodies over which signatures are computed. Pure functions over octets; only CR LF ends a
// line, as in the wire form of a message.
#pragma once

#include "codec/raw_header_block.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

enum class DkimCanonicalization { Simple, Relaxed };

// A header field in canonical form with its closing CR LF. `field` is the whole field as it
// stands: name, colon and value with its folding, without the closing CR LF. Simple keeps it as
// it is; relaxed lowers the name, unfolds, turns each run of blanks into one space and drops the
// blanks around the colon and at the end. Throws std::bad_alloc.
std::string CanonicalDkimHeader(std::string_view field, DkimCanonicalization form);

// A body in canonical form. Simple drops the empty lines at the end and ends the body with one
// CR LF (an empty body becomes a single CR LF); relaxed also drops the blanks at the end of each
// line and turns each run of blanks into one space, and leaves an empty body empty. A last line
// without CR LF is given one. Throws std::bad_alloc.
std::string CanonicalDkimBody(std::string_view body, DkimCanonicalization form);

// The header fields a signature covers, in canonical form and in the order of `names` (its h=):
// each name takes the last field of that name not yet taken, from the bottom of the header up;
// a name with none left adds nothing (RFC 6376, section 5.4.2). Throws std::bad_alloc.
std::string CanonicalDkimHeaders(const std::vector<RawHeaderField>& fields,
                                 const std::vector<std::string>& names, DkimCanonicalization form);

} // namespace xamo
