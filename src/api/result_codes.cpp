// The public constants and the library's own enumerations must never drift apart.
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "compose/transfer_encoding.h"
#include "core/email_result.h"

#include "xamoemail.h"

namespace xamo {

#define XAMO_SAME(public_value, internal_value)                                                    \
    static_assert(static_cast<int>(public_value) == static_cast<int>(internal_value),              \
                  #public_value " differs from " #internal_value)

XAMO_SAME(XAMO_CHARSET_UNKNOWN, EmailResult::CharsetUnknown);
XAMO_SAME(XAMO_VIEW_CLOSED, EmailResult::ViewClosed);
XAMO_SAME(XAMO_FORWARD, EmailResult::Forward);
XAMO_SAME(XAMO_REPLY_TO_ALL, EmailResult::ReplyToAll);
XAMO_SAME(XAMO_REPLY, EmailResult::Reply);
XAMO_SAME(XAMO_DIALOG_CLOSED, EmailResult::DialogClosed);
XAMO_SAME(XAMO_MESSAGE_UPDATED, EmailResult::MessageUpdated);
XAMO_SAME(XAMO_MESSAGE_SENT, EmailResult::MessageSent);
XAMO_SAME(XAMO_SUCCESS, EmailResult::Success);
XAMO_SAME(XAMO_NO_MEMORY, EmailResult::NoMemory);
XAMO_SAME(XAMO_SOCKET_ERROR, EmailResult::SocketError);
XAMO_SAME(XAMO_HOST_NOT_FOUND, EmailResult::HostNotFound);
XAMO_SAME(XAMO_TIMEOUT, EmailResult::Timeout);
XAMO_SAME(XAMO_OPERATION_FAILED, EmailResult::OperationFailed);
XAMO_SAME(XAMO_CONNECTION_CLOSED, EmailResult::ConnectionClosed);
XAMO_SAME(XAMO_UNEXPECTED_REPLY, EmailResult::UnexpectedReply);
XAMO_SAME(XAMO_AUTHENTICATION_FAILED, EmailResult::AuthenticationFailed);
XAMO_SAME(XAMO_NO_AUTHOR, EmailResult::NoAuthor);
XAMO_SAME(XAMO_NO_SENDER, EmailResult::NoSender);
XAMO_SAME(XAMO_NO_RECIPIENTS, EmailResult::NoRecipients);
XAMO_SAME(XAMO_INVALID_NAME, EmailResult::InvalidName);
XAMO_SAME(XAMO_INVALID_ADDRESS, EmailResult::InvalidAddress);
XAMO_SAME(XAMO_INVALID_PARAMETER, EmailResult::InvalidParameter);
XAMO_SAME(XAMO_INVALID_HEADER_TEXT, EmailResult::InvalidHeaderText);
XAMO_SAME(XAMO_INVALID_FIELD_NAME, EmailResult::InvalidFieldName);
XAMO_SAME(XAMO_NOT_SEVEN_BIT, EmailResult::NotSevenBit);
XAMO_SAME(XAMO_INVALID_SUBTYPE, EmailResult::InvalidSubtype);
XAMO_SAME(XAMO_INVALID_CHARSET, EmailResult::InvalidCharset);
XAMO_SAME(XAMO_FILE_READ_FAILED, EmailResult::FileReadFailed);
XAMO_SAME(XAMO_ABORTED, EmailResult::Aborted);
XAMO_SAME(XAMO_TLS_FAILED, EmailResult::TlsFailed);
XAMO_SAME(XAMO_CERTIFICATE_REJECTED, EmailResult::CertificateRejected);
XAMO_SAME(XAMO_TLS_NOT_OFFERED, EmailResult::TlsNotOffered);
XAMO_SAME(XAMO_NO_ALLOWED_MECHANISM, EmailResult::NoAllowedMechanism);
XAMO_SAME(XAMO_FILE_WRITE_FAILED, EmailResult::FileWriteFailed);
XAMO_SAME(XAMO_IMAP_NO, EmailResult::ImapNo);
XAMO_SAME(XAMO_IMAP_BAD, EmailResult::ImapBad);
XAMO_SAME(XAMO_SERVER_BYE, EmailResult::ServerBye);
XAMO_SAME(XAMO_NOT_FOUND, EmailResult::NotFound);
XAMO_SAME(XAMO_INVALID_HANDLE, EmailResult::InvalidHandle);
XAMO_SAME(XAMO_WINSOCK_UNAVAILABLE, EmailResult::WinsockUnavailable);
XAMO_SAME(XAMO_DIALOG_FAILED, EmailResult::DialogFailed);
XAMO_SAME(XAMO_DIALOG_ERROR, EmailResult::DialogError);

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

#undef XAMO_SAME

} // namespace xamo
