// ParsedMessage: a received message read into header fields, its six address
// fields and a flat list of MIME entities, each filed as a body part, an
// attachment or an encapsulated message. All queries of a parsed message read
// what Parse left; entities handed out are copies that share the message text
// (see MimeEntity) and may outlive the message.
#pragma once

#include "core/date_time.h"
#include "parse/address_list.h"
#include "parse/dkim_result.h"
#include "parse/mime_entity.h"
#include "parse/multipart_entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

// Address field selectors of the address queries (the header's XamoAddressField values).
constexpr std::int32_t kFieldFrom = 1;
constexpr std::int32_t kFieldSender = 2;
constexpr std::int32_t kFieldReplyTo = 3;
constexpr std::int32_t kFieldTo = 4;
constexpr std::int32_t kFieldCc = 5;
constexpr std::int32_t kFieldBcc = 6;

class ParsedMessage : public MultipartEntity {
public:
    ParsedMessage() noexcept = default;

    // ---- Loading and parsing
    // ------------------------------------------------------------------- Reads
    // the raw text (when split_first) or the header fields and body in place,
    // fills the address lists and files every entity. Allocation failures leave
    // lists short, never inconsistent.
    // A raw text whose lines end in a bare LF is first rewritten with CR LF line ends.
    void Parse(bool split_first) noexcept;
    // Reads a whole file (every octet) and parses it. False with
    // last error InvalidParameter (null path), OperationFailed (open, size, read)
    // or NoMemory.
    bool LoadFromFile(const char* path) noexcept;
    // Appends an entity index to one of the three lists; false if it cannot
    // allocate.
    static bool AppendIndex(std::vector<std::int32_t>& list, std::int32_t index) noexcept;

    std::int32_t EntityCount() const noexcept { return ChildCount(); }
    const std::vector<std::int32_t>& BodyParts() const noexcept { return body_parts_; }
    const std::vector<std::int32_t>& Attachments() const noexcept { return attachments_; }
    const std::vector<std::int32_t>& Encapsulated() const noexcept { return encapsulated_; }
    // The parsed list of an address field, or null for a selector out of range.
    const AddressList* Addresses(std::int32_t field) const noexcept;

    // ---- Entities and encapsulated messages
    // ---------------------------------------------------- A copy of entity
    // `index`; false with last error InvalidParameter or NoMemory.
    bool CopyEntity(std::int32_t index, std::unique_ptr<MimeEntity>& out) noexcept;
    // The encapsulated message at `index` of the encapsulated list, parsed afresh
    // into a new message; false with last error InvalidParameter or NoMemory.
    bool OpenEncapsulated(std::int32_t index, std::unique_ptr<ParsedMessage>& out) noexcept;

    // ---- Message queries
    // The Date field read into `date`; `present` false (and true returned) when there is none.
    // False with last error NoMemory, or OperationFailed when the field cannot be read.
    bool ReadDate(DateTime& date, bool& present) noexcept;
    // The Subject field with line breaks removed and encoded words decoded; null when there is
    // none. False with last error NoMemory.
    bool DecodedSubject(TextBuffer& subject) noexcept;
    // The same subject in UTF-8 (DecodeHeaderTextToUtf8); empty when there is none. A word in a
    // charset the platform does not know keeps its octets and sets `charset_unknown`. Throws
    // std::bad_alloc.
    std::string SubjectUtf8(bool& charset_unknown) const;
    // The body part for a preferred format (a kFormat* selector, `subtype` read with
    // kFormatSubtype), copied into `chosen`: the first body part of the preferred subtype
    // when there are several, else the last one. A message without body parts whose text sits in
    // a first-level multipart/alternative or multipart/related entity (the usual shape of mail
    // with attachments) is answered from that entity's text parts by the same rule; the filing
    // itself stays as it is. False when there is no body.
    bool ChooseBodyPart(std::uint32_t format, const char* subtype, MimeEntity& chosen) const;
    // The position in the attachment list of that first-level entity whose text parts answer
    // the body queries, or -1 when the body comes from elsewhere. Throws std::bad_alloc.
    std::int32_t NestedBodyAttachment() const;
    std::int32_t AttachmentCount() const noexcept {
        return static_cast<std::int32_t>(attachments_.size());
    }
    std::int32_t EncapsulatedCount() const noexcept {
        return static_cast<std::int32_t>(encapsulated_.size());
    }
    // A copy of attachment `index`; false with last error InvalidParameter or
    // NoMemory.
    bool CopyAttachment(std::int32_t index, std::unique_ptr<MimeEntity>& out) noexcept;

