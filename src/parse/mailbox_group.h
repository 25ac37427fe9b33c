// MailboxGroup: a named group of mailboxes as read from an address field
// ("Team: a@x, b@y;").
#pragma once

#include "core/mailbox.h"
#include "core/text_buffer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace xamo {

class MailboxGroup {
public:
    MailboxGroup() noexcept = default;

    // The group's display name, decoded; the empty text when it has none.
    const TextBuffer& Name() const noexcept { return name_; }
    void SetName(const char* name) noexcept { name_ = TextBuffer(name); }
    void TakeName(TextBuffer name) noexcept { name_ = std::move(name); }

    std::int32_t MemberCount() const noexcept { return static_cast<std::int32_t>(members_.size()); }
    const Mailbox& MemberAt(std::int32_t index) const noexcept {
        return members_[static_cast<std::size_t>(index)];
    }
    const std::vector<Mailbox>& Members() const noexcept { return members_; }
    // Appends a copy; false (and the members unchanged) if it cannot allocate.
    bool AppendMember(const Mailbox& mailbox) noexcept;
    void ClearMembers() noexcept { members_.clear(); }

    // A group is kept only when it has a name or at least one member.
    bool IsWorthKeeping() const noexcept { return name_.Length() > 0 || !members_.empty(); }

private:
    TextBuffer name_;
    std::vector<Mailbox> members_;
};

} // namespace xamo
