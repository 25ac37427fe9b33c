// The address queries of a parsed message: counts, single mailboxes and groups,
// copied into records the caller releases with the library's own free function.
#include "parse/parsed_message.h"

#include <cstdlib>
#include <cstring>

namespace xamo {
namespace {

// Fields 1 and 2 ignore include_groups: GetMailboxesCount and GetMailbox both mask the flag with
// this test, so the count and the valid indexes stay in step. Change it for both or neither.
bool IsSingleMailboxField(std::int32_t field) {
    return field == 1 || field == 2;
}

// Null text becomes an allocated empty string, so a null result can only mean that the allocation
// failed. FillRecord relies on this.
char* CopyText(const char* text) {
    std::size_t length = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        if (length > 0) {
            std::memcpy(copy, text, length);
        }
        copy[length] = '\0';
    }
    return copy;
}

// Fills a zeroed record with copies of the mailbox's texts (the address never
// null). False, with the record's texts released, if an allocation fails.
bool FillRecord(XamoMailbox& record, const Mailbox& mailbox) {
    record.address = CopyText(mailbox.Address());
    record.display_name = nullptr;
    if (record.address == nullptr) {
        return false;
    }
    // A missing display name stays null in the record; passing it through CopyText would turn it
    // into an empty text.
    if (mailbox.DisplayName() != nullptr) {
        record.display_name = CopyText(mailbox.DisplayName());
        if (record.display_name == nullptr) {
            // Released here because the callers free only the record block, or the records before
            // this one, when filling fails.
            std::free(record.address);
            record.address = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace

// `count` is the number of records whose texts are to be released, which may be fewer than were
// allocated. A null display name is fine, since std::free ignores null.
void FreeMailboxRecords(XamoMailbox* records, std::uint32_t count) noexcept {
    if (records == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::free(records[i].address);
        std::free(records[i].display_name);
    }
    std::free(records);
}

// Group queries accept fields 3 to 6 only; the null returned for any other field becomes
// InvalidParameter in the callers.
const AddressList* ParsedMessage::GroupField(std::int32_t field) const noexcept {
    return (field >= 3 && field <= 6) ? Addresses(field) : nullptr;
}

bool ParsedMessage::GetMailboxesCount(std::int32_t field, bool include_groups,
                                      std::int32_t* count) noexcept {
    const AddressList* list = Addresses(field);
    if (list == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    *count = list->CountWithGroups(include_groups && !IsSingleMailboxField(field));
    return true;
}

bool ParsedMessage::GetMailbox(std::int32_t field, bool include_groups, std::int32_t index,
                               XamoMailbox** mailbox) noexcept {
    const AddressList* list = Addresses(field);
    if (index < 0 || list == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    // With groups included, indexes run on from the list's own mailboxes into the group members.
    // Given 2 own mailboxes and one group of 3, index 3 is the group's second member and index 5
    // yields null.
    const Mailbox* source = list->MailboxAt(index, include_groups && !IsSingleMailboxField(field));
    if (source == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    XamoMailbox* record = static_cast<XamoMailbox*>(std::calloc(1, sizeof(XamoMailbox)));
    // A failed FillRecord has already released its texts, so only the block is left to free.
    if (record == nullptr || !FillRecord(*record, *source)) {
        std::free(record);
        *mailbox = nullptr;
        return last_error_.Fail(EmailResult::NoMemory);
    }
    *mailbox = record;
    return true;
}

bool ParsedMessage::GetGroupsCount(std::int32_t field, std::int32_t* count) noexcept {
    const AddressList* list = GroupField(field);
    if (list == nullptr) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    *count = list->GroupCount();
    return true;
}

bool ParsedMessage::GetGroupName(std::int32_t field, std::int32_t group, char* buffer,
                                 std::int32_t* size) noexcept {
    const AddressList* list = GroupField(field);
    // The null test must come first, and the range test must precede the cast to size_t below.
    if (list == nullptr || group < 0 || group >= list->GroupCount()) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    ReturnText(&list->Groups()[static_cast<std::size_t>(group)].Name(), buffer, size);
    return true;
}

bool ParsedMessage::GetGroup(std::int32_t field, std::int32_t group, XamoMailbox** mailboxes,
                             std::int32_t* count) noexcept {
    const AddressList* list = GroupField(field);
    if (list == nullptr || group < 0 || group >= list->GroupCount()) {
        return last_error_.Fail(EmailResult::InvalidParameter);
    }
    const MailboxGroup& source = list->Groups()[static_cast<std::size_t>(group)];
    *count = source.MemberCount();
    // Stops before calloc, which may return null for zero elements and would then be taken for
    // lack of memory.
    if (*count == 0) {
        return true;
    }
    std::size_t members = static_cast<std::size_t>(source.MemberCount());
    XamoMailbox* records = static_cast<XamoMailbox*>(std::calloc(members, sizeof(XamoMailbox)));
    if (records == nullptr) {
        *mailboxes = nullptr;
        return last_error_.Fail(EmailResult::NoMemory);
    }
    for (std::size_t i = 0; i < members; ++i) {
        if (!FillRecord(records[i], source.Members()[i])) {
            // Record i has cleaned up after itself, so i counts the filled ones: a failure at i =
            // 2 releases the texts of records 0 and 1, then the whole array.
            FreeMailboxRecords(records, static_cast<std::uint32_t>(i));
            *mailboxes = nullptr;
            return last_error_.Fail(EmailResult::NoMemory);
        }
    }
    *mailboxes = records;
    return true;
}

} // namespace xamo
