#include "parse/mime_entity.h"

#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace xamo {

namespace {

std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return lower;
}

// A text handled as NUL-terminated: it ends at its first zero octet.
std::size_t TextLength(std::string_view text) noexcept {
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    return nul == nullptr ? text.size() : static_cast<const char*>(nul) - text.data();
}

// A line of a header block: a folded continuation (it starts with a blank), an mbox "From "
// line, or a field: name octets (no control, space or colon) and a colon, blanks allowed before
// the colon. An empty name counts (such a line is passed over as a field that has none).
bool IsHeaderLine(std::string_view line) noexcept {
    if (line.empty()) {
        return false;
    }
    if (line[0] == ' ' || line[0] == '\t' || line.substr(0, 5) == "From ") {
        return true;
    }
    std::size_t i = 0;
    while (i < line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c <= ' ' || c == ':' || c == 0x7F) {
            break;
        }
        ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    return i < line.size() && line[i] == ':';
}

} // namespace

// ---- Construction and raw text -----------------------------------------------------------------

MimeEntity::MimeEntity(const char* text) noexcept {
    try {
        raw_ = SharedText::CopyOf(text);
    } catch (...) {
        raw_.Release();
    }
}

bool MimeEntity::SetRawText(const char* text) noexcept {
    raw_.Release();
    try {
        raw_ = SharedText::CopyOf(text);
    } catch (...) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

void MimeEntity::SetRawText(std::string text) noexcept {
    try {
        raw_ = SharedText(std::move(text));
    } catch (...) {
        raw_.Release();
    }
}

bool MimeEntity::SetBody(const char* body) noexcept {
    body_.Release();
    ForgetDecodedSizes();
    try {
        body_ = SharedText::CopyOf(body);
    } catch (...) {
        return last_error_.Fail(EmailResult::NoMemory);
    }
    return true;
}

// ---- Splitting ---------------------------------------------------------------------------------

void MimeEntity::SplitHeaderBlock(bool headers_only) noexcept {
    body_.Release();
    ForgetDecodedSizes();
    ClearHeaderFields();
    if (raw_.IsNull()) {
        return;
    }
    SharedText raw = std::move(raw_);
    raw_.Release();
    const std::string_view text = raw.View();
    if (text.empty()) {
        return;
    }

    // The lines are read once: each field runs from its line through its folded continuations,
    // and the block ends as FindHeaderBlockEnd says (at the empty line, or before the first line
    // that is no header line, which begins the body). Fields are read in place from the text.
    const char* data = text.data();
    const std::size_t n = text.size();
    auto body_from = [&](std::size_t at) {
        if (!headers_only && at < n) {
            body_ = raw.Slice(at);
        }
    };
    const std::size_t lead = text.find_first_not_of(' ');
    if (lead != std::string_view::npos && text.compare(lead, 2, "\r\n") == 0) {
        body_from(lead + 2); // a text that starts with an empty line has no header fields
    } else if (!IsHeaderLine(text)) {
        body_from(0);
    } else {
        std::size_t start = 0;
        std::size_t line = 0;
        while (true) {
            // The line's end: the first LF after its start that follows a CR.
            std::size_t lf = std::string_view::npos;
            for (std::size_t scan = line; scan < n;) {
                const void* found = std::memchr(data + scan, '\n', n - scan);
                if (found == nullptr) {
                    break;
                }
                const std::size_t at = static_cast<const char*>(found) - data;
                if (at > line && data[at - 1] == '\r') {
                    lf = at;
                    break;
                }
                scan = at + 1;
            }
            if (lf == std::string_view::npos) {
                AddFieldFrom(text, start, n - 1);
                break;
            }
            const std::size_t next = lf + 1;
            if (next >= n) {
                AddFieldFrom(text, start, lf);
                break;
            }
            if (data[next] == ' ' || data[next] == '\t') {
                line = next; // folded: the field goes on
                continue;
            }
            AddFieldFrom(text, start, lf);
            if (data[next] == '\r' && next + 1 < n && data[next + 1] == '\n') {
                body_from(next + 2);
                break;
            }
            if (!IsHeaderLine(text.substr(next))) {
                body_from(next);
                break;
            }
            start = next;
            line = next;
        }
    }
    // The fields are copies; a body that is a small part of the text would keep all of it
    // alive, so when nothing else holds the text the body moves into a block of its own.
    raw.Release();
    try {
        body_.Compact();
    } catch (...) {
        // Keeps the slice.
    }
}

void MimeEntity::AddHeaderField(std::int64_t start, std::int64_t end) noexcept {
    start = AbsolutePosition(start);
    end = AbsolutePosition(end);
    const std::string_view text = raw_.View();
    const std::size_t length = TextLength(text);
    if (static_cast<std::uint64_t>(start) >= length || static_cast<std::uint64_t>(end) >= length) {
        return;
    }
    AddFieldFrom(text.substr(0, length), static_cast<std::size_t>(start),
                 static_cast<std::size_t>(end));
}

void MimeEntity::AddFieldFrom(std::string_view text, std::size_t start, std::size_t end) noexcept {
    if (start > end || end >= text.size()) {
        return;
    }
    const std::string_view stretch = text.substr(start, end - start + 1);
    const std::size_t colon = stretch.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return;
    }
    std::string_view name = stretch.substr(0, colon);
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return;
    }
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.find('\0') != std::string_view::npos) {
        return; // a name is a text: no field can be asked for by a name with a zero octet
    }

    std::size_t value_end = stretch.size();
    if (value_end >= 2 && stretch[value_end - 2] == '\r' && stretch[value_end - 1] == '\n') {
        value_end -= 2;
    }
    std::size_t value_start = colon + 1;
    if (value_start < value_end && stretch[value_start] == ' ') {
        ++value_start;
    }
    const std::string_view value = value_start < value_end
                                       ? stretch.substr(value_start, value_end - value_start)
                                       : std::string_view();
    AddField(name, value);
}

