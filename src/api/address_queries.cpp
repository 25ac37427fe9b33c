// Address query exports: the mailboxes and groups of a parsed message's address
// fields, and the release of the records handed out.
#include "api/api_guard.h"
#include "core/message_handle.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

using namespace xamo;

namespace {

ParsedMessage* CheckedMessage(XamoMessageHandle* message, bool pointers_ok, std::int32_t& code) {
    if (message == nullptr) {
        code = api::Code(EmailResult::InvalidHandle);
        return nullptr;
    }
    if (!pointers_ok) {
        code = api::Code(EmailResult::InvalidParameter);
        return nullptr;
    }
    ParsedMessage* parsed = ObjectOf<ParsedMessage>(message, MessageKind::Parsed);
    if (parsed == nullptr) {
        code = api::Code(EmailResult::InvalidHandle);
    }
    return parsed;
}

// Runs a query after the standard checks; the checks' code is returned when one fails.
template <class Body>
std::int32_t WithMessage(XamoMessageHandle* message, bool pointers_ok, Body&& body) {
    return api::Guarded([&] {
        std::int32_t code = 0;
        ParsedMessage* parsed = CheckedMessage(message, pointers_ok, code);
        return parsed == nullptr ? code : body(*parsed);
    });
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesCount(XamoMessageHandle* message,
                                                                  int32_t field,
                                                                  int32_t include_groups,
                                                                  int32_t* count) {
    return WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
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
    return WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetGroupsCount(field, count), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupName(XamoMessageHandle* message,
                                                                      int32_t field,
                                                                      int32_t group_index,
                                                                      char* buffer, int32_t* size) {
    return WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        return api::Outcome(parsed.GetGroupName(field, group_index, buffer, size), parsed);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroup(XamoMessageHandle* message,
                                                                  int32_t field,
                                                                  int32_t group_index,
                                                                  XamoMailbox** mailboxes,
                                                                  int32_t* count) {
    return WithMessage(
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
