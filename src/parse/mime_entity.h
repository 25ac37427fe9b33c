// MimeEntity: one received header block with its body, as a whole message or as one part of a
// multipart message. It cuts raw text into header fields and a body, looks fields up by name
// without regard to case, reads its MIME content fields and delivers its body raw or decoded.
//
// Storage: the raw text and the body are SharedText slices of one immutable message text, and
// the header fields live in a shared block copied only when a shared entity is changed. Copying
// an entity, handing it out, or cutting parts from its body therefore never copies the message
// text itself.
#pragma once

#include "core/email_result.h"
#include "core/field_text.h"
#include "core/header_field.h"
#include "core/shared_text.h"
#include "core/text_buffer.h"
#include "parse/content_type_field.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xamo {

// A position or index given by a caller: negative values count as their absolute value. The most
// negative value, whose magnitude does not fit, reads as the largest position.
inline std::int64_t AbsolutePosition(std::int64_t position) noexcept {
    if (position >= 0) {
        return position;
    }
    return position == INT64_MIN ? INT64_MAX : -position;
}

class MimeEntity {
public:
    // Empty: raw text and body null, no header fields, last error Success.
    MimeEntity() noexcept = default;
    // Raw text is a copy of `text` (null, or a failed copy, leaves it null).
    explicit MimeEntity(const char* text) noexcept;
    // Raw text shares `text`.
    explicit MimeEntity(SharedText text) noexcept { SetRawText(std::move(text)); }
    // Copies share the texts and the field block; last error is copied as well.
    MimeEntity(const MimeEntity& other) noexcept = default;
    MimeEntity(MimeEntity&& other) noexcept = default;
    MimeEntity& operator=(const MimeEntity& other) noexcept = default;
    MimeEntity& operator=(MimeEntity&& other) noexcept = default;
    virtual ~MimeEntity() = default;

    // ---- Raw text and splitting ----------------------------------------------------------------
    // Replaces the raw text by a copy of `text` (null leaves it null and succeeds). A failed
    // copy: last error NoMemory, false.
    bool SetRawText(const char* text) noexcept;
    // Takes a whole text over without copying it, every octet (zero octets included).
    void SetRawText(std::string text) noexcept;
    // Shares a text (such as a slice of another entity's body) as raw text, every octet.
    void SetRawText(SharedText text) noexcept { raw_ = std::move(text); }
    // The same (kept for callers that know the text to hold no zero octet).
    void ShareRawTextWithoutNul(SharedText text) noexcept { raw_ = std::move(text); }
    const SharedText& RawText() const noexcept { return raw_; }

    // Cuts the raw text into header fields and a body (headers_only drops the body) and
    // releases the raw text. The body is a slice of the raw text, not a copy. The header block
    // ends at its first empty line, or before the first line that is neither a field (a name
    // and a colon) nor the continuation of one: that line begins the body.
    void SplitHeaderBlock(bool headers_only) noexcept;

    // Appends the field found in the raw text between two positions (negative: absolute value).
    void AddHeaderField(std::int64_t start, std::int64_t end) noexcept;

    // ---- Header fields -------------------------------------------------------------------------
    std::int32_t HeaderFieldCount() const noexcept;
    // The index-th field in the order of the text; the caller keeps index below the count.
    const HeaderField& HeaderFieldAt(std::int32_t index) const noexcept;
    // Appends a field as given (used when an entity is filled field by field). False when it
    // cannot be allocated.
    bool AppendHeaderField(HeaderField field) noexcept;
    void ClearHeaderFields() noexcept;

    // The value of the occurrence-th field (from 0) named `name` without regard to case, or
    // null when there is none or name is null. Negative occurrences count as absolute values.
    const char* FindHeaderValue(const char* name, std::int32_t occurrence) const noexcept;
    const TextBuffer* FindHeader(std::string_view name, std::int32_t occurrence) const noexcept;
    // Each field name once (case-blind), spelled as at its first appearance, in text order.
    std::vector<TextBuffer> DistinctHeaderNames() const;
    std::int32_t DistinctHeaderCount() const noexcept;
    // The index-th distinct name, or null when out of range (negative: absolute value).
    const char* HeaderNameAt(std::int32_t index) const noexcept;
    // FindHeaderValue of the index-th distinct name, or null when out of range.
    const char* HeaderValueAt(std::int32_t index, std::int32_t occurrence) const noexcept;

    // ---- Body and last error -------------------------------------------------------------------
    const SharedText& Body() const noexcept { return body_; }
    bool HasBody() const noexcept { return !body_.IsNull(); }
    void SetBody(SharedText body) noexcept {
        body_ = std::move(body);
        ForgetDecodedSizes();
    }
    // Replaces the body by a copy of a NUL-terminated text (null: no body). False on NoMemory.
    bool SetBody(const char* body) noexcept;
    void ReleaseBody() noexcept {
        body_.Release();
        ForgetDecodedSizes();
    }

