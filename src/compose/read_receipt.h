// Read receipts (RFC 8098): asking for one in a composed message, and making one for a received
// message as a new composed message (multipart/report; report-type=disposition-notification).
#pragma once

#include "core/email_result.h"

#include <cstdint>

namespace xamo {

class ComposedMessage;
class ParsedMessage;

// The disposition types of a receipt (RFC 8098 section 3.2.6.2).
enum ReceiptDisposition : std::int32_t {
    kReceiptDisplayed = 1,
    kReceiptDeleted = 2,
    kReceiptDispatched = 3,
    kReceiptProcessed = 4,
};

enum ReceiptFlags : std::uint32_t {
    kReceiptAutomaticAction = 1,   // automatic-action rather than manual-action
    kReceiptSentAutomatically = 2, // MDN-sent-automatically rather than MDN-sent-manually
    kReceiptConfirmed = 4,         // the user agreed to answer a request that needs it
    kReceiptWithHeaders = 8,       // the original's header block as a third part
};

// Sets the Disposition-Notification-To field to `address` (replacing one set before).
// InvalidAddress when the address fails the address check.
EmailResult RequestReadReceipt(ComposedMessage& message, const char* address);

// Makes the receipt of `original` from `own_address` (the Final-Recipient) to the addresses of
// its Disposition-Notification-To field. NotFound when the original asks for no receipt (no such
// field, no address in it) or is itself a report; OperationFailed when the request needs the
// user's confirmation (RFC 8098 section 2.1: no Return-Path, more than one address, or an
// address whose domain differs from the Return-Path's) and `flags` lacks kReceiptConfirmed;
// InvalidAddress for an own address that fails the address check; NoMemory.
EmailResult MakeReadReceipt(const ParsedMessage& original, const char* own_address,
                            std::int32_t disposition, std::uint32_t flags,
                            ComposedMessage& receipt);

} // namespace xamo
