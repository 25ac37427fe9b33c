#include "message_view.h"

#include "common.h"
#include "temp_file.h"

namespace xamomail {

namespace {

constexpr int kMaxDepth = 16;

std::string HeaderValue(XamoMessageHandle* handle, const char* name, int32_t occurrence = 0) {
    return GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetHeaderByName(handle, name, buffer, size, occurrence);
    });
}

// How the library files a part of a multipart entity; mirrored here so that the tree shows
// the same roles as the message's body, attachment and encapsulated lists.
enum class ContentKind { TextLike, Discrete, Message, Multipart, Alternative, Digest, Other };

struct PartFacts {
    ContentKind kind = ContentKind::TextLike;
    bool no_type = false; // no readable Content-Type
    bool unknown_encoding = false;
    bool attachment_like = false;
};

PartFacts ReadFacts(XamoMessageHandle* handle, PartView& part) {
    PartFacts facts;
    std::string type = ToLower(GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetContentType(handle, buffer, size);
    }));
    std::string subtype = ToLower(GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetContentSubtype(handle, buffer, size);
    }));
    part.charset = GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetContentParameter(handle, "charset", buffer, size);
    });
    part.encoding = ToLower(GetText(
        [&](char* buffer, int32_t* size) { return Xamo_EmailGetEncoding(handle, buffer, size); }));
    part.disposition = ToLower(GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetDispositionType(handle, buffer, size);
    }));
    part.description = Unfold(GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetDescription(handle, buffer, size);
    }));
    part.filename = PartFileName(handle);

    facts.no_type = type.empty();
    if (type.empty() || type == "text") {
        facts.kind = ContentKind::TextLike;
    } else if (type == "image" || type == "audio" || type == "video" || type == "application") {
        facts.kind = ContentKind::Discrete;
    } else if (type == "message") {
        facts.kind = ContentKind::Message;
    } else if (type == "multipart") {
        facts.kind = subtype == "alternative" ? ContentKind::Alternative
                     : subtype == "digest"    ? ContentKind::Digest
                                              : ContentKind::Multipart;
    } else {
        facts.kind = ContentKind::Other;
    }
    part.type = type.empty() ? std::string() : type + "/" + subtype;
    const std::string& encoding = part.encoding;
    facts.unknown_encoding =
        !(encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary" ||
          encoding == "quoted-printable" || encoding == "base64");
    facts.attachment_like = !part.disposition.empty() && part.disposition != "inline";
    return facts;
}

bool IsMultipart(ContentKind kind) {
    return kind == ContentKind::Multipart || kind == ContentKind::Alternative ||
           kind == ContentKind::Digest;
}

// Role of a child of a multipart of the given kind; body_taken is the multipart's flag.
std::string ChildRole(ContentKind parent, const PartFacts& child, bool& body_taken) {
    if (child.unknown_encoding) {
        return "attachment";
    }
    auto first_text = [&]() -> std::string {
        if (!body_taken && !child.attachment_like) {
            body_taken = true;
            return "body";
        }
        return "attachment";
    };
    switch (parent) {
    case ContentKind::Alternative:
        if (child.kind == ContentKind::TextLike) {
            return "body";
        }
        return child.kind == ContentKind::Message ? "message" : "attachment";
    case ContentKind::Digest:
        if (child.no_type || child.kind == ContentKind::Message) {
            return "message";
        }
        return child.kind == ContentKind::TextLike ? first_text() : "attachment";
    default:
        if (child.kind == ContentKind::TextLike) {
            return first_text();
        }
        return child.kind == ContentKind::Message ? "message" : "attachment";
    }
}

// Role of the one entity of a single-part message.
std::string SingleRole(const PartFacts& facts) {
    if (facts.unknown_encoding) {
        return "attachment";
    }
    if (facts.kind == ContentKind::TextLike) {
        return facts.attachment_like ? "attachment" : "body";
    }
    return facts.kind == ContentKind::Message ? "message" : "attachment";
}

int64_t DecodedSize(XamoMessageHandle* entity) {
    int64_t size = 0;
    if (Xamo_EmailGetDecodedMimeEntityBody64(entity, nullptr, &size) != XAMO_SUCCESS) {
        return 0;
    }
    return size;
}

// How many children a multipart part is opened into; 0 when it stays closed (not a multipart,
// an unknown encoding, too deep, or no children).
int32_t OpenedChildren(XamoMessageHandle* entity, const PartFacts& facts, int depth) {
    int32_t count = 0;
    if (!IsMultipart(facts.kind) || facts.unknown_encoding || depth >= kMaxDepth ||
        Xamo_EmailGetMimeEntitiesCount(entity, &count) != XAMO_SUCCESS) {
        return 0;
    }
    return count > 0 ? count : 0;
}

