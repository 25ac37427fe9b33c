// The parameters that name an attachment as the common mail programs write them: `filename` on
// Content-Disposition, and `name` on Content-Type for readers that know only that one.
#pragma once

#include <string>
#include <string_view>

namespace xamo {

struct FileNameParameters {
    std::string filename; // "; filename=..." with its folding, to follow the disposition
    std::string name;     // "; name=..." to follow the media type
};

// For a UTF-8 file name. A printable ASCII name of at most 60 octets without quotes or
// backslashes is a quoted string in both. Any other name is written as RFC 2231
// `filename*=utf-8''...` (cut into numbered continuations of at most 60 characters, never inside
// an escape) and as RFC 2047 B words in a quoted `name` (never splitting a character).
FileNameParameters MakeFileNameParameters(std::string_view name);

} // namespace xamo
