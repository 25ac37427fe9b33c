#include "compose/response_message.h"

#include "codec/header_text.h"
#include "compose/composed_message.h"
#include "compose/html_text.h"
#include "core/body_format.h"
#include "core/field_text.h"
#include "core/file_name.h"
#include "parse/address_list.h"
#include "parse/attachment_name.h"
#include "parse/parsed_message.h"

#include <string>
#include <string_view>
#include <vector>

namespace xamo {

namespace {

bool SameAddress(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) {
            return false;
        }
    }
    return *a == *b;
}

// Every mailbox of an address field, group members included, with display names in UTF-8.
std::vector<Mailbox> MailboxesOf(const ParsedMessage& message, const char* field) {
    std::vector<Mailbox> mailboxes;
    const char* value = message.FindHeaderValue(field, 0);
    if (value == nullptr) {
        return mailboxes;
    }
    AddressList list;
    list.WorkingText() = FieldText(value);
    ParseAddressList(list, true);
    for (std::int32_t i = 0; i < list.CountWithGroups(true); ++i) {
        if (const Mailbox* mailbox = list.MailboxAt(i, true)) {
            mailboxes.push_back(*mailbox);
        }
    }
    return mailboxes;
}

// Adds a recipient; a display name the message cannot take is left out rather than the address.
bool AddRecipient(ComposedMessage& message, const Mailbox& mailbox, std::int32_t kind) {
    return message.AddRecipient(mailbox.Address(), mailbox.DisplayName(), kind) ||
           message.AddRecipient(mailbox.Address(), nullptr, kind);
}

// The msg-ids ("<...>") of a field body, in order.
std::vector<std::string> MessageIds(const char* value) {
    std::vector<std::string> ids;
    const std::string text = UnfoldedText(value);
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) {
            break;
        }
        const std::string id = text.substr(at, end - at + 1);
        if (id.size() > 2 && id.find_first_of(" <\"", 1) == std::string::npos &&
            id.find('@') != std::string::npos) {
            ids.push_back(id);
        }
        at = end;
    }
    return ids;
}

