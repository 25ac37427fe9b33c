#include "net/composed_data_text.h"

#include "compose/composed_message.h"

#include <cstring>
#include <new>
#include <string_view>

namespace xamo {

namespace {

// Where the data text stands between pieces.
struct LineState {
    bool line_start = true;
    bool after_cr = false; // an LF next belongs to the CR LF already written
};

void AppendDataText(std::string_view text, std::string& out, LineState& state) {
    out.reserve(out.size() + text.size() + text.size() / 64 + 8);
    std::size_t run = 0; // start of the octets copied unchanged
    auto flush = [&](std::size_t end) { out.append(text.data() + run, end - run); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' && state.after_cr) {
            flush(i);
            run = i + 1;
            state.after_cr = false;
            continue;
        }
        state.after_cr = false;
        if (c == '\r' || c == '\n') {
            flush(i);
            out += "\r\n";
            run = i + 1;
            state.line_start = true;
            state.after_cr = c == '\r';
            continue;
        }
        if (state.line_start && c == '.') {
            flush(i);
            out += '.';
            run = i;
        }
        state.line_start = false;
    }
    flush(text.size());
}

} // namespace

bool ComposedDataText::Prepare(const ComposedMessage& message) noexcept {
    try {
        block_.reset(new char[Connection::kBlockSize]);
        const std::string_view text = message.SerializedText().View();
        LineState state;
        std::size_t at = 0;
        total_ = 0;
        for (const DeferredFile& deferred : message.DeferredFiles()) {
            Piece piece;
            AppendDataText(text.substr(at, deferred.offset - at), piece.text, state);
            total_ += piece.text.size();
            pieces_.push_back(std::move(piece));
            at = deferred.offset;
            Piece file;
            file.file = deferred.part;
            const std::uint64_t size = Base64FileReader::EncodedSize(deferred.part->size);
            if (size > static_cast<std::size_t>(-1) - total_) {
                return false;
            }
            total_ += static_cast<std::size_t>(size);
            pieces_.push_back(std::move(file));
            if (size > 0) {
                // Base64 lines hold no line break of their own and never begin with ".".
                state.line_start = false;
                state.after_cr = false;
            }
        }
        Piece last;
        AppendDataText(text.substr(at), last.text, state);
        last.text += state.line_start ? ".\r\n" : "\r\n.\r\n";
        total_ += last.text.size();
        pieces_.push_back(std::move(last));
        return true;
    } catch (...) {
        return false;
    }
}

const char* ComposedDataText::Next(std::size_t count) {
    if (count > Connection::kBlockSize) {
        return nullptr;
    }
    std::size_t filled = 0;
    while (filled < count && piece_ < pieces_.size()) {
        Piece& piece = pieces_[piece_];
        if (piece.file == nullptr) {
            const std::size_t left = piece.text.size() - at_;
            if (filled == 0 && left >= count) {
                // Sent from where it stands.
                const char* block = piece.text.data() + at_;
                at_ += count;
                if (at_ == piece.text.size()) {
                    ++piece_;
                    at_ = 0;
                }
                return block;
            }
            const std::size_t take = left < count - filled ? left : count - filled;
            std::memcpy(block_.get() + filled, piece.text.data() + at_, take);
            filled += take;
            at_ += take;
            if (at_ == piece.text.size()) {
                ++piece_;
                at_ = 0;
            }
            continue;
        }
        if (!file_open_) {
            if (!reader_.Open(piece.file->path, piece.file->size)) {
                read_failed_ = true;
                return nullptr;
            }
            file_open_ = true;
        }
        std::size_t got = 0;
        if (!reader_.Read(block_.get() + filled, count - filled, got)) {
            read_failed_ = true;
            return nullptr;
        }
        filled += got;
        if (got == 0) {
            file_open_ = false;
            ++piece_;
        }
    }
    return filled == count ? block_.get() : nullptr;
}

} // namespace xamo
