// Reading a received multipart/report: its type, status part and returned message.
#include "parse/report_message.h"

#include "parse/content_type_field.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

#include <cstddef>
#include <new>
#include <string_view>
#include <vector>

namespace xamo {

namespace {

// A part's type and subtype as written (empty when it has no readable Content-Type).
struct MediaType {
    std::string type;
    std::string subtype;
};

MediaType TypeOf(const MimeEntity& entity, ContentTypeField* field = nullptr,
                 const char* only_attribute = nullptr) {
    ContentTypeField own;
    ContentTypeField& read = field != nullptr ? *field : own;
    MediaType media;
    if (entity.ReadContentType(read, only_attribute)) {
        media.type = std::string(read.type.View());
        media.subtype = std::string(read.subtype.View());
    }
    return media;
}

bool Is(const MediaType& media, std::string_view type, std::string_view subtype) {
    return SameFieldName(media.type, type) && SameFieldName(media.subtype, subtype);
}

bool IsStatusType(const MediaType& media) {
    static const char* const kSubtypes[] = {"delivery-status", "global-delivery-status",
                                            "disposition-notification",
                                            "global-disposition-notification"};
    for (const char* subtype : kSubtypes) {
        if (Is(media, "message", subtype)) {
            return true;
        }
    }
    return false;
}

bool IsReturnedType(const MediaType& media) {
    return Is(media, "message", "rfc822") || Is(media, "message", "global") ||
           Is(media, "text", "rfc822-headers") || Is(media, "message", "global-headers");
}

bool IsReport(const ParsedMessage& message) {
    return Is(TypeOf(message), "multipart", "report");
}

// The position of the status part among the message's parts, or -1.
std::ptrdiff_t StatusPartIndex(const std::vector<MimeEntity>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (IsStatusType(TypeOf(parts[i]))) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return parts.size() >= 2 ? 1 : -1;
}

// The body of a part after its transfer decoding, up to its first NUL octet.
std::string DecodedText(const MimeEntity& part) {
    TextBuffer scratch;
    std::string_view text;
    if (!part.DecodedBodyText(scratch, text)) {
        text = part.TextBody();
    }
    return std::string(text);
}

} // namespace

bool ReadReportType(const ParsedMessage& message, std::string& type) {
    ContentTypeField field;
    if (!Is(TypeOf(message, &field, "report-type"), "multipart", "report")) {
        return false;
    }
    const TextBuffer* parameter = FindParameter(field, "report-type");
    std::string found;
    if (parameter != nullptr && parameter->Length() > 0) {
        found = std::string(parameter->View());
    } else {
        const std::vector<MimeEntity>& parts = message.Children();
        std::ptrdiff_t index = StatusPartIndex(parts);
        if (index >= 0) {
            found = TypeOf(parts[static_cast<std::size_t>(index)]).subtype;
        }
    }
    for (char& c : found) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    type = std::move(found);
    return true;
}

bool ReadReportStatus(const ParsedMessage& message, DeliveryStatus& status) {
    if (!IsReport(message)) {
        return false;
    }
    const std::vector<MimeEntity>& parts = message.Children();
    std::ptrdiff_t index = StatusPartIndex(parts);
    if (index < 0) {
        return false;
    }
    status = ParseDeliveryStatus(DecodedText(parts[static_cast<std::size_t>(index)]));
    return true;
}

EmailResult OpenReportOriginal(const ParsedMessage& message, std::unique_ptr<ParsedMessage>& out) {
    try {
        if (!IsReport(message)) {
            return EmailResult::NotFound;
        }
        const std::vector<MimeEntity>& parts = message.Children();
        std::ptrdiff_t status = StatusPartIndex(parts);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (static_cast<std::ptrdiff_t>(i) == status || !IsReturnedType(TypeOf(parts[i]))) {
                continue;
            }
            std::unique_ptr<ParsedMessage> returned(new (std::nothrow) ParsedMessage());
            if (!returned) {
                return EmailResult::NoMemory;
            }
            const MimeEntity& part = parts[i];
            if (part.Coding() == MimeEntity::BodyCoding::Identity) {
                // The returned message shares the report's text.
                returned->SetRawText(part.Body());
            } else {
                returned->SetRawText(DecodedText(part));
            }
            returned->Parse(true);
            out = std::move(returned);
            return EmailResult::Success;
        }
        return EmailResult::NotFound;
    } catch (const std::bad_alloc&) {
        return EmailResult::NoMemory;
    }
}

} // namespace xamo
