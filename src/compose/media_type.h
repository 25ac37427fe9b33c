// The media type of an attachment named only by its file name: a built-in table of the common
// registered types, then the system's own table, else application/octet-stream.
#pragma once

#include <string>
#include <string_view>

namespace xamo {

// "type/subtype" for the extension of `file_name` (the text after its last dot, any letter
// case).
std::string MediaTypeOfFileName(std::string_view file_name);

// A media type as a caller may give it: a token, "/", a token, nothing else.
bool IsMediaType(std::string_view type) noexcept;

} // namespace xamo
