#include "parse/line_end_normalizer.h"

#include "parse/mime_entity.h"
#include "parse/multipart_entity.h"

#include "platform/platform.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace xamo {
namespace {

// Sixteen octets at a time, compared with the octets before them through the compiler's vector
// types (SSE2 on x86, plain code elsewhere): the low bit of each octet of `low` and `high` tells
// whether that octet is an LF not preceded by CR. (Octet k of a vector is octet k mod 8 of a
// half in little-endian order, as on every target of the library.)
using Octets16 = unsigned char __attribute__((vector_size(16)));
constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;

// (Vectors pass through references: a vector by value changes the calling convention where
// the processor has no vector registers.)
void BareOctets(const char* p, Octets16& bare) noexcept {
    Octets16 here;
    Octets16 prior;
    std::memcpy(&here, p, 16);
    std::memcpy(&prior, p - 1, 16);
    const Octets16 lf = here == '\n';
    const Octets16 not_cr = prior != '\r';
    bare = lf & not_cr;
}

// Whether any of the 64 octets at p is a bare LF (p[-1] readable).
bool AnyBareIn64(const char* p) noexcept {
    Octets16 a;
    Octets16 b;
    Octets16 c;
    Octets16 d;
    BareOctets(p, a);
    BareOctets(p + 16, b);
    BareOctets(p + 32, c);
    BareOctets(p + 48, d);
    const Octets16 any = a | b | c | d;
    std::uint64_t halves[2];
    std::memcpy(halves, &any, 16);
    return (halves[0] | halves[1]) != 0;
}

void BareMask(const char* p, std::uint64_t& low, std::uint64_t& high) noexcept {
    Octets16 bare;
    BareOctets(p, bare);
    std::uint64_t halves[2];
    std::memcpy(halves, &bare, 16);
    low = halves[0] & kLowBits;
    high = halves[1] & kLowBits;
}

// Scans `text` for bare LFs: found(position) for each one, in order, until it returns false.
template <class Found> void ScanBareLineFeeds(std::string_view text, char before, Found&& found) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n == 0) {
        return;
    }
    if (p[0] == '\n' && before != '\r' && !found(std::size_t{0})) {
        return;
    }
    std::size_t i = 1;
    while (i + 64 <= n && !AnyBareIn64(p + i)) {
        i += 64; // the common case of CR LF text: 64 octets at a time
    }
    while (i + 16 <= n) {
        if (i + 64 <= n && (i - 1) % 64 == 0 && !AnyBareIn64(p + i)) {
            i += 64;
            continue;
        }
        std::uint64_t halves[2];
        BareMask(p + i, halves[0], halves[1]);
        if ((halves[0] | halves[1]) == 0) {
            i += 16;
            continue;
        }
        for (std::size_t h = 0; h < 2; ++h) {
            for (std::uint64_t mask = halves[h]; mask != 0; mask &= mask - 1) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(mask));
                if (!found(i + h * 8 + bit / 8)) {
                    return;
                }
            }
        }
        i += 16;
    }
    for (; i < n; ++i) {
        if (p[i] == '\n' && p[i - 1] != '\r' && !found(i)) {
            return;
        }
    }
}

// Parts nested deeper than this are rewritten line by line, binary bodies included.
constexpr int kMaxDepth = 64;

