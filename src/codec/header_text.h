// Header text as RFC 2047 encoded words. The encoder labels the octets it is given with a charset
// name and cuts them into words of at most 75 characters folded onto continuation lines; the
// decoder replaces valid encoded words by their octets and keeps everything else. Only the UTF-8
// decoder converts charsets.
#pragma once

#include <cstddef>

#include <string_view>

#include "core/field_text.h"
#include "core/text_buffer.h"

#include <string>

namespace xamo {

// Replaces `out` with `text` (NUL-terminated, may be null) as encoded words labelled `charset`
// (an invalid or null name gives "ISO-8859-1"), `encoding` 'B' for base64 or anything else for
// "Q". The first word takes at most `first_word_limit` characters with its delimiters; the words
// are joined by CR LF and a space. Null or empty text leaves `out` null. False if an allocation
// failed.
bool EncodeHeaderText(FieldText& out, const char* text, const char* charset, char encoding,
                      int first_word_limit) noexcept;

// UTF-8 text as RFC 2047 "utf-8" words, never splitting a character between two words: "Q"
// words when few octets need escapes, else "B" words, each at most 75 characters, the first at
// most `first_word_limit` (when that leaves room for one character). Words are joined by
// `separator` (a fold, "\r\n ", or a space). Only letters, digits and ! * + - / stand for
// themselves in "Q" words, so the words are valid in a phrase as in unstructured text.
std::string EncodeUtf8Words(std::string_view text, std::size_t first_word_limit,
                            std::string_view separator);

// Replaces `out` with `text` (NUL-terminated, may be null) in which every valid encoded word is
// replaced by its decoded octets (up to the first zero octet among them). Blanks and folding line
// breaks between two encoded words, and after the last one when nothing else follows, are
// dropped (RFC 2047, section 6.2); all other text,
// invalid encoded words included, is kept as it stands. False (and `out` null) if an allocation
// failed.
bool DecodeHeaderText(TextBuffer& out, const char* text) noexcept;

// DecodeHeaderText with every word converted from its charset to UTF-8 (words of one charset
// that follow each other are converted together) and the text outside words taken as UTF-8 when
// it is valid UTF-8, as Windows-1252 otherwise. A word in a charset the platform does not know
// keeps its octets and sets `charset_unknown`. False if the decoder could not allocate. Throws
// std::bad_alloc when the result cannot grow.
bool DecodeHeaderTextToUtf8(std::string& out, const char* text, bool& charset_unknown);

} // namespace xamo
