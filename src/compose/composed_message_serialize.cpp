// The serializer of ComposedMessage: the header block, the MIME structure and the body, built
// once into the serialized text, and the file writer on top of it.
#include "compose/address_format.h"
#include "compose/base64_file_reader.h"
#include "compose/composed_message.h"
#include "compose/message_id.h"
#include "compose/serial_output.h"
#include "compose/seven_bit_form.h"
#include "compose/transfer_encoding.h"

#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "core/byte_search.h"
#include "platform/platform.h"

#include <algorithm>
#include <new>
#include <set>
#include <string_view>

namespace xamo {

namespace {

constexpr std::string_view kMimeNote =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

// The characters EncodeBase64 writes for `length` octets with line breaks.
std::size_t Base64Size(std::size_t length) noexcept {
    if (length == 0) {
        return 0;
    }
    std::size_t characters = (length + 2) / 3 * 4;
    std::size_t lines = (characters + 75) / 76;
    return characters + 2 * (lines - 1);
}

constexpr std::string_view kBoundaryStart = "_____BodyPart_=_";

// Notes the digits after every boundary-like text in `text`, a text written unchanged into a
// part, so that the message's own boundary is not one that such a text already holds.
void CollectBoundaryDigits(std::string_view text, std::set<std::string>& taken) {
    for (std::size_t at = text.find(kBoundaryStart); at != std::string_view::npos;
         at = text.find(kBoundaryStart, at)) {
        at += kBoundaryStart.size();
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        taken.emplace(text.substr(at, end - at));
        at = end;
    }
}

// The boundary of the tick count, or, when a part's text holds it (an enclosed message this
// library wrote within the same tick, say), that of the next count no such text starts with.
std::string BoundaryAvoiding(const std::set<std::string>& taken, std::uint32_t ticks) {
    for (;;) {
        std::string boundary = BoundaryFrom(ticks);
        std::string digits = boundary.substr(kBoundaryStart.size());
        auto next = taken.lower_bound(digits);
        if (next == taken.end() || next->compare(0, digits.size(), digits) != 0) {
            return boundary;
        }
        ++ticks;
    }
}

// Base64 has no "_" and quoted-printable no bare "=", so neither holds a boundary; every other
// encoding writes the text unchanged.
bool WrittenUnchanged(std::int32_t encoding) noexcept {
    return encoding != static_cast<std::int32_t>(TransferEncoding::Base64) &&
           encoding != static_cast<std::int32_t>(TransferEncoding::QuotedPrintable);
}

} // namespace

namespace {
using Output = SerialOutput;

void PutField(Output& out, std::string_view name, std::string_view value) {
    out.Put(name);
    out.Put(": ");
    out.Put(value);
    out.Put("\r\n");
}

// An address list field body: single mailboxes, then groups, joined by ", ". The list starts
// after the field name at `indent`, which is also the indent of its continuation lines.
std::string AddressList(const std::vector<Mailbox>& singles,
                        const std::vector<ComposedGroup>& groups, std::int32_t indent) {
    std::string list;
    std::int32_t column = indent;
    bool first = true;
    for (const Mailbox& mailbox : singles) {
        if (!first) {
            list += ", ";
            column += 2;
        }
        first = false;
        FormatMailbox(list, mailbox, column, indent);
    }
    for (const ComposedGroup& group : groups) {
        if (!first) {
            list += ", ";
            column += 2;
        }
        first = false;
        FormatGroup(list, group, column, indent);
    }
    return list;
}

void PutAddressField(std::string& head, const char* name, const std::vector<Mailbox>& singles,
                     const std::vector<ComposedGroup>& groups) {
    std::int32_t indent = static_cast<std::int32_t>(std::char_traits<char>::length(name)) + 2;
    std::string list = AddressList(singles, groups, indent);
    if (!list.empty()) {
        head += name;
        head += ": ";
        head += list;
        head += "\r\n";
    }
}

} // namespace

// ---- Header block --------------------------------------------------------------------------

bool ComposedMessage::CheckSendable() {
    if (authors_.empty()) {
        return last_error_.Fail(EmailResult::NoAuthor);
    }
    if (authors_.size() >= 2 && sender_.Address() == nullptr) {
        return last_error_.Fail(EmailResult::NoSender);
    }
    if (to_.empty() && cc_.empty() && bcc_.empty() && to_groups_.empty() && cc_groups_.empty() &&
        bcc_groups_.empty()) {
        return last_error_.Fail(EmailResult::NoRecipients);
    }
    return true;
}

bool ComposedMessage::WriteHeaderBlock(std::string& head, bool draft, const SentForm* reuse) {
    static const std::vector<ComposedGroup> kNoGroups;
    PutAddressField(head, "From", authors_, kNoGroups);
    if (sender_.Address() != nullptr) {
        std::int32_t column = 8;
        head += "Sender: ";
        FormatMailbox(head, sender_, column, 8);
        head += "\r\n";
    }
    PutAddressField(head, "To", to_, to_groups_);
    PutAddressField(head, "Cc", cc_, cc_groups_);
    PutAddressField(head, "Reply-To", reply_to_, reply_to_groups_);
    if (!subject_.IsNull()) {
        head += "Subject: ";
        head += subject_.View();
        head += "\r\n";
    }
    if (!draft) {
        std::string date = reuse != nullptr ? reuse->date : CurrentDateText();
        if (date.empty()) {
            return last_error_.Fail(EmailResult::OperationFailed); // no clock to date it by
        }
        std::string id = reuse != nullptr ? reuse->message_id : MakeMessageId();
        head += "Date: ";
        head += date;
        head += "\r\n";
        head += MessageIdField(id);
        last_sending_.date = std::move(date);
        last_sending_.message_id = std::move(id);
    }
    for (const HeaderField& field : header_fields_) {
        head += field.name.View();
        head += ": ";
        head += field.value.View();
        head += "\r\n";
    }
    return true;
}

// ---- Body and MIME structure ---------------------------------------------------------------

// An upper estimate of the body for the common cases (texts and base64), so that the serialized
// text is allocated once; anything larger simply grows it.
std::size_t ComposedMessage::EstimateBodySize() const noexcept {
    auto text_size = [](const TextBuffer& text, std::int32_t encoding) -> std::size_t {
        std::size_t length = text.Length();
        switch (static_cast<TransferEncoding>(encoding)) {
        case TransferEncoding::Base64:
            return Base64Size(length);
        case TransferEncoding::QuotedPrintable:
            return length + length / 8;
        default:
            return length;
        }
    };
    std::size_t size = 1024 + text_size(body_.text, body_.encoding);
    for (const ComposedAttachment& attachment : attachments_) {
        size += 512 + attachment.file_name.Length() + attachment.description.Length();
        size += attachment.encoding == static_cast<std::int32_t>(TransferEncoding::Base64)
                    ? Base64Size(attachment.file.Size())
                    : attachment.file.Size();
    }
    for (const ComposedEntity& entity : entities_) {
        size += 512 + text_size(entity.text, entity.encoding);
        for (const HeaderField& field : entity.header_fields) {
            size += field.name.Length() + field.value.Length() + 4;
        }
    }
    return size;
}

namespace {

// A body text in its transfer encoding: base64 with line breaks, quoted-printable in text mode
// (CR LF pairs stay line breaks), or unchanged.
void PutBodyText(Output& out, const ComposedBody& body) {
    const char* text = body.text.Chars();
    std::size_t length = body.text.Length();
    if (text == nullptr) {
        return;
    }
    switch (static_cast<TransferEncoding>(body.encoding)) {
    case TransferEncoding::Base64:
        out.PutBase64(text, length);
        break;
    case TransferEncoding::QuotedPrintable:
        out.PutQuotedPrintable(text, length, true);
        break;
    default:
        out.Put(body.text);
        break;
    }
}

void PutTextContentFields(Output& out, const ComposedBody& body) {
    out.Put("Content-Type: text/");
    out.Put(body.subtype);
    out.Put("; charset=");
    out.Put(body.charset);
    out.Put("\r\nContent-Transfer-Encoding: ");
    out.Put(TransferEncodingName(body.encoding));
    out.Put("\r\n\r\n");
}

} // namespace

void ComposedMessage::WriteMixedParts(SerialOutput& out, const std::string& boundary) {
    out.Put(kMimeNote);
    if (!body_.text.IsNull()) {
        PutDelimiter(out, boundary);
        PutTextContentFields(out, body_);
        PutBodyText(out, body_);
    }
    for (ComposedAttachment& attachment : attachments_) {
        bool quoted_printable =
            attachment.encoding == static_cast<std::int32_t>(TransferEncoding::QuotedPrintable);
        PutDelimiter(out, boundary);
        out.Put("Content-Type: application/octet-stream\r\n");
        out.Put(quoted_printable ? "Content-Transfer-Encoding: quoted-printable\r\n"
                                 : "Content-Transfer-Encoding: base64\r\n");
        out.Put("Content-Disposition: attachment; filename=");
        out.Put(attachment.file_name);
        out.Put("\r\n");
        if (!attachment.description.IsNull()) {
            PutField(out, "Content-Description", attachment.description.View());
        }
        out.Put("\r\n");
        if (quoted_printable) {
            // The encoded text runs straight into the next delimiter, whose CR LF is the
            // delimiter's own: another CR LF here would decode as two octets the file does not
            // hold.
            if (!attachment.file.EncodeData(FileData::Mode::QuotedPrintable, false)) {
                out.Fail();
                return;
            }
            out.Put(attachment.file.Encoded());
            attachment.file.ReleaseEncoded();
        } else {
            out.PutBase64(attachment.file.Data(), attachment.file.Size());
            out.Put("\r\n");
        }
    }
    for (const EncapsulatedMessage& message : encapsulated_) {
        PutDelimiter(out, boundary);
        out.Put("Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
        TextBuffer text;
        if (!message.WriteAsText(text)) {
            out.Fail();
            return;
        }
        out.Put(text);
    }
    PutCloseDelimiter(out, boundary);
}

void ComposedMessage::WriteEntityParts(SerialOutput& out, const std::string& boundary) {
    out.Put(kMimeNote);
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        std::int32_t index = static_cast<std::int32_t>(i);
        ComposedEntity& entity = entities_[i];
        PutDelimiter(out, boundary);

        bool is_text = !entity.subtype.IsNull();
        if (is_text) {
            RemoveEntityHeaders(index, "Content-Type");
            out.Put("Content-Type: text/");
            out.Put(entity.subtype);
            out.Put("; charset=");
            out.Put(entity.charset.IsNull() ? std::string_view("US-ASCII") : entity.charset.View());
            out.Put("\r\n");
        } else if (FindEntityHeader(index, "Content-Type") < 0) {
            out.Put("Content-Type: application/octet-stream\r\n");
        }

        const char* text = entity.text.Chars();
        std::size_t length = entity.text.Length();
        enum class Body { Unchanged, Base64, QuotedPrintable } body = Body::Unchanged;
        switch (static_cast<TransferEncoding>(entity.encoding)) {
        case TransferEncoding::SevenBit:
            RemoveEntityHeaders(index, "Content-Transfer-Encoding");
            out.Put("Content-Transfer-Encoding: 7bit\r\n");
            break;
        case TransferEncoding::Base64:
            RemoveEntityHeaders(index, "Content-Transfer-Encoding");
            out.Put("Content-Transfer-Encoding: base64\r\n");
            body = Body::Base64;
            break;
        case TransferEncoding::QuotedPrintable:
            RemoveEntityHeaders(index, "Content-Transfer-Encoding");
            out.Put("Content-Transfer-Encoding: quoted-printable\r\n");
            body = Body::QuotedPrintable;
            break;
        default:
            if (FindEntityHeader(index, "Content-Transfer-Encoding") < 0) {
                out.Put("Content-Transfer-Encoding: 7bit\r\n");
            }
            break;
        }
        if (!entity.file_name.IsNull()) {
            RemoveEntityHeaders(index, "Content-Disposition");
            out.Put("Content-Disposition: attachment; filename=");
            out.Put(entity.file_name);
            out.Put("\r\n");
        }
        if (!entity.description.IsNull()) {
            RemoveEntityHeaders(index, "Content-Description");
            PutField(out, "Content-Description", entity.description.View());
        }
        for (const HeaderField& field : entity.header_fields) {
            PutField(out, field.name.View(), field.value.View());
        }
        out.Put("\r\n");
        if (text != nullptr) {
            switch (body) {
            case Body::Base64:
                out.PutBase64(text, length);
                break;
            case Body::QuotedPrintable:
                out.PutQuotedPrintable(text, length, is_text);
                break;
            case Body::Unchanged:
                out.Put(entity.text);
                break;
            }
        }
    }
    PutCloseDelimiter(out, boundary);
}

std::int32_t ComposedMessage::FindEntityHeader(std::int32_t entity_index,
                                               const char* name) const noexcept {
    const ComposedEntity* entity = EntityAt(entity_index);
    if (entity == nullptr || name == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < entity->header_fields.size(); ++i) {
        if (NamesEqual(entity->header_fields[i].name.View(), name)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void ComposedMessage::RemoveEntityHeaders(std::int32_t entity_index, const char* name) {
    if (entity_index < 0 || static_cast<std::size_t>(entity_index) >= entities_.size() ||
        name == nullptr) {
        return;
    }
    std::vector<HeaderField>& fields =
        entities_[static_cast<std::size_t>(entity_index)].header_fields;
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [name](const HeaderField& field) {
                                    return NamesEqual(field.name.View(), name);
                                }),
                 fields.end());
}

bool ComposedMessage::Serialize(std::int32_t draft, bool defer_files, EightBitForm form) {
    return SerializeWith(draft, defer_files, nullptr) &&
           (form == EightBitForm::AsIs || MakeSerializedSevenBit(draft, nullptr));
}

bool ComposedMessage::SerializeAsSent(bool defer_files, EightBitForm form) {
    if (!sent_.valid) {
        return Serialize(0, defer_files, form);
    }
    const SentForm sent = sent_; // the record is rewritten on the way
    return SerializeWith(0, defer_files, &sent) &&
           (form == EightBitForm::AsIs || MakeSerializedSevenBit(0, &sent));
}

bool ComposedMessage::MakeSerializedSevenBit(std::int32_t draft, const SentForm* reuse) {
    if (!HasEightBitOctet(serialized_.View())) {
        return true;
    }
    if (!deferred_.empty()) {
        // The same text again (same Date, Message-ID and boundaries), its files read in.
        const SentForm made = last_sending_;
        if (!SerializeWith(draft, false, draft == 0 ? &made : reuse)) {
            return false;
        }
    }
    std::string seven_bit;
    const EmailResult made = MakeSevenBit(serialized_.View(), seven_bit);
    ClearSerializedText();
    if (made != EmailResult::Success) {
        return last_error_.Fail(made);
    }
    serialized_ = TextBuffer(seven_bit.data(), seven_bit.size());
    if (serialized_.IsNull()) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

void ComposedMessage::KeepSentForm() noexcept {
    if (!last_sending_.valid) {
        return;
    }
    try {
        sent_ = last_sending_;
    } catch (const std::bad_alloc&) {
        sent_ = SentForm();
    }
}

bool ComposedMessage::SerializeWith(std::int32_t draft, bool defer_files, const SentForm* reuse) {
    ClearSerializedText();
    if (draft == 0) {
        last_sending_.valid = false;
    }
    const std::uint32_t ticks = reuse != nullptr
                                    ? reuse->boundary_ticks
                                    : static_cast<std::uint32_t>(platform::TickCountMilliseconds());
    try {
        if (draft == 0 && !CheckSendable()) {
            return false;
        }
        std::string head;
        if (!WriteHeaderBlock(head, draft != 0, reuse)) {
            return false;
        }
        std::string digits = reuse != nullptr ? reuse->boundary_digits : std::string();
        Output out(serialized_, defer_files ? &deferred_ : nullptr);

        bool has_mixed_content =
            !body_.text.IsNull() || !attachments_.empty() || !encapsulated_.empty();
        if (!rich_.Empty()) {
            head += "MIME-Version: 1.0\r\n";
            const EmailResult written = rich_.Write(head, out, digits);
            if (written != EmailResult::Success) {
                ClearSerializedText();
                return last_error_.Fail(written);
            }
        } else if (entities_.empty() && !has_mixed_content) {
            head += "\r\n";
            out.Put(head);
        } else {
            // Reserve the whole text at once; later appends fill the reserved block.
            if (serialized_.Allocate(head.size() + EstimateBodySize())) {
                serialized_.Truncate(0);
            }
            head += "MIME-Version: 1.0\r\n";
            std::string boundary;
            if (!entities_.empty()) {
                std::set<std::string> taken;
                for (const ComposedEntity& entity : entities_) {
                    if (WrittenUnchanged(entity.encoding)) {
                        CollectBoundaryDigits(entity.text.View(), taken);
                    }
                }
                boundary = BoundaryAvoiding(taken, ticks);
                bool alternative = std::any_of(
                    entities_.begin(), entities_.end(),
                    [](const ComposedEntity& entity) { return entity.alternative != 0; });
                if (!report_type_.empty()) {
                    head += "Content-Type: multipart/report; report-type=";
                    head += report_type_;
                    head += "; boundary=\"";
                } else {
                    head += alternative ? "Content-Type: multipart/alternative; boundary=\""
                                        : "Content-Type: multipart/mixed; boundary=\"";
                }
                head += boundary;
                head += "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
                out.Put(head);
                WriteEntityParts(out, boundary);
            } else if (attachments_.empty() && encapsulated_.empty()) {
                head += "Content-Type: text/";
                head += body_.subtype.View();
                head += "; charset=";
                head += body_.charset.View();
                head += "\r\nContent-Transfer-Encoding: ";
                head += TransferEncodingName(body_.encoding);
                head += "\r\n\r\n";
                out.Put(head);
                PutBodyText(out, body_);
            } else {
                std::set<std::string> taken;
                if (WrittenUnchanged(body_.encoding)) {
                    CollectBoundaryDigits(body_.text.View(), taken);
                }
                for (const EncapsulatedMessage& message : encapsulated_) {
                    // Rebuilt again when its part is written, so that only one text is held.
                    TextBuffer text;
                    if (message.WriteAsText(text)) {
                        CollectBoundaryDigits(text.View(), taken);
                    }
                }
                boundary = BoundaryAvoiding(taken, ticks);
                head += "Content-Type: multipart/mixed; boundary=\"";
                head += boundary;
                head += "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
                out.Put(head);
                WriteMixedParts(out, boundary);
            }
        }
        if (!out.Ok()) {
            ClearSerializedText();
            return last_error_.Fail(EmailResult::NoMemory);
        }
        if (draft == 0) {
            last_sending_.boundary_ticks = ticks;
            last_sending_.boundary_digits = std::move(digits);
            last_sending_.valid = true;
        }
        return true;
    } catch (const std::bad_alloc&) {
        ClearSerializedText();
        return last_error_.Fail(EmailResult::NoMemory);
    }
}

// ---- Saving --------------------------------------------------------------------------------

bool ComposedMessage::SaveToFile(const char* path, bool overwrite, bool as_sent) {
    if (path == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    platform::File file;
    if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                   : platform::File::Mode::CreateNew)) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
    // Files given by path go straight from their own file to this one.
    const bool streamed = rich_.HasFiles();
    if (!(as_sent ? SerializeAsSent(streamed) : Serialize(1, streamed))) {
        if (streamed) {
            platform::DiscardWrittenFile(file, path);
        }
        return false; // otherwise the file stays, empty
    }
    if (streamed) {
        const bool written = WriteDeferred(file);
        ClearSerializedText();
        if (!written) {
            platform::DiscardWrittenFile(file, path);
            return false;
        }
        file.Close();
        return true;
    }
    bool written = file.Write(serialized_.Chars(), serialized_.Length());
    ClearSerializedText();
    file.Close();
    if (!written) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
    return true;
}

// The serialized text with each deferred file's base64 text where it belongs.
bool ComposedMessage::WriteDeferred(platform::File& file) {
    const std::string_view text = serialized_.View();
    std::size_t at = 0;
    std::string block;
    try {
        block.resize(256 * 1024);
    } catch (const std::bad_alloc&) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    for (const DeferredFile& deferred : deferred_) {
        if (!file.Write(text.data() + at, deferred.offset - at)) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        at = deferred.offset;
        Base64FileReader reader;
        if (!reader.Open(deferred.part->path, deferred.part->size)) {
            return last_error_.Fail(EmailResult::FileReadFailed);
        }
        for (;;) {
            std::size_t got = 0;
            if (!reader.Read(&block[0], block.size(), got)) {
                return last_error_.Fail(EmailResult::FileReadFailed);
            }
            if (got == 0) {
                break;
            }
            if (!file.Write(block.data(), got)) {
                return last_error_.Fail(EmailResult::OperationFailed);
            }
        }
    }
    if (!file.Write(text.data() + at, text.size() - at)) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
    return true;
}

bool ComposedMessage::SaveDraft(const char* path, bool overwrite) {
    if (!rich_.Empty() && sent_.valid) {
        return SaveToFile(path, overwrite, true); // the copy of what the recipients received
    }
    AddHeader("X-Unsent", "1"); // its outcome does not decide the save
    return SaveToFile(path, overwrite);
}

} // namespace xamo