bool StartsWithPrefix(std::string_view subject, std::string_view prefix) {
    if (subject.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = subject[i] >= 'A' && subject[i] <= 'Z' ? static_cast<char>(subject[i] + 32)
                                                              : subject[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::string SubjectOf(const ParsedMessage& message) {
    bool unknown = false;
    std::string subject = message.SubjectUtf8(unknown);
    const std::size_t first = subject.find_first_not_of(" \t");
    return first == std::string::npos
               ? std::string()
               : subject.substr(first, subject.find_last_not_of(" \t") - first + 1);
}

// The readable body in UTF-8: the plain text, else the text of the HTML.
std::string BodyText(const ParsedMessage& message) {
    MimeEntity part;
    if (message.ChooseBodyPart(kFormatPlain, nullptr, part)) {
        std::string text = BodyTextUtf8(part);
        return BodySubtype(part) == "html" ? HtmlToText(text) : text;
    }
    return std::string();
}

// "NAME" for the first From mailbox, else its address.
std::string AuthorName(const ParsedMessage& message) {
    const std::vector<Mailbox> from = MailboxesOf(message, "From");
    if (from.empty()) {
        return "someone";
    }
    const char* name = from.front().DisplayName();
    return name != nullptr && *name != '\0' ? name : from.front().Address();
}

void SetSubjectWithPrefix(ComposedMessage& message, const std::string& subject,
                          std::string_view prefix, std::initializer_list<std::string_view> known) {
    for (std::string_view start : known) {
        if (StartsWithPrefix(subject, start)) {
            if (message.SetSubject(subject.c_str())) {
                return;
            }
        }
    }
    const std::string prefixed = std::string(prefix) + subject;
    if (!message.SetSubject(prefixed.c_str())) {
        message.SetSubject(std::string(prefix.substr(0, prefix.size() - 1)).c_str());
    }
}

} // namespace

EmailResult MakeReply(const ParsedMessage& original, const char* own_address, std::uint32_t flags,
                      ComposedMessage& reply) {
    reply.SetUtf8HeaderText(true);
    std::vector<Mailbox> to = MailboxesOf(original, "Reply-To");
    if (to.empty()) {
        to = MailboxesOf(original, "From");
    }
    std::vector<const char*> taken;
    for (const Mailbox& mailbox : to) {
        AddRecipient(reply, mailbox, 1);
        taken.push_back(mailbox.Address());
    }
    if (flags & kReplyAll) {
        std::vector<Mailbox> others = MailboxesOf(original, "To");
        for (Mailbox& mailbox : MailboxesOf(original, "Cc")) {
            others.push_back(std::move(mailbox));
        }
        for (const Mailbox& mailbox : others) {
            bool skip = SameAddress(mailbox.Address(), own_address);
            for (const char* address : taken) {
                skip = skip || SameAddress(mailbox.Address(), address);
            }
            if (!skip && AddRecipient(reply, mailbox, 2)) {
                taken.push_back(mailbox.Address());
            }
        }
    }
    SetSubjectWithPrefix(reply, SubjectOf(original), "Re: ", {"re:"});

    const std::vector<std::string> own_id = MessageIds(original.FindHeaderValue("Message-ID", 0));
    std::vector<std::string> references = MessageIds(original.FindHeaderValue("References", 0));
    if (references.empty()) {
        const std::vector<std::string> parent =
            MessageIds(original.FindHeaderValue("In-Reply-To", 0));
        if (parent.size() == 1) {
            references = parent;
        }
    }
    if (!own_id.empty()) {
        reply.AddHeader("In-Reply-To", own_id.front().c_str());
        references.push_back(own_id.front());
    }
    if (!own_id.empty() || !references.empty()) {
        std::string value;
        for (const std::string& id : references) {
            value += value.empty() ? "" : "\r\n ";
            value += id;
        }
        reply.AddHeader("References", value.c_str());
    }

    std::string body;
    if (flags & kReplyQuote) {
        const std::string date = UnfoldedText(original.FindHeaderValue("Date", 0));
        body = "\n\n" + (date.empty() ? std::string() : "On " + date + ", ") +
               AuthorName(original) + " wrote:\n";
        const std::string text = BodyText(original);
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? end : end - at);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            body += line.empty() || line[0] == '>' ? ">" + line + "\n" : "> " + line + "\n";
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
    }
    if (!reply.SetTextBody(body.c_str())) {
        reply.SetTextBody(""); // the quoted text was no UTF-8: an empty body to write in
    }
    return EmailResult::Success;
}

EmailResult MakeForward(ParsedMessage& original, std::uint32_t flags, ComposedMessage& forward) {
    forward.SetUtf8HeaderText(true);
    const std::string subject = SubjectOf(original);
    SetSubjectWithPrefix(forward, subject, "Fwd: ", {"fwd:", "fw:"});
    if (!(flags & kForwardInline)) {
        TextBuffer text;
        if (!original.WriteAsText(text)) {
            return EmailResult::NoMemory;
        }
        std::string name = SafeFileName(subject.empty() ? "message" : subject, 200);
        if (name.empty()) {
            name = "message";
        }
        name += ".eml";
        if (!forward.SetTextBody("") ||
            !forward.AddEnclosedMessage(std::string(text.View()), name.c_str())) {
            return forward.LastError();
        }
        return EmailResult::Success;
    }
    std::string body = "\n\n---------- Forwarded message ----------\n";
    for (const char* field : {"From", "Date", "Subject", "To", "Cc"}) {
        std::string value = std::string(field) == "Subject"
                                ? subject
                                : UnfoldedText(original.FindHeaderValue(field, 0));
        if (std::string(field) == "From" || std::string(field) == "To" ||
            std::string(field) == "Cc") {
            value.clear();
            for (const Mailbox& mailbox : MailboxesOf(original, field)) {
                value += value.empty() ? "" : ", ";
                const char* name = mailbox.DisplayName();
                value += name != nullptr && *name != '\0'
                             ? std::string(name) + " <" + mailbox.Address() + ">"
                             : std::string(mailbox.Address());
            }
        }
        if (!value.empty()) {
            body += std::string(field) + ": " + value + "\n";
        }
    }
    body += "\n" + BodyText(original);
    if (!forward.SetTextBody(body.c_str())) {
        forward.SetTextBody("");
    }
    for (std::int32_t index : original.Encapsulated()) {
        const MimeEntity& entity = original.Children()[static_cast<std::size_t>(index)];
        TextBuffer text;
        if (!entity.DecodeBody(text)) {
            return EmailResult::NoMemory;
        }
        if (!forward.AddEnclosedMessage(std::string(text.View()), "message.eml")) {
            return forward.LastError();
        }
    }
    for (std::int32_t index : original.Attachments()) {
        const MimeEntity& entity = original.Children()[static_cast<std::size_t>(index)];
        if (entity.ClassifyContent() == ContentClass::Multipart ||
            entity.ClassifyContent() == ContentClass::Alternative) {
            continue; // the structure around the body, not a file
        }
        TextBuffer data;
        if (!entity.DecodeBody(data)) {
            return EmailResult::NoMemory;
        }
        bool unknown = false;
        const std::string name = AttachmentFilenameUtf8(entity, unknown);
        ContentTypeField type;
        std::string media_type = "application/octet-stream";
        if (entity.ReadContentType(type) && !type.type.IsNull() && !type.subtype.IsNull()) {
            media_type = std::string(type.type.View()) + "/" + std::string(type.subtype.View());
        }
        if (!forward.AddAttachmentData(data.Chars(), data.Length(),
                                       name.empty() ? nullptr : name.c_str(), media_type.c_str(),
                                       false) &&
            !forward.AddAttachmentData(data.Chars(), data.Length(), nullptr, nullptr, false)) {
            return forward.LastError();
        }
    }
    return EmailResult::Success;
}

} // namespace xamo
