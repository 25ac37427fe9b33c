/*
 * Builds views that share ownership of one block; only offset and length differ between slices, so
 * even a tiny slice keeps the whole block in memory until Compact copies it out.
 */
#include "core/shared_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace xamo {

SharedText::SharedText(std::string text) {
    auto owner = std::make_shared<const std::string>(std::move(text));
    length_ = owner->size();
    block_size_ = length_;
    // Points at the characters but shares ownership of the string object, which stays where it is,
    // so the pointer remains valid.
    block_ = std::shared_ptr<const char>(owner, owner->data());
}

SharedText SharedText::Adopt(std::shared_ptr<const char> block, std::size_t length,
                             std::size_t block_size) noexcept {
    SharedText text;
    if (block != nullptr) {
        text.block_ = std::move(block);
        text.length_ = length;
        text.block_size_ = block_size;
    }
    return text;
}

SharedText SharedText::CopyOf(const char* text) {
    return text == nullptr ? SharedText() : SharedText(std::string(text));
}

SharedText SharedText::CopyOf(std::string_view text) {
    return SharedText(std::string(text));
}

SharedText SharedText::Slice(std::size_t offset, std::size_t length) const noexcept {
    SharedText slice;
    if (block_ != nullptr) {
        slice.block_ = block_;
        slice.block_size_ = block_size_;
        slice.offset_ = offset_ + std::min(offset, length_);
        // Slicing ten octets at offset 8 for 5 gives 2; an offset past the end gives an empty
        // text, not null.
        slice.length_ = std::min(length, length_ - std::min(offset, length_));
    }
    return slice;
}

void SharedText::Compact() {
    if (block_ == nullptr || block_.use_count() != 1 || length_ >= block_size_ / 2) {
        return;
    }
    *this = CopyOf(View());
}

} // namespace xamo
