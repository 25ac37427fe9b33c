/*
 * Produces the date, subject, body and attachment name texts behind the message query exports,
 * writing into the caller's buffer and size. The three body functions share one helper that picks
 * the part and runs their reply on it, so they agree on the part and on how failures look.
 * Functions returning a code report errors through it, while the void ones can only signal through
 * the text and size. All of them expect a non-null size.
 */
#include "api/message_texts.h"

#include "api/api_guard.h"
#include "api/return_text.h"
#include "core/date_time.h"
#include "parse/attachment_name.h"

#include "xamoemail.h"

#include <string>
#include <string_view>

namespace xamo::api {
namespace {

// Runs `reply` on the body part `choose` picks; with no such part, or on any failure, the
// caller gets the absent text.
template <class Reply>
void ReplyFromBodyPart(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                       char* buffer, std::int32_t* size, Reply&& reply) noexcept {
    // The callers are noexcept, so an exception from choosing the part or from the reply has to
    // stop here or the program would terminate. The part is a local object: a reply must finish
    // using its text before it returns.
    try {
        MimeEntity part;
        if (!message.ChooseBodyPart(format, subtype, part)) {
            ReturnAbsentText(buffer, size);
            return;
        }
        reply(part);
    } catch (...) {
        ReturnAbsentText(buffer, size);
    }
}

} // namespace

std::int32_t ReturnDate(ParsedMessage& message, std::uint32_t flags, char* buffer,
                        std::int32_t* size) {
    DateTime date;
    bool present = false;
    if (!message.ReadDate(date, present)) {
        return Code(message.LastError());
    }
    // A message without a date is not an error: it gives the absent text with Success, while a
    // failed read returned its code above.
    if (!present) {
        ReturnAbsentText(buffer, size);
        return Code(EmailResult::Success);
    }
    // The flags ask for the long forms, but the formatter takes the short ones, so the bits are
    // inverted. With flags 0, both names are short and the output has date and time without
    // seconds or zone.
    const bool short_weekday = (flags & XAMO_DATE_FULL_WEEKDAY) == 0;
    const bool short_month = (flags & XAMO_DATE_FULL_MONTH) == 0;
    std::int32_t written;
    // XAMO_DATE_ONLY wins: the seconds and zone bits are not consulted on this branch.
    if (flags & XAMO_DATE_ONLY) {
        written = date.FormatDate(buffer, *size, short_weekday, short_month);
    } else {
        written = date.FormatDateTime(buffer, *size, short_weekday, short_month,
                                      (flags & XAMO_DATE_WITH_SECONDS) != 0, false,
                                      (flags & XAMO_DATE_WITH_ZONE) != 0);
    }
    // A negative result means formatting failed; it is turned into a code and not stored in *size.
    // Until this point *size is still the caller's capacity, which the formatters need.
    if (written < 0) {
        return Code(EmailResult::OperationFailed);
    }
    *size = written;
    return Code(EmailResult::Success);
}

std::int32_t ReturnSubject(ParsedMessage& message, char* buffer, std::int32_t* size) {
    TextBuffer subject;
    if (!message.DecodedSubject(subject)) {
        return Code(message.LastError());
    }
    // The text belongs to the local buffer, so it has to be delivered before this function
    // returns.
    ReturnText(subject.Chars(), buffer, size);
    return Code(EmailResult::Success);
}

void ReturnBody(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                char* buffer, std::int32_t* size) noexcept {
    ReplyFromBodyPart(message, format, subtype, buffer, size, [&](const MimeEntity& part) {
        // The text is measured and copied by the part itself, so that a large body is decoded
        // straight into the caller's buffer.
        const std::size_t capacity =
            buffer != nullptr && *size > 0 ? static_cast<std::size_t>(*size) : 0;
        // Capacity was taken before *size is overwritten, and a null buffer or a size of 0 or less
        // counts as 0. For a text of length 10, a capacity of 11 gives *size 10, while a capacity
        // of 10 or 0 gives 11, the size needed with the terminator.
        std::size_t length = 0;
        if (!part.DecodedBodyText(buffer, capacity, length)) {
            *size = -1;
            return;
        }
        *size = capacity > length ? static_cast<std::int32_t>(length)
                                  : ClampSize(static_cast<std::int64_t>(length) + 1);
    });
}

void ReturnBodyFormat(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                      char* buffer, std::int32_t* size) noexcept {
    ReplyFromBodyPart(message, format, subtype, buffer, size, [&](const MimeEntity& part) {
        ReturnText(std::string_view(BodySubtype(part)), buffer, size);
    });
}

void ReturnBodyCharSet(const ParsedMessage& message, std::uint32_t format, const char* subtype,
                       char* buffer, std::int32_t* size) noexcept {
    ReplyFromBodyPart(message, format, subtype, buffer, size,
                      [&](const MimeEntity& part) { ReturnText(BodyCharset(part), buffer, size); });
}

void ReturnAttachmentFilename(const MimeEntity& entity, char* buffer, std::int32_t* size) noexcept {
    // The function is noexcept, so a failure while building the name is caught and answered with
    // the absent text.
    try {
        ReturnText(AttachmentFilename(entity), buffer, size);
    } catch (...) {
        ReturnAbsentText(buffer, size);
    }
}

std::int32_t ReturnAttachmentFilenameUtf8(const MimeEntity& entity, char* buffer,
                                          std::int32_t* size) {
    // There is no catch here: an exception from building the string passes to the caller, so this
    // must be called from inside a guard.
    bool charset_unknown = false;
    const std::string name = AttachmentFilenameUtf8(entity, charset_unknown);
    // An empty name is answered with Success whatever charset_unknown says; the flag matters only
    // when there is a text to deliver.
    if (name.empty()) {
        ReturnAbsentText(buffer, size);
        return Code(EmailResult::Success);
    }
    ReturnText(name.c_str(), buffer, size);
    return Code(charset_unknown ? EmailResult::CharsetUnknown : EmailResult::Success);
}

} // namespace xamo::api