// Reads the index-th child of a multipart of the given kind: its facts, and its role among its
// siblings. False when the library hands out no such child.
bool ReadChild(XamoMessageHandle* parent, int32_t index, ContentKind parent_kind, bool& body_taken,
               MessageGuard& child, PartView& part, PartFacts& facts) {
    if (Xamo_EmailGetMimeEntity(parent, child.Out(), index) != XAMO_SUCCESS) {
        return false;
    }
    facts = ReadFacts(child.get(), part);
    part.role = ChildRole(parent_kind, facts, body_taken);
    return true;
}

// As ReadChild, for the tree that is shown: an untyped part of a digest is shown as the
// message it defaults to.
bool ReadShownChild(XamoMessageHandle* parent, int32_t index, ContentKind parent_kind,
                    bool& body_taken, MessageGuard& child, PartView& part, PartFacts& facts) {
    if (!ReadChild(parent, index, parent_kind, body_taken, child, part, facts)) {
        return false;
    }
    if (facts.no_type && parent_kind == ContentKind::Digest) {
        part.type = "message/rfc822";
    }
    return true;
}

// Parses the decoded body of a message part that is not on the message's own encapsulated
// list (a part inside a nested multipart) by loading it from a temporary file.
std::shared_ptr<MessageView> ParseNested(XamoMessageHandle* entity, bool html_body, int depth) {
    std::string text;
    int32_t code = XAMO_SUCCESS;
    if (!GetDecodedBody(entity, text, &code)) {
        return nullptr;
    }
    TempFile temp;
    if (!temp.Write(text)) {
        return nullptr;
    }
    MessageGuard nested;
    if (Xamo_EmailLoadMessage(nested.Out(), temp.path().c_str()) != XAMO_SUCCESS) {
        return nullptr;
    }
    auto view = std::make_shared<MessageView>();
    if (ReadMessageView(nested.get(), html_body, *view, depth + 1) != XAMO_SUCCESS) {
        return nullptr;
    }
    return view;
}

void ReadEntity(XamoMessageHandle* entity, PartView& part, const PartFacts& facts, bool html_body,
                int depth) {
    if (int32_t count = OpenedChildren(entity, facts, depth)) {
        part.role = "multipart";
        bool body_taken = false;
        for (int32_t i = 0; i < count; ++i) {
            MessageGuard child;
            PartView child_part;
            PartFacts child_facts;
            if (!ReadShownChild(entity, i, facts.kind, body_taken, child, child_part,
                                child_facts)) {
                continue;
            }
            ReadEntity(child.get(), child_part, child_facts, html_body, depth + 1);
            part.children.push_back(std::move(child_part));
        }
        return;
    }
    part.size = DecodedSize(entity);
    if (part.role == "message" && !part.message && depth < kMaxDepth) {
        part.message = ParseNested(entity, html_body, depth);
    }
}

MailboxView ToView(const XamoMailbox& mailbox) {
    MailboxView view;
    view.address = mailbox.address != nullptr ? mailbox.address : "";
    view.name = mailbox.display_name != nullptr ? mailbox.display_name : "";
    return view;
}

void ReadAddresses(XamoMessageHandle* message, int32_t field, AddressView& view) {
    int32_t count = 0;
    if (Xamo_EmailGetMailboxesCount(message, field, 0, &count) == XAMO_SUCCESS) {
        for (int32_t i = 0; i < count; ++i) {
            XamoMailbox* mailbox = nullptr;
            if (Xamo_EmailGetMailbox(message, field, 0, i, &mailbox) != XAMO_SUCCESS) {
                continue;
            }
            view.mailboxes.push_back(ToView(*mailbox));
            Xamo_EmailFreeMailboxes(&mailbox, 1);
        }
    }
    if (field < XAMO_FIELD_REPLY_TO) {
        return;
    }
    int32_t groups = 0;
    if (Xamo_EmailGetMailboxesGroupsCount(message, field, &groups) != XAMO_SUCCESS) {
        return;
    }
    for (int32_t g = 0; g < groups; ++g) {
        GroupView group;
        group.name = GetText([&](char* buffer, int32_t* size) {
            return Xamo_EmailGetMailboxesGroupName(message, field, g, buffer, size);
        });
        XamoMailbox* members = nullptr;
        int32_t member_count = 0;
        if (Xamo_EmailGetMailboxesGroup(message, field, g, &members, &member_count) ==
                XAMO_SUCCESS &&
            member_count > 0 && members != nullptr) {
            for (int32_t i = 0; i < member_count; ++i) {
                group.members.push_back(ToView(members[i]));
            }
            Xamo_EmailFreeMailboxes(&members, static_cast<uint32_t>(member_count));
        }
        view.groups.push_back(group);
    }
}

} // namespace

