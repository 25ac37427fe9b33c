// The shared vocabulary below the API (kinds, encodings, selectors, flags, modes) is the library's
// own enumerations and constants; each is tied here to the header's value it stands for, so the
// two never drift apart. Result codes are tied in result_codes.cpp.
#include "api/message_handle.h"
#include "compose/composed_message.h"
#include "compose/transfer_encoding.h"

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

#undef XAMO_SAME

} // namespace xamo
