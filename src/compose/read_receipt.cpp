// Read receipts: the Disposition-Notification-To request and the MDN made for it.
#include "compose/read_receipt.h"

#include "codec/header_syntax.h"
#include "compose/composed_message.h"
#include "compose/seven_bit_text.h"
#include "core/field_text.h"
#include "core/mailbox.h"
#include "parse/address_list.h"
#include "parse/delivery_status.h"
#include "parse/parsed_message.h"
#include "parse/report_message.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

namespace {

// The domain of an address: what follows its last "@" ("" when there is none).
std::string_view DomainOf(std::string_view address) {
    const std::size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

// The address of a Return-Path field: what stands between its angle brackets, else the
// whole value; "" for the null path "<>".
std::string ReturnPathAddress(const char* value) {
    std::string text = UnfoldedText(value);
    const std::size_t open = text.find('<');
    const std::size_t close = text.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        text = text.substr(open + 1, close - open - 1);
    }
    return text;
}

// Whether two addresses name one mailbox: local parts compared as written, domains without
// regard to letter case (RFC 8098 section 2.1).
bool SameMailbox(std::string_view a, std::string_view b) {
    const std::size_t at_a = a.rfind('@');
    const std::size_t at_b = b.rfind('@');
    if (at_a == std::string_view::npos || at_b == std::string_view::npos) {
        return a == b;
    }
    return a.substr(0, at_a) == b.substr(0, at_b) && SameFieldName(DomainOf(a), DomainOf(b));
}

const char* DispositionName(std::int32_t disposition) {
    switch (disposition) {
    case kReceiptDeleted:
        return "deleted";
    case kReceiptDispatched:
        return "dispatched";
    case kReceiptProcessed:
        return "processed";
    default:
        return "displayed";
    }
}

const char* DispositionSentence(std::int32_t disposition) {
    switch (disposition) {
    case kReceiptDeleted:
        return "has been deleted without being displayed.";
    case kReceiptDispatched:
        return "has been printed, faxed or forwarded without being displayed.";
    case kReceiptProcessed:
        return "has been processed without being displayed.";
    default:
        return "has been displayed.\r\nThis is no guarantee that the message has been read or "
               "understood.";
    }
}

bool IsSevenBit(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 128) {
            return false;
        }
    }
    return true;
}

// How a part's text travels: as it stands when it may go as 7bit, else quoted-printable (an
// 8-bit value, or a line longer than 78 characters such as a long Message-ID).
std::int32_t EncodingOf(const std::string& text) {
    return IsSevenBitText(text.c_str()) ? 1 : 3;
}

// The original's header block as "name: value" lines.
std::string HeaderBlockOf(const ParsedMessage& original) {
    std::string block;
    for (std::int32_t i = 0; i < original.HeaderFieldCount(); ++i) {
        const HeaderField& field = original.HeaderFieldAt(i);
        block.append(field.name.View());
        block += ": ";
        block.append(field.value.View());
        block += "\r\n";
    }
    return block;
}

} // namespace

EmailResult RequestReadReceipt(ComposedMessage& message, const char* address) {
    if (!IsMailboxAddress(address)) {
        return EmailResult::InvalidAddress;
    }
    const std::string value = "<" + std::string(address) + ">";
    message.RemoveHeaders("Disposition-Notification-To");
    if (!message.AddHeader("Disposition-Notification-To", value.c_str())) {
        return message.LastError();
    }
    return EmailResult::Success;
}

