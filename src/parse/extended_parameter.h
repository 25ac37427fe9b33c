// A MIME parameter as RFC 2231 extends it: "name*=charset'language'%XX..." with its charset and
// language, continuations "name*0*=", "name*1=" ... joined in order, percent escapes resolved.
// The plain "name=" form is read when no extended or continued form is present.
#pragma once

#include "parse/content_type_field.h"

#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct ExtendedParameter {
    bool present = false;
    // True when some piece came through the extended syntax: the value holds no RFC 2047 words.
    // A plain value, continued or not, may still hold them.
    bool extended = false;
    // True when the extended syntax declared a charset; the octets are then in that charset.
    bool declared = false;
    std::string charset;  // without the language; empty when none was declared
    std::string language; // as written, may be empty
    std::string octets;   // the joined value with percent escapes resolved
};

// Reads parameter `name` (compared without regard to case) from a parameter list: the extended
// form "name*" first, then the numbered pieces "name*0" ("name*0*") up to the first one
// missing, then the plain "name". Throws std::bad_alloc.
ExtendedParameter ReadExtendedParameter(const std::vector<MimeParameter>& parameters,
                                        std::string_view name);

} // namespace xamo
