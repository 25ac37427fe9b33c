// ComposedMessage: the message a caller builds before saving or sending it (handle kind 1). It
// keeps every piece the building functions accepted, already validated, as separate lists; the
// serializer turns them into RFC 822 / MIME text on demand.
#pragma once

#include "compose/composed_attachment.h"
#include "compose/composed_body.h"
#include "compose/composed_entity.h"
#include "compose/composed_group.h"
#include "compose/encapsulated_message.h"
#include "compose/rich_content.h"
#include "compose/serial_output.h"
#include "core/email_result.h"
#include "core/header_field.h"
#include "core/mailbox.h"
#include "core/text_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xamo {

class ParsedMessage;
namespace platform {
class File;
}

enum class RecipientKind : std::int32_t { To = 1, Cc = 2, Bcc = 3 };

// Bits of ClearContents; only the low eight bits are read, 128 clears nothing.
enum ClearFlags : std::uint32_t {
    kClearAuthors = 1,
    kClearReplyTo = 2,    // reply-to mailboxes and groups
    kClearRecipients = 4, // to, cc and bcc mailboxes and groups
    kClearHeaders = 8,
    kClearAttachments = 16,
    kClearEncapsulated = 32,
    kClearEntities = 64,
};

class ComposedMessage {
public:
    ComposedMessage() noexcept;
    ~ComposedMessage();
    // Deep copy of every field, the serialized text and the last error included. A list that
    // cannot be copied is left empty.
    ComposedMessage(const ComposedMessage& other);
    ComposedMessage& operator=(const ComposedMessage& other);

    // ---- Originators and recipients ------------------------------------------------------------
    bool AddAuthor(const char* address, const char* display_name);
    // Clears the sender, then sets it; a null address leaves the message without a sender.
    bool SetSender(const char* address, const char* display_name);
    bool AddReplyTo(const char* address, const char* display_name);
    bool AddReplyToGroup(const char* name, const Mailbox* members, std::int32_t count,
                         std::int32_t list_members);
    bool AddRecipient(const char* address, const char* display_name, std::int32_t kind);
    bool AddRecipientsGroup(const char* name, const Mailbox* members, std::int32_t count,
                            std::int32_t kind, std::int32_t list_members);

    // ---- Subject, extra header fields and body -------------------------------------------------
    bool SetSubject(const char* subject);
    bool AddHeader(const char* name, const char* value);
    // Removes every extra header field of that name (letter case ignored).
    void RemoveHeaders(const char* name) noexcept;
    // subtype null: "plain"; charset null: "US-ASCII"; encoding 0 to 3.
    bool SetBody(const char* text, const char* subtype, const char* charset, std::int32_t encoding);

    // ---- Attachments, encapsulated messages, MIME entities -------------------------------------
    // encoding: 2 base64 or 3 quoted-printable.
    bool AddAttachment(const char* path, std::int32_t encoding, const char* file_name,
                       const char* description);
    bool AddEncapsulatedMessage(const ParsedMessage& parsed);
    bool AddMimeEntity(const char* text, const char* subtype, const char* charset,
                       std::int32_t encoding, const char* file_name, const char* description,
                       std::int32_t alternative);
    bool AddMimeEntityHeader(std::int32_t index, const char* name, const char* value);
    // With a report type the MIME entities are written as multipart/report with that
    // report-type (RFC 6522) instead of multipart/mixed; the type goes with the entities.
    void SetReportType(std::string type) noexcept { report_type_ = std::move(type); }
    const std::string& ReportType() const noexcept { return report_type_; }

    // ---- Text and HTML bodies, inline files and typed attachments
    // -------------------------------- The third way of filling a message: adding any of these
    // removes the body, attachments, enclosed messages and entities above, and adding any of those
    // removes these. Texts are UTF-8; a null text removes that body.
    bool SetTextBody(const char* text);
    bool SetHtmlBody(const char* html);
    // content_id null: a unique one is made. content_type null: from the file name.
    bool AddRelatedFile(const char* path, const char* content_id, const char* content_type);
    // The content ID of related file `index` (without brackets), or null.
    const std::string* RelatedContentId(std::int32_t index) const noexcept;
    // name null: the file's own name; content_type null: from the name.
    bool AddAttachmentFile(const char* path, const char* name, const char* content_type,
                           bool inline_disposition);
    bool AddAttachmentData(const void* data, std::size_t size, const char* name,
                           const char* content_type, bool inline_disposition);
    // An enclosed message (message/rfc822) written unencoded, named `name` (UTF-8).
    bool AddEnclosedMessage(std::string text, const char* name);
    const RichContent& Rich() const noexcept { return rich_; }
    // With `utf8` the display names, group names, subject and field bodies given from then on
    // are UTF-8, written as RFC 2047 words where they are not ASCII, and an address given from
    // then on may be UTF-8 (IsUtf8MailboxAddress), written as it is: such a message can only go
    // to a server that offers SMTPUTF8.
    void SetUtf8HeaderText(bool utf8) noexcept { utf8_header_text_ = utf8; }