EmailResult MakeReadReceipt(const ParsedMessage& original, const char* own_address,
                            std::int32_t disposition, std::uint32_t flags,
                            ComposedMessage& receipt) {
    if (!IsMailboxAddress(own_address)) {
        return EmailResult::InvalidAddress;
    }
    std::string report_type;
    const char* request = original.FindHeaderValue("Disposition-Notification-To", 0);
    if (request == nullptr || ReadReportType(original, report_type)) {
        return EmailResult::NotFound;
    }
    AddressList list;
    list.WorkingText() = FieldText(request);
    ParseAddressList(list, true);
    std::vector<Mailbox> asked;
    for (std::int32_t i = 0; i < list.CountWithGroups(true); ++i) {
        const Mailbox* mailbox = list.MailboxAt(i, true);
        if (mailbox == nullptr || mailbox->Address() == nullptr || *mailbox->Address() == '\0') {
            continue;
        }
        bool known = false;
        for (const Mailbox& other : asked) {
            known = known || SameMailbox(other.Address(), mailbox->Address());
        }
        if (!known) {
            asked.push_back(*mailbox);
        }
    }
    if (asked.empty()) {
        return EmailResult::NotFound;
    }

    // RFC 8098 section 2.1: a request the user is asked about before it is answered.
    const char* return_path = original.FindHeaderValue("Return-Path", 0);
    bool needs_confirmation = return_path == nullptr || asked.size() > 1;
    if (!needs_confirmation) {
        const std::string path = ReturnPathAddress(return_path);
        needs_confirmation = !SameFieldName(DomainOf(path), DomainOf(asked.front().Address())) ||
                             DomainOf(path).empty();
    }
    if (needs_confirmation && (flags & kReceiptConfirmed) == 0) {
        return EmailResult::OperationFailed;
    }

    receipt.SetUtf8HeaderText(true);
    if (!receipt.AddAuthor(own_address, nullptr)) {
        return receipt.LastError();
    }
    for (const Mailbox& mailbox : asked) {
        if (!receipt.AddRecipient(mailbox.Address(), mailbox.DisplayName(), 1) &&
            !receipt.AddRecipient(mailbox.Address(), nullptr, 1)) {
            if (receipt.LastError() == EmailResult::NoMemory) {
                return EmailResult::NoMemory;
            }
        }
    }
    if (receipt.RecipientCount(1) == 0) {
        return EmailResult::NotFound;
    }

    bool charset_unknown = false;
    std::string subject = original.SubjectUtf8(charset_unknown);
    const std::size_t first = subject.find_first_not_of(" \t");
    subject = first == std::string::npos ? std::string() : subject.substr(first);
    const std::string kind = DispositionName(disposition);
    const std::string receipt_subject =
        "Disposition notification (" + kind + ")" + (subject.empty() ? "" : ": " + subject);
    if (!receipt.SetSubject(receipt_subject.c_str())) {
        receipt.SetSubject(("Disposition notification (" + kind + ")").c_str());
    }
    const std::string message_id = UnfoldedText(original.FindHeaderValue("Message-ID", 0));
    if (!message_id.empty()) {
        receipt.AddHeader("In-Reply-To", message_id.c_str());
        receipt.AddHeader("References", message_id.c_str());
    }
    if (flags & kReceiptSentAutomatically) {
        receipt.AddHeader("Auto-Submitted", "auto-replied");
    }

    // The human-readable part.
    const std::string date = UnfoldedText(original.FindHeaderValue("Date", 0));
    std::string text = "This is a receipt for the message sent to " + std::string(own_address);
    if (!date.empty()) {
        text += "\r\non " + date;
    }
    if (!subject.empty()) {
        text += "\r\nwith the subject \"" + subject + "\"";
    }
    text += ".\r\nIt ";
    text += DispositionSentence(disposition);
    text += "\r\n";
    if (!receipt.AddMimeEntity(text.c_str(), "plain", IsSevenBit(text) ? "US-ASCII" : "UTF-8",
                               EncodingOf(text), nullptr, nullptr, 0)) {
        return receipt.LastError();
    }

    // The machine-readable part (RFC 8098 section 3.1).
    std::string fields = "Reporting-UA: " + std::string(DomainOf(own_address)) + "; XamoEmail\r\n";
    const std::string original_recipient =
        UnfoldedText(original.FindHeaderValue("Original-Recipient", 0));
    if (!original_recipient.empty()) {
        fields += "Original-Recipient: " + original_recipient + "\r\n";
    }
    fields += "Final-Recipient: rfc822; " + std::string(own_address) + "\r\n";
    if (!message_id.empty()) {
        fields += "Original-Message-ID: " + message_id + "\r\n";
    }
    fields += "Disposition: ";
    fields += (flags & kReceiptAutomaticAction) ? "automatic-action/" : "manual-action/";
    fields +=
        (flags & kReceiptSentAutomatically) ? "MDN-sent-automatically; " : "MDN-sent-manually; ";
    fields += kind + "\r\n";
    const bool seven_bit = IsSevenBit(fields);
    if (!receipt.AddMimeEntity(fields.c_str(), nullptr, nullptr, EncodingOf(fields), nullptr,
                               nullptr, 0) ||
        !receipt.AddMimeEntityHeader(1, "Content-Type",
                                     seven_bit ? "message/disposition-notification"
                                               : "message/global-disposition-notification")) {
        return receipt.LastError();
    }

    if (flags & kReceiptWithHeaders) {
        const std::string headers = HeaderBlockOf(original);
        if (!receipt.AddMimeEntity(headers.c_str(), "rfc822-headers",
                                   IsSevenBit(headers) ? "US-ASCII" : "UTF-8", EncodingOf(headers),
                                   nullptr, nullptr, 0)) {
            return receipt.LastError();
        }
    }
    receipt.SetReportType("disposition-notification");
    return EmailResult::Success;
}

} // namespace xamo
