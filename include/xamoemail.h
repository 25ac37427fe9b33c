/*
 * xamoemail.h - public interface of the XamoEmail library.
 *
 * Conventions
 *
 * - Every function returns an int32_t result code (XamoEmailResult): XAMO_SUCCESS (1) on
 *   success, 2 to 8 for the outcomes of the dialog functions, a negative code on failure.
 *   Objects remember their last failure, but that memory is never reset by a later success,
 *   so always act on the value a call returns.
 * - On 32-bit Windows every function and callback uses __stdcall and every argument is
 *   32 bits wide. On 64-bit Windows (and Linux) the platform's one calling convention is
 *   used; pointers, uintptr_t values and handles are 64 bits wide, int32_t and uint32_t
 *   arguments stay 32 bits. Each record below states its size and field offsets in both
 *   builds (32-bit / 64-bit).
 * - Texts are NUL-terminated 8-bit strings; the library copies what it keeps and never
 *   holds a caller's pointer beyond the call (the compose dialog reads the caller's
 *   message, session and help fields while it runs).
 * - Checks come first and return at once without touching any object: a null handle or a
 *   handle of the wrong kind gives XAMO_INVALID_HANDLE, a null required pointer gives
 *   XAMO_INVALID_PARAMETER. Functions on a composed message check the handle (kind 1)
 *   before any other argument; functions that read a parsed message or an entity check
 *   handle null, then the output pointers, then the kind. Exceptions are noted below.
 * - A function that creates a handle writes the caller's variable only on success.
 * - Text-return protocol of the reading functions (buffer plus int32_t *size, capacity
 *   in bytes on entry): if the text fits with its NUL it is copied and *size receives its
 *   length; otherwise nothing is written and *size receives length + 1. An absent text is
 *   reported as the empty text (*size 0, or 1 when no buffer was given). Call once with a
 *   null buffer to learn the size. Absent texts are never errors.
 * - POP3 commands check the handle, then pointers, then login state, then the message
 *   number.
 * - Message handles are freed with Xamo_EmailFreeMessage, sessions with their destroy
 *   function, and lists the library allocates with the matching free function only.
 */
#ifndef XAMOEMAIL_H
#define XAMOEMAIL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define XAMO_CALL __stdcall
#else
#define XAMO_CALL
#endif

#if defined(_WIN32)
#define XAMO_API /* exported through the module definition file */
#elif defined(XAMO_BUILDING_LIBRARY)
#define XAMO_API __attribute__((visibility("default")))
#else
#define XAMO_API
#endif

/* Version of this header; Xamo_EmailGetVersion reports the version of the library itself. */
#define XAMO_VERSION_MAJOR 0
#define XAMO_VERSION_MINOR 1
#define XAMO_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes, kinds and selectors -------------------------------------------------- */
/* Kept equal to the library's own values (src/core/email_result.h) by src/api/result_codes.cpp. */

typedef enum XamoEmailResult {
    XAMO_CHARSET_UNKNOWN = 9, /* success: text in a charset unknown here kept its octets */
    XAMO_VIEW_CLOSED = 8,
    XAMO_FORWARD = 7,
    XAMO_REPLY_TO_ALL = 6,
    XAMO_REPLY = 5,
    XAMO_DIALOG_CLOSED = 4,
    XAMO_MESSAGE_UPDATED = 3,
    XAMO_MESSAGE_SENT = 2,
    XAMO_SUCCESS = 1,
    XAMO_NO_MEMORY = -1,
    XAMO_SOCKET_ERROR = -2,
    XAMO_HOST_NOT_FOUND = -3,
    XAMO_TIMEOUT = -4,
    XAMO_OPERATION_FAILED = -5,
    XAMO_CONNECTION_CLOSED = -6,
    XAMO_UNEXPECTED_REPLY = -7,
    XAMO_AUTHENTICATION_FAILED = -8,
    XAMO_NO_AUTHOR = -9,
    XAMO_NO_SENDER = -10,
    XAMO_NO_RECIPIENTS = -11,
    XAMO_INVALID_NAME = -12,
    XAMO_INVALID_ADDRESS = -13,
    XAMO_INVALID_PARAMETER = -14,
    XAMO_INVALID_HEADER_TEXT = -15,
    XAMO_INVALID_FIELD_NAME = -16,
    XAMO_NOT_SEVEN_BIT = -17,
    XAMO_INVALID_SUBTYPE = -18,
    XAMO_INVALID_CHARSET = -19,
    XAMO_FILE_READ_FAILED = -20,
    XAMO_ABORTED = -21,
    XAMO_TLS_FAILED = -22,           /* TLS handshake or record failure */
    XAMO_CERTIFICATE_REJECTED = -23, /* server certificate untrusted, expired or for another name */
    XAMO_TLS_NOT_OFFERED = -24,      /* STARTTLS or STLS not offered or refused */
    XAMO_NO_ALLOWED_MECHANISM = -25, /* no login mechanism both allowed and offered */
    XAMO_IMAP_NO = -26,              /* the IMAP server refused the command (NO) */
    XAMO_IMAP_BAD = -27,             /* the IMAP server did not accept the command (BAD) */
    XAMO_SERVER_BYE = -28,           /* the server said BYE and closed the connection */
    XAMO_NOT_FOUND = -29,            /* no message with that UID, or no folder of that name */
    XAMO_FILE_WRITE_FAILED = -30,    /* a file being saved could not be written (a full disk) */
    XAMO_INVALID_HANDLE = -100,
    XAMO_WINSOCK_UNAVAILABLE = -101,
    XAMO_DIALOG_FAILED = -102,
    XAMO_DIALOG_ERROR = -103
} XamoEmailResult;

/* What a message handle holds (XamoMessageHandle.kind). */
typedef enum XamoMessageKind {
    XAMO_KIND_COMPOSED = 1, /* a message being built and sent */
    XAMO_KIND_PARSED = 2,   /* a message read from RFC 822 text */
    XAMO_KIND_ENTITY = 3    /* one MIME entity copied out of a parsed message */
} XamoMessageKind;

/* Transfer encodings of bodies, attachments and entities. */
typedef enum XamoTransferEncoding {
    XAMO_ENCODING_AUTO = 0, /* 7bit when the text allows it, else base64 */
    XAMO_ENCODING_7BIT = 1,
    XAMO_ENCODING_BASE64 = 2,
    XAMO_ENCODING_QUOTED_PRINTABLE = 3
} XamoTransferEncoding;

typedef enum XamoRecipientKind {
    XAMO_RECIPIENT_TO = 1,
    XAMO_RECIPIENT_CC = 2,
    XAMO_RECIPIENT_BCC = 3 /* envelope only, never named in the header */
} XamoRecipientKind;

/* Subtype of "text" for Xamo_EmailSetBody, XamoMimeEntityInfo and the body queries. Any
   other value names none: "plain" when setting a body, no text subtype for an entity, no
   preference when reading (where 5 means the same as XAMO_FORMAT_SUBTYPE). */
typedef enum XamoBodyFormat {
    XAMO_FORMAT_PLAIN = 1,
    XAMO_FORMAT_HTML = 2,
    XAMO_FORMAT_ENRICHED = 3,
    XAMO_FORMAT_SUBTYPE = 4 /* the subtype text passed alongside */
} XamoBodyFormat;

/* Flag bits of Xamo_EmailClearMessageContents (only the low eight bits are read). Sender,
   subject and body are cleared by setting them to null instead. */
