// The shared vocabulary below the API (kinds, encodings, selectors, flags, modes) is the library's
// own enumerations and constants; each is tied here to the header's value it stands for, so the
// two never drift apart. Result codes are tied in result_codes.cpp.
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "compose/transfer_encoding.h"
#include "core/body_format.h"
#include "net/connection.h"
#include "net/imap_vocabulary.h"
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
XAMO_SAME(XAMO_SMTP_MAIL_PARAMETERS, SmtpSession::kSendMailParameters);
XAMO_SAME(XAMO_SMTP_CHUNKING, SmtpSession::kSendChunking);
XAMO_SAME(XAMO_DSN_NOTIFY_SUCCESS, SmtpDsn::kNotifySuccess);
XAMO_SAME(XAMO_DSN_NOTIFY_FAILURE, SmtpDsn::kNotifyFailure);
XAMO_SAME(XAMO_DSN_NOTIFY_DELAY, SmtpDsn::kNotifyDelay);
XAMO_SAME(XAMO_DSN_NOTIFY_NEVER, SmtpDsn::kNotifyNever);
XAMO_SAME(XAMO_DSN_RET_FULL, static_cast<std::int32_t>(SmtpDsn::Return::Full));
XAMO_SAME(XAMO_DSN_RET_HDRS, static_cast<std::int32_t>(SmtpDsn::Return::Headers));

XAMO_SAME(XAMO_POP3_HEADERS_ONLY, Pop3Session::kGetHeadersOnly);
XAMO_SAME(XAMO_POP3_UNIQUE_ID_SIZE, Pop3Session::kMaxUniqueId + 1);

XAMO_SAME(XAMO_IMAP_DATE_SIZE, imap::kDateSize);
XAMO_SAME(XAMO_IMAP_STATUS_MESSAGES, imap::kStatusMessages);
XAMO_SAME(XAMO_IMAP_STATUS_UNSEEN, imap::kStatusUnseen);
XAMO_SAME(XAMO_IMAP_STATUS_UID_NEXT, imap::kStatusUidNext);
XAMO_SAME(XAMO_IMAP_STATUS_UID_VALIDITY, imap::kStatusUidValidity);
XAMO_SAME(XAMO_IMAP_STATUS_HIGHEST_MODSEQ, imap::kStatusHighestModseq);
XAMO_SAME(XAMO_IMAP_STATUS_SIZE, imap::kStatusSize);
XAMO_SAME(XAMO_IMAP_NAMESPACE_PERSONAL, imap::kNamespacePersonal);
XAMO_SAME(XAMO_IMAP_QUOTA_STORAGE, imap::kQuotaStorage);
XAMO_SAME(XAMO_IMAP_QUOTA_MESSAGES, imap::kQuotaMessages);
XAMO_SAME(XAMO_IMAP_NAMESPACE_OTHER_USERS, imap::kNamespaceOtherUsers);
XAMO_SAME(XAMO_IMAP_NAMESPACE_SHARED, imap::kNamespaceShared);
XAMO_SAME(XAMO_IMAP_EVENT_EXISTS, imap::kEventExists);
XAMO_SAME(XAMO_IMAP_EVENT_EXPUNGE, imap::kEventExpunge);
XAMO_SAME(XAMO_IMAP_EVENT_FETCH, imap::kEventFetch);
XAMO_SAME(XAMO_IMAP_FLAGS_STORABLE, imap::kFlagsStorable);
XAMO_SAME(XAMO_IMAP_FLAG_ANSWERED, imap::kFlagAnswered);
XAMO_SAME(XAMO_IMAP_FLAG_DELETED, imap::kFlagDeleted);
XAMO_SAME(XAMO_IMAP_FLAG_DRAFT, imap::kFlagDraft);
XAMO_SAME(XAMO_IMAP_FLAG_FLAGGED, imap::kFlagFlagged);
XAMO_SAME(XAMO_IMAP_FLAG_RECENT, imap::kFlagRecent);
XAMO_SAME(XAMO_IMAP_FLAG_SEEN, imap::kFlagSeen);
XAMO_SAME(XAMO_IMAP_FOLDER_ALL, imap::kFolderAll);
XAMO_SAME(XAMO_IMAP_FOLDER_ARCHIVE, imap::kFolderArchive);
XAMO_SAME(XAMO_IMAP_FOLDER_DRAFTS, imap::kFolderDrafts);
XAMO_SAME(XAMO_IMAP_FOLDER_FLAGGED, imap::kFolderFlagged);
XAMO_SAME(XAMO_IMAP_FOLDER_HAS_CHILDREN, imap::kFolderHasChildren);
XAMO_SAME(XAMO_IMAP_FOLDER_HAS_NO_CHILDREN, imap::kFolderHasNoChildren);
XAMO_SAME(XAMO_IMAP_FOLDER_JUNK, imap::kFolderJunk);
XAMO_SAME(XAMO_IMAP_FOLDER_MARKED, imap::kFolderMarked);
XAMO_SAME(XAMO_IMAP_FOLDER_NOINFERIORS, imap::kFolderNoinferiors);
XAMO_SAME(XAMO_IMAP_FOLDER_NONEXISTENT, imap::kFolderNonexistent);
XAMO_SAME(XAMO_IMAP_FOLDER_NOSELECT, imap::kFolderNoselect);
XAMO_SAME(XAMO_IMAP_FOLDER_SENT, imap::kFolderSent);
XAMO_SAME(XAMO_IMAP_FOLDER_SUBSCRIBED, imap::kFolderSubscribed);
XAMO_SAME(XAMO_IMAP_FOLDER_TRASH, imap::kFolderTrash);
XAMO_SAME(XAMO_IMAP_FOLDER_UNMARKED, imap::kFolderUnmarked);
XAMO_SAME(XAMO_IMAP_SEARCH_ALL_FLAGS, imap::kSearchAllFlags);
XAMO_SAME(XAMO_IMAP_SEARCH_ANSWERED, imap::kSearchAnswered);
XAMO_SAME(XAMO_IMAP_SEARCH_DELETED, imap::kSearchDeleted);
XAMO_SAME(XAMO_IMAP_SEARCH_FLAGGED, imap::kSearchFlagged);
XAMO_SAME(XAMO_IMAP_SEARCH_SEEN, imap::kSearchSeen);
XAMO_SAME(XAMO_IMAP_SEARCH_UNANSWERED, imap::kSearchUnanswered);
XAMO_SAME(XAMO_IMAP_SEARCH_UNDELETED, imap::kSearchUndeleted);
XAMO_SAME(XAMO_IMAP_SEARCH_UNFLAGGED, imap::kSearchUnflagged);
XAMO_SAME(XAMO_IMAP_SEARCH_UNSEEN, imap::kSearchUnseen);

#undef XAMO_SAME

} // namespace xamo
