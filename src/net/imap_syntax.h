// IMAP syntax the session writes and reads (RFC 9051, RFC 3501): dates of SEARCH keys, UID
// sequence sets, the names of message flags and folder attributes, and the data items of a
// FETCH response. Pure functions over texts and parsed values.
#pragma once

#include "net/imap_response.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xamo::imap {

struct NamedBit {
    const char* name;
    std::uint32_t bit;
};

// "YYYY-MM-DD" as an IMAP date ("7-Mar-2026"); false when it is not a real date of the years 1
// to 9999.
bool Date(const char* iso, std::string& out);

// The UIDs as a sequence set, runs of consecutive UIDs written "a:b".
std::string SequenceSet(const std::vector<std::uint32_t>& uids);

// "(\Seen \Flagged)" for the storable bits of `flags` (XamoImapMessageFlags; \Recent is left
// out, as a client cannot set it).
std::string FlagList(std::uint32_t flags);
// The XamoImapMessageFlags bits of a flag list; atoms that name no bit (keywords, extensions)
// are passed over.
std::uint32_t MessageFlags(const ImapValue& list);
// The XamoImapFolderAttributes bits of a LIST response's attribute list, likewise.
std::uint32_t FolderAttributes(const ImapValue& list);

// The value of a data item of a FETCH response ("UID", "BODY[]", ...), or nothing.
std::optional<ImapValue> FetchItem(const ImapResponse& response, std::string_view name);
// The UID of a FETCH response: Absent when it has none, Malformed when its value is not a UID
// (not an atom of decimal digits, a sign, 0, or more than 32 bits).
enum class UidState : std::uint8_t { Found, Absent, Malformed };
UidState FetchUid(const ImapResponse& response, std::uint32_t& uid);
// The text of data item `name` in a FETCH response about message `uid`: Found with `value` set;
// Absent when the response is about another message, has no such item, or gives NIL (RFC 9051
// nstring: the server holds no such text, which is not an empty one); Malformed when its UID does
// not read or the item is no string.
UidState FetchText(const ImapResponse& response, std::uint32_t uid, std::string_view name,
                   std::optional<ImapValue>& value);

// A number as a server sends it: decimal digits without a sign that fit in 32 bits.
bool Number(std::string_view text, std::uint32_t& number) noexcept;
// A 63-bit number (a mod-sequence, a folder's size in octets): decimal digits without a sign up
// to 2^63 - 1.
bool Number64(std::string_view text, std::uint64_t& number) noexcept;
// Whether an untagged response begins with a word that stands where a message number stands but
// is not one ("* 4294967296 EXISTS", "* -1 EXPUNGE"): a reply no server may send.
bool HasMalformedNumber(std::string_view response_text) noexcept;

// Whether a caller's text holds octets above 0x7F (SEARCH then names the charset).
bool HasEightBit(const char* text) noexcept;
// Whether a caller's folder name can be sent: not empty, well-formed UTF-8.
bool ValidFolderName(const char* folder);

} // namespace xamo::imap
