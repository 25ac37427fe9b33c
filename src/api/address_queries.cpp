// Address query exports: the mailboxes and groups of a parsed message's address
// fields, and the release of the records handed out.
#include "api/api_guard.h"
#include "api/reading_checks.h"
#include "core/message_handle.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

using namespace xamo;

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesCount(XamoMessageHandle* message,
                                                                  int32_t field,
                                                                  int32_t include_groups,
                                                                  int32_t* count) {
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetMailboxesCount(field, include_groups != 0, count), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailbox(XamoMessageHandle* message,
                                                           int32_t field, int32_t include_groups,
                                                           int32_t index, XamoMailbox** mailbox) {
    return api::Guarded([&] {
        // This one checks the handle and its kind before the pointer.
        ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
        if (parsed == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (mailbox == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Outcome(parsed->GetMailbox(field, include_groups != 0, index, mailbox),
                            *parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupsCount(XamoMessageHandle* message,
                                                                        int32_t field,
                                                                        int32_t* count) {
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetGroupsCount(field, count), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupName(XamoMessageHandle* message,
                                                                      int32_t field,
                                                                      int32_t group_index,
                                                                      char* buffer, int32_t* size) {
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetGroupName(field, group_index, buffer, size), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroup(XamoMessageHandle* message,
                                                                  int32_t field,
                                                                  int32_t group_index,
                                                                  XamoMailbox** mailboxes,
                                                                  int32_t* count) {
    return api::WithMessage(
        message, mailboxes != nullptr && count != nullptr, [&](ParsedMessage& parsed) {
            return api::Outcome(parsed.GetGroup(field, group_index, mailboxes, count), parsed);
        });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMailboxes(XamoMailbox** mailboxes,
                                                              uint32_t count) {
    return api::Guarded([&] {
        if (mailboxes == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        if (*mailboxes != nullptr) {
            FreeMailboxRecords(*mailboxes, count);
            *mailboxes = nullptr;
        }
        return api::Code(EmailResult::Success);
    });
}