typedef enum XamoClearFlags {
    XAMO_CLEAR_AUTHORS = 1,
    XAMO_CLEAR_REPLY_TO = 2,   /* reply-to mailboxes and groups */
    XAMO_CLEAR_RECIPIENTS = 4, /* to, cc and bcc mailboxes and groups */
    XAMO_CLEAR_HEADERS = 8,    /* extra header fields */
    XAMO_CLEAR_ATTACHMENTS = 16,
    XAMO_CLEAR_ENCAPSULATED = 32, /* encapsulated messages */
    XAMO_CLEAR_MIME_ENTITIES = 64,
    XAMO_CLEAR_ALL = 127
} XamoClearFlags;

/* Flag bit of Xamo_EmailSaveMessage and Xamo_EmailSaveAttachment. */
typedef enum XamoSaveFlags {
    XAMO_SAVE_OVERWRITE = 1 /* replace an existing file; without it the call fails */
} XamoSaveFlags;

/* Flag bits of Xamo_EmailGetDate. Milliseconds are never written. */
typedef enum XamoDateFlags {
    XAMO_DATE_ONLY = 1,         /* date without time */
    XAMO_DATE_FULL_WEEKDAY = 2, /* full weekday name instead of the abbreviation */
    XAMO_DATE_FULL_MONTH = 4,   /* full month name instead of the abbreviation */
    XAMO_DATE_WITH_SECONDS = 8, /* date and time only */
    XAMO_DATE_WITH_ZONE = 16    /* zone offset; date and time only */
} XamoDateFlags;

/* Address field selectors of the address queries. */
typedef enum XamoAddressField {
    XAMO_FIELD_FROM = 1,
    XAMO_FIELD_SENDER = 2,
    XAMO_FIELD_REPLY_TO = 3, /* this and the following fields may hold groups */
    XAMO_FIELD_TO = 4,
    XAMO_FIELD_CC = 5,
    XAMO_FIELD_BCC = 6
} XamoAddressField;

/* Flag bit of Xamo_EmailPop3GetMessage. */
typedef enum XamoPop3Flags {
    XAMO_POP3_HEADERS_ONLY = 1 /* fetch the header block only (TOP n 0) */
} XamoPop3Flags;

/* Flag bits of Xamo_EmailSmtpShowSendDialog. */
typedef enum XamoComposeDialogFlags {
    XAMO_COMPOSE_ASK_UPDATE = 1, /* ask whether to update the message when closing */
    XAMO_COMPOSE_TOPMOST = 2     /* keep the dialog above all other windows */
} XamoComposeDialogFlags;

/* Flag bits of Xamo_EmailShowViewDialog: the commands the dialog offers. */
typedef enum XamoViewDialogFlags {
    XAMO_VIEW_OFFER_REPLY = 1,
    XAMO_VIEW_OFFER_REPLY_TO_ALL = 2,
    XAMO_VIEW_OFFER_FORWARD = 4,
    XAMO_VIEW_OFFER_SAVE_AS = 8
} XamoViewDialogFlags;

/* Id passed to the help callback for the compose dialog's Help menu item; F1 passes the id
   of the control or menu item that help was asked for. */
#define XAMO_HELP_ID_MENU 40027

/* Capacity of XamoPop3IdEntry.unique_id: at most 70 characters and the NUL. */
#define XAMO_POP3_UNIQUE_ID_SIZE 71

/* ---- Records and callbacks -------------------------------------------------------------- */
/* The handle record: src/api/message_handle.h; mailbox records: src/api/mailbox_records.cpp. */

/* Help request from the compose dialog: (help value, id, help user value); result unused.
   Called on the caller's thread while the dialog runs. */
typedef int32_t(XAMO_CALL* XamoHelpCallback)(uintptr_t help_value, int32_t id,
                                             uintptr_t help_user_value);

/* A message handle. Allocated and freed by the library only (Xamo_EmailFreeMessage); callers
   may read kind. The help fields are written by Xamo_EmailSetDlgHelpCallback.
   Size 20 / 40 bytes; offsets 0, 4, 8, 12, 16 / 0, 8, 16, 24, 32 (64-bit: 4 bytes of padding
   after kind). */
typedef struct XamoMessageHandle {
    void* object; /* owned by the record */
    int32_t kind; /* XamoMessageKind */
    uintptr_t help_value;
    XamoHelpCallback help_callback; /* null: no help offered */
    uintptr_t help_user_value;
} XamoMessageHandle;

/* One mailbox. Passed in: caller-owned, copied by the library. Handed out: library-owned
   record and texts, released only with Xamo_EmailFreeMailboxes.
   Size 8 / 16 bytes; offsets 0, 4 / 0, 8. */
typedef struct XamoMailbox {
    char* address;      /* handed out: never null, empty text when there is none */
    char* display_name; /* may be null */
} XamoMailbox;

/* One MIME entity for Xamo_EmailAddMimeEntity; caller-owned, every text is copied.
   Size 28 / 56 bytes; offsets 0, 4, 8, 12, 16, 20, 24 / 0, 8, 16, 24, 32, 40, 48 (64-bit:
   4 bytes of padding after format and after encoding). */
typedef struct XamoMimeEntityInfo {
    const char* text;        /* the content, may be null */
    int32_t format;          /* XamoBodyFormat; any other value: not a text entity */
    const char* subtype;     /* read only with XAMO_FORMAT_SUBTYPE */
    const char* charset;     /* may be null */
    int32_t encoding;        /* XamoTransferEncoding, or another value: already encoded */
    const char* file_name;   /* Content-Disposition filename, may be null */
    const char* description; /* Content-Description, may be null */
} XamoMimeEntityInfo;

/* An SMTP or POP3 session; created and destroyed by the library. */
typedef struct XamoSession XamoSession;

/* Send progress: (session, octets sent so far, total octets, user data). Return 0 to stop
   the transfer, which closes the connection and fails with XAMO_ABORTED. */
typedef int32_t(XAMO_CALL* XamoSendProgressCallback)(XamoSession* session, uint32_t sent,
                                                     uint32_t total, uintptr_t user_data);

/* Receive progress: (session, characters received so far, user data). Return 0 to stop
   the transfer, which closes the connection and fails with XAMO_ABORTED. */
typedef int32_t(XAMO_CALL* XamoReceiveProgressCallback)(XamoSession* session, uint32_t received,
                                                        uintptr_t user_data);

/* One entry of a POP3 size listing (8 bytes in both builds; offsets 0, 4); lists are
   allocated by the library and freed with Xamo_EmailPop3FreeMessageSizeList. */
typedef struct XamoPop3SizeEntry {
    int32_t message_number;
    uint32_t size; /* octets, as the server listed them */
} XamoPop3SizeEntry;

/* One entry of a POP3 unique-ID listing: exactly 75 bytes in both builds (offsets 0, 4),
   no padding, so entries of a list lie 75 bytes apart. Lists are allocated by the library
   and freed with Xamo_EmailPop3FreeMessageIDList; a single entry for
   Xamo_EmailPop3GetMessageID is the caller's. */
#pragma pack(push, 1)
typedef struct XamoPop3IdEntry {
    int32_t message_number;
    char unique_id[XAMO_POP3_UNIQUE_ID_SIZE]; /* NUL-terminated */
} XamoPop3IdEntry;
#pragma pack(pop)

#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(XamoPop3IdEntry) == 75, "XamoPop3IdEntry must be 75 bytes");
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(XamoPop3IdEntry) == 75, "XamoPop3IdEntry must be 75 bytes");
#else
typedef char xamo_pop3_id_entry_is_75_bytes[(sizeof(XamoPop3IdEntry) == 75) ? 1 : -1];
#endif

