// Line ends of received text. Mail saved on Linux and macOS, and mbox and Maildir copies, often
// end their lines in a bare LF, or in both LF and CR LF. Such a text is read as if every bare LF
// that ends a line were CR LF: it is rewritten once, before parsing, so that the parser and every
// query see CR LF lines. A text without a bare LF is not copied.
#pragma once

#include "core/shared_text.h"

#include <cstddef>
#include <string_view>

namespace xamo {

// The position of the first LF in `text` that is not preceded by CR (npos: none). `before` is
// the octet that precedes the text (a CR there makes a leading LF part of a CR LF).
std::size_t FindBareLineFeed(std::string_view text, char before = '\0') noexcept;
// How many LFs of `text` are not preceded by CR, `before` as above.
std::size_t CountBareLineFeeds(std::string_view text, char before = '\0') noexcept;

// `text` with CR LF line ends: every bare LF of the header lines, delimiter lines, preambles and
// part bodies becomes CR LF, while the body of a part whose transfer encoding is "binary" keeps
// its octets as they are. Parts are found as the parser finds them, a bare LF ending a line
// wherever a CR LF does, so that the rewritten text splits into the same parts. `bare_count` is
// an upper bound of the bare LFs (npos: unknown), used to size the result. A text without a bare
// LF is returned as it is. Throws std::bad_alloc.
SharedText NormalizeLineEnds(const SharedText& text,
                             std::size_t bare_count = std::string_view::npos);

// The room that NormalizeLineEndsInPlace needs beyond one octet for each bare LF.
constexpr std::size_t kInPlaceMargin = 64;
// The same rewriting in place: the text's `length` octets stand at data + room, where room is
// at least CountBareLineFeeds of the text plus kInPlaceMargin; the rewritten text is written
// from data on, and its length returned. Throws std::bad_alloc.
std::size_t NormalizeLineEndsInPlace(char* data, std::size_t room, std::size_t length);

} // namespace xamo
