/*
 * Cuts a multipart body into its parts and writes an entity with its children back as MIME text. A
 * split takes the delimiter from the Content-Type field, lets ForEachPart walk the body line by
 * line, and turns each stretch it reports into a child entity. Writing runs one template, Emit,
 * over interchangeable sinks, so the measured length, the filled buffer and the file all come from
 * the same sequence of pieces. The flag children_are_parts_ joins the two halves: a split sets it,
 * and Emit reads it to decide whether a lone child goes between delimiter lines.
 */
#include "parse/multipart_entity.h"

#include "parse/content_type_field.h"
#include "platform/platform.h"

#include <cstring>
#include <string>
#include <utility>

namespace xamo {
namespace {

// Folds A to Z only and ignores the locale, so bytes outside ASCII compare as they are.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The "boundary" parameter of the entity's Content-Type, trailing spaces
// removed; empty when there is none. `found` tells whether the parameter
// exists.
std::string BoundaryOf(const MimeEntity& entity, bool& found) {
    ContentTypeField field;
    entity.ReadContentType(field, "boundary");
    const TextBuffer* boundary = FindParameter(field, "boundary");
    found = boundary != nullptr;
    if (boundary == nullptr) {
        return std::string();
    }
    // The parameter belongs to the local field, so its text has to be copied out before returning.
    return std::string(TrimTrailingSpaces(boundary->View()));
}

// The delimiter of a multipart entity: "--" and the "boundary" parameter of its Content-Type,
// escapes resolved and trailing spaces removed. False when the type is not multipart or there is
// no boundary. The delimiter is made inside the cleaned copy of the field, so that a field of
// any length costs that one copy.
} // namespace

bool MultipartDelimiter(const MimeEntity& entity, FieldText& delimiter) {
    const TextBuffer* field = entity.FindHeader("Content-Type", 0);
    if (field == nullptr || !delimiter.Set(field->Chars())) {
        return false;
    }
    delimiter.CleanFieldBody();
    std::string_view type;
    std::string_view subtype;
    std::size_t parameters = 0;
    std::string_view boundary;
    // The views and the parameters offset refer to the delimiter's own text, so that text must
    // stay unchanged until the boundary has been moved.
    if (ReadMediaType(delimiter.View(), type, subtype, parameters) < 2 ||
        !NamesEqual(type, "multipart") || parameters == std::string_view::npos ||
        !FindParameterIn(delimiter.View().substr(parameters), "boundary", boundary)) {
        return false;
    }
    // The value sits behind at least "multipart/" and the parameter name, so it moves towards the
    // front and always fits: boundary=ab becomes "--ab" with the terminator at 4. Source and
    // target may overlap, hence memmove. The terminator is written after the move because its
    // place can lie inside the old value: for 60 characters at offset 30 it goes to 62.
    char* text = delimiter.Data();
    const std::size_t length = boundary.size();
    if (length > 0) {
        std::memmove(text + 2, boundary.data(), length);
    }
    text[0] = '-';
    text[1] = '-';
    text[2 + length] = '\0';
    RemoveEscapes(text + 2);
    // Trimming comes after the escapes are resolved, so a trailing space that was written as an
    // escape goes too.
    delimiter.Truncate(TrimTrailingSpaces(delimiter.View()).size());
    return true;
}

namespace {

// Stands before the first delimiter line, where ForEachPart passes over it as preamble when the
// text is split again.
constexpr std::string_view kMimeNote =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

// Sinks for the writer: one counts, one fills a block, one streams to a file.
struct CountingSink {
    std::size_t length = 0;
    void Add(std::string_view text) { length += text.size(); }
};

// Does no bounds check: the block must hold the length a CountingSink got from the same pieces.
// The empty case is skipped because memcpy must not be given a null pointer, even for zero bytes.
struct FillingSink {
    char* out;
    void Add(std::string_view text) {
        if (!text.empty()) {
            std::memcpy(out, text.data(), text.size());
            out += text.size();
        }
    }
};

// Gathers small pieces into blocks of up to 64 KiB. There is no flush on destruction, so Finish
// must be called to get the last block out, and the file must outlive the sink.
class FileSink {
public:
    explicit FileSink(platform::File& file) : file_(file) {}
    void Add(std::string_view text) {
        if (failed_) {
            return;
        }
        // With 60000 bytes pending, a piece of 10000 would exceed 65536, so the pending bytes go
        // out first and the piece starts a new block. Flushing first also keeps the order when a
        // large piece bypasses the buffer.
        if (pending_.size() + text.size() > kBlock) {
            Flush();
            if (text.size() >= kBlock) {
                failed_ = !file_.Write(text.data(), text.size());
                return;
            }
        }
        pending_.append(text.data(), text.size());
    }
    bool Finish() {
        Flush();
        return !failed_;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    void Flush() {
        if (!failed_ && !pending_.empty()) {
            failed_ = !file_.Write(pending_.data(), pending_.size());
        }
        pending_.clear();
    }
    platform::File& file_;
    std::string pending_;
    bool failed_ = false;
};

// Leaves out the empty line that ends a header block; Emit adds it after each call.
template <class Sink> void EmitFields(const MimeEntity& entity, Sink& sink) {
    std::int32_t count = entity.HeaderFieldCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const HeaderField& field = entity.HeaderFieldAt(i);
        sink.Add(field.name.View());
        sink.Add(": ");
        sink.Add(field.value.View());
        sink.Add("\r\n");
    }
}

// The first line break at or after `from`: its position, and its length in `length` (2 for
// CR LF, 1 for a bare LF, which ends a line only with bare_lf_ends_lines); npos when none.
std::size_t FindLineBreak(std::string_view text, std::size_t from, bool bare_lf_ends_lines,
                          std::size_t& length) {
    const char* data = text.data();
    while (from < text.size()) {
        const void* found = std::memchr(data + from, '\n', text.size() - from);
        if (found == nullptr) {
            break;
        }
        const std::size_t lf = static_cast<const char*>(found) - data;
        // A CR before `from` does not count. In "ab\r\ncd" a search from 0 finds the LF at 3 and
        // returns 2 with length 2; a search from 3 sees only the tail of that break and moves on.
        if (lf > from && data[lf - 1] == '\r') {
            length = 2;
            return lf - 1;
        }
        if (bare_lf_ends_lines && (lf == 0 || data[lf - 1] != '\r')) {
            length = 1;
            return lf;
        }
        from = lf + 1; // a bare LF that ends no line, or the end of a CR LF begun before `from`
    }
    return std::string_view::npos;
}

} // namespace

// The pointer leads into the vector, so appending or clearing children can invalidate it.
const MimeEntity* MultipartEntity::ChildAt(std::int32_t index) noexcept {
    if (index < 0 || index >= ChildCount()) {
        last_error_.Fail(EmailResult::InvalidParameter);
        return nullptr;
    }
    return &children_[static_cast<std::size_t>(index)];
}

// The vector holds plain MimeEntity values, so a derived object, such as the message ParsedMessage
// appends to itself, is stored as its base part only and children never nest.
bool MultipartEntity::AppendChild(const MimeEntity& entity) noexcept {
    try {
        children_.push_back(entity);
        return true;
    } catch (...) {
        return false;
    }
}

bool MultipartEntity::AppendChild(MimeEntity&& entity) noexcept {
    try {
        children_.push_back(std::move(entity));
        return true;
    } catch (...) {
        return false;
    }
}

void MultipartEntity::ClearChildren() noexcept {
    children_.clear();
    children_are_parts_ = false;
    split_kept_ = false;
}

void MultipartEntity::TakeChildrenOf(MultipartEntity& source) noexcept {
    children_ = std::move(source.children_);
    // A moved-from vector is valid but its contents are unspecified; clearing makes the source
    // surely empty.
    source.children_.clear();
    children_are_parts_ = source.children_are_parts_;
    split_kept_ = false;
}

// Only a success is kept. After a failure the next call splits again, so one that ran out of
// memory can still succeed later.
bool MultipartEntity::SplitOnce() noexcept {
    if (!split_kept_) {
        split_kept_ = SplitMultipart(false);
    }
    return split_kept_;
}

int MultipartEntity::MatchDelimiter(std::string_view body, std::size_t position,
                                    std::string_view delimiter) noexcept {
    // The position is checked before the subtraction, which would otherwise wrap around.
    if (body.data() == nullptr || delimiter.data() == nullptr || position >= body.size() ||
        delimiter.size() > body.size() - position) {
        return 0;
    }
    for (std::size_t k = 0; k < delimiter.size(); ++k) {
        if (LowerAscii(body[position + k]) != LowerAscii(delimiter[k])) {
            return 0;
        }
    }
    // This is a prefix test only: for "--ab", the text "--AB--" gives 2 but "--abc" still gives 1.
    // DelimiterLineAt rules out the latter.
    std::size_t after = position + delimiter.size();
    if (body.size() - after < 2) {
        return 1;
    }
    return (body[after] == '-' && body[after + 1] == '-') ? 2 : 1;
}

bool MultipartEntity::SplitMultipart(bool resplit) noexcept {
    // The old children go first, so they are lost even when the split fails.
    ClearChildren();
    try {
        if (resplit) {
            SplitHeaderBlock(false);
        }
        // Under any other transfer encoding the body would have to be decoded before delimiter
        // lines could be found in it.
        if (!HasTransferEncoding("7bit") && !HasTransferEncoding("8bit") &&
            !HasTransferEncoding("binary")) {
            return false;
        }
        FieldText found;
        if (!MultipartDelimiter(*this, found)) {
            return false;
        }
        // A view into `found`, which therefore has to live until the walk is over.
        const std::string_view delimiter = found.View();
        // Set before the body is looked at, so a multipart without a body counts as split into no
        // parts.
        children_are_parts_ = true;
        const SharedText& body_text = Body();
        if (body_text.IsNull()) {
            return true;
        }
        bool appended = true;
        ForEachPart(body_text.View(), delimiter, false, [&](std::size_t start, std::size_t end) {
            MimeEntity child(body_text.Slice(start, end - start));
            child.SplitHeaderBlock(false);
            // A failed append ends the walk and makes the split return false; the children
            // appended before it stay.
            appended = AppendChild(std::move(child));
            return appended;
        });
        return appended;
    } catch (...) {
        return false;
    }
}

int MultipartEntity::DelimiterLineAt(std::string_view body, std::size_t position,
                                     std::string_view delimiter, bool bare_lf_ends_lines) noexcept {
    const int match = MatchDelimiter(body, position, delimiter);
    if (match == 0) {
        return 0;
    }
    // For "--ab", the line "--ab-- " followed by CR LF starts at 6, skips the space and returns 2.
    // The line "--abc" stops at the "c" and returns 0, so a boundary that begins another one is
    // not mistaken for it.
    std::size_t i = position + delimiter.size() + (match == 2 ? 2 : 0);
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) {
        ++i;
    }
    if (i == body.size() || (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ||
        (bare_lf_ends_lines && body[i] == '\n')) {
        return match;
    }
    return 0;
}

bool MultipartEntity::ForEachPart(std::string_view body, std::string_view delimiter,
                                  bool bare_lf_ends_lines,
                                  const std::function<bool(std::size_t, std::size_t)>& part) {
    // Fewer than four characters cannot hold "--", a line break and something after it.
    if (body.size() < 4) {
        return true;
    }
    // A delimiter line starts the body or follows a line break. Each part runs from the line
    // after its delimiter line to the line break before the next delimiter line.
    auto delimiter_at = [&](std::size_t line) {
        return line + 1 < body.size() && body[line] == '-' && body[line + 1] == '-'
                   ? DelimiterLineAt(body, line, delimiter, bare_lf_ends_lines)
                   : 0;
    };
    // Lines before the first delimiter line are stepped over one at a time; after that, `line`
    // goes from one delimiter line to the next.
    std::size_t line = 0;
    while (line + 1 < body.size()) {
        const int match = delimiter_at(line);
        std::size_t length = 0;
        const std::size_t line_end = FindLineBreak(body, line, bare_lf_ends_lines, length);
        if (match == 0) {
            if (line_end == std::string_view::npos) {
                return true;
            }
            line = line_end + length;
            continue;
        }
        // The close delimiter ends the walk, and so does a delimiter line with nothing after it,
        // which yields no empty part.
        if (match == 2 || line_end == std::string_view::npos || line_end + length >= body.size()) {
            return true;
        }
        const std::size_t part_start = line_end + length;
        // The part ends at the first line break at or after its start that a delimiter line
        // follows. Such a line starts with "--", so the search jumps from hyphen to hyphen
        // (there are none in base64 text).
        std::size_t part_end = body.size();
        // When no delimiter line follows, part_end keeps the body's size, so a message cut short
        // still yields its last part.
        for (std::size_t from = part_start; from < body.size();) {
            const void* found = std::memchr(body.data() + from, '-', body.size() - from);
            if (found == nullptr) {
                break;
            }
            const std::size_t hyphen = static_cast<const char*>(found) - body.data();
            from = hyphen + 1;
            if (hyphen < 2 || hyphen + 1 >= body.size() || body[hyphen + 1] != '-' ||
                body[hyphen - 1] != '\n') {
                continue;
            }
            if (body[hyphen - 2] == '\r') {
                // This break ends the opening delimiter line and lies outside the part, so it
                // cannot also end the part.
                if (hyphen - 2 < part_start) {
                    continue;
                }
                length = 2;
            } else if (bare_lf_ends_lines && hyphen - 1 >= part_start) {
                length = 1;
            } else {
                continue;
            }
            if (DelimiterLineAt(body, hyphen, delimiter, bare_lf_ends_lines) != 0) {
                // In "--ab\r\nxy\r\n--ab--" the part starts at 6 and the hyphen is found at 10, so
                // the part ends at 8 and is "xy"; the break belongs to the delimiter.
                part_end = hyphen - length;
                break;
            }
        }
        if (!part(part_start, part_end)) {
            return false;
        }
        if (part_end == body.size()) {
            return true;
        }
        // Here `length` is that of the break before the delimiter line just found, so the next
        // round starts exactly on it and learns whether it closes the body.
        line = part_end + length;
    }
    return true;
}

// Must add the same pieces on every run over an unchanged entity, because WriteAsText sizes its
// buffer with one run and fills it with a second.
template <class Sink> void MultipartEntity::Emit(Sink& sink) const {
    EmitFields(*this, sink);
    sink.Add("\r\n");
    if (children_.empty()) {
        return;
    }
    // The lone child stands for the entity, whose fields are already written, so only its body
    // follows.
    if (children_.size() == 1 && !children_are_parts_) {
        sink.Add(children_[0].Body().View());
        return;
    }
    bool has_boundary = false;
    std::string boundary = BoundaryOf(*this, has_boundary);
    sink.Add(kMimeNote);
    for (const MimeEntity& child : children_) {
        // The leading CR LF is part of the delimiter, not of the text before it; ForEachPart
        // leaves it out again, so a child's body gains no line break.
        sink.Add("\r\n--");
        sink.Add(boundary);
        sink.Add("\r\n");
        EmitFields(child, sink);
        sink.Add("\r\n");
        sink.Add(child.Body().View());
    }
    sink.Add("\r\n--");
    sink.Add(boundary);
    sink.Add("--\r\n");
}

bool MultipartEntity::WriteAsText(TextBuffer& out) const noexcept {
    out.Release();
    try {
        CountingSink counter;
        Emit(counter);
        if (!out.Allocate(counter.length)) {
            return false;
        }
        FillingSink filler{out.Data()};
        Emit(filler);
        return true;
    } catch (...) {
        // Drops a block that may be only partly filled.
        out.Release();
        return false;
    }
}

bool MultipartEntity::SaveAsFile(const char* path, bool overwrite) noexcept {
    if (path == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    try {
        platform::File file;
        if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                       : platform::File::Mode::CreateNew)) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        FileSink sink(file);
        Emit(sink);
        // Writes what is still pending; without it the end of the text would be missing from the
        // file.
        if (!sink.Finish()) {
            return last_error_.Fail(EmailResult::OperationFailed);
        }
        file.Close();
        return true;
    } catch (const std::bad_alloc&) {
        // The boundary string and the sink's buffer can both run out of memory, so NoMemory is a
        // possible last error here too.
        return last_error_.Fail(EmailResult::NoMemory);
    } catch (...) {
        return last_error_.Fail(EmailResult::OperationFailed);
    }
}

} // namespace xamo