/* ---- Frame and handles ------------------------------------------------------------------ */
/* Implemented in src/api/frame.cpp and src/api/handles.cpp. */

/* Creates an empty composed message; caller frees *message with Xamo_EmailFreeMessage. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAllocateMessage(XamoMessageHandle** message);

/* Frees a handle of any kind with its object and sets *message to null (null *message:
   XAMO_INVALID_HANDLE, null message: XAMO_INVALID_PARAMETER). */
XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMessage(XamoMessageHandle** message);

/* Empties the lists named by XamoClearFlags bits of a composed message; frees what it drops. */
XAMO_API int32_t XAMO_CALL Xamo_EmailClearMessageContents(XamoMessageHandle* message,
                                                          uint32_t flags);

/* ---- Building a composed message (kind 1) ----------------------------------------------- */
/* Implemented in src/api/building.cpp (the model: src/compose/). */

/* Appends an author (From); copies both texts, keeps no caller pointer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddAuthor(XamoMessageHandle* message,
                                               const XamoMailbox* mailbox);

/* Replaces the sender (a null address clears it); copies both texts. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSender(XamoMessageHandle* message,
                                               const XamoMailbox* mailbox);

/* Appends a Reply-To mailbox; copies both texts. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddReplyTo(XamoMessageHandle* message,
                                                const XamoMailbox* mailbox);

/* Appends a Reply-To group of count members; copies the name and every member. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddReplyToGroup(XamoMessageHandle* message, const char* name,
                                                     const XamoMailbox* members, int32_t count,
                                                     int32_t list_members);

/* Appends a recipient of an XamoRecipientKind; copies both texts. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddRecipient(XamoMessageHandle* message,
                                                  const XamoMailbox* mailbox, int32_t kind);

/* Appends a recipient group; copies the name and every member. With list_members 0 the
   header shows the group empty while the members still receive the message. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddRecipientsGroup(XamoMessageHandle* message,
                                                        const char* name,
                                                        const XamoMailbox* members, int32_t count,
                                                        int32_t kind, int32_t list_members);

/* Replaces the subject (7-bit header text; null clears it); copies the text. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSubject(XamoMessageHandle* message, const char* subject);

/* Appends an extra header field (value may be null); copies both texts. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddHeader(XamoMessageHandle* message, const char* name,
                                               const char* value);

/* Replaces the body text (format: XamoBodyFormat, encoding: XamoTransferEncoding) and drops
   all MIME entities; copies every text. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetBody(XamoMessageHandle* message, const char* text,
                                             int32_t format, const char* subtype,
                                             const char* charset, uint32_t encoding);

/* Reads a file into the message now (encoding 3: quoted-printable, other values: base64)
   and drops all MIME entities; copies every text. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachment(XamoMessageHandle* message, const char* path,
                                                   int32_t encoding, const char* file_name,
                                                   const char* description);

/* Appends a copy of a parsed message (kind 2) and drops all MIME entities; the caller still
   frees parsed. reserved is ignored. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddEncapsulatedMessage(XamoMessageHandle* message,
                                                            XamoMessageHandle* parsed,
                                                            int32_t reserved);

/* Appends a MIME entity and drops body text, attachments and encapsulated messages; copies
   every text of *info. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddMimeEntity(XamoMessageHandle* message,
                                                   const XamoMimeEntityInfo* info,
                                                   int32_t alternative);

/* Appends a header field to entity index (0 = first added); copies both texts. */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddMimeEntityHeader(XamoMessageHandle* message, int32_t index,
                                                         const char* name, const char* value);

/* ---- Saving ----------------------------------------------------------------------------- */
/* Implemented in src/api/saving.cpp. */

/* Writes a composed (kind 1, as a draft with "X-Unsent: 1" added) or parsed (kind 2)
   message to a file; flags: XAMO_SAVE_OVERWRITE. Checks handle null, path, then kind. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSaveMessage(XamoMessageHandle* message, const char* path,
                                                 uint32_t flags);

/* ---- Header text ------------------------------------------------------------------------ */
/* Implemented in src/api/header_text.cpp (the codec: src/codec/header_text.cpp). */

/* Encodes text as RFC 2047 encoded words (encoding 2: "B", other values: "Q") into the
   caller's buffer. If it does not fit (or buffer is null) *size receives the length + 1. */
XAMO_API int32_t XAMO_CALL Xamo_EmailEncodeHeaderText(const char* text, const char* charset,
                                                      int32_t encoding, char* buffer,
                                                      uint32_t* size);

/* ---- Reading messages ------------------------------------------------------------------- */
/* Implemented in src/api/reading.cpp (the parser: src/parse/). */

/* Parses a file into a new parsed message; caller frees *message with Xamo_EmailFreeMessage. */
XAMO_API int32_t XAMO_CALL Xamo_EmailLoadMessage(XamoMessageHandle** message, const char* path);

/* Parses encapsulated message index of a parsed message into a new, independent parsed
   message; caller frees *encapsulated with Xamo_EmailFreeMessage. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncapsulatedMessage(XamoMessageHandle* message,
                                                            XamoMessageHandle** encapsulated,
                                                            int32_t index);

/* Copies MIME entity index (of a parsed message, or a part of a multipart entity) into a
   new entity handle; caller frees *entity with Xamo_EmailFreeMessage. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntity(XamoMessageHandle* message,
                                                   XamoMessageHandle** entity, int32_t index);

/* Counts the MIME entities of a message or the parts of a multipart entity (any kind). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntitiesCount(XamoMessageHandle* message,
                                                          int32_t* count);

/* ---- Header fields (kinds 2 and 3) ------------------------------------------------------ */
/* Implemented in src/api/header_fields.cpp. */

/* Counts the distinct field names (repeated fields count once). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeadersCount(XamoMessageHandle* message, int32_t* count);

/* Copies the body of the occurrence-th field called name into the caller's buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByName(XamoMessageHandle* message, const char* name,
                                                     char* buffer, int32_t* size,
                                                     int32_t occurrence);

/* Copies the index-th distinct name and the body of its occurrence-th field into the
   caller's two buffers. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByIndex(XamoMessageHandle* message, int32_t index,
                                                      char* name_buffer, int32_t* name_size,
                                                      char* value_buffer, int32_t* value_size,
                                                      int32_t occurrence);

/* ---- Content fields and entity bodies --------------------------------------------------- */
/* Implemented in src/api/content_fields.cpp. */

/* Copies the Content-Type type as written into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentType(XamoMessageHandle* message, char* buffer,
                                                    int32_t* size);

/* Copies the Content-Type subtype as written into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentSubtype(XamoMessageHandle* message, char* buffer,
                                                       int32_t* size);

/* Copies a Content-Type parameter value into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentParameter(XamoMessageHandle* message,
                                                         const char* attribute, char* buffer,
                                                         int32_t* size);

/* Copies the Content-Description body as stored into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDescription(XamoMessageHandle* message, char* buffer,
                                                    int32_t* size);

/* Copies the cleaned Content-Transfer-Encoding into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncoding(XamoMessageHandle* message, char* buffer,
                                                 int32_t* size);

/* Copies the Content-Disposition type into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionType(XamoMessageHandle* message, char* buffer,
                                                        int32_t* size);

/* Copies a Content-Disposition parameter value into the caller's buffer (kinds 2 and 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionParameter(XamoMessageHandle* message,
                                                             const char* attribute, char* buffer,
                                                             int32_t* size);

/* Copies the Content-ID, comments and escapes removed, into the caller's buffer (kinds 2, 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentID(XamoMessageHandle* message, char* buffer,
                                                  int32_t* size);

/* Copies an entity's body, still transfer-encoded, into the caller's buffer (kind 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetRawMimeEntityBody(XamoMessageHandle* message, char* buffer,
                                                          int32_t* size);

/* Copies an entity's decoded octets into the caller's buffer without a NUL; *size receives
   the octet count (kind 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDecodedMimeEntityBody(XamoMessageHandle* message,
                                                              char* buffer, int32_t* size);

/* ---- Message queries -------------------------------------------------------------------- */
/* Implemented in src/api/message_queries.cpp and src/api/message_texts.cpp. */

