/*
 * Turns stored mailboxes and groups into address list text, appended to a string the caller owns.
 * FormatGroup hands each listed member to FormatMailbox, and both add names and addresses through
 * PlacePiece, which breaks lines only between pieces. The column travels by reference through
 * these calls, so it must match the end of the text before the first one.
 */
#include "compose/address_format.h"

#include "codec/header_text.h"

#include <cstring>

namespace xamo {

namespace {

std::string TrimmedCopy(const char* text) {
    if (text == nullptr) {
        return std::string();
    }
    const char* start = text;
    while (*start == ' ') {
        ++start;
    }
    std::size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == ' ') {
        --length;
    }
    return std::string(start, length);
}

// Writes `piece`, folding before it when it would end beyond the fold column.
void PlacePiece(std::string& out, const std::string& piece, std::int32_t& column,
                std::int32_t indent) {
    // A piece may end exactly at column 78: from column 70, 8 characters stay on the line, while
    // 10 start a new one, which with an indent of 1 leaves the column at 11.
    std::int32_t length = static_cast<std::int32_t>(piece.size());
    if (column + length > kFoldColumn) {
        out += "\r\n";
        out.append(static_cast<std::size_t>(indent), ' ');
        column = indent + length;
    } else {
        column += length;
    }
    out += piece;
}

} // namespace

std::string QuotedPhrase(const std::string& name) {
    if (!name.empty() && name[0] == '"') {
        return name;
    }
    TextBuffer decoded;
    // Encoded words show only by decoding: if the decoded text differs from the name, the name
    // holds some and stays unquoted.
    if (DecodeHeaderText(decoded, name.c_str()) && !decoded.IsNull() && decoded.View() != name) {
        return name; // holds encoded words
    }
    return "\"" + name + "\"";
}

void FormatMailbox(std::string& out, const Mailbox& mailbox, std::int32_t& column,
                   std::int32_t indent) {
    std::string name_part = TrimmedCopy(mailbox.DisplayName());
    if (!name_part.empty()) {
        name_part = QuotedPhrase(name_part);
        name_part += ' ';
    }
    PlacePiece(out, name_part, column, indent);

    std::string address_part = TrimmedCopy(mailbox.Address());
    if (address_part.empty() || address_part[0] != '<') {
        address_part = "<" + address_part + ">";
    }
    PlacePiece(out, address_part, column, indent);
}

void FormatGroup(std::string& out, const ComposedGroup& group, std::int32_t& column,
                 std::int32_t indent) {
    std::string name_part = QuotedPhrase(TrimmedCopy(group.name.Chars()));
    name_part += group.list_members != 0 ? ": " : ":;";
    PlacePiece(out, name_part, column, indent);
    if (group.list_members == 0) {
        return;
    }
    bool first = true;
    for (const Mailbox& member : group.members) {
        if (!first) {
            // The separator bypasses PlacePiece, so the column is advanced by hand.
            out += ", ";
            column += 2;
        }
        first = false;
        FormatMailbox(out, member, column, indent);
    }
    PlacePiece(out, ";", column, indent);
}

} // namespace xamo