// ---- Header fields -----------------------------------------------------------------------------

MimeEntity::FieldBlock* MimeEntity::MutableFields() {
    if (fields_ == nullptr) {
        fields_ = std::make_shared<FieldBlock>();
    } else if (fields_.use_count() > 1) {
        fields_ = std::make_shared<FieldBlock>(*fields_);
    }
    return fields_.get();
}

bool MimeEntity::AddField(std::string_view name, std::string_view value) noexcept {
    if (name.empty()) {
        return false;
    }
    try {
        HeaderField field(TextBuffer(name.data(), name.size()),
                          TextBuffer(value.empty() ? "" : value.data(), value.size()));
        if (field.name.IsNull()) {
            return false;
        }
        if (field.value.IsNull()) {
            field.value = TextBuffer(""); // a value that cannot be copied is stored empty
        }
        return AppendHeaderField(std::move(field));
    } catch (...) {
        return false;
    }
}

bool MimeEntity::AppendHeaderField(HeaderField field) noexcept {
    if (field.name.IsNull() || field.name.Length() == 0) {
        return false;
    }
    ForgetDecodedSizes();
    try {
        FieldBlock* block = MutableFields();
        std::string key = LowerName(field.name.View());
        const std::int32_t index = static_cast<std::int32_t>(block->fields.size());
        if (block->fields.size() == block->fields.capacity()) {
            block->fields.reserve(block->fields.size() * 2 + 8); // amortised growth
        }
        auto found = block->by_name.find(key);
        if (found == block->by_name.end()) {
            block->names.emplace_back();
            try {
                block->names.back().push_back(index);
                block->by_name.emplace(std::move(key),
                                       static_cast<std::int32_t>(block->names.size() - 1));
            } catch (...) {
                block->names.pop_back();
                throw;
            }
        } else {
            block->names[found->second].push_back(index);
        }
        block->fields.push_back(std::move(field)); // capacity reserved above: cannot throw
        return true;
    } catch (...) {
        return false;
    }
}

void MimeEntity::ClearHeaderFields() noexcept {
    fields_.reset();
    ForgetDecodedSizes();
}

std::int32_t MimeEntity::HeaderFieldCount() const noexcept {
    return fields_ ? static_cast<std::int32_t>(fields_->fields.size()) : 0;
}