/* Formats the Date field by XamoDateFlags into the caller's buffer (kind 2). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDate(XamoMessageHandle* message, char* buffer,
                                             int32_t* size, uint32_t flags);

/* Copies the unfolded, decoded subject into the caller's buffer (kind 2). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetSubject(XamoMessageHandle* message, char* buffer,
                                                int32_t* size);

/* Copies the decoded body part best matching format (XamoBodyFormat; subtype with 4 or 5)
   into the caller's buffer (kind 2). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetBody(XamoMessageHandle* message, char* buffer,
                                             int32_t* size, uint32_t format, const char* subtype);

/* Copies the subtype of the body part Xamo_EmailGetBody chooses into the caller's buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyFormat(XamoMessageHandle* message, char* buffer,
                                                   int32_t* size, uint32_t format,
                                                   const char* subtype);

/* Copies the charset of the body part Xamo_EmailGetBody chooses into the caller's buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyCharSet(XamoMessageHandle* message, char* buffer,
                                                    int32_t* size, uint32_t format,
                                                    const char* subtype);

/* Counts the attachments of a parsed message. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentsCount(XamoMessageHandle* message,
                                                         int32_t* count);

/* Copies attachment index into a new entity handle; caller frees *attachment with
   Xamo_EmailFreeMessage. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachment(XamoMessageHandle* message,
                                                   XamoMessageHandle** attachment, int32_t index);

/* Copies the sanitised Content-Disposition filename into the caller's buffer (kind 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentFilename(XamoMessageHandle* attachment,
                                                           char* buffer, int32_t* size);

/* Writes an entity's decoded body to a file; flags: XAMO_SAVE_OVERWRITE (kind 3). */
XAMO_API int32_t XAMO_CALL Xamo_EmailSaveAttachment(XamoMessageHandle* attachment, const char* path,
                                                    uint32_t flags);

/* Counts the encapsulated messages of a parsed message. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncapsulatedMessagesCount(XamoMessageHandle* message,
                                                                  int32_t* count);

/* ---- Address queries (kind 2) ----------------------------------------------------------- */
/* Implemented in src/api/address_queries.cpp. */

/* Counts the mailboxes of an XamoAddressField, with group members when include_groups. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesCount(XamoMessageHandle* message, int32_t field,
                                                       int32_t include_groups, int32_t* count);

/* Copies mailbox index into a new record; caller frees *mailbox with Xamo_EmailFreeMailboxes
   (count 1). Checks the handle and its kind before the pointer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailbox(XamoMessageHandle* message, int32_t field,
                                                int32_t include_groups, int32_t index,
                                                XamoMailbox** mailbox);

/* Counts the groups of a Reply-To, To, Cc or Bcc field. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupsCount(XamoMessageHandle* message,
                                                             int32_t field, int32_t* count);

/* Copies the decoded name of group index into the caller's buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupName(XamoMessageHandle* message,
                                                           int32_t field, int32_t group_index,
                                                           char* buffer, int32_t* size);

/* Copies the members of group index into a new array (not written when *count is 0);
   caller frees *mailboxes with Xamo_EmailFreeMailboxes and *count. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroup(XamoMessageHandle* message, int32_t field,
                                                       int32_t group_index, XamoMailbox** mailboxes,
                                                       int32_t* count);

/* Frees count library-made records with their texts and sets *mailboxes to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMailboxes(XamoMailbox** mailboxes, uint32_t count);

/* ---- Sessions (SMTP and POP3 alike) ----------------------------------------------------- */
/* Implemented in src/api/sessions.cpp (the transport: src/net/connection.cpp). */

/* Sets the seconds to wait for each block of reply data (default 30; negative ignored). The
   same limit bounds each connect attempt (every address of the host is tried in order, IPv6
   included; a connect that runs out of time gives XAMO_TIMEOUT) and each wait of a TLS
   handshake; with 0 (every reply wait a poll) those two wait up to 30 seconds. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetTimeout(XamoSession* session, int32_t seconds);

/* The same function as Xamo_EmailSmtpSetTimeout. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SetTimeout(XamoSession* session, int32_t seconds);

/* Sends QUIT and closes the connection; the session stays allocated. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpDisconnect(XamoSession* session);

/* The same function as Xamo_EmailSmtpDisconnect. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Disconnect(XamoSession* session);

/* ---- SMTP ------------------------------------------------------------------------------- */
/* Implemented in src/api/smtp.cpp (the protocol: src/net/smtp_session.cpp). */

/* Creates an SMTP session (copies host); caller frees *session with
   Xamo_EmailDestroySmtpSession. */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateSmtpSession(XamoSession** session, const char* host,
                                                       int32_t port);

/* Destroys the session without QUIT and sets *session to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroySmtpSession(XamoSession** session);

/* Connects and greets the server (EHLO, falling back to HELO). */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpConnect(XamoSession* session);

/* Stores copies of the login name and password (null clears); no network traffic. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetAuthInfo(XamoSession* session, const char* user_name,
                                                     const char* password);

/* Logs in with AUTH LOGIN, or with the mechanisms Xamo_EmailSetAuthMechanisms allows; unused is
   ignored. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpLogin(XamoSession* session, int32_t unused);

/* Sends one command line (CR LF added if missing) and reads the first reply line; the
   reply code is not checked. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendCommand(XamoSession* session, const char* command);

/* Copies the last reply into the caller's buffer, cut to fit; with a null buffer *size
   receives its length + 1. *size must not be 0. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetLastServerResponse(XamoSession* session, char* buffer,
                                                               uint32_t* size);

/* Sends a composed message in one mail transaction; the callback is used only during the
   call. unused is ignored. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendMessage(XamoSession* session,
                                                     XamoMessageHandle* message, int32_t unused,
                                                     XamoSendProgressCallback progress,
                                                     uintptr_t user_data);

/* ---- POP3 ------------------------------------------------------------------------------- */
/* Implemented in src/api/pop3.cpp (the protocol: src/net/pop3_session.cpp). */

/* Creates a POP3 session (copies host); caller frees *session with
   Xamo_EmailDestroyPop3Session. */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreatePop3Session(XamoSession** session, const char* host,
                                                       int32_t port);

/* Destroys the session without QUIT (marked messages are kept) and sets *session to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyPop3Session(XamoSession** session);

/* Connects and reads the greeting. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Connect(XamoSession* session);

/* Stores copies of name and password, then logs in with USER and PASS, or with the mechanisms
   Xamo_EmailSetAuthMechanisms allows; unused is ignored. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Login(XamoSession* session, const char* user_name,
                                               const char* password, int32_t unused);

/* Sends NOOP. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SendNoop(XamoSession* session);

/* Sends STAT; each non-null pointer receives its number (not both null). */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetDropListing(XamoSession* session, int32_t* count,
                                                        uint32_t* total_size);

