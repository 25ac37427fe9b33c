// ParsedMessage: a received message read into header fields, its six address
// fields and a flat list of MIME entities, each filed as a body part, an
// attachment or an encapsulated message. All queries of a parsed message read
// what Parse left; entities handed out are copies that share the message text
// (see MimeEntity) and may outlive the message.
#pragma once

#include "parse/address_list.h"
#include "parse/mime_entity.h"
#include "parse/multipart_entity.h"

#include "xamoemail.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xamo {

// The address fields a caller can ask for.
enum class AddressField : std::int32_t {
    From = 1,
    Sender = 2,
    ReplyTo = 3,
    To = 4,
    Cc = 5,
    Bcc = 6,
};

class ParsedMessage : public MultipartEntity {
public:
    ParsedMessage() noexcept = default;

    // ---- Loading and parsing
    // ------------------------------------------------------------------- Reads
    // the raw text (when split_first) or the header fields and body in place,
    // fills the address lists and files every entity. Allocation failures leave
    // lists short, never inconsistent.
    void Parse(bool split_first) noexcept;
    // Reads a whole file (up to its first NUL octet) and parses it. False with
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
    // -----------------------------------------------------------------------
    bool GetDate(char* buffer, std::int32_t* size, std::uint32_t flags) noexcept;
    bool GetSubject(char* buffer, std::int32_t* size) noexcept;
    void GetBody(char* buffer, std::int32_t* size, std::uint32_t format,
                 const char* subtype) const noexcept;
    void GetBodyFormat(char* buffer, std::int32_t* size, std::uint32_t format,
                       const char* subtype) const noexcept;
    void GetBodyCharSet(char* buffer, std::int32_t* size, std::uint32_t format,
                        const char* subtype) const noexcept;
    std::int32_t AttachmentCount() const noexcept {
        return static_cast<std::int32_t>(attachments_.size());
    }
    std::int32_t EncapsulatedCount() const noexcept {
        return static_cast<std::int32_t>(encapsulated_.size());
    }
    // A copy of attachment `index`; false with last error InvalidParameter or
    // NoMemory.
    bool CopyAttachment(std::int32_t index, std::unique_ptr<MimeEntity>& out) noexcept;

    // ---- Address queries
    // -----------------------------------------------------------------------
    bool GetMailboxesCount(std::int32_t field, bool include_groups, std::int32_t* count) noexcept;
    // A new library-allocated record (freed with FreeMailboxRecords).
    bool GetMailbox(std::int32_t field, bool include_groups, std::int32_t index,
                    XamoMailbox** mailbox) noexcept;
    bool GetGroupsCount(std::int32_t field, std::int32_t* count) noexcept;
    bool GetGroupName(std::int32_t field, std::int32_t group, char* buffer,
                      std::int32_t* size) noexcept;
    bool GetGroup(std::int32_t field, std::int32_t group, XamoMailbox** mailboxes,
                  std::int32_t* count) noexcept;

private:
    // The entity behind position `index` of the body part list chosen for a
    // preferred format; null when there is no body part.
    const MimeEntity* ChooseBodyPart(std::uint32_t format, const char* subtype) const;
    // The list of a group-bearing field (Reply-To, To, Cc, Bcc), or null.
    const AddressList* GroupField(std::int32_t field) const noexcept;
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
// The sanitised "filename" parameter of the Content-Disposition field, by the
// text-return protocol; absent when there is none.
void GetAttachmentFilename(const MimeEntity& entity, char* buffer, std::int32_t* size) noexcept;
// Releases `count` records handed out by the address queries, with their texts.
void FreeMailboxRecords(XamoMailbox* records, std::uint32_t count) noexcept;

} // namespace xamo