const HeaderField& MimeEntity::HeaderFieldAt(std::int32_t index) const noexcept {
    return fields_->fields[static_cast<std::size_t>(index)];
}

const std::vector<std::int32_t>* MimeEntity::Occurrences(std::string_view name) const noexcept {
    if (fields_ == nullptr) {
        return nullptr;
    }
    try {
        auto found = fields_->by_name.find(LowerName(name));
        return found == fields_->by_name.end() ? nullptr : &fields_->names[found->second];
    } catch (...) {
        return nullptr;
    }
}

const TextBuffer* MimeEntity::FindHeader(std::string_view name,
                                         std::int32_t occurrence) const noexcept {
    const std::vector<std::int32_t>* fields = Occurrences(name);
    const std::int64_t which = AbsolutePosition(occurrence);
    if (fields == nullptr || static_cast<std::uint64_t>(which) >= fields->size()) {
        return nullptr;
    }
    return &fields_->fields[(*fields)[static_cast<std::size_t>(which)]].value;
}

const char* MimeEntity::FindHeaderValue(const char* name, std::int32_t occurrence) const noexcept {
    if (name == nullptr) {
        return nullptr;
    }
    const TextBuffer* value = FindHeader(name, occurrence);
    return value != nullptr ? value->Chars() : nullptr;
}

std::vector<TextBuffer> MimeEntity::DistinctHeaderNames() const {
    std::vector<TextBuffer> names;
    if (fields_ != nullptr) {
        names.reserve(fields_->names.size());
        for (const std::vector<std::int32_t>& fields : fields_->names) {
            names.push_back(fields_->fields[fields.front()].name);
        }
    }
    return names;
}

std::int32_t MimeEntity::DistinctHeaderCount() const noexcept {
    return fields_ ? static_cast<std::int32_t>(fields_->names.size()) : 0;
}

const char* MimeEntity::HeaderNameAt(std::int32_t index) const noexcept {
    const std::int64_t which = AbsolutePosition(index);
    if (which >= DistinctHeaderCount()) {
        return nullptr;
    }
    return fields_->fields[fields_->names[static_cast<std::size_t>(which)].front()].name.Chars();
}

const char* MimeEntity::HeaderValueAt(std::int32_t index, std::int32_t occurrence) const noexcept {
    const std::int64_t which = AbsolutePosition(index);
    const std::int64_t nth = AbsolutePosition(occurrence);
    if (which >= DistinctHeaderCount()) {
        return nullptr;
    }
    const std::vector<std::int32_t>& fields = fields_->names[static_cast<std::size_t>(which)];
    if (static_cast<std::uint64_t>(nth) >= fields.size()) {
        return nullptr;
    }
    return fields_->fields[fields[static_cast<std::size_t>(nth)]].value.Chars();
}

// ---- Content fields ----------------------------------------------------------------------------