/* Sends LIST n; *size receives the message's size in octets. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageSize(XamoSession* session,
                                                        int32_t message_number, uint32_t* size);

/* Sends LIST; *list (null when empty) is allocated by the library, caller frees it with
   Xamo_EmailPop3FreeMessageSizeList. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageSizeList(XamoSession* session,
                                                            XamoPop3SizeEntry** list,
                                                            int32_t* count);

/* Frees a size list and sets *list to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3FreeMessageSizeList(XamoPop3SizeEntry** list);

/* Frees a unique-ID list and sets *list to null (the same function as the size list's). */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3FreeMessageIDList(XamoPop3IdEntry** list);

/* Sends UIDL n for entry->message_number and copies the unique ID into the caller's entry. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageID(XamoSession* session, XamoPop3IdEntry* entry);

/* Sends UIDL; *list (null when empty) is allocated by the library, caller frees it with
   Xamo_EmailPop3FreeMessageIDList. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageIDList(XamoSession* session,
                                                          XamoPop3IdEntry** list, int32_t* count);

/* Fetches and parses a message (flags: XAMO_POP3_HEADERS_ONLY); caller frees *message with
   Xamo_EmailFreeMessage. The callback is used only during the call. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessage(XamoSession* session,
                                                    XamoMessageHandle** message,
                                                    int32_t message_number, uint32_t flags,
                                                    XamoReceiveProgressCallback progress,
                                                    uintptr_t user_data);

/* Sends DELE n; the server deletes marked messages after a successful QUIT. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3MarkForDelete(XamoSession* session,
                                                       int32_t message_number);

/* Sends RSET, unmarking every message. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3UnMarkAll(XamoSession* session);

/* ---- Dialogs ---------------------------------------------------------------------------- */
/* Implemented in src/api/dialogs.cpp (the dialogs: src/ui/, Windows only). */

/* Shows the modal compose dialog (owner: HWND or null; XamoComposeDialogFlags); reads and
   may rewrite the caller's message, which stays the caller's. Returns 2, 3, 4 or a code. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpShowSendDialog(XamoSession* session,
                                                        XamoMessageHandle* message, void* owner,
                                                        const char* title, uint32_t flags,
                                                        XamoSendProgressCallback progress,
                                                        uintptr_t user_data);

/* Stores the help fields in a handle of any kind; keeps the values, calls nothing here. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetDlgHelpCallback(XamoMessageHandle* message,
                                                        uintptr_t help_value,
                                                        XamoHelpCallback help_callback,
                                                        uintptr_t help_user_value);

/* Shows the modal view dialog for a parsed message or entity (owner: HWND or null;
   XamoViewDialogFlags); copies title. Returns 5 to 8 or a code; the caller builds any reply. */
XAMO_API int32_t XAMO_CALL Xamo_EmailShowViewDialog(XamoMessageHandle* message, void* owner,
                                                    const char* title, uint32_t flags);

/* ---- Large entity bodies ---------------------------------------------------------------- */

/* Xamo_EmailGetDecodedMimeEntityBody with a 64-bit size, for bodies of 2 GiB and more: *size
   holds the capacity on entry; the decoded octets are copied, without a NUL, only when they
   all fit (buffer not null); *size always receives their count. Checks in order: a null
   handle -100, a null size -14, a handle not of kind 3 -100. The caller owns its buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDecodedMimeEntityBody64(XamoMessageHandle* message,
                                                                char* buffer, int64_t* size);

/* ---- Secure connections ------------------------------------------------------------------ */
/* Implemented in src/api/security.cpp (the transport: src/net/connection.cpp; the TLS engines:
   src/platform/posix/openssl_tls_engine.cpp and src/platform/win32/schannel_tls_engine.cpp). */

/* Security modes of Xamo_EmailSetSessionSecurity. */
typedef enum XamoSecurityMode {
    XAMO_SECURITY_NONE = 0,     /* plain TCP (the default) */
    XAMO_SECURITY_TLS = 1,      /* TLS from the first octet (SMTPS 465, POP3S 995, IMAPS 993) */
    XAMO_SECURITY_STARTTLS = 2, /* plain greeting, then STARTTLS (SMTP, IMAP) or STLS (POP3); the
                                   session fails with XAMO_TLS_NOT_OFFERED when the server does
                                   not offer it or refuses it, and never goes on in plain text */
    XAMO_SECURITY_STARTTLS_IF_OFFERED = 3 /* STARTTLS or STLS when the server offers and accepts
                                   it, else plain text: this does NOT protect the password
                                   against anyone who can change the traffic */
} XamoSecurityMode;

/* Flag bits of Xamo_EmailSetSessionTrust. */
typedef enum XamoTrustFlags {
    XAMO_TRUST_CA_FILE_ONLY = 1, /* the CA file's certificates are the only trust anchors */
    XAMO_TRUST_NO_VERIFY = 2     /* INSECURE: accept any certificate (test servers only) */
} XamoTrustFlags;

/* Directions of the trace callback. */
typedef enum XamoTraceDirection {
    XAMO_TRACE_SENT = 1,     /* a command line the session sent */
    XAMO_TRACE_RECEIVED = 2, /* a reply line the session received */
    XAMO_TRACE_INFO = 3      /* what the connection did: connect, TLS handshake, a message size */
} XamoTraceDirection;

/* Trace: (session, XamoTraceDirection, one line without CR LF, user data). The line is valid
   during the call only. PASS arguments, APOP digests, everything after an IMAP LOGIN and
   everything the client sends in an AUTH exchange appear as "********";
   message texts (and IMAP literals) appear as their size. */
typedef void(XAMO_CALL* XamoTraceCallback)(XamoSession* session, int32_t direction,
                                           const char* line, uintptr_t user_data);

/* Sets the security mode (XamoSecurityMode) of an SMTP, POP3 or IMAP session, used from its next
   connect on. Checks: null session XAMO_INVALID_HANDLE; another mode XAMO_INVALID_PARAMETER;
   a connected session XAMO_OPERATION_FAILED. With XAMO_SECURITY_TLS or XAMO_SECURITY_STARTTLS
   no credential is sent before the handshake and the certificate check have succeeded. A
   failed handshake or STARTTLS closes the connection; octets the server sends after its
   STARTTLS or STLS reply and before the handshake fail it with XAMO_TLS_FAILED. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionSecurity(XamoSession* session, int32_t mode);

/* Sets how the server certificate is checked. By default it must chain to the system's trust
   (the Windows certificate store; OpenSSL's default paths elsewhere), be in force and name the
   host the session was created with (a DNS name or an IP address). ca_file (PEM, one or more
   certificates; null for none) adds trust anchors; flags are XamoTrustFlags. Checks: null
   session XAMO_INVALID_HANDLE; unknown flag bits XAMO_INVALID_PARAMETER; a CA file that cannot
   be read or holds no certificate XAMO_FILE_READ_FAILED. The file is read during the call;
   the settings apply from the next connect on. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionTrust(XamoSession* session, const char* ca_file,
                                                     uint32_t flags);

/* The protected connection as "<protocol>; <cipher suite>; <server certificate subject>",
   through the text-return protocol; the empty text when the last connection was not protected.
   Checks: null session XAMO_INVALID_HANDLE; null size XAMO_INVALID_PARAMETER. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetSessionSecurityInfo(XamoSession* session, char* buffer,
                                                            int32_t* size);

/* Installs a trace callback (null removes it) that sees every command sent and every reply
   line received, with secrets masked (see XamoTraceCallback). Checks: null session
   XAMO_INVALID_HANDLE. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionTrace(XamoSession* session,
                                                     XamoTraceCallback callback,
                                                     uintptr_t user_data);

/* ---- Reading real mail: decoded header text and file names ------------------------------ */
/* Implemented in src/api/header_text.cpp and src/api/message_queries.cpp. */

