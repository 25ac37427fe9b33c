/*
 * Splits the bodies of Content-Type and Content-Disposition fields into a type and a list of
 * attribute=value pairs. ParseContentType and ParseDisposition clean the working text, read the
 * leading type as views, copy it, drop what stands before the first ";" and hand the rest to
 * ParseParameterList. ParseParameterList and FindParameterIn share the same cutting at ";" and the
 * same reading of a pair, so the copying path and the view-only path agree on what a parameter is.
 * The views point into the working text, so they must be copied before that text is changed.
 */
#include "parse/content_type_field.h"

#include "core/file_name.h"
#include "core/header_field.h"

#include <cstring>
#include <string_view>

namespace xamo {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The first `wanted` character of text[from, last] outside quoted strings, or kNone.
std::size_t FindOutsideQuotes(std::string_view text, char wanted, std::size_t from,
                              std::size_t last) noexcept {
    if (text.empty() || from > last) {
        return kNone;
    }
    if (last >= text.size()) {
        last = text.size() - 1;
    }
    for (std::size_t i = from; i <= last; ++i) {
        if (text[i] == '"') {
            // A result equal to i means that no quoted string was skipped; the quote is then
            // compared with `wanted` like any other character. Otherwise the search goes on after
            // the returned position.
            const std::size_t skipped = SkipQuotedAt(text, i, last);
            if (skipped != i) {
                i = skipped;
                continue;
            }
        }
        if (text[i] == wanted) {
            return i;
        }
    }
    return kNone;
}

std::string_view TrimRightSpaces(std::string_view text) noexcept {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view TrimBothSpaces(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return TrimRightSpaces(text);
}

TextBuffer Copy(std::string_view text) {
    // A default view has a null data pointer, so an empty view is passed on as "" with length 0.
    return TextBuffer(text.empty() ? "" : text.data(), text.size());
}

// Whether text[position] follows an odd run of backslashes that starts at or after `floor`.
bool EscapedWithin(std::string_view text, std::size_t floor, std::size_t position) noexcept {
    std::size_t run = 0;
    // The bound keeps position - run - 1 at or above `floor`, so the index cannot wrap below zero.
    // Two backslashes before a quote escape each other and leave it active; one or three escape
    // it.
    while (position > floor + run && text[position - run - 1] == '\\') {
        ++run;
    }
    return (run & 1u) != 0;
}

// The attribute and value of the pair in text[start, end], as views (the value still holds its
// escapes; empty when nothing follows "="). False when no attribute is read.
bool ParameterViewsIn(std::string_view text, std::size_t start, std::size_t end,
                      std::string_view& attribute, std::string_view& value) noexcept {
    attribute = value = std::string_view();
    // `end` is the position of the last character, not one past it, so a pair of one character has
    // start == end.
    if (start >= end || end >= text.size()) {
        return false;
    }
    const std::size_t equals = FindOutsideQuotes(text, '=', start, end);
    if (equals == kNone || equals == start) {
        return false;
    }
    attribute = TrimBothSpaces(text.substr(start, equals - start));
    if (attribute.empty()) {
        return false;
    }
    // "name=" counts as a pair that was read, with an empty value.
    if (equals == end) {
        return true;
    }
    std::size_t open = kNone;
    // The first unescaped quote anywhere after "=" opens the value, and what stands between "="
    // and that quote is dropped: x=ab"cd" gives cd.
    for (std::size_t i = equals + 1; i <= end; ++i) {
        if (text[i] == '"' && !EscapedWithin(text, 0, i)) {
            open = i;
            break;
        }
    }
    if (open != kNone) {
        const std::size_t close = FindClosingQuote(text, open, end);
        // With no closing quote the value runs through `end`. For name="a b" the quotes are at 5
        // and 9, so the value is the 3 characters from 6 on; spaces inside quotes are kept, while
        // an unquoted value is trimmed.
        const std::size_t stop = close == kNone ? end + 1 : close;
        value = text.substr(open + 1, stop - open - 1);
    } else {
        value = TrimBothSpaces(text.substr(equals + 1, end - equals));
    }
    return true;
}

// Reads one attribute=value pair; with only_attribute, a pair of another attribute is left
// unread (false) before its value is copied.
bool ParseParameterIn(std::string_view text, std::size_t start, std::size_t end,
                      MimeParameter& parameter, const char* only_attribute = nullptr) {
    // Reset first, so that a false return leaves a null attribute and an empty value rather than
    // those of an earlier pair.
    parameter.attribute = TextBuffer();
    parameter.value = TextBuffer("");
    std::string_view attribute;
    std::string_view value;
    if (!ParameterViewsIn(text, start, end, attribute, value) ||
        (only_attribute != nullptr && !NamesEqual(attribute, only_attribute))) {
        return false;
    }
    parameter.attribute = Copy(attribute);
    if (value.empty()) {
        return true;
    }
    TextBuffer stored = Copy(value);
    if (!stored.IsNull()) {
        // Escapes are removed in place in the copy, never in `text`, because the caller goes on
        // reading later pairs from the same text.
        RemoveEscapes(stored.Data());
        stored.Truncate(std::strlen(stored.Chars())); // the length after the escapes went
    }
    parameter.value = std::move(stored);
    return true;
}

// The stretches [begin, stop) of a parameter list (trimmed, a leading ";" dropped) that each
// ";" outside quoted strings ends, in order: what follows a ";" is read as if the text through
// it had been removed. visit(begin, stop) returns false to stop.
template <class Visit> void ForEachStretch(std::string_view text, Visit&& visit) {
    std::size_t begin = 0;
    // begin may equal the size, so an empty text or one that ends in ";" yields an empty last
    // stretch, which visitors must expect. For "a=1;b=2" the stretches are [0, 3) and [4, 7).
    while (begin <= text.size()) {
        const std::size_t semicolon =
            begin < text.size() ? FindOutsideQuotes(text, ';', begin, text.size() - 1) : kNone;
        const std::size_t stop = semicolon == kNone ? text.size() : semicolon;
        if (!visit(begin, stop) || semicolon == kNone) {
            break;
        }
        begin = semicolon + 1;
    }
}

} // namespace

int ReadMediaType(std::string_view text, std::string_view& type, std::string_view& subtype,
                  std::size_t& parameters) noexcept {
    type = subtype = std::string_view();
    parameters = kNone;
    if (text.empty()) {
        return 0;
    }
    const std::size_t slash = FindOutsideQuotes(text, '/', 0, text.size() - 1);
    if (slash == kNone || slash == 0) {
        return 0;
    }
    type = TrimRightSpaces(text.substr(0, slash));
    const std::string_view rest = TrimBothSpaces(text.substr(slash + 1));
    // Nothing after the slash, or a ";" right after it, leaves the type set and the subtype empty,
    // hence 1.
    if (rest.empty()) {
        return 1;
    }
    const std::size_t semicolon = FindOutsideQuotes(rest, ';', 0, rest.size() - 1);
    if (semicolon == 0) {
        return 1;
    }
    subtype = TrimRightSpaces(rest.substr(0, semicolon));
    if (semicolon != kNone) {
        // `rest` begins after the slash and any spaces, so its offset within `text` is added back.
        // In "text/plain; charset=x" rest starts at 5 and has its ";" at 5, which gives 10.
        parameters = static_cast<std::size_t>(rest.data() - text.data()) + semicolon;
    }
    return 2;
}

bool ReadDispositionType(std::string_view text, std::string_view& type,
                         std::size_t& parameters) noexcept {
    type = std::string_view();
    parameters = kNone;
    if (text.empty()) {
        return false;
    }
    const std::size_t semicolon = FindOutsideQuotes(text, ';', 0, text.size() - 1);
    // A body that starts with ";" has no type, so a position handed back for the parameters is at
    // least 1; ParseDisposition subtracts 1 from it.
    if (semicolon == 0) {
        return false;
    }
    type = TrimRightSpaces(text.substr(0, semicolon));
    parameters = semicolon;
    return true;
}

bool ParseParameter(const char* text, std::int64_t start, std::int64_t end,
                    MimeParameter& parameter) {
    parameter.attribute = TextBuffer();
    parameter.value = TextBuffer("");
    if (text == nullptr || start < 0 || end < 0) {
        return false;
    }
    const std::string_view view(text);
    // Both positions must lie inside the text, `end` being inclusive. The signs were checked
    // above, so the casts cannot turn a negative number into a large one.
    if (static_cast<std::uint64_t>(start) >= view.size() ||
        static_cast<std::uint64_t>(end) >= view.size()) {
        return false;
    }
    return ParseParameterIn(view, static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                            parameter);
}

bool ParseParameterList(FieldText& working, std::vector<MimeParameter>& parameters,
                        const char* only_attribute) {
    if (working.IsNull()) {
        return false;
    }
    working.TrimSpaces();
    std::string_view text = working.View();
    if (text.empty()) {
        return true;
    }
    if (text.front() == ';') {
        working.DropThrough(0);
        // The view is taken again because DropThrough has changed the text it pointed into.
        text = working.View();
    }
    ForEachStretch(text, [&](std::size_t begin, std::size_t stop) {
        MimeParameter parameter;
        // stop is exclusive and the pair reader wants the last position, hence stop - 1; testing
        // stop > begin first keeps that from wrapping at 0. Stretches without an attribute are
        // skipped and do not end the list.
        if (stop > begin && ParseParameterIn(text, begin, stop - 1, parameter, only_attribute)) {
            parameters.push_back(std::move(parameter));
        }
        return true;
    });
    return true;
}

bool FindParameterIn(std::string_view text, const char* attribute,
                     std::string_view& value) noexcept {
    value = std::string_view();
    text = TrimBothSpaces(text);
    if (!text.empty() && text.front() == ';') {
        text.remove_prefix(1);
    }
    bool found = false;
    ForEachStretch(text, [&](std::size_t begin, std::size_t stop) {
        // Each stretch is read into local views, so a pair of another name never shows up in the
        // caller's `value`.
        std::string_view name;
        std::string_view piece;
        if (stop > begin && ParameterViewsIn(text, begin, stop - 1, name, piece) &&
            NamesEqual(name, attribute)) {
            value = piece;
            found = true;
        }
        return !found;
    });
    return found;
}

bool ParseContentType(ContentTypeField& field, const char* only_attribute) {
    field.type = TextBuffer();
    field.subtype = TextBuffer();
    field.parameters.clear();
    if (field.working.IsNull()) {
        return false;
    }
    field.working.CleanFieldBody();
    std::string_view type;
    std::string_view subtype;
    std::size_t parameters = kNone;
    const int read = ReadMediaType(field.working.View(), type, subtype, parameters);
    if (read >= 1) {
        // Copied before the subtype is judged, so a body such as "text/" still leaves its type
        // behind although the result is false.
        field.type = Copy(type);
    }
    if (read < 2) {
        return false;
    }
    field.subtype = Copy(subtype);
    if (parameters == kNone) {
        return true;
    }
    // Drops up to, but not including, the ";", which ParseParameterList then removes itself. With
    // the ";" at 10, DropThrough(9) leaves "; charset=x". The type and subtype views are no longer
    // usable after this, which is why both were copied above.
    field.working.DropThrough(static_cast<std::int64_t>(parameters) - 1);
    return ParseParameterList(field.working, field.parameters, only_attribute);
}

bool ParseDisposition(DispositionField& field) {
    field.type = TextBuffer();
    field.parameters.clear();
    if (field.working.IsNull()) {
        return false;
    }
    field.working.CleanFieldBody();
    std::string_view type;
    std::size_t parameters = kNone;
    if (!ReadDispositionType(field.working.View(), type, parameters)) {
        return false;
    }
    // Copied here because DropThrough below changes the text that `type` points into.
    field.type = Copy(type);
    if (parameters == kNone) {
        return true;
    }
    field.working.DropThrough(static_cast<std::int64_t>(parameters) - 1);
    return ParseParameterList(field.working, field.parameters);
}

const TextBuffer* FindParameter(const std::vector<MimeParameter>& parameters,
                                const char* attribute) noexcept {
    if (attribute == nullptr) {
        return nullptr;
    }
    for (const MimeParameter& parameter : parameters) {
        if (NamesEqual(parameter.attribute.View(), attribute)) {
            // The pointer leads into the vector's own element, so it holds only while the vector
            // is neither changed nor destroyed.
            return &parameter.value;
        }
    }
    return nullptr;
}

bool SanitizeFilename(DispositionField& field) {
    for (MimeParameter& parameter : field.parameters) {
        if (!NamesEqual(parameter.attribute.View(), "filename")) {
            continue;
        }
        char* value = parameter.value.Data();
        // Each character is replaced by exactly one "_", so the length stays right. A null value
        // skips the loop but still counts as a parameter found.
        for (std::uint32_t i = 0; value != nullptr && i < parameter.value.Length(); ++i) {
            if (IsForbiddenFileNameCharacter(value[i])) {
                value[i] = '_';
            }
        }
        return true;
    }
    return false;
}

} // namespace xamo
