// Address query exports: the mailboxes and groups of a parsed message's address
// fields, and the release of the records handed out.
#include "api/mailbox_records.h"
#include "api/reading_checks.h"
#include "api/return_text.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

using namespace xamo;

namespace {

// Groups count in the mailbox queries only where the field may hold them.
bool WithGroups(int32_t field, int32_t include_groups) {
    // Any nonzero flag asks for groups, but a single-mailbox field overrides it: the flag is then
    // ignored, not refused, so a caller can pass the same flag for whichever field it reads.
    return include_groups != 0 && !ParsedMessage::IsSingleMailboxField(field);
}

// The group at `index` of a group-bearing field, or null.
const MailboxGroup* GroupAt(const ParsedMessage& parsed, int32_t field, int32_t index) {
    // Null covers two cases that callers report alike: the field gives no group-bearing list, or
    // the index is out of range. With two groups, indexes 0 and 1 pass and 2 gives null.
    const AddressList* list = parsed.GroupBearingAddresses(field);
    // The null test must come first because GroupCount is called on the list. Negative indexes
    // have to be refused here too, since the cast below would turn -1 into a huge unsigned value.
    if (list == nullptr || index < 0 || index >= list->GroupCount()) {
        return nullptr;
    }
    // The result points into the message's own group list and is not a copy, so use it within the
    // call and before anything changes that list.
    return &list->Groups()[static_cast<std::size_t>(index)];
}

} // namespace

// Takes its group decision from WithGroups, as Xamo_EmailGetMailbox does. A caller walking the
// mailboxes should pass the same field and flag to both, or the count and the indexes will follow
// different rules.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesCount(XamoMessageHandle* message,
                                                                  int32_t field,
                                                                  int32_t include_groups,
                                                                  int32_t* count) {
    // The body writes through count without testing it again; it relies on the condition handed to
    // WithMessage.
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        const AddressList* list = parsed.Addresses(field);
        // A field without an address list is an error and leaves count unwritten, which keeps it
        // apart from a list that is merely empty.
        if (list == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        *count = list->CountWithGroups(WithGroups(field, include_groups));
        return api::Code(EmailResult::Success);
    });
}

// Hands out a block of one record, to be released through Xamo_EmailFreeMailboxes with a count of
// 1.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailbox(XamoMessageHandle* message,
                                                           int32_t field, int32_t include_groups,
                                                           int32_t index, XamoMailbox** mailbox) {
    return api::Guarded([&] {
        // This one checks the handle and its kind before the pointer.
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        // Reached only with a good handle, so when both the handle and the pointer are bad the
        // caller sees InvalidHandle.
        if (mailbox == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const AddressList* list = parsed->Addresses(field);
        // Negative indexes and a missing list are settled before MailboxAt is called. An index
        // past the end is left to MailboxAt, whose null joins the other two cases as
        // InvalidParameter.
        const Mailbox* source = index < 0 || list == nullptr
                                    ? nullptr
                                    : list->MailboxAt(index, WithGroups(field, include_groups));
        if (source == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        *mailbox = api::NewMailboxRecords(source, 1);
        // On NoMemory the caller's pointer has already been overwritten with null, while the
        // earlier error returns leave it as it was.
        return api::Code(*mailbox != nullptr ? EmailResult::Success : EmailResult::NoMemory);
    });
}

// Zero with Success means the field can hold groups but has none; a field that gives no
// group-bearing list gets InvalidParameter instead.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupsCount(XamoMessageHandle* message,
                                                                        int32_t field,
                                                                        int32_t* count) {
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        const AddressList* list = parsed.GroupBearingAddresses(field);
        if (list == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        *count = list->GroupCount();
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupName(XamoMessageHandle* message,
                                                                      int32_t field,
                                                                      int32_t group_index,
                                                                      char* buffer, int32_t* size) {
    // Only size is required here. The buffer is not part of the condition and goes on to
    // ReturnText as it came.
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        const MailboxGroup* group = GroupAt(parsed, field, group_index);
        if (group == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        api::ReturnText(group->Name(), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

// Hands out the group's members as one block of records. The caller releases the whole block in
// one call, giving Xamo_EmailFreeMailboxes the count received here.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroup(XamoMessageHandle* message,
                                                                  int32_t field,
                                                                  int32_t group_index,
                                                                  XamoMailbox** mailboxes,
                                                                  int32_t* count) {
    return api::WithMessage(
        message, mailboxes != nullptr && count != nullptr, [&](ParsedMessage& parsed) {
            const MailboxGroup* group = GroupAt(parsed, field, group_index);
            if (group == nullptr) {
                return api::Code(EmailResult::InvalidParameter);
            }
            *count = group->MemberCount();
            // An empty group is a success without a block: nothing is allocated and mailboxes is
            // not written, so a caller must look at count before using the pointer.
            if (*count == 0) {
                return api::Code(EmailResult::Success);
            }
            *mailboxes =
                api::NewMailboxRecords(group->Members().data(), static_cast<std::uint32_t>(*count));
            // Count keeps the member number even when the result is NoMemory, so the result code,
            // not the count, tells whether there are records.
            return api::Code(*mailboxes != nullptr ? EmailResult::Success : EmailResult::NoMemory);
        });
}

// Takes the address of the caller's pointer so that it can be cleared after the release. The count
// must be the one the block was made with: 1 from Xamo_EmailGetMailbox, or the count returned by
// Xamo_EmailGetMailboxesGroup.
extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMailboxes(XamoMailbox** mailboxes,
                                                              uint32_t count) {
    return api::Guarded([&] {
        if (mailboxes == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        // A null block counts as already released and succeeds, so a second call with the same
        // variable does nothing.
        if (*mailboxes != nullptr) {
            api::FreeMailboxRecords(*mailboxes, count);
            *mailboxes = nullptr;
        }
        return api::Code(EmailResult::Success);
    });
}
