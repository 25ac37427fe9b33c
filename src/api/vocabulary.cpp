// The shared vocabulary below the API (kinds, encodings, selectors, flags, modes) is the library's
// own enumerations and constants; each is tied here to the header's value it stands for, so the
// two never drift apart. Result codes are tied in result_codes.cpp.
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "compose/transfer_encoding.h"
#include "core/body_format.h"
#include "net/connection.h"
#include "net/pop3_session.h"
#include "net/protocol_trace.h"
#include "net/smtp_session.h"
#include "parse/parsed_message.h"

#include "xamoemail.h"

namespace xamo {

#define XAMO_SAME(public_value, internal_value)                                                    \
    static_assert(static_cast<long long>(public_value) == static_cast<long long>(internal_value),  \
                  #public_value " differs from " #internal_value)

XAMO_SAME(XAMO_KIND_COMPOSED, MessageKind::Composed);
XAMO_SAME(XAMO_KIND_PARSED, MessageKind::Parsed);
XAMO_SAME(XAMO_KIND_ENTITY, MessageKind::Entity);

XAMO_SAME(XAMO_ENCODING_AUTO, TransferEncoding::Auto);
XAMO_SAME(XAMO_ENCODING_7BIT, TransferEncoding::SevenBit);
XAMO_SAME(XAMO_ENCODING_BASE64, TransferEncoding::Base64);
XAMO_SAME(XAMO_ENCODING_QUOTED_PRINTABLE, TransferEncoding::QuotedPrintable);

XAMO_SAME(XAMO_RECIPIENT_TO, RecipientKind::To);
XAMO_SAME(XAMO_RECIPIENT_CC, RecipientKind::Cc);
XAMO_SAME(XAMO_RECIPIENT_BCC, RecipientKind::Bcc);

XAMO_SAME(XAMO_CLEAR_AUTHORS, kClearAuthors);
XAMO_SAME(XAMO_CLEAR_REPLY_TO, kClearReplyTo);
XAMO_SAME(XAMO_CLEAR_RECIPIENTS, kClearRecipients);
XAMO_SAME(XAMO_CLEAR_HEADERS, kClearHeaders);
XAMO_SAME(XAMO_CLEAR_ATTACHMENTS, kClearAttachments);
XAMO_SAME(XAMO_CLEAR_ENCAPSULATED, kClearEncapsulated);
XAMO_SAME(XAMO_CLEAR_MIME_ENTITIES, kClearEntities);

XAMO_SAME(XAMO_FORMAT_PLAIN, kFormatPlain);
XAMO_SAME(XAMO_FORMAT_HTML, kFormatHtml);
XAMO_SAME(XAMO_FORMAT_ENRICHED, kFormatEnriched);
XAMO_SAME(XAMO_FORMAT_SUBTYPE, kFormatSubtype);

XAMO_SAME(XAMO_FIELD_FROM, kFieldFrom);
XAMO_SAME(XAMO_FIELD_SENDER, kFieldSender);
XAMO_SAME(XAMO_FIELD_REPLY_TO, kFieldReplyTo);
XAMO_SAME(XAMO_FIELD_TO, kFieldTo);
XAMO_SAME(XAMO_FIELD_CC, kFieldCc);
XAMO_SAME(XAMO_FIELD_BCC, kFieldBcc);

XAMO_SAME(XAMO_SECURITY_NONE, Connection::Security::None);
XAMO_SAME(XAMO_SECURITY_TLS, Connection::Security::Tls);
XAMO_SAME(XAMO_SECURITY_STARTTLS, Connection::Security::StartTls);
XAMO_SAME(XAMO_SECURITY_STARTTLS_IF_OFFERED, Connection::Security::StartTlsIfOffered);
XAMO_SAME(XAMO_TRUST_CA_FILE_ONLY, Connection::kTrustCaFileOnly);
XAMO_SAME(XAMO_TRUST_NO_VERIFY, Connection::kTrustNoVerify);

XAMO_SAME(XAMO_TRACE_SENT, kTraceSent);
XAMO_SAME(XAMO_TRACE_RECEIVED, kTraceReceived);
XAMO_SAME(XAMO_TRACE_INFO, kTraceInfo);

XAMO_SAME(XAMO_SMTP_PIPELINING, SmtpSession::kSendPipelining);
XAMO_SAME(XAMO_SMTP_PARTIAL_DELIVERY, SmtpSession::kSendPartialDelivery);

XAMO_SAME(XAMO_POP3_HEADERS_ONLY, Pop3Session::kGetHeadersOnly);
XAMO_SAME(XAMO_POP3_UNIQUE_ID_SIZE, Pop3Session::kMaxUniqueId + 1);

#undef XAMO_SAME

} // namespace xamo
