// SharedText: an immutable run of octets held by reference to a shared block, or null. Copies and
// slices share the block, so an entity, its copies, its body and the parts cut from that body all
// point into one message text instead of duplicating it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace xamo {

class SharedText {
public:
    // The null text (different from the empty text).
    SharedText() noexcept = default;
    // Takes the string over; the result is never null (an empty string gives the empty text).
    explicit SharedText(std::string text);
    // Shares the first `length` octets of a block of `block_size` octets that `block` points to
    // and keeps alive (a file read whole, say), without copying them; a null block gives the
    // null text.
    static SharedText Adopt(std::shared_ptr<const char> block, std::size_t length,
                            std::size_t block_size) noexcept;
    // A copy of a NUL-terminated text; null gives the null text. Throws std::bad_alloc.
    static SharedText CopyOf(const char* text);
    static SharedText CopyOf(std::string_view text);

    bool IsNull() const noexcept { return block_ == nullptr; }
    bool IsEmpty() const noexcept { return length_ == 0; }
    const char* Data() const noexcept { return block_ ? block_.get() + offset_ : nullptr; }
    std::size_t Length() const noexcept { return length_; }
    std::string_view View() const noexcept {
        return block_ ? std::string_view(block_.get() + offset_, length_) : std::string_view();
    }

    // The `length` octets from `offset` (both clamped to this text), sharing the block. The slice
    // of a null text is null.
    SharedText Slice(std::size_t offset, std::size_t length) const noexcept;
    SharedText Slice(std::size_t offset) const noexcept { return Slice(offset, length_); }

    // When this text is the only holder of its block and covers less than half of it, moves its
    // octets into a block of their own, so that the rest of the block is freed. Throws
    // std::bad_alloc (the text is then unchanged).
    void Compact();

    void Release() noexcept {
        block_.reset();
        block_size_ = 0;
        offset_ = 0;
        length_ = 0;
    }

private:
    // The first octet of the shared block, which owns its storage (a string or an adopted block).
    std::shared_ptr<const char> block_;
    std::size_t block_size_ = 0;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

} // namespace xamo
