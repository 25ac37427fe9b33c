// What the message queries read from a parsed message: its date and decoded subject, the body
// part for a preferred format with its subtype and charset, and an attachment's file name.
#include "parse/parsed_message.h"

#include "codec/charset_text.h"
#include "codec/header_text.h"
#include "core/body_format.h"
#include "core/date_time.h"
#include "parse/content_type_field.h"

#include <new>
#include <string>
#include <string_view>

namespace xamo {
namespace {

// A body format selector that reads like kFormatSubtype.
constexpr std::uint32_t kFormatSubtypeAlias = kFormatSubtype + 1;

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

} // namespace xamo