namespace {

constexpr const char* kContentType = "Content-Type";
constexpr const char* kDisposition = "Content-Disposition";
constexpr const char* kEncoding = "Content-Transfer-Encoding";

// A cleaned copy of a field body; null when the copy cannot be made.
FieldText CleanedCopy(const TextBuffer& value) noexcept {
    FieldText text(value.Chars());
    text.CleanFieldBody();
    return text;
}

// A field body as CleanFieldBody leaves it: the value itself when cleaning would not change it,
// else the cleaned copy made in `copy`.
std::string_view Cleaned(const TextBuffer& value, FieldText& copy) noexcept {
    const std::string_view text = value.Chars() != nullptr ? value.Chars() : std::string_view();
    if (IsCleanFieldBody(text)) {
        return text;
    }
    copy = CleanedCopy(value);
    return copy.View();
}

// What a classification reads stands before the field's first ";", so a long field is first
// cleaned in a head of this many octets. Cleaning runs left to right and looks ahead at most one
// octet (a CR before an LF), and the spaces it trims at the end of the head would stand inside
// the whole field; so the cleaned head, less its last octet, is the start of the cleaned field.
constexpr std::size_t kHeadLength = 4096;

// Calls read(cleaned text, whole) on the cleaned head of a long field (whole false), and again on
// the whole field cleaned when read returns false for the head; a short field is cleaned whole
// at once. Returns read's last result.
template <class Read> bool ReadCleaned(const TextBuffer& value, Read&& read) {
    const std::string_view text = value.Chars() != nullptr ? value.Chars() : std::string_view();
    if (text.size() > kHeadLength && !IsCleanFieldBody(text)) {
        FieldText head;
        if (head.Assign(value.Chars(), kHeadLength)) {
            head.CleanFieldBody();
            std::string_view start = head.View();
            if (!start.empty()) {
                start.remove_suffix(1);
            }
            if (read(start, false)) {
                return true;
            }
        }
    }
    FieldText copy;
    return read(Cleaned(value, copy), true);
}

ContentClass ClassOfMediaType(std::string_view type, std::string_view subtype) {
    if (NamesEqual(type, "text")) {
        return ContentClass::Text;
    }
    if (NamesEqual(type, "image") || NamesEqual(type, "audio") || NamesEqual(type, "video") ||
        NamesEqual(type, "application")) {
        return ContentClass::Discrete;
    }
    if (NamesEqual(type, "message")) {
        return ContentClass::Message;
    }
    if (NamesEqual(type, "multipart")) {
        if (NamesEqual(subtype, "alternative")) {
            return ContentClass::Alternative;
        }
        if (NamesEqual(subtype, "digest")) {
            return ContentClass::Digest;
        }
        return ContentClass::Multipart;
    }
    return ContentClass::Other;
}

DispositionClass ClassOfDisposition(std::string_view type) {
    if (NamesEqual(type, "inline")) {
        return DispositionClass::Inline;
    }
    if (NamesEqual(type, "attachment")) {
        return DispositionClass::Attachment;
    }
    return DispositionClass::Other;
}

} // namespace

bool MimeEntity::ReadContentType(ContentTypeField& field, const char* only_attribute) const {
    const TextBuffer* value = FindHeader(kContentType, 0);
    field.working.Set(value != nullptr ? value->Chars() : nullptr);
    if (value == nullptr) {
        field.type = TextBuffer();
        field.subtype = TextBuffer();
        field.parameters.clear();
        return false;
    }
    return ParseContentType(field, only_attribute);
}

bool MimeEntity::ReadDisposition(DispositionField& field) const {
    const TextBuffer* value = FindHeader(kDisposition, 0);
    field.working.Set(value != nullptr ? value->Chars() : nullptr);
    if (value == nullptr) {
        field.type = TextBuffer();
        field.parameters.clear();
        return false;
    }
    return ParseDisposition(field);
}

ContentClass MimeEntity::ClassifyContent() const {
    const TextBuffer* value = FindHeader(kContentType, 0);
    if (value == nullptr) {
        return ContentClass::NoContentType;
    }
    // Type and subtype are compared where they stand in the cleaned text: no copies of the
    // parameters, and for a long field with parameters only its head is cleaned.
    ContentClass found = ContentClass::UnreadableType;
    ReadCleaned(*value, [&](std::string_view text, bool whole) {
        std::string_view type;
        std::string_view subtype;
        std::size_t parameters = 0;
        const int read = ReadMediaType(text, type, subtype, parameters);
        if (!whole && (read < 2 || parameters == std::string_view::npos)) {
            return false; // the head does not show where the parameters start
        }
        found = read == 0 ? ContentClass::UnreadableType : ClassOfMediaType(type, subtype);
        return true;
    });
    return found;
}

DispositionClass MimeEntity::ClassifyDisposition() const {
    const TextBuffer* value = FindHeader(kDisposition, 0);
    if (value == nullptr) {
        return DispositionClass::None;
    }
    DispositionClass found = DispositionClass::Unreadable;
    ReadCleaned(*value, [&](std::string_view text, bool whole) {
        std::string_view type;
        std::size_t parameters = 0;
        const bool read = ReadDispositionType(text, type, parameters);
        if (!whole && parameters == std::string_view::npos) {
            return false; // the head does not show where the parameters start
        }
        found = read ? ClassOfDisposition(type) : DispositionClass::Unreadable;
        return true;
    });
    return found;
}