    // Empties the lists named by the low eight bits of `flags` (ClearFlags).
    void ClearContents(std::uint32_t flags);

    // ---- Serializing and saving ----------------------------------------------------------------
    // Builds the whole text into SerializedText. draft 0: sending checks, Date and Message-ID.
    // With `defer_files` the base64 text of the files given by path is left out of it and
    // DeferredFiles says where each belongs (the files are only checked to be unchanged), so
    // that the caller encodes them straight to where the message goes.
    // With `form` SevenBit the text is then made 7-bit (MakeSevenBit, compose/seven_bit_form.h)
    // when it holds 8-bit octets, for a server without 8BITMIME or a signature that must
    // survive one; a text that is 7-bit already comes out the same. Such a text is built with
    // its files read in. EightBitNotAccepted when an 8-bit octet cannot be re-encoded.
    enum class EightBitForm { AsIs, SevenBit };
    bool Serialize(std::int32_t draft, bool defer_files = false,
                   EightBitForm form = EightBitForm::AsIs);
    // Serialize with draft 0 as the last successful send made it (its Date, Message-ID and
    // boundaries), or as a new send would when there was none.
    bool SerializeAsSent(bool defer_files, EightBitForm form = EightBitForm::AsIs);
    const TextBuffer& SerializedText() const noexcept { return serialized_; }
    const std::vector<DeferredFile>& DeferredFiles() const noexcept { return deferred_; }
    void ClearSerializedText() noexcept {
        serialized_.Release();
        std::vector<DeferredFile>().swap(deferred_);
    }
    // The text made by the last sending serialization went out: its Date, Message-ID and
    // boundaries are kept for SerializeAsSent (and the saved copy of a message built from text,
    // HTML and typed parts).
    void KeepSentForm() noexcept;
    // Writes a draft serialization to a new file (or replaces one with overwrite). With `as_sent`
    // the text as it was sent instead. Files given by path are encoded straight to the file; when
    // one cannot be read, no file is left.
    bool SaveToFile(const char* path, bool overwrite, bool as_sent = false);
    // Adds the "X-Unsent: 1" field, then SaveToFile: how a composed message is saved. A message
    // built from text, HTML and typed parts that was sent is saved as it was sent instead, with
    // nothing added.
    bool SaveDraft(const char* path, bool overwrite);

    std::int32_t FindEntityHeader(std::int32_t entity_index, const char* name) const noexcept;
    void RemoveEntityHeaders(std::int32_t entity_index, const char* name);

