// The file name an attachment offers, as a reader expects it: RFC 2231 and RFC 2047 forms decoded
// to UTF-8, and made safe as a file name.
#pragma once

#include "parse/mime_entity.h"

#include <string>
#include <string_view>

namespace xamo {

// The file name an entity offers, in UTF-8: the "filename" parameter of Content-Disposition, else
// the "name" parameter of Content-Type, each read as RFC 2231 allows (charset, continuations,
// percent escapes) or with its RFC 2047 words decoded, then made safe as a file name (no path
// separators, forbidden or control characters, trailing dots or spaces, or device names). Empty
// when there is none. A charset the platform does not know keeps its octets and sets
// `charset_unknown`. Throws std::bad_alloc.
std::string AttachmentFilenameUtf8(const MimeEntity& entity, bool& charset_unknown);
// The same name as the entity offers it, before it is made safe as a file name.
std::string OfferedFilenameUtf8(const MimeEntity& entity, bool& charset_unknown);
// A name as a list may show it: control characters and the bidirectional controls that could make
// it read otherwise than it is become "_"; everything else stays as written.
std::string ShowableFileName(std::string_view name);

} // namespace xamo