bool MimeEntity::HasTransferEncoding(const char* name) const {
    if (name == nullptr) {
        return false;
    }
    const TextBuffer* value = FindHeader(kEncoding, 0);
    if (value == nullptr) {
        return NamesEqual(name, "7bit");
    }
    FieldText copy;
    return NamesEqual(Cleaned(*value, copy), name);
}

bool MimeEntity::IsUnknownEncoding() const {
    const TextBuffer* value = FindHeader(kEncoding, 0);
    if (value == nullptr) {
        return false; // counts as 7bit
    }
    FieldText copy;
    const std::string_view encoding = Cleaned(*value, copy); // empty if a copy failed
    for (const char* known : {"7bit", "8bit", "binary", "quoted-printable", "base64"}) {
        if (NamesEqual(encoding, known)) {
            return false;
        }
    }
    return true;
}

MimeEntity::BodyCoding MimeEntity::Coding() const {
    if (HasTransferEncoding("quoted-printable")) {
        return BodyCoding::QuotedPrintable;
    }
    if (HasTransferEncoding("base64")) {
        return BodyCoding::Base64;
    }
    return BodyCoding::Identity;
}

std::string_view MimeEntity::TextBody() const noexcept {
    const std::string_view body = body_.View();
    if (text_body_length_ == kUnknownSize) {
        text_body_length_ = TextLength(body);
    }
    return body.substr(0, text_body_length_);
}

bool MimeEntity::DecodeBody(TextBuffer& out) const {
    out.Release();
    if (body_.IsNull()) {
        return true;
    }
    const std::string_view body = EncodedBody();
    switch (Coding()) {
    case BodyCoding::QuotedPrintable:
        return DecodeQuotedPrintable(out, body.data(), body.size(), false);
    case BodyCoding::Base64:
        return DecodeBase64(out, body.data(), body.size());
    case BodyCoding::Identity:
        break;
    }
    out = TextBuffer(body.data(), body.size());
    return !out.IsNull() || body.empty();
}

namespace {

// Input characters decoded per slice when a body is decoded piece by piece.
constexpr std::size_t kSliceInput = 192 * 1024;
// Room for the octets of one slice, whatever the coding.
constexpr std::size_t kSliceOutput = kSliceInput + 8;

// The most octets a whole encoded text of `length` characters can give.
std::size_t DecodedBound(MimeEntity::BodyCoding coding, std::size_t length) noexcept {
    return coding == MimeEntity::BodyCoding::Base64 ? length / 4 * 3 + 2 : length;
}

std::size_t DecodeWhole(MimeEntity::BodyCoding coding, std::string_view encoded, void* out) {
    if (coding == MimeEntity::BodyCoding::Base64) {
        return DecodeBase64Into(out, encoded.data(), encoded.size());
    }
    return DecodeQuotedPrintableInto(out, encoded.data(), encoded.size(), false);
}

// Hands the decoded octets of an encoded body to `take(data, count)` slice by slice, the slices
// decoded into `block` (kSliceOutput octets), or straight into the destination that `direct`
// offers for a slice (null: none); `take` returns false to stop early.
template <class Direct, class Take>
void DecodeSlices(MimeEntity::BodyCoding coding, std::string_view encoded, char* block,
                  Direct&& direct, Take&& take) {
    Base64Decoder base64;
    std::size_t at = 0;
    while (at < encoded.size()) {
        const std::size_t length = std::min(kSliceInput, encoded.size() - at);
        const bool last = at + length == encoded.size();
        char* out = direct(kSliceOutput);
        char* target = out != nullptr ? out : block;
        std::size_t count;
        if (coding == MimeEntity::BodyCoding::Base64) {
            count = base64.Decode(encoded.data() + at, length, last, target);
            at += length;
        } else {
            std::size_t consumed = 0;
            count = DecodeQuotedPrintablePiece(target, encoded.data() + at, length, false, last,
                                               consumed);
            at += consumed;
        }
        if (!take(target, count)) {
            return;
        }
    }
}

char* NoDirectTarget(std::size_t) noexcept {
    return nullptr;
}

} // namespace

