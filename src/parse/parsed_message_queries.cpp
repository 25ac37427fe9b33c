// What the message queries read from a parsed message: its date and decoded subject, the body
// part for a preferred format with its subtype and charset, and an attachment's file name.
#include "parse/parsed_message.h"

#include "codec/header_text.h"
#include "core/body_format.h"
#include "core/date_time.h"
#include "parse/content_type_field.h"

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

const MimeEntity* ParsedMessage::ChooseBodyPart(std::uint32_t format, const char* subtype) const {
    if (body_parts_.empty()) {
        return nullptr;
    }
    const std::vector<MimeEntity>& entities = Children();
    if (body_parts_.size() > 1) {
        const char* preferred = PreferredSubtype(format, subtype);
        if (preferred != nullptr) {
            for (std::int32_t index : body_parts_) {
                const MimeEntity& part = entities[static_cast<std::size_t>(index)];
                if (NamesEqual(BodySubtype(part), preferred)) {
                    return &part;
                }
            }
        }
    }
    return &entities[static_cast<std::size_t>(body_parts_.back())];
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

TextBuffer BodyCharset(const MimeEntity& part) {
    ContentTypeField field;
    part.ReadContentType(field);
    const TextBuffer* charset = field.subtype.IsNull() ? nullptr : FindParameter(field, "charset");
    return charset != nullptr ? *charset : TextBuffer("us-ascii");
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
