// What `show` prints and `extract` saves: a parsed message read through the public queries
// into plain values, with its tree of parts and nested messages.
#ifndef XAMOMAIL_MESSAGE_VIEW_H
#define XAMOMAIL_MESSAGE_VIEW_H

#include "report_view.h"
#include "xamoemail.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xamomail {

struct MailboxView {
    std::string name; // decoded display name, may be empty
    std::string address;
};

struct GroupView {
    std::string name;
    std::vector<MailboxView> members;
};

struct AddressView {
    std::vector<MailboxView> mailboxes; // outside groups
    std::vector<GroupView> groups;
    bool empty() const { return mailboxes.empty() && groups.empty(); }
};

struct MessageView;

struct PartView {
    std::string type;        // "text/plain", lower case; "" when the part has none
    std::string charset;     // Content-Type charset parameter
    std::string encoding;    // Content-Transfer-Encoding as written, cleaned
    std::string disposition; // "attachment", "inline" or ""
    std::string filename;    // the file name in UTF-8, made safe (Content-Type name fallback)
    std::string description;
    int64_t size = 0; // decoded octets
    std::string role; // "body", "attachment", "message", "multipart"
    std::vector<PartView> children;
    std::shared_ptr<MessageView> message; // the parsed content of a message part
};

struct MessageView {
    AddressView from, sender, reply_to, to, cc, bcc;
    std::string date;
    std::string subject; // decoded, in UTF-8
    std::string body;    // the preferred body text, decoded octets
    std::string body_format;
    std::string body_charset;
    std::vector<std::pair<std::string, std::string>> headers; // grouped by name, in order
    PartView root;
    ReportView report; // of a bounce, delivery notice or read receipt
};

// Reads a parsed message (kind 2). html_body prefers the html part of alternatives.
// Returns XAMO_SUCCESS or the code of the query that failed.
int32_t ReadMessageView(XamoMessageHandle* message, bool html_body, MessageView& view,
                        int depth = 0);

// Every header field of a message or entity, grouped by name in order of first appearance,
// folding removed.
std::vector<std::pair<std::string, std::string>> ReadHeaders(XamoMessageHandle* handle);

// The file name a part offers, in UTF-8 (Content-Disposition filename, else Content-Type name).
std::string PartFileName(XamoMessageHandle* entity);

// Calls visit for every attachment of a parsed message that holds content of its own: the
// message's attachments, with nested multiparts opened up to their attached parts (their
// alternative bodies are left out). part describes the entity; visit returns false to stop.
// Returns false when visit stopped the walk.
using AttachmentVisitor = std::function<bool(XamoMessageHandle* entity, const PartView& part)>;
bool ForEachAttachment(XamoMessageHandle* message, const AttachmentVisitor& visit);

// The decoded octets of an entity (kind 3).
bool GetDecodedBody(XamoMessageHandle* entity, std::string& out, int32_t* code);

std::string FormatMailbox(const MailboxView& mailbox);
std::string FormatAddresses(const AddressView& addresses);

} // namespace xamomail

#endif
