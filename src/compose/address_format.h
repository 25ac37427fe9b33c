// How the serializer writes mailboxes and groups into an address list field, folding the list
// so that no line runs beyond column 78 unless a single name or address is longer than that.
#pragma once

#include "compose/composed_group.h"
#include "core/mailbox.h"

#include <cstdint>
#include <string>

namespace xamo {

constexpr std::int32_t kFoldColumn = 78;

// Appends one mailbox: a quoted display name (left bare when it holds encoded words or is
// quoted already), a space and the address in angle brackets, or the bracketed address alone.
// `column` is the position on the line before and after; a fold is CR LF and `indent` spaces.
void FormatMailbox(std::string& out, const Mailbox& mailbox, std::int32_t& column,
                   std::int32_t indent);

// Appends one group: its name and ": ", the members and ";" when they are listed, or the name
// and ":;" when they are not.
void FormatGroup(std::string& out, const ComposedGroup& group, std::int32_t& column,
                 std::int32_t indent);

// The name as written in a phrase: in double quotes unless it starts with one or holds
// RFC 2047 encoded words (which may not stand inside quotes). `name` is already trimmed.
std::string QuotedPhrase(const std::string& name);

} // namespace xamo
