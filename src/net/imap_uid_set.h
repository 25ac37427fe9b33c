// UID sets as servers write them in response codes (APPENDUID, COPYUID, RFC 4315) and in VANISHED
// responses (RFC 7162): numbers and ranges "a:b" (either end first) separated by commas. Pure
// functions over texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace xamo::imap {

// Appends the UIDs of `text` to `uids` in the order the set names them (a range "5:3" as 5, 4,
// 3). False, with `uids` as it was, when the set is empty, a number is not a UID (no digits, a
// sign, 0, more than 32 bits), a separator stands where a number must, or the set names more
// than `max` UIDs in all.
bool ParseUidSet(std::string_view text, std::size_t max, std::vector<std::uint32_t>& uids);

} // namespace xamo::imap
