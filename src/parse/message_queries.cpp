// The message queries of a parsed message: date, subject, the readable body in
// a preferred format with its format and charset, attachments and the
// attachment file name.
#include "parse/parsed_message.h"

#include "codec/header_text.h"
#include "core/date_time.h"
#include "parse/content_type_field.h"

#include <string>
#include <string_view>

namespace xamo {
namespace {

// The preferred subtype of "text" for a format selector, or null for no
// preference.
const char* PreferredSubtype(std::uint32_t format, const char* subtype) {
    switch (format) {
    case 1:
        return "plain";
    case 2:
        return "html";
    case 3:
        return "enriched";
    case 4:
    // The caller's own subtype is used here and may be null, which means no preference.
    case 5:
        return subtype;
    default:
        return nullptr;
    }
}

// The subtype of a body part as written, "plain" when it has none.
std::string BodySubtype(const MimeEntity& entity) {
    ContentTypeField field;
    entity.ReadContentType(field);
    if (field.subtype.IsNull()) {
        return "plain";
    }
    return std::string(field.subtype.View());
}

// Saturates instead of wrapping, so a length of 3000000000 is reported as 2147483647 and not as a
// negative number.
std::int32_t ClampSize(std::int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

// body_parts_ holds indexes into Children(), and the result points into that vector. The
// preference matters only when there are several parts; the first match wins, and without a match
// the last part is taken. With a plain and then an html part, format 1 gives the plain one, while
// formats 0 and 3 both give the html one.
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

bool ParsedMessage::GetDate(char* buffer, std::int32_t* size, std::uint32_t flags) noexcept {
    const char* value = FindHeaderValue("Date", 0);
    if (value == nullptr) {
        // A message without the field is not an error: the caller gets the absent text and true.
        ReturnAbsentText(buffer, size);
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
    // Bits 2 and 4 switch the short names off, so flags 0 gives short weekday and month. Bit 1
    // selects the date alone, and bits 8 and 16 are then not looked at. Flags 3 thus gives a date
    // without time, with the weekday not shortened and the month short.
    const bool short_weekday = (flags & 2) == 0;
    const bool short_month = (flags & 4) == 0;
    std::int32_t written;
    if (flags & 1) {
        written = field.date.FormatDate(buffer, *size, short_weekday, short_month);
    } else {
        written = field.date.FormatDateTime(buffer, *size, short_weekday, short_month,
                                            (flags & 8) != 0, false, (flags & 16) != 0);
    }
    // Checked before *size is overwritten, so a failed format leaves the caller's size as it was.
    if (written < 0) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
    *size = written;
    return true;
}

bool ParsedMessage::GetSubject(char* buffer, std::int32_t* size) noexcept {
    const char* value = FindHeaderValue("Subject", 0);
    if (value == nullptr) {
        ReturnAbsentText(buffer, size);
        return true;
    }
    FieldText text(value);
    if (text.IsNull()) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    // Line breaks of a folded field are removed before decoding, so that the decoder gets the
    // subject as one line.
    text.RemoveLineBreaks();
    TextBuffer decoded;
    if (!DecodeHeaderText(decoded, text.Chars())) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    ReturnText(decoded.Chars(), buffer, size);
    return true;
}

namespace {

// Runs `reply` on the body part `choose` picks; with no such part, or on any failure, the
// caller gets the absent text.
template <class Choose, class Reply>
void ReplyFromBodyPart(Choose&& choose, char* buffer, std::int32_t* size, Reply&& reply) noexcept {
    // Choosing the part is inside the try as well, because comparing subtypes builds strings and
    // may throw, and nothing may leave a noexcept function.
    try {
        const MimeEntity* part = choose();
        if (part == nullptr) {
            ReturnAbsentText(buffer, size);
            return;
        }
        reply(*part);
    } catch (...) {
        ReturnAbsentText(buffer, size);
    }
}

} // namespace

void ParsedMessage::GetBody(char* buffer, std::int32_t* size, std::uint32_t format,
                            const char* subtype) const noexcept {
    // *size is both input and output: its value is passed to DecodedBodyText first and then
    // replaced by the returned length, clamped to 32 bits.
    ReplyFromBodyPart(
        [&] { return ChooseBodyPart(format, subtype); }, buffer, size,
        [&](const MimeEntity& part) { *size = ClampSize(part.DecodedBodyText(buffer, *size)); });
}

void ParsedMessage::GetBodyFormat(char* buffer, std::int32_t* size, std::uint32_t format,
                                  const char* subtype) const noexcept {
    ReplyFromBodyPart([&] { return ChooseBodyPart(format, subtype); }, buffer, size,
                      [&](const MimeEntity& part) {
                          // The view refers to a temporary string, which lives until the end of
                          // this full expression and so outlasts the ReturnText call.
                          ReturnText(std::string_view(BodySubtype(part)), buffer, size);
                      });
}

void ParsedMessage::GetBodyCharSet(char* buffer, std::int32_t* size, std::uint32_t format,
                                   const char* subtype) const noexcept {
    ReplyFromBodyPart([&] { return ChooseBodyPart(format, subtype); }, buffer, size,
                      [&](const MimeEntity& part) {
                          ContentTypeField field;
                          part.ReadContentType(field);
                          // The charset parameter is consulted only when a subtype was read;
                          // otherwise, or without such a parameter, the answer is us-ascii, the
                          // MIME default. The pointer leads into `field`, which must therefore
                          // live until the text is returned.
                          const TextBuffer* charset =
                              field.subtype.IsNull() ? nullptr : FindParameter(field, "charset");
                          if (charset == nullptr) {
                              ReturnText("us-ascii", buffer, size);
                          } else {
                              ReturnText(charset, buffer, size);
                          }
                      });
}

// Offers only the "filename" parameter of the disposition. SanitizeFilename edits that value
// inside `field`, so it has to run before FindParameter, which then finds the same first
// parameter: "a/b.txt" is returned as "a_b.txt". Since SanitizeFilename returned true, the lookup
// cannot give null.
void GetAttachmentFilename(const MimeEntity& entity, char* buffer, std::int32_t* size) noexcept {
    try {
        DispositionField field;
        entity.ReadDisposition(field);
        if (!SanitizeFilename(field)) {
            ReturnAbsentText(buffer, size);
            return;
        }
        ReturnText(FindParameter(field, "filename"), buffer, size);
    } catch (...) {
        ReturnAbsentText(buffer, size);
    }
}

} // namespace xamo
