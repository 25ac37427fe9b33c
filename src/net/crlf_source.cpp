#include "net/crlf_source.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace xamo {

namespace {

bool IsBareLf(std::string_view text, std::size_t i) noexcept {
    return text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
}

} // namespace

std::size_t CrLfSource::Measure(std::string_view text) noexcept {
    std::size_t size = text.size();
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        if (IsBareLf(text, i)) {
            ++size;
        }
    }
    return size;
}

const char* CrLfSource::Next(std::size_t count) {
    if (count > Connection::kBlockSize) {
        return nullptr;
    }
    if (block_ == nullptr) {
        block_.reset(new (std::nothrow) char[Connection::kBlockSize]);
        if (block_ == nullptr) {
            return nullptr;
        }
    }
    std::size_t out = 0;
    while (out < count) {
        if (lf_owed_) {
            block_[out++] = '\n';
            lf_owed_ = false;
            ++position_;
            continue;
        }
        if (position_ == text_.size()) {
            return nullptr;
        }
        if (IsBareLf(text_, position_)) {
            block_[out++] = '\r';
            lf_owed_ = true;
            continue;
        }
        // Everything up to the next LF goes as it stands.
        std::size_t end = text_.find('\n', position_ + 1);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        const std::size_t run = std::min(end - position_, count - out);
        std::memcpy(block_.get() + out, text_.data() + position_, run);
        out += run;
        position_ += run;
    }
    return block_.get();
}

} // namespace xamo