    // ---- Accessors (an index out of range gives null) ------------------------------------------
    std::int32_t AuthorCount() const noexcept { return Count(authors_); }
    const Mailbox* AuthorAt(std::int32_t index) const noexcept { return At(authors_, index); }
    const Mailbox& Sender() const noexcept { return sender_; }
    std::int32_t ReplyToCount() const noexcept { return Count(reply_to_); }
    std::int32_t ReplyToGroupCount() const noexcept { return Count(reply_to_groups_); }
    const ComposedGroup* ReplyToGroupAt(std::int32_t index) const noexcept {
        return At(reply_to_groups_, index);
    }
    // Single recipients of RecipientKind 1, 2 or 3; -1 (count) or null for another kind.
    std::int32_t RecipientCount(std::int32_t kind) const noexcept;
    const Mailbox* RecipientAt(std::int32_t index, std::int32_t kind) const noexcept;
    std::int32_t GroupCount(std::int32_t kind) const noexcept;
    const ComposedGroup* GroupAt(std::int32_t index, std::int32_t kind) const noexcept;
    // Every single recipient of the three kinds and every member of every recipient group:
    // to, cc, bcc singles, then the members of the to, cc and bcc groups in order.
    std::int32_t EnvelopeRecipientCount() const noexcept;
    const Mailbox* EnvelopeRecipientAt(std::int32_t index) const noexcept;
    const TextBuffer& Subject() const noexcept { return subject_; }
    std::int32_t HeaderCount() const noexcept { return Count(header_fields_); }
    const HeaderField* HeaderAt(std::int32_t index) const noexcept {
        return At(header_fields_, index);
    }
    const ComposedBody& Body() const noexcept { return body_; }
    std::int32_t AttachmentCount() const noexcept { return Count(attachments_); }
    const ComposedAttachment* AttachmentAt(std::int32_t index) const noexcept {
        return At(attachments_, index);
    }
    std::int32_t EncapsulatedCount() const noexcept { return Count(encapsulated_); }
    const ParsedMessage* EncapsulatedAt(std::int32_t index) const noexcept;
    std::int32_t EntityCount() const noexcept { return Count(entities_); }
    const ComposedEntity* EntityAt(std::int32_t index) const noexcept {
        return At(entities_, index);
    }
    EmailResult LastError() const noexcept { return last_error_.Get(); }

private:
    template <class T> static std::int32_t Count(const std::vector<T>& list) noexcept {
        return static_cast<std::int32_t>(list.size());
    }
    template <class T> static const T* At(const std::vector<T>& list, std::int32_t index) noexcept {
        return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[index] : nullptr;
    }
    std::vector<Mailbox>* SingleList(std::int32_t kind) noexcept;
    const std::vector<Mailbox>* SingleList(std::int32_t kind) const noexcept;
    std::vector<ComposedGroup>* GroupList(std::int32_t kind) noexcept;
    const std::vector<ComposedGroup>* GroupList(std::int32_t kind) const noexcept;
    bool AddMailbox(std::vector<Mailbox>& list, const char* address, const char* display_name);
    bool MakeGroup(ComposedGroup& group, const char* name, const Mailbox* members,
                   std::int32_t count);
    void RemoveEntities() noexcept;
    void RemoveMixedContent() noexcept;
    // Removes the content of the two other styles before text, HTML or typed parts are added.
    void RemoveOlderStyles() noexcept;
    bool SetRichText(const char* text, bool html);
    // Header text as the building functions store it: with the UTF-8 option a non-ASCII text
    // becomes encoded words in `storage`, which is returned; false when it is not UTF-8.
    bool HeaderTextOf(const char*& text, std::size_t first_word_limit, bool fold,
                      std::string& storage) const;
    bool AddRichPart(RichPart&& part, const char* name, const char* content_type,
                     std::vector<RichPart>& list);
    void GroupsChanged() noexcept { envelope_index_valid_ = false; }

    // What a sending serialization made up: kept so that the text can be made again as sent.
    struct SentForm {
        bool valid = false;
        std::string date;
        std::string message_id;
        std::uint32_t boundary_ticks = 0;
        std::string boundary_digits; // of the text, HTML and typed parts
    };

    // An address the building functions store: ASCII, or UTF-8 with the UTF-8 option.
    bool IsAllowedAddress(const char* address) const noexcept;

    // Serializer pieces.
    bool SerializeWith(std::int32_t draft, bool defer_files, const SentForm* reuse);
    // The serialized text made 7-bit when it holds 8-bit octets (built again with its files
    // read in when some were deferred, since the rewriting moves them).
    bool MakeSerializedSevenBit(std::int32_t draft, const SentForm* reuse);
    bool WriteDeferred(platform::File& file);
    bool CheckSendable();
    bool WriteHeaderBlock(std::string& out, bool draft, const SentForm* reuse);
    std::size_t EstimateBodySize() const noexcept;
    void WriteMixedParts(SerialOutput& out, const std::string& boundary);
    void WriteEntityParts(SerialOutput& out, const std::string& boundary);

    std::vector<Mailbox> authors_;
    Mailbox sender_;
    std::vector<Mailbox> reply_to_;
    std::vector<ComposedGroup> reply_to_groups_;
    std::vector<Mailbox> to_;
    std::vector<Mailbox> cc_;
    std::vector<Mailbox> bcc_;
    std::vector<ComposedGroup> to_groups_;
    std::vector<ComposedGroup> cc_groups_;
    std::vector<ComposedGroup> bcc_groups_;
    TextBuffer subject_;
    std::vector<HeaderField> header_fields_;
    ComposedBody body_;
    std::vector<ComposedAttachment> attachments_;
    std::vector<EncapsulatedMessage> encapsulated_;
    std::vector<ComposedEntity> entities_;
    std::string report_type_; // of the entities; empty: multipart/mixed or alternative
    RichContent rich_;
    bool utf8_header_text_ = false;
    TextBuffer serialized_;
    std::vector<DeferredFile> deferred_;
    SentForm last_sending_; // of the last serialization with draft 0
    SentForm sent_;         // of the last successful send
    xamo::LastError last_error_;

    // Where each recipient group's members start in the envelope order, rebuilt on demand after
    // the group lists change, so that walking the envelope stays linear.
    mutable std::vector<std::int32_t> envelope_group_starts_;
    mutable bool envelope_index_valid_ = false;
};

} // namespace xamo
