// The structured MIME fields of an entity: Content-Type (type, subtype, parameters) and
// Content-Disposition (type, parameters), read from a working copy of the field body, and the
// classes the parse driver files entities by.
#pragma once

#include "core/field_text.h"
#include "core/text_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace xamo {

// One attribute=value pair of a parameter list; the value is the empty text when none was given.
struct MimeParameter {
    TextBuffer attribute;
    TextBuffer value;
};

struct ContentTypeField {
    FieldText working; // the field body, cleaned and consumed while reading
    std::vector<MimeParameter> parameters;
    TextBuffer type;    // as written; null when none was read
    TextBuffer subtype; // as written; null when none was read
};

struct DispositionField {
    FieldText working;
    std::vector<MimeParameter> parameters;
    TextBuffer type; // the disposition type as written; null when none was read
};

enum class ContentClass : std::int32_t {
    NoContentType = 1, // no Content-Type field
    UnreadableType = 2,
    Text = 3,
    Discrete = 4, // image, audio, video, application
    Message = 5,
    Multipart = 6, // any multipart but alternative and digest
    Alternative = 7,
    Digest = 8,
    Other = 9,
};

enum class DispositionClass : std::int32_t {
    None = 1, // no Content-Disposition field
    Unreadable = 2,
    Inline = 3,
    Attachment = 4,
    Other = 5,
};

// Reads type, subtype and parameters from field.working; true when type and subtype were read.
// A type once read stays set even when reading stops at the subtype. With only_attribute, only
// the parameters of that attribute (case-blind) are kept.
bool ParseContentType(ContentTypeField& field, const char* only_attribute = nullptr);
// Reads the disposition type and parameters; true when the type was read.
bool ParseDisposition(DispositionField& field);
// Appends the ";"-separated parameters left in `working` (with only_attribute, only those of that
// attribute); false only for a null text.
bool ParseParameterList(FieldText& working, std::vector<MimeParameter>& parameters,
                        const char* only_attribute = nullptr);
// The type and subtype of a cleaned Content-Type body as ParseContentType reads them, as views
// into the text, with the position of the ";" that starts the parameters (npos when none).
// Returns how many of the two were read (0, 1 or 2), so that a caller that only looks at them
// needs no copies.
int ReadMediaType(std::string_view text, std::string_view& type, std::string_view& subtype,
                  std::size_t& parameters) noexcept;
// Likewise the type of a cleaned Content-Disposition body; false when none was read.
bool ReadDispositionType(std::string_view text, std::string_view& type,
                         std::size_t& parameters) noexcept;
// The value of the first parameter named `attribute` (case-blind) in a parameter list (the text
// from its ";" on) as ParseParameterList reads it, as a view into the text that still holds its
// backslash escapes; false when there is none.
bool FindParameterIn(std::string_view text, const char* attribute,
                     std::string_view& value) noexcept;
// Reads one attribute=value pair from text[start, end]; true when an attribute was read.
bool ParseParameter(const char* text, std::int64_t start, std::int64_t end,
                    MimeParameter& parameter);

// The value of the first parameter with that attribute (case-blind), or null (also for a null
// attribute).
const TextBuffer* FindParameter(const std::vector<MimeParameter>& parameters,
                                const char* attribute) noexcept;
inline const TextBuffer* FindParameter(const ContentTypeField& field, const char* attribute) {
    return FindParameter(field.parameters, attribute);
}
inline const TextBuffer* FindParameter(const DispositionField& field, const char* attribute) {
    return FindParameter(field.parameters, attribute);
}
// Replaces the forbidden file-name characters (kForbiddenFileNameCharacters: \ / : * ? " < > |)
// in the first "filename" parameter's value by "_"; false when there is no such parameter.
bool SanitizeFilename(DispositionField& field);

} // namespace xamo
