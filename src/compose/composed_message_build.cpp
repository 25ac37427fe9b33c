// The building operations of ComposedMessage: each tests what it is given and stores a copy.
#include "compose/composed_message.h"

#include "codec/header_syntax.h"
#include "compose/address_format.h"
#include "compose/seven_bit_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace xamo {

namespace {

template <class T> bool AppendTo(std::vector<T>& list, T&& value) noexcept {
    try {
        list.push_back(std::move(value));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A copy that must exist when its source does; false when it could not be allocated.
bool CopyText(TextBuffer& out, const char* text) noexcept {
    out = TextBuffer(text);
    return text == nullptr || !out.IsNull();
}

enum class ValueCheck { Ok, Invalid, NoMemory };

// A parameter value (charset, file name) as written: the text itself when it is a token or a
// quoted string, else the text in double quotes when that form is one.
ValueCheck ParameterValueOrQuoted(const char* value, TextBuffer& out) {
    if (IsParameterValue(value)) {
        return CopyText(out, value) ? ValueCheck::Ok : ValueCheck::NoMemory;
    }
    std::string quoted = std::string("\"") + value + "\"";
    if (!IsParameterValue(quoted.c_str())) {
        return ValueCheck::Invalid;
    }
    out = TextBuffer(quoted.data(), quoted.size());
    return out.IsNull() ? ValueCheck::NoMemory : ValueCheck::Ok;
}

// A description may hold any 7-bit octet but no line break.
bool IsDescriptionValid(const char* description) noexcept {
    if (description == nullptr) {
        return true;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(description); *p; ++p) {
        if (*p == '\r' || *p == '\n' || *p >= 128) {
            return false;
        }
    }
    return true;
}

// The fields the serializer writes itself, which AddHeader refuses.
constexpr const char* kReservedFieldNames[] = {
    "From", "Sender",     "Reply-To",     "To",           "Cc",
    "Bcc",  "Subject",    "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
    "Date", "Message-ID",
};

bool IsReservedFieldName(const char* name) noexcept {
    for (const char* reserved : kReservedFieldNames) {
        if (NamesEqual(name, reserved)) {
            return true;
        }
    }
    return false;
}

constexpr std::int32_t kAuto = static_cast<std::int32_t>(TransferEncoding::Auto);
constexpr std::int32_t kSevenBit = static_cast<std::int32_t>(TransferEncoding::SevenBit);
constexpr std::int32_t kBase64 = static_cast<std::int32_t>(TransferEncoding::Base64);
constexpr std::int32_t kQuotedPrintable =
    static_cast<std::int32_t>(TransferEncoding::QuotedPrintable);

} // namespace

// ---- Originators and recipients ------------------------------------------------------------

bool ComposedMessage::IsAllowedAddress(const char* address) const noexcept {
    return IsMailboxAddress(address) || (utf8_header_text_ && IsUtf8MailboxAddress(address));
}

bool ComposedMessage::AddMailbox(std::vector<Mailbox>& list, const char* address,
                                 const char* display_name) {
    std::string encoded;
    if (!HeaderTextOf(display_name, 0, false, encoded)) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    Mailbox mailbox(address, display_name);
    if (!IsDisplayName(mailbox.DisplayName())) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    if (!IsAllowedAddress(mailbox.Address())) {
        return last_error_.Fail(EmailResult::InvalidAddress);
    }
    if (display_name != nullptr && mailbox.DisplayName() == nullptr) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    if (!AppendTo(list, std::move(mailbox))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::AddAuthor(const char* address, const char* display_name) {
    return AddMailbox(authors_, address, display_name);
}

bool ComposedMessage::AddReplyTo(const char* address, const char* display_name) {
    return AddMailbox(reply_to_, address, display_name);
}

bool ComposedMessage::SetSender(const char* address, const char* display_name) {
    sender_.Clear();
    if (address == nullptr) {
        return true;
    }
    std::string encoded;
    if (!HeaderTextOf(display_name, 0, false, encoded)) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    Mailbox mailbox(address, display_name);
    if (!IsDisplayName(mailbox.DisplayName())) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    if (!IsAllowedAddress(mailbox.Address())) {
        return last_error_.Fail(EmailResult::InvalidAddress);
    }
    sender_ = std::move(mailbox);
    return true;
}

bool ComposedMessage::AddRecipient(const char* address, const char* display_name,
                                   std::int32_t kind) {
    std::string encoded;
    if (!HeaderTextOf(display_name, 0, false, encoded)) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    Mailbox mailbox(address, display_name);
    if (!IsDisplayName(mailbox.DisplayName())) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    if (!IsAllowedAddress(mailbox.Address())) {
        return last_error_.Fail(EmailResult::InvalidAddress);
    }
    std::vector<Mailbox>* list = SingleList(kind);
    if (list == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    if (!AppendTo(*list, std::move(mailbox))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::MakeGroup(ComposedGroup& group, const char* name, const Mailbox* members,
                                std::int32_t count) {
    if (name == nullptr || members == nullptr || count < 1) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    std::string encoded_name;
    if (!HeaderTextOf(name, 0, false, encoded_name)) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    if (!IsHeaderText(name)) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    if (!CopyText(group.name, name)) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    group.name.TrimLeft();
    group.name.TrimRight();
    if (group.name.Length() == 0) {
        return last_error_.Fail(EmailResult::InvalidName);
    }
    try {
        group.members.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const Mailbox* member_given = &members[i];
        Mailbox encoded_member;
        std::string encoded;
        const char* member_name = member_given->DisplayName();
        if (!HeaderTextOf(member_name, 0, false, encoded)) {
            return last_error_.Fail(EmailResult::InvalidName);
        }
        if (member_name != member_given->DisplayName()) {
            encoded_member = Mailbox(member_given->Address(), member_name);
            member_given = &encoded_member;
        }
        const Mailbox& member = *member_given;
        if (!IsDisplayName(member.DisplayName())) {
            return last_error_.Fail(EmailResult::InvalidName);
        }
        if (!IsAllowedAddress(member.Address())) {
            return last_error_.Fail(EmailResult::InvalidAddress);
        }
        group.members.push_back(member); // capacity reserved above
    }
    return true;
}

bool ComposedMessage::AddReplyToGroup(const char* name, const Mailbox* members, std::int32_t count,
                                      std::int32_t list_members) {
    ComposedGroup group;
    if (!MakeGroup(group, name, members, count)) {
        return false;
    }
    group.list_members = list_members;
    if (!AppendTo(reply_to_groups_, std::move(group))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::AddRecipientsGroup(const char* name, const Mailbox* members,
                                         std::int32_t count, std::int32_t kind,
                                         std::int32_t list_members) {
    ComposedGroup group;
    if (!MakeGroup(group, name, members, count)) {
        return false;
    }
    group.list_members = list_members;
    std::vector<ComposedGroup>* list = GroupList(kind);
    if (list == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    if (!AppendTo(*list, std::move(group))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    GroupsChanged();
    return true;
}

// ---- Subject, extra header fields and body -------------------------------------------------

bool ComposedMessage::SetSubject(const char* subject) {
    subject_.Release();
    std::string encoded;
    if (!HeaderTextOf(subject, kFoldColumn - 9, true, encoded)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    if (!IsHeaderText(subject)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    if (!CopyText(subject_, subject)) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::AddHeader(const char* name, const char* value) {
    if (!IsFieldName(name)) {
        return last_error_.Fail(EmailResult::InvalidFieldName);
    }
    if (IsReservedFieldName(name)) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    std::string encoded;
    if (!HeaderTextOf(value, kFoldColumn - 2 - std::strlen(name), true, encoded)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    if (!IsHeaderText(value)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    HeaderField field;
    if (!CopyText(field.name, name) || !CopyText(field.value, value) ||
        !AppendTo(header_fields_, std::move(field))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

void ComposedMessage::RemoveHeaders(const char* name) noexcept {
    if (name == nullptr) {
        return;
    }
    header_fields_.erase(std::remove_if(header_fields_.begin(), header_fields_.end(),
                                        [&](const HeaderField& field) {
                                            return NamesEqual(field.name.Chars(), name);
                                        }),
                         header_fields_.end());
}

bool ComposedMessage::SetBody(const char* text, const char* subtype, const char* charset,
                              std::int32_t encoding) {
    body_.text.Release();
    RemoveEntities();
    if (encoding == kSevenBit && !IsSevenBitText(text)) {
        return last_error_.Fail(EmailResult::NotSevenBit);
    }
    if (subtype != nullptr && !IsToken(subtype)) {
        return last_error_.Fail(EmailResult::InvalidSubtype);
    }
    ComposedBody body;
    if (!CopyText(body.subtype, subtype != nullptr ? subtype : "plain")) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    if (charset != nullptr) {
        ValueCheck check = ParameterValueOrQuoted(charset, body.charset);
        if (check == ValueCheck::Invalid) {
            return last_error_.Fail(EmailResult::InvalidCharset);
        }
        if (check == ValueCheck::NoMemory) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
    } else if (!CopyText(body.charset, "US-ASCII")) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    switch (encoding) {
    case kAuto:
        body.encoding = IsSevenBitText(text) ? kSevenBit : kBase64;
        break;
    case kSevenBit:
    case kBase64:
    case kQuotedPrintable:
        body.encoding = encoding;
        break;
    default:
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    if (!CopyText(body.text, text)) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    body_ = std::move(body);
    return true;
}

// ---- Attachments, encapsulated messages, MIME entities -------------------------------------

bool ComposedMessage::AddAttachment(const char* path, std::int32_t encoding, const char* file_name,
                                    const char* description) {
    RemoveEntities();
    ComposedAttachment attachment;
    if (!attachment.file.LoadFile(path)) {
        return last_error_.Fail(EmailResult::FileReadFailed);
    }
    if (encoding != kBase64 && encoding != kQuotedPrintable) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    attachment.encoding = encoding;
    if (file_name == nullptr) {
        const char* loaded = attachment.file.FileName();
        if (IsParameterValue(loaded)) {
            attachment.file_name = TextBuffer(loaded);
        } else if (std::strpbrk(loaded, "\r\n\"") != nullptr) {
            // A line break or quote in a file's own name would end the quoted string or the
            // header line, letting the name write header fields of its own.
            return last_error_.Fail(EmailResult::InvalidName);
        } else {
            std::string quoted = std::string("\"") + loaded + "\"";
            attachment.file_name = TextBuffer(quoted.data(), quoted.size());
        }
        if (attachment.file_name.IsNull()) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
    } else {
        ValueCheck check = ParameterValueOrQuoted(file_name, attachment.file_name);
        if (check == ValueCheck::Invalid) {
            return last_error_.Fail(EmailResult::InvalidName);
        }
        if (check == ValueCheck::NoMemory) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
    }
    if (!IsDescriptionValid(description)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    if (!CopyText(attachment.description, description) ||
        !AppendTo(attachments_, std::move(attachment))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::AddEncapsulatedMessage(const ParsedMessage& parsed) {
    RemoveEntities();
    try {
        encapsulated_.emplace_back(parsed);
    } catch (const std::bad_alloc&) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::AddMimeEntity(const char* text, const char* subtype, const char* charset,
                                    std::int32_t encoding, const char* file_name,
                                    const char* description, std::int32_t alternative) {
    RemoveMixedContent();
    bool known = encoding >= 0 && encoding <= kQuotedPrintable;
    if ((encoding == kSevenBit || !known) && !IsSevenBitText(text)) {
        return last_error_.Fail(EmailResult::NotSevenBit);
    }
    if (subtype != nullptr && !IsToken(subtype)) {
        return last_error_.Fail(EmailResult::InvalidSubtype);
    }
    ComposedEntity entity;
    if (!CopyText(entity.subtype, subtype)) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    if (charset != nullptr) {
        ValueCheck check = ParameterValueOrQuoted(charset, entity.charset);
        if (check == ValueCheck::Invalid) {
            return last_error_.Fail(EmailResult::InvalidCharset);
        }
        if (check == ValueCheck::NoMemory) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
    }
    if (encoding == 0) {
        entity.encoding = IsSevenBitText(text) ? kSevenBit : kBase64;
    } else {
        entity.encoding = known ? encoding : static_cast<std::int32_t>(TransferEncoding::Own);
    }
    if (file_name != nullptr) {
        ValueCheck check = ParameterValueOrQuoted(file_name, entity.file_name);
        if (check == ValueCheck::Invalid) {
            return last_error_.Fail(EmailResult::InvalidName);
        }
        if (check == ValueCheck::NoMemory) {
            return last_error_.Fail(EmailResult::NoMemory);
        }
    }
    if (!IsDescriptionValid(description)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    entity.alternative = alternative;
    if (!CopyText(entity.text, text) || !CopyText(entity.description, description) ||
        !AppendTo(entities_, std::move(entity))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

bool ComposedMessage::AddMimeEntityHeader(std::int32_t index, const char* name, const char* value) {
    if (index < 0 || static_cast<std::size_t>(index) >= entities_.size()) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    TextBuffer trimmed(name);
    if (name != nullptr && trimmed.IsNull()) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    trimmed.TrimLeft();
    trimmed.TrimRight();
    if (!IsFieldName(trimmed.Chars())) {
        return last_error_.Fail(EmailResult::InvalidFieldName);
    }
    if (!IsHeaderText(value)) {
        return last_error_.Fail(EmailResult::InvalidHeaderText);
    }
    HeaderField field;
    field.name = std::move(trimmed);
    if (!CopyText(field.value, value) ||
        !AppendTo(entities_[static_cast<std::size_t>(index)].header_fields, std::move(field))) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

} // namespace xamo