/* Flag bit of Xamo_EmailDecodeHeaderText. */
typedef enum XamoDecodeFlags {
    XAMO_DECODE_TO_UTF8 = 1 /* convert every word from its charset, and 8-bit text, to UTF-8 */
} XamoDecodeFlags;

/* Decodes the RFC 2047 encoded words of header text (text may be null: the empty text) into
   the caller's buffer by the text-return protocol of the reading exports. Without flags the
   words give their octets as they are; with XAMO_DECODE_TO_UTF8 the result is UTF-8 (8-bit
   text outside words is kept when it is UTF-8 and read as Windows-1252 otherwise), and a word
   in a charset unknown here keeps its octets and makes the result XAMO_CHARSET_UNKNOWN (9).
   Checks: size null -14. Returns 1, 9 or -1. The caller owns its buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailDecodeHeaderText(const char* text, uint32_t flags,
                                                      char* buffer, int32_t* size);

/* Copies the attachment's file name in UTF-8 into the caller's buffer (kind 3): the
   Content-Disposition "filename" (RFC 2231 charset, continuations and percent escapes, else
   RFC 2047 words), else the Content-Type "name" read the same way, made safe as a file name
   (no path separators, forbidden or control characters, trailing dots, device names). The
   empty text when there is none. Checks: handle null -100, size null -14, kind -100. Returns
   1, or 9 (XAMO_CHARSET_UNKNOWN) when a declared charset is unknown here and its octets were
   kept. The caller owns its buffer. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentFilenameUtf8(XamoMessageHandle* attachment,
                                                               char* buffer, int32_t* size);

/* ---- Login mechanisms -------------------------------------------------------------------- */

/* The mechanisms Xamo_EmailSetAuthMechanisms may allow (bits of its set). */
typedef enum XamoAuthMechanism {
    XAMO_AUTH_LOGIN = 1,         /* SMTP AUTH LOGIN; for POP3, USER and PASS */
    XAMO_AUTH_PLAIN = 2,         /* RFC 4616 */
    XAMO_AUTH_CRAM_MD5 = 4,      /* RFC 2195 */
    XAMO_AUTH_SCRAM_SHA_256 = 8, /* RFC 5802, RFC 7677: the password never travels */
    XAMO_AUTH_XOAUTH2 = 16,      /* OAuth 2.0 access token in the password's place */
    XAMO_AUTH_OAUTHBEARER = 32   /* RFC 7628: the same, standardised */
} XamoAuthMechanism;

/* Sets the mechanisms Xamo_EmailSmtpLogin or Xamo_EmailPop3Login may use, for an SMTP or a POP3
   session; takes effect at the next login. 0 (the default) keeps AUTH LOGIN for SMTP and USER
   and PASS for POP3. With a set, the login uses the strongest mechanism both allowed and
   offered (SMTP: the AUTH line of the latest EHLO reply; POP3: the SASL line of CAPA, plus USER
   when CAPA lists it or is not understood), in the order SCRAM-SHA-256, OAUTHBEARER, XOAUTH2,
   CRAM-MD5, PLAIN, LOGIN, and fails with XAMO_NO_ALLOWED_MECHANISM when none is both. A
   mechanism that ends for a reason other than the credentials (SMTP 504 or 534, a POP3 -ERR
   without [AUTH], a broken exchange) gives way to the next one; a refusal of the credentials
   (SMTP 535, POP3 -ERR [AUTH]), a SCRAM server whose signature is wrong or that asks for fewer
   than 4096 iterations, or the last mechanism failing ends the login with
   XAMO_AUTHENTICATION_FAILED. The OAuth mechanisms take the access token where the password
   goes; a server's JSON explanation of a refused token follows the SMTP server's final reply in
   Xamo_EmailSmtpGetLastServerResponse. Checks: null session XAMO_INVALID_HANDLE, then bits
   outside the set XAMO_INVALID_PARAMETER (nothing changed). */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetAuthMechanisms(XamoSession* session, uint32_t mechanisms);

/* ---- Stored messages and pipelined sending ---------------------------------------------- */
/* Implemented in src/api/smtp.cpp and src/api/pop3.cpp (the protocols: src/net/). Messages go
   between a file and the server in blocks, so memory stays bounded whatever their size. */

/* Flag bits of Xamo_EmailSmtpSetSendOptions. */
typedef enum XamoSmtpSendOptions {
    XAMO_SMTP_PIPELINING = 1,      /* MAIL FROM and every RCPT TO in one batch (RFC 2920) when
                                      the server offers PIPELINING */
    XAMO_SMTP_PARTIAL_DELIVERY = 2 /* go on to DATA when some recipients are refused and at
                                      least one is accepted */
} XamoSmtpSendOptions;

/* Flag bits of Xamo_EmailPop3SaveMessage. */
typedef enum XamoPop3SaveFlags {
    XAMO_POP3_SAVE_OVERWRITE = 1,    /* replace an existing file; without it the call fails */
    XAMO_POP3_SAVE_HEADERS_ONLY = 2, /* save the header block only (TOP n 0) */
    XAMO_POP3_SAVE_KEEP_PARTIAL = 4  /* keep what was written when the transfer fails */
} XamoPop3SaveFlags;

/* Sets how later sends of the session go (XamoSmtpSendOptions bits; unknown bits are
   ignored). 0, the default, sends one command at a time and fails a send at the first refused
   recipient. Checks the handle only. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetSendOptions(XamoSession* session, uint32_t options);

/* Sends the message stored in the file at path as it stands (up to its first zero octet), in
   one mail transaction with the envelope given: MAIL FROM from (null: the null reverse-path),
   RCPT TO each of the count recipients. The text is read and sent in blocks, dot-stuffed, with
   bare CR and LF made CR LF and the terminator line added, as Xamo_EmailSmtpSendMessage sends
   a composed message; the callback (used only during the call) sees the octets of that text.
   Checks the handle, then path, recipients, count (at least 1) and each recipient for null
   (XAMO_INVALID_PARAMETER), then every address for CR or LF (XAMO_INVALID_ADDRESS), then that
   the file can be read (XAMO_FILE_READ_FAILED), before any network traffic. A file that cannot
   be read to the end during the send closes the connection without ending the data, so the
   server keeps nothing, and gives XAMO_FILE_READ_FAILED. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendMessageFile(
    XamoSession* session, const char* path, const char* from, const char* const* recipients,
    int32_t count, XamoSendProgressCallback progress, uintptr_t user_data);

/* The number of envelope recipients of the session's last send (0 before any). Checks the
   handle, then count. */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientCount(XamoSession* session, int32_t* count);

/* Envelope recipient index (from 0) of the last send: its address by the text-return protocol
   and the code of the server's reply to its RCPT TO (250 accepted; 0 when it was never sent,
   after an earlier failure). Checks the handle, then size and reply_code, then the index
   (XAMO_INVALID_PARAMETER). */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientResult(XamoSession* session, int32_t index,
                                                            char* address, int32_t* size,
                                                            int32_t* reply_code);

