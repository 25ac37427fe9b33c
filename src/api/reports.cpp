// Report exports: reading a received multipart/report (delivery status notifications and read
// receipts), asking for a read receipt and making one. The reading exports check the handle,
// then the caller's pointers, then the kind, then whether the message is a report.
#include "api/api_guard.h"
#include "api/hand_out.h"
#include "api/message_handle.h"
#include "api/reading_checks.h"
#include "api/return_text.h"
#include "compose/composed_message.h"
#include "compose/read_receipt.h"
#include "parse/delivery_status.h"
#include "parse/parsed_message.h"
#include "parse/report_message.h"

#include "xamoemail.h"

#include <memory>
#include <new>
#include <string>

using namespace xamo;

static_assert(static_cast<std::int32_t>(XAMO_RECEIPT_DISPLAYED) == kReceiptDisplayed &&
              static_cast<std::int32_t>(XAMO_RECEIPT_DELETED) == kReceiptDeleted &&
              static_cast<std::int32_t>(XAMO_RECEIPT_DISPATCHED) == kReceiptDispatched &&
              static_cast<std::int32_t>(XAMO_RECEIPT_PROCESSED) == kReceiptProcessed);
static_assert(static_cast<std::uint32_t>(XAMO_RECEIPT_AUTOMATIC_ACTION) ==
                  kReceiptAutomaticAction &&
              static_cast<std::uint32_t>(XAMO_RECEIPT_SENT_AUTOMATICALLY) ==
                  kReceiptSentAutomatically &&
              static_cast<std::uint32_t>(XAMO_RECEIPT_CONFIRMED) == kReceiptConfirmed &&
              static_cast<std::uint32_t>(XAMO_RECEIPT_WITH_HEADERS) == kReceiptWithHeaders);

namespace {

// A text of the report's fields through the text-return protocol: absent for a field not there.
std::int32_t ReturnField(const StatusGroup& group, const char* name, char* buffer,
                         std::int32_t* size) {
    const std::string* value = FindStatusField(group, name);
    if (value == nullptr) {
        api::ReturnAbsentText(buffer, size);
    } else {
        api::ReturnText(std::string_view(*value), buffer, size);
    }
    return api::Code(EmailResult::Success);
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportType(XamoMessageHandle* message,
                                                              char* buffer, int32_t* size) {
    return api::WithMessage(message, size != nullptr, [&](ParsedMessage& parsed) {
        std::string type;
        if (!ReadReportType(parsed, type)) {
            return api::Code(EmailResult::NotFound);
        }
        api::ReturnText(std::string_view(type), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportField(XamoMessageHandle* message,
                                                               const char* name, char* buffer,
                                                               int32_t* size) {
    return api::WithMessage(message, name != nullptr && size != nullptr,
                            [&](ParsedMessage& parsed) {
                                DeliveryStatus status;
                                if (!ReadReportStatus(parsed, status)) {
                                    return api::Code(EmailResult::NotFound);
                                }
                                return ReturnField(status.message, name, buffer, size);
                            });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportRecipientsCount(XamoMessageHandle* message,
                                                                         int32_t* count) {
    return api::WithMessage(message, count != nullptr, [&](ParsedMessage& parsed) {
        DeliveryStatus status;
        if (!ReadReportStatus(parsed, status)) {
            return api::Code(EmailResult::NotFound);
        }
        *count = static_cast<int32_t>(status.recipients.size());
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportRecipientField(
    XamoMessageHandle* message, int32_t index, const char* name, char* buffer, int32_t* size) {
    return api::WithMessage(
        message, name != nullptr && size != nullptr, [&](ParsedMessage& parsed) {
            DeliveryStatus status;
            if (!ReadReportStatus(parsed, status)) {
                return api::Code(EmailResult::NotFound);
            }
            if (index < 0 || static_cast<std::size_t>(index) >= status.recipients.size()) {
                return api::Code(EmailResult::InvalidParameter);
            }
            return ReturnField(status.recipients[static_cast<std::size_t>(index)], name, buffer,
                               size);
        });
}

extern "C" XAMO_API int32_t XAMO_CALL
Xamo_EmailGetReportOriginalMessage(XamoMessageHandle* message, XamoMessageHandle** original) {
    return api::WithMessage(message, original != nullptr, [&](ParsedMessage& parsed) {
        std::unique_ptr<ParsedMessage> returned;
        const EmailResult opened = OpenReportOriginal(parsed, returned);
        if (opened != EmailResult::Success) {
            return api::Code(opened);
        }
        return api::HandOut(std::move(returned), MessageKind::Parsed, original);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailRequestReadReceipt(XamoMessageHandle* composed,
                                                                   const char* address) {
    return api::Guarded([&] {
        ComposedMessage* message = ObjectOf<ComposedMessage>(composed, MessageKind::Composed);
        if (message == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (address == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        return api::Code(RequestReadReceipt(*message, address));
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateReadReceipt(XamoMessageHandle* parsed,
                                                                  const char* own_address,
                                                                  int32_t disposition,
                                                                  uint32_t flags,
                                                                  XamoMessageHandle** composed) {
    return api::Guarded([&] {
        ParsedMessage* original = ObjectOf<ParsedMessage>(parsed, MessageKind::Parsed);
        if (original == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        const uint32_t known = kReceiptAutomaticAction | kReceiptSentAutomatically |
                               kReceiptConfirmed | kReceiptWithHeaders;
        if (composed == nullptr || own_address == nullptr || disposition < kReceiptDisplayed ||
            disposition > kReceiptProcessed || (flags & ~known) != 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        std::unique_ptr<ComposedMessage> receipt(new (std::nothrow) ComposedMessage());
        if (receipt == nullptr) {
            return api::Code(EmailResult::NoMemory);
        }
        const EmailResult made =
            MakeReadReceipt(*original, own_address, disposition, flags, *receipt);
        if (made != EmailResult::Success) {
            return api::Code(made);
        }
        return api::HandOut(std::move(receipt), MessageKind::Composed, composed);
    });
}
