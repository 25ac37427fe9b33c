// The tag=value lists of DKIM-Signature fields and DKIM key records (RFC 6376, section 3.2).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct DkimTag {
    std::string name;
    std::string value;       // without the blanks and folding around it
    std::size_t value_start; // where the value (as written, blanks inside kept) starts
    std::size_t value_end;   // and ends in the text
};

// Reads `text` into its tags in order. False when a tag is malformed (no name, no "=", a name
// that is not ALPHA *(ALNUM / "_"), a value with octets outside its range) or appears twice; an
// empty list and a trailing ";" are fine. Throws std::bad_alloc.
bool ParseDkimTagList(std::string_view text, std::vector<DkimTag>& tags);

// The tag of that name (case matters), or null.
const DkimTag* FindDkimTag(const std::vector<DkimTag>& tags, std::string_view name) noexcept;

// A value with every blank, CR and LF removed, as base64 values are read.
std::string WithoutWhitespace(std::string_view value);

// The entries of a colon-separated list (h=, s=, t=), each trimmed of blanks and folding; empty
// entries are kept as empty texts.
std::vector<std::string> SplitDkimList(std::string_view value, char separator = ':');

} // namespace xamo