bool GetDecodedBody(XamoMessageHandle* entity, std::string& out, int32_t* code) {
    int64_t size = 0;
    int32_t rc = Xamo_EmailGetDecodedMimeEntityBody64(entity, nullptr, &size);
    if (rc != XAMO_SUCCESS || size < 0) {
        *code = rc;
        return false;
    }
    if (static_cast<uint64_t>(size) > out.max_size()) {
        *code = XAMO_NO_MEMORY;
        return false;
    }
    out.assign(static_cast<std::size_t>(size), '\0');
    if (size == 0) {
        return true;
    }
    int64_t capacity = size;
    rc = Xamo_EmailGetDecodedMimeEntityBody64(entity, &out[0], &capacity);
    if (rc != XAMO_SUCCESS) {
        *code = rc;
        return false;
    }
    if (capacity != size) {
        *code = XAMO_OPERATION_FAILED; // the body changed size between the two calls
        return false;
    }
    return true;
}

std::string PartFileName(XamoMessageHandle* entity) {
    // The name in UTF-8 as the library reads it (RFC 2231 and RFC 2047 forms, Content-Type name
    // as the fallback), already safe as a file name; extract still fits it to the system.
    return GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetAttachmentFilenameUtf8(entity, buffer, size);
    });
}

std::vector<std::pair<std::string, std::string>> ReadHeaders(XamoMessageHandle* handle) {
    std::vector<std::pair<std::string, std::string>> fields;
    int32_t count = 0;
    if (Xamo_EmailGetHeadersCount(handle, &count) != XAMO_SUCCESS) {
        return fields;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string name = GetText([&](char* buffer, int32_t* size) {
            int32_t value_size = 0;
            return Xamo_EmailGetHeaderByIndex(handle, i, buffer, size, nullptr, &value_size, 0);
        });
        // Later occurrences are read until one reports the empty text (absent and empty
        // look alike).
        for (int32_t occurrence = 0; occurrence < 10000; ++occurrence) {
            std::string value = HeaderValue(handle, name.c_str(), occurrence);
            if (occurrence > 0 && value.empty()) {
                break;
            }
            fields.emplace_back(name, Unfold(value));
        }
    }
    return fields;
}

