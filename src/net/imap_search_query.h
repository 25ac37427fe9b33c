// A search query in the library's own small language, checked and turned into the keys of UID
// SEARCH: the caller's text never becomes command syntax. Keys, in any letter case, follow IMAP
// (RFC 9051 6.4.4) in prefix form:
//   ALL ANSWERED DELETED DRAFT FLAGGED NEW OLD RECENT SEEN UNANSWERED UNDELETED UNDRAFT
//   UNFLAGGED UNSEEN                                         no value
//   BCC BODY CC FROM SUBJECT TEXT TO <string>                substring of a field or the text
//   HEADER <field-name> <string>                             substring of any header field
//   KEYWORD <flag> / UNKEYWORD <flag>                        a keyword such as $Work
//   LARGER <n> / SMALLER <n>                                 size in octets, 32 bits
//   BEFORE ON SINCE SENTBEFORE SENTON SENTSINCE <YYYY-MM-DD> dates
//   UID <set>                                                "1:100,200,300:*"
//   MODSEQ <n>                                               changed since (CONDSTORE)
//   NOT <key>, OR <key> <key>, ( <key> <key> ... )           all keys of a group must hold
// Keys side by side must all hold. A string is a word without spaces, quotes or parentheses, or
// "a quoted string" with \" and \\ for a quote and a backslash; UTF-8 allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

// One piece of the keys: a word of the library's own, a caller's string, or a parenthesis.
struct ImapSearchToken {
    enum class Kind : std::uint8_t { Word, String, Open, Close };
    Kind kind = Kind::Word;
    std::string text;
};

struct ImapSearchQuery {
    std::vector<ImapSearchToken> tokens;
    bool eight_bit = false; // a string holds octets above 0x7F: the search names UTF-8
};

// Groups and NOT or OR nest at most this deep, and a query has at most this many keys.
constexpr std::size_t kMaxSearchDepth = 32;
constexpr std::size_t kMaxSearchKeys = 1000;

// False, with `query` as it was, when the text is not a query: an unknown key, a value missing
// or not of its kind (a date that is no real date, a number that does not fit, a field name or
// keyword with characters IMAP does not allow there, a set that is no UID set), an unclosed
// quote or group, a string with a NUL or invalid UTF-8, an empty text, or too deep or too many.
bool ParseSearchQuery(std::string_view text, ImapSearchQuery& query);

class ImapCommand;
// Adds the keys of a checked query to a command: words as they are, strings quoted or as literals
// (the parser refused a NUL in them).
void AddSearchKeys(ImapCommand& command, const ImapSearchQuery& query);

} // namespace xamo
