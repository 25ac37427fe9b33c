// Reading a received report (RFC 6522 multipart/report): its type, its status part read as
// fields (DeliveryStatus) and the message or header block it returns. Only the message's own
// first-level parts are looked at.
#pragma once

#include "core/email_result.h"
#include "parse/delivery_status.h"

#include <memory>
#include <string>

namespace xamo {

class ParsedMessage;

// The report type of a multipart/report message: its report-type parameter in lower case, or,
// when there is none, the subtype of its status part ("" when it has none either). False when
// the message is not a multipart/report. Throws std::bad_alloc.
bool ReadReportType(const ParsedMessage& message, std::string& type);

// The fields of the status part: the first part of type message/delivery-status,
// message/global-delivery-status, message/disposition-notification or
// message/global-disposition-notification, else the second part (the machine-readable part of
// any other report type), read after its transfer decoding. False when the message is not a
// multipart/report or has no such part. Throws std::bad_alloc.
bool ReadReportStatus(const ParsedMessage& message, DeliveryStatus& status);

// The returned message or header block, parsed into a new message: the first part other than
// the first and the status part of type message/rfc822, message/global, text/rfc822-headers or
// message/global-headers, after its transfer decoding. NotFound when the message is not a report
// or returns nothing, NoMemory.
EmailResult OpenReportOriginal(const ParsedMessage& message, std::unique_ptr<ParsedMessage>& out);

} // namespace xamo