int32_t ReadMessageView(XamoMessageHandle* message, bool html_body, MessageView& view, int depth) {
    ReadReportView(message, view.report);
    ReadAddresses(message, XAMO_FIELD_FROM, view.from);
    ReadAddresses(message, XAMO_FIELD_SENDER, view.sender);
    ReadAddresses(message, XAMO_FIELD_REPLY_TO, view.reply_to);
    ReadAddresses(message, XAMO_FIELD_TO, view.to);
    ReadAddresses(message, XAMO_FIELD_CC, view.cc);
    ReadAddresses(message, XAMO_FIELD_BCC, view.bcc);

    int32_t code = XAMO_SUCCESS;
    view.date = GetText(
        [&](char* buffer, int32_t* size) {
            return Xamo_EmailGetDate(message, buffer, size,
                                     XAMO_DATE_WITH_SECONDS | XAMO_DATE_WITH_ZONE);
        },
        &code);
    if (code != XAMO_SUCCESS) {
        view.date = Trim(Unfold(HeaderValue(message, "Date"))); // not readable: as written
    }
    // The subject in UTF-8, each encoded word converted from its own charset.
    code = XAMO_SUCCESS;
    const std::string subject = Unfold(HeaderValue(message, "Subject"));
    view.subject = GetText(
        [&](char* buffer, int32_t* size) {
            return Xamo_EmailDecodeHeaderText(subject.c_str(), XAMO_DECODE_TO_UTF8, buffer, size);
        },
        &code);
    if (code != XAMO_SUCCESS && code != XAMO_CHARSET_UNKNOWN) {
        return code;
    }
    uint32_t format = html_body ? XAMO_FORMAT_HTML : XAMO_FORMAT_PLAIN;
    view.body = GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetBody(message, buffer, size, format, nullptr);
    });
    view.body_format = GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetBodyFormat(message, buffer, size, format, nullptr);
    });
    view.body_charset = GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetBodyCharSet(message, buffer, size, format, nullptr);
    });
    view.headers = ReadHeaders(message);

    // The tree: the message's own content fields, then its entities.
    PartView& root = view.root;
    PartFacts facts = ReadFacts(message, root);
    int32_t count = 0;
    Xamo_EmailGetMimeEntitiesCount(message, &count);
    if (count == 0) {
        root.role = "body"; // no body at all
        root.size = 0;
        return XAMO_SUCCESS;
    }
    bool split = IsMultipart(facts.kind) && !facts.unknown_encoding &&
                 (root.encoding.empty() || root.encoding == "7bit" || root.encoding == "8bit" ||
                  root.encoding == "binary") &&
                 !GetText([&](char* buffer, int32_t* size) {
                      return Xamo_EmailGetContentParameter(message, "boundary", buffer, size);
                  }).empty();
    int32_t encapsulated_index = 0;
    auto attach_message = [&](XamoMessageHandle* entity, PartView& part) {
        (void)entity;
        auto nested = std::make_shared<MessageView>();
        MessageGuard inner;
        if (depth < kMaxDepth &&
            Xamo_EmailGetEncapsulatedMessage(message, inner.Out(), encapsulated_index) ==
                XAMO_SUCCESS &&
            ReadMessageView(inner.get(), html_body, *nested, depth + 1) == XAMO_SUCCESS) {
            part.message = nested;
        }
        ++encapsulated_index;
    };
    if (!split) {
        MessageGuard entity;
        if (Xamo_EmailGetMimeEntity(message, entity.Out(), 0) != XAMO_SUCCESS) {
            return XAMO_SUCCESS;
        }
        PartView part;
        PartFacts entity_facts = ReadFacts(entity.get(), part);
        part.role = SingleRole(entity_facts);
        if (part.role == "message") {
            attach_message(entity.get(), part);
        }
        part.size = DecodedSize(entity.get());
        root = std::move(part);
        return XAMO_SUCCESS;
    }
    root.role = "multipart";
    bool body_taken = false;
    for (int32_t i = 0; i < count; ++i) {
        MessageGuard child;
        PartView part;
        PartFacts child_facts;
        if (!ReadShownChild(message, i, facts.kind, body_taken, child, part, child_facts)) {
            continue;
        }
        if (part.role == "message") {
            attach_message(child.get(), part);
        }
        // A nested multipart is filed as an attachment; its own parts are read here.
        ReadEntity(child.get(), part, child_facts, html_body, depth + 1);
        root.children.push_back(std::move(part));
    }
    return XAMO_SUCCESS;
}

namespace {

bool VisitNested(XamoMessageHandle* entity, const PartView& part, const PartFacts& facts,
                 const AttachmentVisitor& visit, int depth) {
    if (int32_t count = OpenedChildren(entity, facts, depth)) {
        bool body_taken = false;
        for (int32_t i = 0; i < count; ++i) {
            MessageGuard child;
            PartView child_part;
            PartFacts child_facts;
            if (!ReadChild(entity, i, facts.kind, body_taken, child, child_part, child_facts)) {
                continue;
            }
            bool nested_multipart = IsMultipart(child_facts.kind);
            if (child_part.role == "attachment" || nested_multipart) {
                if (!VisitNested(child.get(), child_part, child_facts, visit, depth + 1)) {
                    return false;
                }
            }
        }
        return true;
    }
    return visit(entity, part);
}

} // namespace

bool ForEachAttachment(XamoMessageHandle* message, const AttachmentVisitor& visit) {
    int32_t count = 0;
    if (Xamo_EmailGetAttachmentsCount(message, &count) != XAMO_SUCCESS) {
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        MessageGuard attachment;
        if (Xamo_EmailGetAttachment(message, attachment.Out(), i) != XAMO_SUCCESS) {
            continue;
        }
        PartView part;
        PartFacts facts = ReadFacts(attachment.get(), part);
        part.role = "attachment";
        if (!VisitNested(attachment.get(), part, facts, visit, 1)) {
            return false;
        }
    }
    return true;
}

std::string FormatMailbox(const MailboxView& mailbox) {
    if (mailbox.name.empty()) {
        return mailbox.address;
    }
    return mailbox.name + " <" + mailbox.address + ">";
}

std::string FormatAddresses(const AddressView& addresses) {
    std::string out;
    for (const MailboxView& mailbox : addresses.mailboxes) {
        if (!out.empty()) {
            out += ", ";
        }
        out += FormatMailbox(mailbox);
    }
    for (const GroupView& group : addresses.groups) {
        if (!out.empty()) {
            out += ", ";
        }
        out += group.name + ":";
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            out += (i == 0 ? " " : ", ") + FormatMailbox(group.members[i]);
        }
        out += ";";
    }
    return out;
}

} // namespace xamomail