// Where the rewritten text goes: a block of fixed capacity. When the text is rewritten in place,
// the block holds the text itself further on, and what is written never catches up with what is
// still to be read (the caller leaves room for every CR that is added).
class Output {
public:
    Output(char* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}
    void Append(const char* from, std::size_t count) {
        if (count > capacity_ - size_) {
            throw std::bad_alloc(); // the caller's room was too small: never so when counted
        }
        if (count > 0) {
            std::memmove(data_ + size_, from, count);
        }
        size_ += count;
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    // Appends `count` octets and CR LF.
    void AppendLine(const char* from, std::size_t count) {
        if (count + 2 > capacity_ - size_) {
            throw std::bad_alloc();
        }
        char* to = data_ + size_;
        std::memmove(to, from, count);
        to[count] = '\r';
        to[count + 1] = '\n';
        size_ += count + 2;
    }
    std::size_t Size() const noexcept { return size_; }
    std::string_view Written(std::size_t from) const noexcept {
        return std::string_view(data_ + from, size_ - from);
    }

private:
    char* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// Appends `text` with every bare LF written as CR LF. A leading LF counts as bare: a stretch
// never starts in the middle of a CR LF.
void AppendLines(Output& out, std::string_view text) {
    std::size_t from = 0;
    ScanBareLineFeeds(text, '\0', [&](std::size_t lf) {
        out.AppendLine(text.data() + from, lf - from);
        from = lf + 1;
        return true;
    });
    out.Append(text.data() + from, text.size() - from);
}

bool IsSplittableEncoding(const MimeEntity& entity) {
    return entity.HasTransferEncoding("7bit") || entity.HasTransferEncoding("8bit") ||
           entity.HasTransferEncoding("binary");
}

void AppendEntity(Output& out, std::string_view text, int depth);

void AppendMultipartBody(Output& out, std::string_view body, std::string_view delimiter,
                         int depth) {
    std::size_t emitted = 0;
    MultipartEntity::ForEachPart(body, delimiter, true, [&](std::size_t start, std::size_t end) {
        AppendLines(out, body.substr(emitted, start - emitted));
        AppendEntity(out, body.substr(start, end - start), depth + 1);
        emitted = end;
        return true;
    });
    AppendLines(out, body.substr(emitted));
}

// One entity: its header lines, then its body as its fields say: the parts of a multipart, the
// message carried by a message part, the octets of a binary body, or lines.
void AppendEntity(Output& out, std::string_view text, int depth) {
    std::size_t block_length = 0;
    std::size_t body_start = std::string_view::npos;
    FindHeaderBlockEnd(text, true, block_length, body_start);
    if (depth > kMaxDepth || body_start == std::string_view::npos) {
        AppendLines(out, text);
        return;
    }
    const std::size_t header_at = out.Size();
    AppendLines(out, text.substr(0, body_start));
    // The fields that decide how the body is read, from the header lines just written.
    MimeEntity fields(SharedText::CopyOf(out.Written(header_at)));
    fields.SplitHeaderBlock(true);
    const std::string_view body = text.substr(body_start);
    if (IsSplittableEncoding(fields)) {
        FieldText delimiter;
        if (MultipartDelimiter(fields, delimiter)) {
            AppendMultipartBody(out, body, delimiter.View(), depth);
            return;
        }
        if (fields.ClassifyContent() == ContentClass::Message) {
            AppendEntity(out, body, depth + 1);
            return;
        }
    }
    if (fields.HasTransferEncoding("binary")) {
        out.Append(body);
        return;
    }
    AppendLines(out, body);
}

} // namespace

std::size_t FindBareLineFeed(std::string_view text, char before) noexcept {
    std::size_t first = std::string_view::npos;
    ScanBareLineFeeds(text, before, [&](std::size_t at) {
        first = at;
        return false;
    });
    return first;
}

std::size_t CountBareLineFeeds(std::string_view text, char before) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n == 0) {
        return 0;
    }
    std::size_t count = p[0] == '\n' && before != '\r' ? 1 : 0;
    std::size_t i = 1;
    for (; i + 16 <= n; i += 16) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        BareMask(p + i, low, high);
        // The sum of the octets, each 0 or 1, gathered in the top octet.
        count += static_cast<std::size_t>(((low + high) * kLowBits) >> 56);
    }
    for (; i < n; ++i) {
        count += p[i] == '\n' && p[i - 1] != '\r' ? 1 : 0;
    }
    return count;
}

SharedText NormalizeLineEnds(const SharedText& text, std::size_t bare_count) {
    const std::string_view view = text.View();
    if (text.IsNull() || FindBareLineFeed(view) == std::string_view::npos) {
        return text;
    }
    if (bare_count == std::string_view::npos) {
        bare_count = CountBareLineFeeds(view);
    }
    auto block = std::make_shared<platform::FileBlock>();
    if (!block->Allocate(view.size() + bare_count)) {
        throw std::bad_alloc();
    }
    Output out(block->Data(), block->Size());
    AppendEntity(out, view, 0);
    const std::size_t block_size = block->Size();
    std::shared_ptr<const char> data(block, block->Data());
    return SharedText::Adopt(std::move(data), out.Size(), block_size);
}

std::size_t NormalizeLineEndsInPlace(char* data, std::size_t room, std::size_t length) {
    Output out(data, room + length);
    AppendEntity(out, std::string_view(data + room, length), 0);
    return out.Size();
}

} // namespace xamo