std::size_t MimeEntity::DecodedBody(void* buffer, std::size_t capacity) const {
    if (!HasBody()) {
        return 0;
    }
    const std::string_view encoded = EncodedBody();
    const BodyCoding coding = Coding();
    if (coding == BodyCoding::Identity) {
        if (buffer != nullptr && capacity >= encoded.size() && !encoded.empty()) {
            std::memcpy(buffer, encoded.data(), encoded.size());
        }
        return encoded.size();
    }
    // A buffer that holds any outcome is decoded into at once; otherwise the exact count comes
    // first (kept for the call that follows with a buffer of that size).
    if (buffer != nullptr && capacity >= DecodedBound(coding, encoded.size())) {
        decoded_size_ = DecodeWhole(coding, encoded, buffer);
        return decoded_size_;
    }
    if (decoded_size_ == kUnknownSize) {
        decoded_size_ = coding == BodyCoding::Base64
                            ? DecodedBase64Length(encoded.data(), encoded.size())
                            : DecodedQuotedPrintableLength(encoded.data(), encoded.size(), false);
    }
    if (buffer != nullptr && capacity >= decoded_size_ && decoded_size_ > 0) {
        DecodeWhole(coding, encoded, buffer);
    }
    return decoded_size_;
}

bool MimeEntity::DecodedBodyText(TextBuffer& scratch, std::string_view& text) const {
    text = std::string_view();
    if (!HasBody()) {
        return true;
    }
    if (IsUnknownEncoding()) {
        return false;
    }
    if (Coding() == BodyCoding::Identity) {
        text = TextBody();
        return true;
    }
    if (!DecodeBody(scratch)) {
        return true; // (as an empty text)
    }
    const std::string_view octets = scratch.View();
    text = octets.substr(0, TextLength(octets));
    return true;
}

bool MimeEntity::DecodedBodyText(char* buffer, std::size_t capacity, std::size_t& length) const {
    length = 0;
    if (!HasBody()) {
        if (buffer != nullptr && capacity > 0) {
            buffer[0] = '\0';
        }
        return true;
    }
    if (IsUnknownEncoding()) {
        return false;
    }
    const std::string_view encoded = EncodedBody();
    const BodyCoding coding = Coding();
    if (coding == BodyCoding::Identity) {
        const std::string_view text = TextBody();
        length = text.size();
        if (buffer != nullptr && capacity > length) {
            std::memcpy(buffer, text.data(), length);
            buffer[length] = '\0';
        }
        return true;
    }
    if (buffer != nullptr && capacity > DecodedBound(coding, encoded.size())) {
        // Room for any outcome: decoded in place, the text ends at its first zero octet.
        const std::size_t count = DecodeWhole(coding, encoded, buffer);
        length = TextLength(std::string_view(buffer, count));
        buffer[length] = '\0';
        text_length_ = length;
        return true;
    }
    std::unique_ptr<char[]> block(new char[kSliceOutput]);
    if (text_length_ == kUnknownSize) {
        // The length runs to the first zero octet: decode slice by slice until one shows.
        std::size_t counted = 0;
        DecodeSlices(coding, encoded, block.get(), NoDirectTarget,
                     [&](const char* data, std::size_t count) {
                         const std::size_t text = TextLength(std::string_view(data, count));
                         counted += text;
                         return text == count;
                     });
        text_length_ = counted;
    }
    length = text_length_;
    if (buffer == nullptr || capacity <= length) {
        return true;
    }
    // The text goes straight into the caller's buffer while a whole slice fits before the
    // text's end; the last slices pass through the block.
    std::size_t filled = 0;
    DecodeSlices(
        coding, encoded, block.get(),
        [&](std::size_t room) { return length - filled >= room ? buffer + filled : nullptr; },
        [&](const char* data, std::size_t count) {
            const std::size_t take = std::min(count, length - filled);
            if (data != buffer + filled) {
                std::memcpy(buffer + filled, data, take);
            }
            filled += take;
            return filled < length;
        });
    buffer[length] = '\0';
    return true;
}