    // ---- Address fields
    // An address field read afresh with its display and group names in UTF-8, for readers that
    // show them; empty for a selector out of range or an absent field.
    AddressList AddressesUtf8(std::int32_t field) const noexcept;
    // The list of an address field that may hold groups (Reply-To, To, Cc, Bcc), or null.
    const AddressList* GroupBearingAddresses(std::int32_t field) const noexcept;
    // From and Sender hold mailboxes only: groups never count there.
    static bool IsSingleMailboxField(std::int32_t field) noexcept {
        return field == kFieldFrom || field == kFieldSender;
    }

    // ---- DKIM
    // The results of the last DKIM verification, in the order of the signatures; none before one.
    std::optional<std::vector<DkimResult>>& DkimResults() noexcept { return dkim_results_; }
    // The body as received (Parse files its parts and lets the body go), for DKIM's body hash.
    const SharedText& ReceivedBody() const noexcept { return received_body_; }

private:
    // Parse once the raw text has CR LF line ends.
    void ParseLines(bool split_first) noexcept;
    void FileChild(std::int32_t index, ContentClass message_class, bool& body_taken) noexcept;

    std::vector<std::int32_t> body_parts_;
    std::vector<std::int32_t> attachments_;
    std::vector<std::int32_t> encapsulated_;
    AddressList from_;
    AddressList sender_;
    AddressList reply_to_;
    AddressList to_;
    AddressList cc_;
    AddressList bcc_;
    std::optional<std::vector<DkimResult>> dkim_results_;
    SharedText received_body_;
};

// ---- Queries on an entity handed out as a kind 3 handle
// ------------------------------------ The number of parts of the entity when
// it is a multipart that splits, else 0.
std::int32_t CountEntityParts(const MimeEntity& entity) noexcept;
// A copy of part `index` of the entity. False when out of range (or not a
// multipart): the entity is left untouched and the caller reports
// InvalidParameter; `no_memory` tells an allocation failure apart.
bool CopyEntityPart(const MimeEntity& entity, std::int32_t index, std::unique_ptr<MimeEntity>& out,
                    bool& no_memory) noexcept;
// The same for the object behind a kind 3 handle. Entities are handed out as
// MultipartEntity objects, whose fields never change afterwards, so the first
// of these queries splits the body and the parts are kept for the next ones.
std::int32_t CountEntityParts(MimeEntity& entity) noexcept;
bool CopyEntityPart(MimeEntity& entity, std::int32_t index, std::unique_ptr<MimeEntity>& out,
                    bool& no_memory) noexcept;
// The subtype of a body part as written, "plain" when it has none.
std::string BodySubtype(const MimeEntity& part);
// The charset parameter of a body part's Content-Type field, "us-ascii" when it has none.
TextBuffer BodyCharset(const MimeEntity& part);
// The decoded text of a body part (up to its first NUL octet) converted from its charset to
// UTF-8; text in a charset the platform does not know is kept when it is valid UTF-8 and read as
// Windows-1252 otherwise. Empty for an unknown transfer encoding. Throws std::bad_alloc.
std::string BodyTextUtf8(const MimeEntity& part);
// The sanitised "filename" parameter of the Content-Disposition field; null when there is none.
TextBuffer AttachmentFilename(const MimeEntity& entity);

} // namespace xamo
