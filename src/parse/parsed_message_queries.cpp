// What the message queries read from a parsed message: its date and decoded subject, the body
// part for a preferred format with its subtype and charset, and an attachment's file name.
#include "parse/parsed_message.h"

#include "codec/charset_text.h"
#include "codec/header_text.h"
#include "core/body_format.h"
#include "core/date_time.h"
#include "core/file_name.h"
#include "parse/content_type_field.h"
#include "parse/extended_parameter.h"

#include <new>
#include <string>
#include <string_view>

namespace xamo {
namespace {

// A body format selector that reads like XAMO_FORMAT_SUBTYPE.
constexpr std::uint32_t kFormatSubtypeAlias = XAMO_FORMAT_SUBTYPE + 1;

// The preferred subtype of "text" for a format selector, or null for no
// preference.
const char* PreferredSubtype(std::uint32_t format, const char* subtype) {
    return format == kFormatSubtypeAlias ? subtype : TextSubtypeOfFormat(format, subtype);
}

} // namespace

// The subtype of a body part as written, "plain" when it has none.
std::string BodySubtype(const MimeEntity& entity) {
    ContentTypeField field;
    entity.ReadContentType(field);
    if (field.subtype.IsNull()) {
        return "plain";
    }
    return std::string(field.subtype.View());
}

namespace {

bool IsTextPart(const MimeEntity& part) {
    const ContentClass c = part.ClassifyContent();
    return !part.IsUnknownEncoding() &&
           (c == ContentClass::NoContentType || c == ContentClass::UnreadableType ||
            c == ContentClass::Text);
}

bool IsMarkedAttachment(const MimeEntity& part) {
    const DispositionClass d = part.ClassifyDisposition();
    return d == DispositionClass::Attachment || d == DispositionClass::Other;
}

bool IsRelated(const MimeEntity& part) {
    ContentTypeField field;
    return part.ReadContentType(field) && NamesEqual(field.type.View(), "multipart") &&
           NamesEqual(field.subtype.View(), "related");
}

// The first of `candidates` of the preferred subtype when there are several, else the last.
template <class Candidates, class PartOf>
std::size_t PreferredCandidate(const Candidates& candidates, PartOf&& part_of, std::uint32_t format,
                               const char* subtype) {
    if (candidates.size() > 1) {
        if (const char* preferred = PreferredSubtype(format, subtype)) {
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (NamesEqual(BodySubtype(part_of(candidates[i])), preferred)) {
                    return i;
                }
            }
        }
    }
    return candidates.size() - 1;
}

// The text parts a first-level multipart/alternative offers as the body (every text part, as
// when the message itself is an alternative).
void AlternativeTexts(const MultipartEntity& parts, std::vector<const MimeEntity*>& texts) {
    for (const MimeEntity& child : parts.Children()) {
        if (IsTextPart(child)) {
            texts.push_back(&child);
        }
    }
}

// The split entities the nested body texts point into: a first-level entity and an
// alternative inside it.
struct NestedParts {
    MultipartEntity outer;
    MultipartEntity inner;
};

// The readable body of a message whose text sits one level down: the text parts of its
// first first-level multipart/alternative or multipart/related entity that has any (a related
// entity offers its first text part that is not marked as an attachment, or the text parts of
// an alternative inside it, whichever comes first).
bool NestedBodyTexts(const ParsedMessage& message, NestedParts& parts,
                     std::vector<const MimeEntity*>& texts) {
    for (std::int32_t index : message.Attachments()) {
        const MimeEntity& entity = message.Children()[static_cast<std::size_t>(index)];
        const ContentClass c = entity.ClassifyContent();
        const bool alternative = c == ContentClass::Alternative;
        if ((!alternative && !(c == ContentClass::Multipart && IsRelated(entity))) ||
            IsMarkedAttachment(entity)) {
            continue;
        }
        parts.outer = MultipartEntity(entity);
        if (!parts.outer.SplitMultipart(false)) {
            continue;
        }
        if (alternative) {
            AlternativeTexts(parts.outer, texts);
        } else {
            for (const MimeEntity& child : parts.outer.Children()) {
                if (child.ClassifyContent() == ContentClass::Alternative &&
                    !IsMarkedAttachment(child)) {
                    parts.inner = MultipartEntity(child);
                    if (parts.inner.SplitMultipart(false)) {
                        AlternativeTexts(parts.inner, texts);
                    }
                } else if (IsTextPart(child) && !IsMarkedAttachment(child)) {
                    texts.push_back(&child);
                }
                if (!texts.empty()) {
                    break;
                }
            }
        }
        if (!texts.empty()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ParsedMessage::ChooseBodyPart(std::uint32_t format, const char* subtype,
                                   MimeEntity& chosen) const {
    const std::vector<MimeEntity>& entities = Children();
    if (!body_parts_.empty()) {
        const std::size_t at = PreferredCandidate(
            body_parts_,
            [&](std::int32_t index) -> const MimeEntity& {
                return entities[static_cast<std::size_t>(index)];
            },
            format, subtype);
        chosen = entities[static_cast<std::size_t>(body_parts_[at])];
        return true;
    }
    NestedParts parts;
    std::vector<const MimeEntity*> texts;
    if (!NestedBodyTexts(*this, parts, texts)) {
        return false;
    }
    chosen = *texts[PreferredCandidate(
        texts, [](const MimeEntity* part) -> const MimeEntity& { return *part; }, format, subtype)];
    return true;
}

bool ParsedMessage::ReadDate(DateTime& date, bool& present) noexcept {
    const char* value = FindHeaderValue("Date", 0);
    present = value != nullptr;
    if (!present) {
        return true;
    }
    DateField field;
    field.working = FieldText(value);
    if (field.working.IsNull()) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    if (!field.ParseDateField()) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
    date = field.date;
    return true;
}

bool ParsedMessage::DecodedSubject(TextBuffer& subject) noexcept {
    subject.Release();
    const char* value = FindHeaderValue("Subject", 0);
    if (value == nullptr) {
        return true;
    }
    FieldText text(value);
    if (text.IsNull()) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    text.RemoveLineBreaks();
    if (!DecodeHeaderText(subject, text.Chars())) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

std::string ParsedMessage::SubjectUtf8(bool& charset_unknown) const {
    charset_unknown = false;
    const char* value = FindHeaderValue("Subject", 0);
    if (value == nullptr) {
        return std::string();
    }
    FieldText text(value);
    if (text.IsNull()) {
        throw std::bad_alloc();
    }
    text.RemoveLineBreaks();
    std::string subject;
    if (!DecodeHeaderTextToUtf8(subject, text.Chars(), charset_unknown)) {
        throw std::bad_alloc();
    }
    return subject;
}

TextBuffer BodyCharset(const MimeEntity& part) {
    ContentTypeField field;
    part.ReadContentType(field);
    const TextBuffer* charset = field.subtype.IsNull() ? nullptr : FindParameter(field, "charset");
    return charset != nullptr ? *charset : TextBuffer("us-ascii");
}

std::string BodyTextUtf8(const MimeEntity& part) {
    TextBuffer scratch;
    std::string_view text;
    std::string utf8;
    if (!part.DecodedBodyText(scratch, text)) {
        return utf8;
    }
    const TextBuffer charset = BodyCharset(part);
    if (!AppendAsUtf8(CharsetWithoutLanguage(charset.View()), text, utf8)) {
        utf8.clear();
        AppendUndeclaredAsUtf8(text, utf8);
    }
    return utf8;
}

TextBuffer AttachmentFilename(const MimeEntity& entity) {
    DispositionField field;
    entity.ReadDisposition(field);
    if (!SanitizeFilename(field)) {
        return TextBuffer();
    }
    const TextBuffer* name = FindParameter(field, "filename");
    return name != nullptr ? *name : TextBuffer();
}

namespace {

// The length of the UTF-8 sequence at `i` when it encodes a character a file name must not show:
// a C1 control (U+0080 to U+009F) or a bidirectional override, embedding or isolate, which can
// make a name read backwards ("report\u202Efdp.exe"); 0 otherwise.
std::size_t HiddenControlAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        return next >= 0x80 && next <= 0x9F ? 2 : 0;
    }
    if (c == 0xE2 && i + 2 < text.size()) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
            (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
            return 3;
        }
    }
    return 0;
}

// A parameter that names a file, in UTF-8: an extended value from its declared charset, a plain
// one with its encoded words decoded.
bool NameParameterUtf8(const std::vector<MimeParameter>& parameters, const char* attribute,
                       std::string& name, bool& charset_unknown) {
    const ExtendedParameter value = ReadExtendedParameter(parameters, attribute);
    if (!value.present || value.octets.empty()) {
        return false;
    }
    name.clear();
    if (value.declared) {
        charset_unknown = !AppendAsUtf8(value.charset, value.octets, name);
    } else if (value.extended) {
        AppendUndeclaredAsUtf8(value.octets, name);
    } else if (!DecodeHeaderTextToUtf8(name, value.octets.c_str(), charset_unknown)) {
        throw std::bad_alloc();
    }
    return true;
}

} // namespace

std::string OfferedFilenameUtf8(const MimeEntity& entity, bool& charset_unknown) {
    charset_unknown = false;
    std::string name;
    DispositionField disposition;
    entity.ReadDisposition(disposition);
    if (!NameParameterUtf8(disposition.parameters, "filename", name, charset_unknown)) {
        ContentTypeField type;
        entity.ReadContentType(type);
        if (!NameParameterUtf8(type.parameters, "name", name, charset_unknown)) {
            return std::string();
        }
    }
    return name;
}

std::string AttachmentFilenameUtf8(const MimeEntity& entity, bool& charset_unknown) {
    // The shared file-name rules work on octets; the hidden UTF-8 controls go first. The name
    // is not cut (its room allows the "_" a device name gets), so that no UTF-8 sequence is split.
    const std::string shown = ShowableFileName(OfferedFilenameUtf8(entity, charset_unknown));
    return shown.empty() ? shown : SafeFileName(shown, shown.size() + 1);
}

std::string ShowableFileName(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (const std::size_t hidden = HiddenControlAt(name, i)) {
            shown += '_';
            i += hidden - 1;
        } else {
            shown += c < 0x20 || c == 0x7F ? '_' : name[i];
        }
    }
    return shown;
}

} // namespace xamo