bool MimeEntity::SaveBodyToFile(const char* path, bool overwrite) noexcept {
    try {
        if (path == nullptr) {
            return last_error_.Fail(EmailResult::InvalidParameter);
        }
        const std::string_view encoded = EncodedBody();
        const BodyCoding coding = HasBody() ? Coding() : BodyCoding::Identity;
        // One block, reused for every slice, is all the memory a save takes.
        std::unique_ptr<char[]> block;
        if (coding != BodyCoding::Identity) {
            block.reset(new (std::nothrow) char[kSliceOutput]);
            if (block == nullptr) {
                return last_error_.Fail(EmailResult::NoMemory);
            }
        }
        platform::File file;
        if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                       : platform::File::Mode::CreateNew)) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        bool written = true;
        if (coding == BodyCoding::Identity) {
            written = encoded.empty() || file.Write(encoded.data(), encoded.size());
        } else {
            DecodeSlices(coding, encoded, block.get(), NoDirectTarget,
                         [&](const char* data, std::size_t count) {
                             written = count == 0 || file.Write(data, count);
                             return written;
                         });
        }
        if (!written) {
            // A disk that fills or a file that goes away: no partial file is left behind.
            platform::DiscardWrittenFile(file, path);
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        file.Close();
        return true;
    } catch (const std::bad_alloc&) {
        return last_error_.Fail(EmailResult::NoMemory);
    } catch (...) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
}

// ---- Content fields as values -----------------------------------------------------------------

FieldText MimeEntity::TransferEncoding() const {
    const TextBuffer* value = FindHeader(kEncoding, 0);
    return value != nullptr ? CleanedCopy(*value) : FieldText();
}

FieldText MimeEntity::ContentId() const {
    const TextBuffer* value = FindHeader("Content-ID", 0);
    FieldText id(value != nullptr ? value->Chars() : nullptr);
    if (!id.IsNull()) {
        id.RemoveComments();
        id.RemoveLineBreaks();
    }
    return id;
}

// ---- The end of a header block ----------------------------------------------------------------

void FindHeaderBlockEnd(std::string_view text, bool bare_lf_ends_lines, std::size_t& block_length,
                        std::size_t& body_start) noexcept {
    block_length = text.size();
    body_start = std::string_view::npos;
    // A text that starts with an empty line (after any spaces) has no header fields.
    const std::size_t lead = text.find_first_not_of(' ');
    if (lead != std::string_view::npos) {
        std::size_t after = std::string_view::npos;
        if (text.compare(lead, 2, "\r\n") == 0) {
            after = lead + 2;
        } else if (bare_lf_ends_lines && text[lead] == '\n') {
            after = lead + 1;
        }
        if (after != std::string_view::npos) {
            block_length = 0;
            if (after < text.size()) {
                body_start = after;
            }
            return;
        }
    }
    const char* data = text.data();
    std::size_t line = 0;
    while (line < text.size()) {
        // The line's end: the next LF that ends a line (preceded by CR unless bare LFs count).
        std::size_t scan = line;
        std::size_t lf = std::string_view::npos;
        while (scan < text.size()) {
            const void* found = std::memchr(data + scan, '\n', text.size() - scan);
            if (found == nullptr) {
                break;
            }
            const std::size_t at = static_cast<const char*>(found) - data;
            if (bare_lf_ends_lines || (at > line && data[at - 1] == '\r')) {
                lf = at;
                break;
            }
            scan = at + 1;
        }
        std::size_t content_end = lf == std::string_view::npos ? text.size() : lf;
        if (lf != std::string_view::npos && content_end > line && data[content_end - 1] == '\r') {
            --content_end;
        }
        const std::string_view content(data + line, content_end - line);
        if (content.empty() && lf != std::string_view::npos) {
            // The empty line ends the block; the body is what follows it, if anything does.
            block_length = line;
            if (lf + 1 < text.size()) {
                body_start = lf + 1;
            }
            return;
        }
        if (!IsHeaderLine(content)) {
            block_length = line;
            body_start = line;
            return;
        }
        if (lf == std::string_view::npos) {
            return;
        }
        line = lf + 1;
    }
}

} // namespace xamo
