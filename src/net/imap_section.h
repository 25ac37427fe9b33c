// A body section as FETCH names it (RFC 9051 6.4.5, RFC 3516): "" for the whole message, part
// numbers "1.2.3", HEADER or TEXT alone or after part numbers, and MIME after part numbers. A
// caller's section is checked here and rebuilt from its pieces, never sent as it came. Pure
// functions over texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xamo::imap {

// Part numbers one section may name at most.
constexpr std::size_t kMaxSectionParts = 100;

// The section in the form it is sent (HEADER, TEXT and MIME in capitals) into `section`, and
// whether it is part numbers alone (what BINARY takes) into `part_only`. False, with both as
// they were, for any other text: a part number that is empty, 0, starts with 0 or does not fit
// in 32 bits, MIME without part numbers, a word after HEADER, TEXT or MIME, another word
// (HEADER.FIELDS among them), a space, or more than kMaxSectionParts part numbers.
bool ParseSection(std::string_view text, std::string& section, bool& part_only);

} // namespace xamo::imap
