// xtext (RFC 3461 section 4): the encoding of the DSN parameters ENVID and ORCPT. Every octet
// from "!" to "~" stands for itself except "+" and "="; those two, space, controls and octets of
// 128 or more are written as "+" and two upper-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace xamo {

// Appends the xtext of `text` to `out`; throws std::bad_alloc when `out` cannot grow.
void AppendXtext(std::string& out, std::string_view text);

// The length of the xtext of `text`, found without writing it.
std::size_t XtextLength(std::string_view text) noexcept;

} // namespace xamo
