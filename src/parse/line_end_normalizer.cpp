#include "parse/line_end_normalizer.h"

#include "parse/mime_entity.h"
#include "parse/multipart_entity.h"

#include "platform/platform.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xamo {
namespace {

// A mask of the LFs not preceded by CR among the sixteen octets at p (p[-1] readable).
#if defined(__SSE2__)
int BareMask(const char* p) noexcept {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i prior = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(prior, _mm_set1_epi8('\r')),
                                              _mm_cmpeq_epi8(here, _mm_set1_epi8('\n'))));
}
#endif

// Scans `text` for bare LFs, sixteen octets at a time where the processor allows it:
// found(position) for each one, in order, until it returns false.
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
#if defined(__SSE2__)
    while (i + 16 <= n) {
        unsigned mask = static_cast<unsigned>(BareMask(p + i));
        while (mask != 0) {
            if (!found(i + static_cast<std::size_t>(__builtin_ctz(mask)))) {
                return;
            }
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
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
        out.Append(text.data() + from, lf - from);
        out.Append("\r\n", 2);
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
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        for (unsigned mask = static_cast<unsigned>(BareMask(p + i)); mask != 0; mask &= mask - 1) {
            ++count;
        }
    }
#endif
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