/* Retrieves message number (RETR, or TOP n 0 with XAMO_POP3_SAVE_HEADERS_ONLY) straight into
   the file at path, with the status line and the closing line removed and dot-stuffing undone
   as Xamo_EmailPop3GetMessage does; only a few blocks are held, whatever the size. flags:
   XamoPop3SaveFlags; the callback (used only during the call) sees the characters received.
   Checks the handle, then path, then the session's own checks (logged in, number at least
   1); a file that exists without XAMO_POP3_SAVE_OVERWRITE, or cannot be created, gives
   XAMO_FILE_WRITE_FAILED before the command is sent. A write that fails (a full disk) gives
   XAMO_FILE_WRITE_FAILED once the rest of the message has been read and dropped, so the
   session stays usable. On any failure the file is removed unless XAMO_POP3_SAVE_KEEP_PARTIAL
   is set (a device such as /dev/null is never removed). NUL octets are written as received. */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SaveMessage(XamoSession* session, int32_t message_number,
                                                     const char* path, uint32_t flags,
                                                     XamoReceiveProgressCallback progress,
                                                     uintptr_t user_data);

/* ---- IMAP ------------------------------------------------------------------------------- */
/*
 * An IMAP session (RFC 9051 and RFC 3501 servers) is a session handle like the SMTP and POP3
 * ones: created with Xamo_EmailCreateImapSession, freed with Xamo_EmailDestroyImapSession. Every
 * function checks the handle, then its pointers, then the session's state (connected, logged
 * in, a folder selected: XAMO_OPERATION_FAILED when the state is wrong), then its values
 * (XAMO_INVALID_PARAMETER); nothing is sent unless all of them pass. Folder names are UTF-8 and
 * travel in modified UTF-7; every caller's text goes into a command as a quoted string or a
 * literal, never as command syntax. Messages are named by UID within the selected folder.
 * A command the server refuses gives XAMO_IMAP_NO (XAMO_NOT_FOUND when it names a folder that
 * does not exist), one it rejects XAMO_IMAP_BAD; its text is readable through
 * Xamo_EmailImapGetLastServerResponse. A BYE gives XAMO_SERVER_BYE. A time-out, or a response
 * the library cannot read, closes the connection. The secure-connection functions
 * (Xamo_EmailSetSessionSecurity, ...Trust, ...SecurityInfo, ...Trace) and the shared time-out and
 * disconnect functions take IMAP sessions too; with XAMO_SECURITY_STARTTLS the session sends
 * STARTTLS after the greeting and learns the capabilities again over TLS.
 */

/* Attribute bits of XamoImapFolder (LIST, with the SPECIAL-USE roles of RFC 6154). */
typedef enum XamoImapFolderAttributes {
    XAMO_IMAP_FOLDER_NOSELECT = 1,
    XAMO_IMAP_FOLDER_NOINFERIORS = 2,
    XAMO_IMAP_FOLDER_HAS_CHILDREN = 4,
    XAMO_IMAP_FOLDER_HAS_NO_CHILDREN = 8,
    XAMO_IMAP_FOLDER_MARKED = 16,
    XAMO_IMAP_FOLDER_UNMARKED = 32,
    XAMO_IMAP_FOLDER_NONEXISTENT = 64,
    XAMO_IMAP_FOLDER_SUBSCRIBED = 128,
    XAMO_IMAP_FOLDER_ALL = 256, /* the special-use roles */
    XAMO_IMAP_FOLDER_ARCHIVE = 512,
    XAMO_IMAP_FOLDER_DRAFTS = 1024,
    XAMO_IMAP_FOLDER_FLAGGED = 2048,
    XAMO_IMAP_FOLDER_JUNK = 4096,
    XAMO_IMAP_FOLDER_SENT = 8192,
    XAMO_IMAP_FOLDER_TRASH = 16384
} XamoImapFolderAttributes;

/* System flags of a message (FLAGS, STORE, APPEND); keywords are not reported. */
typedef enum XamoImapMessageFlags {
    XAMO_IMAP_FLAG_SEEN = 1,
    XAMO_IMAP_FLAG_ANSWERED = 2,
    XAMO_IMAP_FLAG_FLAGGED = 4,
    XAMO_IMAP_FLAG_DELETED = 8,
    XAMO_IMAP_FLAG_DRAFT = 16,
    XAMO_IMAP_FLAG_RECENT = 32, /* reported only; never stored or appended */
    XAMO_IMAP_FLAGS_STORABLE = 31
} XamoImapMessageFlags;

/* Flag bits of Xamo_EmailImapSelectFolder, Xamo_EmailImapGetMessage and
   Xamo_EmailImapSaveMessage. */
typedef enum XamoImapFlags {
    XAMO_IMAP_READ_ONLY = 1,    /* select: EXAMINE instead of SELECT */
    XAMO_IMAP_HEADERS_ONLY = 1, /* get: the header block only */
    XAMO_IMAP_OVERWRITE = 1     /* save: replace an existing file */
} XamoImapFlags;

/* Condition bits of XamoImapSearch. */
typedef enum XamoImapSearchFlags {
    XAMO_IMAP_SEARCH_SEEN = 1,
    XAMO_IMAP_SEARCH_UNSEEN = 2,
    XAMO_IMAP_SEARCH_FLAGGED = 4,
    XAMO_IMAP_SEARCH_UNFLAGGED = 8,
    XAMO_IMAP_SEARCH_ANSWERED = 16,
    XAMO_IMAP_SEARCH_UNANSWERED = 32,
    XAMO_IMAP_SEARCH_DELETED = 64,
    XAMO_IMAP_SEARCH_UNDELETED = 128,
    XAMO_IMAP_SEARCH_ALL_FLAGS = 255
} XamoImapSearchFlags;

/* What an IDLE callback is told about (the number is a message sequence number, or the new
   message count for EXISTS). */
typedef enum XamoImapEvent {
    XAMO_IMAP_EVENT_EXISTS = 1,  /* the folder now holds `number` messages */
    XAMO_IMAP_EVENT_EXPUNGE = 2, /* message `number` was removed */
    XAMO_IMAP_EVENT_FETCH = 3    /* message `number` changed (flags) */
} XamoImapEvent;

/* Capacity of XamoImapMessageInfo.internal_date ("17-Jul-1996 02:44:25 -0700" and the NUL). */
#define XAMO_IMAP_DATE_SIZE 32

/* One folder of a list; lists are allocated by the library and freed with
   Xamo_EmailImapFreeFolders. */
typedef struct XamoImapFolder {
    char* name;          /* UTF-8, never null; the server's text as is if not modified UTF-7 */
    int32_t delimiter;   /* hierarchy delimiter character, 0 for none */
    uint32_t attributes; /* XamoImapFolderAttributes */
} XamoImapFolder;

/* What selecting a folder reports; caller-owned. Values the server did not send are 0. */
typedef struct XamoImapFolderStatus {
    uint32_t messages;
    uint32_t recent;
    uint32_t uid_validity;
    uint32_t uid_next;
    uint32_t first_unseen; /* sequence number of the first unseen message */
    int32_t read_only;     /* 1 when the folder was opened read-only */
} XamoImapFolderStatus;

/* One entry of a fetched information list (freed with Xamo_EmailImapFreeInfo). */
typedef struct XamoImapMessageInfo {
    uint32_t uid;
    uint32_t size;                           /* RFC822.SIZE, octets */
    uint32_t flags;                          /* XamoImapMessageFlags */
    char internal_date[XAMO_IMAP_DATE_SIZE]; /* as the server wrote it, NUL-terminated */
} XamoImapMessageInfo;

/* Search conditions, all of which must hold (none: every message). Caller-owned; null texts
   are no condition. Dates are "YYYY-MM-DD" (the server compares dates without time or zone);
   the strings are matched as substrings by the server, UTF-8 allowed. */
typedef struct XamoImapSearch {
    uint32_t flags;     /* XamoImapSearchFlags */
    const char* since;  /* internal date on or after */
    const char* before; /* internal date before */
    const char* from;
    const char* to;
    const char* subject;
    const char* text; /* anywhere in the header or body */
} XamoImapSearch;