    EmailResult LastError() const noexcept { return last_error_.Get(); }

    // ---- Content fields ------------------------------------------------------------------------
    // Parses a copy of the first Content-Type field into `field` (with only_attribute, keeping
    // only the parameters of that attribute). False when there is no such field or
    // ParseContentType fails (what was read stays in `field`).
    bool ReadContentType(ContentTypeField& field, const char* only_attribute = nullptr) const;
    // Likewise for the first Content-Disposition field.
    bool ReadDisposition(DispositionField& field) const;
    ContentClass ClassifyContent() const;
    DispositionClass ClassifyDisposition() const;
    // The first Content-Transfer-Encoding field, cleaned, equals `name` (case-blind); no field
    // counts as "7bit".
    bool HasTransferEncoding(const char* name) const;
    // None of 7bit, 8bit, binary, quoted-printable, base64.
    bool IsUnknownEncoding() const;
    // The first Content-Transfer-Encoding field, cleaned; null when there is none.
    FieldText TransferEncoding() const;
    // The first Content-ID field with comments and line breaks removed (backslash escapes kept);
    // null when there is none.
    FieldText ContentId() const;

    // How the body is decoded: quoted-printable, base64, or taken as it stands (any other name).
    enum class BodyCoding { Identity, QuotedPrintable, Base64 };
    BodyCoding Coding() const;
    // The body as it is decoded, every octet (empty when there is none).
    std::string_view EncodedBody() const noexcept { return body_.View(); }
    // The body as a text: up to its first zero octet (empty when there is none).
    std::string_view TextBody() const noexcept;

    // The body after transfer decoding, into `out` (null when there is no body).
    bool DecodeBody(TextBuffer& out) const;
    // Octet count of the decoded body; the octets are copied (no terminator) when buffer is
    // non-null, capacity >= count and count > 0. The octets are decoded straight into the
    // buffer, and a count found without one is kept for the next call, so asking for the size
    // and then for the octets decodes the body once.
    std::size_t DecodedBody(void* buffer, std::size_t capacity) const;
    // The decoded body as text, up to its first NUL octet, viewing the body itself or `scratch`;
    // an entity without a body gives the empty text. False for an unknown transfer encoding.
    bool DecodedBodyText(TextBuffer& scratch, std::string_view& text) const;
    // The same text measured and copied without holding it decoded whole: `length` receives its
    // length, and a buffer of more than `length` octets receives it with its NUL. The length is
    // kept for the next call. False for an unknown transfer encoding. Throws std::bad_alloc.
    bool DecodedBodyText(char* buffer, std::size_t capacity, std::size_t& length) const;
    // Writes the decoded body to a file (create; replace only with overwrite), decoding it slice
    // by slice through one block. False with last error NoMemory or OperationFailed; a write
    // that fails removes the file.
    bool SaveBodyToFile(const char* path, bool overwrite) noexcept;

protected:
    xamo::LastError last_error_;

private:
    // The header fields and their name index, shared between copies until one of them changes.
    struct FieldBlock {
        std::vector<HeaderField> fields;
        // Distinct names in order of first appearance: the field indexes of each name.
        std::vector<std::vector<std::int32_t>> names;
        // Lower-case name -> position in `names`.
        std::unordered_map<std::string, std::int32_t> by_name;
    };
    FieldBlock* MutableFields();
    bool AddField(std::string_view name, std::string_view value) noexcept;
    void AddFieldFrom(std::string_view text, std::size_t start, std::size_t end) noexcept;
    const std::vector<std::int32_t>* Occurrences(std::string_view name) const noexcept;

    // The decoded sizes of the body as far as known; any change of body or fields forgets them.
    static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);
    void ForgetDecodedSizes() noexcept {
        text_body_length_ = kUnknownSize;
        decoded_size_ = kUnknownSize;
        text_length_ = kUnknownSize;
    }

    SharedText raw_;
    std::shared_ptr<FieldBlock> fields_;
    SharedText body_;
    mutable std::size_t text_body_length_ = kUnknownSize;
    mutable std::size_t decoded_size_ = kUnknownSize;
    mutable std::size_t text_length_ = kUnknownSize;
};

// Where the header block of `text` ends: `block_length` octets of header lines, the body from
// `body_start` (npos: no body). The block ends at the first empty line (the body follows it;
// none when nothing does) or before the first line that is no header line (a field name and a
// colon, a folded continuation, or an mbox "From " line), which begins the body. A text whose
// first line is empty after spaces has no header lines. Lines end at CR LF, and with
// `bare_lf_ends_lines` at a bare LF too.
void FindHeaderBlockEnd(std::string_view text, bool bare_lf_ends_lines, std::size_t& block_length,
                        std::size_t& body_start) noexcept;

} // namespace xamo
