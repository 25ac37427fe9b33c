// SerialOutput: the text of a message being serialized. Appends go straight into the serialized
// text, and the first failed allocation is remembered so that the whole serialization can fail
// instead of losing a piece. When asked to, it leaves out the encoded text of files given by
// path and notes where each belongs, so that the file can be encoded straight to where the
// message goes (DeferredFile).
#pragma once

#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "core/field_text.h"
#include "core/text_buffer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

struct RichPart;

// A file part whose base64 text belongs at `offset` of the serialized text.
struct DeferredFile {
    std::size_t offset = 0;
    const RichPart* part = nullptr;
};

// Base64 is encoded in slices of whole lines: 1024 lines of 57 octets each. Joining the slices
// with CR LF gives exactly the text of one encoding of the whole data, without holding a second
// full-size copy of it.
constexpr std::size_t kBase64SliceOctets = 57 * 1024;

class SerialOutput {
public:
    explicit SerialOutput(TextBuffer& text, std::vector<DeferredFile>* deferred = nullptr)
        : text_(text), deferred_(deferred) {}
    // Whether files given by path are left out and noted instead of read.
    bool Defers() const noexcept { return deferred_ != nullptr; }
    void Defer(const RichPart& part) noexcept {
        if (!ok_) {
            return;
        }
        try {
            deferred_->push_back(DeferredFile{text_.Length(), &part});
        } catch (...) {
            ok_ = false;
        }
    }
    void Put(std::string_view piece) noexcept {
        if (ok_ && !text_.Append(piece)) {
            ok_ = false;
        }
    }
    void Put(const TextBuffer& piece) noexcept { Put(piece.View()); }
    void Put(const FieldText& piece) noexcept { Put(piece.View()); }
    void Fail() noexcept { ok_ = false; }
    bool Ok() const noexcept { return ok_; }

    // Base64 with line breaks every 76 characters.
    void PutBase64(const char* data, std::size_t length) noexcept {
        FieldText slice;
        for (std::size_t done = 0; done < length && ok_; done += kBase64SliceOctets) {
            std::size_t size = std::min(kBase64SliceOctets, length - done);
            if (!EncodeBase64(slice, data + done, size, false)) {
                ok_ = false;
                break;
            }
            if (done > 0) {
                Put("\r\n");
            }
            Put(slice);
        }
    }
    void PutQuotedPrintable(const char* data, std::size_t length, bool text_mode) noexcept {
        if (length == 0) {
            return;
        }
        FieldText encoded;
        if (!EncodeQuotedPrintable(encoded, data, length, text_mode, false)) {
            ok_ = false;
            return;
        }
        Put(encoded);
    }

private:
    TextBuffer& text_;
    std::vector<DeferredFile>* deferred_ = nullptr;
    bool ok_ = true;
};

inline void PutDelimiter(SerialOutput& out, const std::string& boundary) {
    out.Put("\r\n--");
    out.Put(boundary);
    out.Put("\r\n");
}

inline void PutCloseDelimiter(SerialOutput& out, const std::string& boundary) {
    out.Put("\r\n--");
    out.Put(boundary);
    out.Put("--\r\n");
}

} // namespace xamo
