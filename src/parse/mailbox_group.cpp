/*
 * Appends a mailbox copy, turning any exception into false because the method is noexcept.
 */
#include "parse/mailbox_group.h"

namespace xamo {

bool MailboxGroup::AppendMember(const Mailbox& mailbox) noexcept {
    try {
        members_.push_back(mailbox);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace xamo