/* IDLE callback: (session, XamoImapEvent, number, user data). Return 0 to end the IDLE. */
typedef int32_t(XAMO_CALL* XamoImapIdleCallback)(XamoSession* session, int32_t event,
                                                 uint32_t number, uintptr_t user_data);

/* Creates an IMAP session (copies host; port 143 for plain IMAP); caller frees *session with
   Xamo_EmailDestroyImapSession. */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateImapSession(XamoSession** session, const char* host,
                                                       int32_t port);

/* Destroys the session without LOGOUT and sets *session to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyImapSession(XamoSession** session);

/* Sets the seconds to wait for each block of response data (default 30; negative ignored). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSetTimeout(XamoSession* session, int32_t seconds);

/* Connects, reads the greeting (BYE: XAMO_SERVER_BYE; PREAUTH: already logged in) and learns
   the server's capabilities. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapConnect(XamoSession* session);

/* The capabilities the server announced last, separated by spaces (text-return protocol). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetCapabilities(XamoSession* session, char* buffer,
                                                         int32_t* size);

/* Logs in with LOGIN (the name and password go as quoted strings or literals); a server that
   announces LOGINDISABLED gives XAMO_AUTHENTICATION_FAILED without anything sent, a refusal
   XAMO_AUTHENTICATION_FAILED. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapLogin(XamoSession* session, const char* user_name,
                                               const char* password);

/* The first line of the last tagged response, or of a BYE (text-return protocol). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetLastServerResponse(XamoSession* session, char* buffer,
                                                               int32_t* size);

/* Lists every folder (LIST "" "*", with the special-use roles when the server offers them);
   *folders (null when there are none) is allocated by the library, caller frees it with
   Xamo_EmailImapFreeFolders and *count. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapListFolders(XamoSession* session, XamoImapFolder** folders,
                                                     int32_t* count);

/* Frees count folder records with their names and sets *folders to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeFolders(XamoImapFolder** folders, int32_t count);

/* Selects a folder (XAMO_IMAP_READ_ONLY: examines it); status may be null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSelectFolder(XamoSession* session, const char* folder,
                                                      uint32_t flags, XamoImapFolderStatus* status);

/* UID SEARCH in the selected folder; *uids (null when nothing matched) is allocated by the
   library, caller frees it with Xamo_EmailImapFreeUids. A malformed date, or unknown flag bits,
   give XAMO_INVALID_PARAMETER. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearch(XamoSession* session,
                                                const XamoImapSearch* criteria, uint32_t** uids,
                                                int32_t* count);

/* Frees a UID list and sets *uids to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeUids(uint32_t** uids);

/* UID FETCH of size, flags and internal date for count UIDs (uids null and count 0: every
   message of the folder). *list (null when none exists) is allocated by the library in the
   server's order, *listed receives its length; caller frees it with Xamo_EmailImapFreeInfo.
   UIDs that do not exist are left out. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchInfo(XamoSession* session, const uint32_t* uids,
                                                   int32_t count, XamoImapMessageInfo** list,
                                                   int32_t* listed);

/* Frees an information list and sets *list to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeInfo(XamoImapMessageInfo** list);

/* Fetches a message (BODY.PEEK: its \Seen flag is left alone) into a new parsed message
   (flags: XAMO_IMAP_HEADERS_ONLY); caller frees *message with Xamo_EmailFreeMessage. The
   callback sees the octets received so far and is used only during the call. No message with
   that UID: XAMO_NOT_FOUND. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetMessage(XamoSession* session,
                                                    XamoMessageHandle** message, uint32_t uid,
                                                    uint32_t flags,
                                                    XamoReceiveProgressCallback progress,
                                                    uintptr_t user_data);

/* One header block of Xamo_EmailImapFetchHeaders: the message's UID and a parsed message
   (kind 2) holding its header fields. */
typedef struct XamoImapHeader {
    uint32_t uid;
    XamoMessageHandle* message; /* owned by the list */
} XamoImapHeader;

/* UID FETCH of the header blocks of count UIDs in one command (uids null and count 0: every
   message of the folder), each parsed into a message as it arrives. *list (null when none
   exists) is allocated by the library in the server's order, *listed receives its length;
   caller frees it, with every message in it, with Xamo_EmailImapFreeHeaders. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchHeaders(XamoSession* session, const uint32_t* uids,
                                                      int32_t count, XamoImapHeader** list,
                                                      int32_t* listed);

/* Frees count header records with their messages and sets *list to null. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeHeaders(XamoImapHeader** list, int32_t count);

/* Fetches a message straight into a file, octet for octet as the server holds it, in bounded
   memory (flags: XAMO_IMAP_OVERWRITE, else an existing file gives XAMO_OPERATION_FAILED). A
   file that cannot be written gives XAMO_OPERATION_FAILED; on any failure the file is removed. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSaveMessage(XamoSession* session, uint32_t uid,
                                                     const char* path, uint32_t flags,
                                                     XamoReceiveProgressCallback progress,
                                                     uintptr_t user_data);

/* Adds or removes system flags (XAMO_IMAP_FLAGS_STORABLE bits, at least one). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapAddFlags(XamoSession* session, uint32_t uid,
                                                  uint32_t flags);
XAMO_API int32_t XAMO_CALL Xamo_EmailImapRemoveFlags(XamoSession* session, uint32_t uid,
                                                     uint32_t flags);

/* Copies a message into another folder (UID COPY). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapCopyMessage(XamoSession* session, uint32_t uid,
                                                     const char* folder);

/* Moves a message into another folder: UID MOVE when the server offers MOVE; else UID COPY,
   the \Deleted flag and UID EXPUNGE of that message when it offers UIDPLUS; else UID COPY, the
   \Deleted flag and EXPUNGE, which also removes every other message already flagged
   \Deleted in the folder. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapMoveMessage(XamoSession* session, uint32_t uid,
                                                     const char* folder);

/* Removes every message flagged \Deleted from the selected folder (EXPUNGE). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapExpunge(XamoSession* session);

/* Appends a message to a folder with flags (XAMO_IMAP_FLAGS_STORABLE bits): a composed message
   (kind 1) is written as it would be sent, with the sending checks, a Date and a Message-ID; a
   parsed message (kind 2) as its text. The message stays the caller's; the callback sees the
   octets sent and is used only during the call. No folder needs to be selected. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapAppendMessage(XamoSession* session, const char* folder,
                                                       XamoMessageHandle* message, uint32_t flags,
                                                       XamoSendProgressCallback progress,
                                                       uintptr_t user_data);

/* Waits in IDLE for up to seconds (at least 1), calling the callback for every change the
   server reports, and ends with DONE; the IDLE is renewed every 28 minutes (RFC 2177). A server
   without IDLE gives XAMO_OPERATION_FAILED. Ending by the time or by the callback succeeds. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapIdle(XamoSession* session, int32_t seconds,
                                              XamoImapIdleCallback callback, uintptr_t user_data);

/* Sends NOOP (the server reports changes of the selected folder with it). */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapNoop(XamoSession* session);

/* Sends LOGOUT and closes the connection; the session stays allocated. */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapLogout(XamoSession* session);
/* ---- Library version -------------------------------------------------------------------- */

/* Writes the library's version (XAMO_VERSION_MAJOR, _MINOR and _PATCH as the library was
   built) to the three caller's variables. Checks major, minor, then patch: a null pointer
   gives XAMO_INVALID_PARAMETER and nothing is written. Needs no handle and no other call. */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetVersion(int32_t* major, int32_t* minor, int32_t* patch);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XAMOEMAIL_H */
