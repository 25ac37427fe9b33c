// AddressList: one address field of a received message (From, To, ...) read
// into the mailboxes that stand on their own and the named groups, with display
// and group names decoded.
#pragma once

#include "core/field_text.h"
#include "core/mailbox.h"
#include "parse/mailbox_group.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace xamo {

class AddressList {
public:
    // The field body to read; null when the field is absent.
    FieldText& WorkingText() noexcept { return working_text_; }
    const FieldText& WorkingText() const noexcept { return working_text_; }

    const std::vector<Mailbox>& Mailboxes() const noexcept { return mailboxes_; }
    const std::vector<MailboxGroup>& Groups() const noexcept { return groups_; }
    std::int32_t MailboxCount() const noexcept {
        return static_cast<std::int32_t>(mailboxes_.size());
    }
    std::int32_t GroupCount() const noexcept { return static_cast<std::int32_t>(groups_.size()); }

    // The number of mailboxes outside groups, plus every group member when
    // `with_groups`.
    std::int32_t CountWithGroups(bool with_groups) const noexcept;
    // The mailbox at `index` in that numbering (own mailboxes first, then the
    // members of each group in turn), or null when the index is out of range.
    const Mailbox* MailboxAt(std::int32_t index, bool with_groups) const noexcept;

    void Clear() noexcept;
    bool AppendMailbox(const Mailbox& mailbox) noexcept;
    bool AppendGroup(const MailboxGroup& group) noexcept;
    // Take the value over instead of copying it.
    bool AppendMailbox(Mailbox&& mailbox) noexcept;
    bool AppendGroup(MailboxGroup&& group) noexcept;

private:
    FieldText working_text_;
    std::vector<Mailbox> mailboxes_;
    std::vector<MailboxGroup> groups_;
};

// Empties the list's mailboxes and groups, then reads its working text. Never
// fails: pieces that cannot be read are dropped. With `names_to_utf8` display and
// group names are decoded to UTF-8 (DecodeHeaderTextToUtf8) rather than to the
// octets of their encoded words.
void ParseAddressList(AddressList& list, bool names_to_utf8 = false) noexcept;
// The same for a field body that is already as CleanFieldBody leaves it, read where it stands
// (the working text is not used).
void ParseCleanAddressList(AddressList& list, std::string_view text,
                           bool names_to_utf8 = false) noexcept;

// Reads one mailbox from the stretch of `text` between two positions
// (inclusive; negative values count as their absolute value) into `mailbox`,
// whose fields are first cleared.
void ParseMailbox(const FieldText& text, int start, int end, Mailbox& mailbox) noexcept;

// Reads one group from a stretch into `group`, whose name is first set to the
// empty text and whose members are emptied.
void ParseGroup(const FieldText& text, int start, int end, MailboxGroup& group) noexcept;

} // namespace xamo
