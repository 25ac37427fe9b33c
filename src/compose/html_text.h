// The readable text of an HTML body, for quoting a message that has no plain-text body.
#pragma once

#include <string>
#include <string_view>

namespace xamo {

// Tags dropped (the contents of script, style and head elements with them), line breaks where
// br, p, div, li, tr and headings end, runs of blanks made one space, the common character
// references and numeric ones decoded (to UTF-8). Lines end in LF.
std::string HtmlToText(std::string_view html);

} // namespace xamo
