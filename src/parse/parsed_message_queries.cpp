// What the message queries read from a parsed message: its date and decoded subject, the body
// part for a preferred format with its subtype and charset, and an attachment's file name.
#include "parse/parsed_message.h"

#include "codec/charset_text.h"
#include "codec/header_text.h"
#include "core/body_format.h"
#include "core/date_time.h"
#include "parse/content_type_field.h"

#include <deque>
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

bool IsMultipartOf(const MimeEntity& part, const char* subtype) {
    ContentTypeField field;
    return part.ReadContentType(field) && NamesEqual(field.type.View(), "multipart") &&
           NamesEqual(field.subtype.View(), subtype);
}

bool IsRelated(const MimeEntity& part) {
    return IsMultipartOf(part, "related");
}

bool IsSigned(const MimeEntity& part) {
    return part.ClassifyContent() == ContentClass::Multipart && IsMultipartOf(part, "signed");
}

// The split multiparts that body candidates point into; a deque keeps their addresses while
// more are added.
using Splits = std::deque<MultipartEntity>;

// How deep the body search follows multiparts nested in multiparts.
constexpr int kMaxBodyDepth = 8;

// Adds the text parts `entity` offers as a body to `texts`: the entity itself when it is a text
// part not marked as an attachment; for multipart/alternative what each of its parts offers; for
// multipart/signed what its first part offers (RFC 1847: the second is the signature); for
// related, mixed and other multiparts what the first part that offers anything offers.
void OfferBody(const MimeEntity& entity, Splits& splits, std::vector<const MimeEntity*>& texts,
               int depth) {
    if (IsMarkedAttachment(entity)) {
        return;
    }
    if (IsTextPart(entity)) {
        texts.push_back(&entity);
        return;
    }
    const ContentClass c = entity.ClassifyContent();
    if ((c != ContentClass::Multipart && c != ContentClass::Alternative) ||
        depth >= kMaxBodyDepth) {
        return;
    }
    splits.emplace_back(entity);
    MultipartEntity& parts = splits.back();
    if (!parts.SplitMultipart(false)) {
        return;
    }
    const bool every_part = c == ContentClass::Alternative;
    const bool first_part_only = IsSigned(entity);
    for (const MimeEntity& child : parts.Children()) {
        const std::size_t before = texts.size();
        OfferBody(child, splits, texts, depth + 1);
        if (first_part_only || (!every_part && texts.size() > before)) {
            break;
        }
    }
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
                     std::vector<const MimeEntity*>& texts, std::int32_t* holder = nullptr) {
    for (std::size_t position = 0; position < message.Attachments().size(); ++position) {
        const std::int32_t index = message.Attachments()[position];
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
            if (holder != nullptr) {
                *holder = static_cast<std::int32_t>(position);
            }
            return true;
        }
    }
    return false;
}

} // namespace

std::int32_t ParsedMessage::NestedBodyAttachment() const {
    const std::vector<MimeEntity>& entities = Children();
    if (!body_parts_.empty() ||
        (ChildrenAreParts() && !entities.empty() && IsSigned(entities.front()))) {
        return -1;
    }
    NestedParts parts;
    std::vector<const MimeEntity*> texts;
    std::int32_t holder = -1;
    return NestedBodyTexts(*this, parts, texts, &holder) ? holder : -1;
}

bool ParsedMessage::ChooseBodyPart(std::uint32_t format, const char* subtype,
                                   MimeEntity& chosen) const {
    const std::vector<MimeEntity>& entities = Children();
    Splits splits;
    std::vector<const MimeEntity*> texts;
    // A multipart/signed first part holds the message's content; a text after it (a mailing
    // list's footer) is not the body.
    if (ChildrenAreParts() && !entities.empty() && IsSigned(entities.front())) {
        OfferBody(entities.front(), splits, texts, 1);
    }
    NestedParts parts;
    if (texts.empty()) {
        for (std::int32_t index : body_parts_) {
            texts.push_back(&entities[static_cast<std::size_t>(index)]);
        }
    }
    if (texts.empty()) {
        NestedBodyTexts(*this, parts, texts);
    }
    // A signed message's content is its first part, whatever multipart that is.
    if (texts.empty() && ChildrenAreParts() && !entities.empty() && IsSigned(*this)) {
        OfferBody(entities.front(), splits, texts, 1);
    }
    if (texts.empty()) {
        return false;
    }
    const auto part_of = [](const MimeEntity* part) -> const MimeEntity& { return *part; };
    const MimeEntity* best = texts[PreferredCandidate(texts, part_of, format, subtype)];
    // A subtype asked for that these candidates lack may sit deeper: the HTML of a
    // multipart/related inside the alternative, for one.
    const char* preferred = PreferredSubtype(format, subtype);
    if (preferred != nullptr && !NamesEqual(BodySubtype(*best), preferred) && ChildrenAreParts()) {
        std::vector<const MimeEntity*> deeper;
        const bool every_part = ClassifyContent() == ContentClass::Alternative;
        for (const MimeEntity& entity : entities) {
            const std::size_t before = deeper.size();
            OfferBody(entity, splits, deeper, 1);
            if (!every_part && deeper.size() > before) {
                break;
            }
        }
        for (const MimeEntity* candidate : deeper) {
            if (NamesEqual(BodySubtype(*candidate), preferred)) {
                best = candidate;
                break;
            }
        }
    }
    chosen = *best;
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
