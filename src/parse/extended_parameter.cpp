/*
 * Reads one parameter out of a list in which it may appear whole, extended or cut into numbered
 * pieces. ReadExtendedParameter sorts the matching attributes by their suffix in one pass and then
 * picks one form: the whole extended value, else the pieces from 0 on, else the plain value,
 * whatever their order in the list. Charset and language are split off before percent escapes are
 * resolved, and the octets are returned without charset conversion.
 */
#include "parse/extended_parameter.h"

#include "core/header_field.h"

#include <cstdint>
#include <map>

namespace xamo {
namespace {

// The most pieces a continued value is joined from; later pieces are left out.
constexpr std::uint32_t kMostPieces = 1000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent escapes resolved; a "%" without two hexadecimal digits stays as it stands.
void AppendUnescaped(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41b" becomes "Ab", while a final "%4" is copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
}

// Splits "charset'language'value" of an extended first piece; false when the two quotes are
// missing (the whole text is then the value).
bool SplitCharsetAndLanguage(std::string_view text, ExtendedParameter& out,
                             std::string_view& rest) {
    // Splitting happens on the still escaped text, so a quote written as %27 is not taken for a
    // separator. "utf-8'en'a%20b" gives utf-8, en and a%20b.
    const std::size_t first = text.find('\'');
    const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
    if (second == std::string_view::npos) {
        rest = text;
        return false;
    }
    out.charset.assign(text.substr(0, first));
    out.language.assign(text.substr(first + 1, second - first - 1));
    rest = text.substr(second + 1);
    return true;
}

// The value is a view into the parameter's buffer, so a Piece must not outlive the parameter list.
struct Piece {
    bool extended = false;
    std::string_view value;
};

// What follows `name` in an attribute: "" plain, "*" extended, "*N" or "*N*" a piece. False
// for any other attribute.
bool ReadSuffix(std::string_view attribute, std::string_view name, bool& extended, bool& numbered,
                std::uint32_t& number) {
    if (attribute.size() < name.size() || !NamesEqual(attribute.substr(0, name.size()), name)) {
        return false;
    }
    std::string_view suffix = attribute.substr(name.size());
    extended = false;
    numbered = false;
    number = 0;
    if (suffix.empty()) {
        return true;
    }
    // Without the star this is another attribute that merely starts alike, such as "filename2"
    // when "filename" is sought.
    if (suffix.front() != '*') {
        return false;
    }
    suffix.remove_prefix(1);
    if (suffix.empty()) {
        extended = true;
        return true;
    }
    if (suffix.back() == '*') {
        extended = true;
        suffix.remove_suffix(1);
    }
    // At most four digits keep `number` at 9999 or less, so it cannot overflow. "*0" is accepted
    // but "*01" is not, so no piece number has two spellings.
    if (suffix.empty() || suffix.size() > 4 || (suffix.size() > 1 && suffix.front() == '0')) {
        return false;
    }
    for (char c : suffix) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    numbered = true;
    return true;
}

} // namespace

ExtendedParameter ReadExtendedParameter(const std::vector<MimeParameter>& parameters,
                                        std::string_view name) {
    ExtendedParameter result;
    const TextBuffer* plain = nullptr;
    const TextBuffer* extended_whole = nullptr;
    std::map<std::uint32_t, Piece> pieces;
    for (const MimeParameter& parameter : parameters) {
        bool extended = false;
        bool numbered = false;
        std::uint32_t number = 0;
        if (parameter.attribute.IsNull() ||
            !ReadSuffix(parameter.attribute.View(), name, extended, numbered, number)) {
            continue;
        }
        if (numbered) {
            if (number < kMostPieces) {
                // emplace keeps an existing entry, so the first piece with a given number wins;
                // the whole and plain forms below also keep their first occurrence.
                pieces.emplace(number, Piece{extended, parameter.value.View()});
            }
        } else if (extended) {
            extended_whole = extended_whole != nullptr ? extended_whole : &parameter.value;
        } else {
            plain = plain != nullptr ? plain : &parameter.value;
        }
    }
    if (extended_whole != nullptr) {
        result.present = true;
        result.extended = true;
        std::string_view rest;
        // An empty charset, as in "''abc", counts as undeclared, but the value is still cut after
        // the second quote and stays marked as extended.
        result.declared = SplitCharsetAndLanguage(extended_whole->View(), result, rest) &&
                          !result.charset.empty();
        AppendUnescaped(rest, result.octets);
        return result;
    }
    auto first = pieces.find(0);
    // Without piece 0 the other pieces are ignored and the plain form gets its turn.
    if (first != pieces.end()) {
        result.present = true;
        std::uint32_t expected = 0;
        for (const auto& [number, piece] : pieces) {
            // The map runs in ascending order, so the first mismatch is a gap: from pieces 0, 1
            // and 3 only 0 and 1 are joined.
            if (number != expected) {
                break;
            }
            ++expected;
            if (!piece.extended) {
                // A piece without the trailing star is taken literally, so a "%" in it is no
                // escape, even between extended pieces.
                result.octets += piece.value;
                continue;
            }
            result.extended = true;
            std::string_view rest = piece.value;
            // Only piece 0 can carry charset and language; quotes in later pieces belong to the
            // value.
            if (number == 0) {
                result.declared =
                    SplitCharsetAndLanguage(piece.value, result, rest) && !result.charset.empty();
            }
            AppendUnescaped(rest, result.octets);
        }
        return result;
    }
    if (plain != nullptr) {
        result.present = true;
        result.octets.assign(plain->View());
    }
    return result;
}

} // namespace xamo
