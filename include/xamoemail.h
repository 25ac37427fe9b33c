/**
 * @file xamoemail.h
 * @brief Public interface of the XamoEmail library: plain C, one header.
 *
 * @section xamo_conventions Conventions
 *
 * - Every function returns an int32_t result code (XamoEmailResult): XAMO_SUCCESS (1) on
 *   success, 2 to 8 for the outcomes of the dialog functions, XAMO_CHARSET_UNKNOWN (9) for a
 *   success whose text kept the octets of a charset unknown here, a negative code on failure.
 *   The one exception, Xamo_EmailGetResultText, returns the text that names such a code.
 *   Objects remember their last failure, but that memory is never reset by a later success,
 *   so always act on the value a call returns.
 * - On 32-bit Windows every function and callback uses __stdcall and every argument is
 *   32 bits wide. On 64-bit Windows (and Linux) the platform's one calling convention is
 *   used; pointers, uintptr_t values and handles are 64 bits wide, int32_t and uint32_t
 *   arguments stay 32 bits. Each record below states its size and field offsets in both
 *   builds (32-bit / 64-bit).
 * - The 32-bit DLL needs a processor with SSE2 (Pentium 4, Athlon 64 and later), as 32-bit
 *   Windows itself has since Windows 8; the 64-bit DLL runs on any x86-64 processor.
 * - Texts are NUL-terminated 8-bit strings; the library copies what it keeps and never
 *   holds a caller's pointer beyond the call (the compose dialog reads the caller's
 *   message, session and help fields while it runs).
 * - Checks come first and return at once without touching any object: a null handle or a
 *   handle of the wrong kind gives XAMO_INVALID_HANDLE, a null required pointer gives
 *   XAMO_INVALID_PARAMETER. Functions on a composed message check the handle (kind 1)
 *   before any other argument; functions that read a parsed message or an entity check
 *   handle null, then the output pointers, then the kind. Exceptions are noted below.
 * - A function that creates a handle writes the caller's variable only on success.
 * - POP3 commands check the handle, then pointers, then login state, then the message
 *   number.
 * - Message handles are freed with Xamo_EmailFreeMessage, sessions with their destroy
 *   function, and lists the library allocates with the matching free function only.
 * - Any function may also return XAMO_NO_MEMORY when the heap is exhausted; the lists below
 *   name it where the function itself allocates.
 * - An object (message, session) must be used by one thread at a time; all work runs on
 *   the caller's thread, inside the call. The one exception: Xamo_EmailCancelSession, from any
 *   thread while a call on the session runs.
 *
 * @section xamo_text_return Text-return protocol
 *
 * The reading functions return texts through a buffer and an int32_t *size that holds the
 * buffer's capacity in bytes on entry. If the text fits with its NUL it is copied and *size
 * receives its length; otherwise nothing is written and *size receives length + 1. An absent
 * text is reported as the empty text (*size 0, or 1 when no buffer was given). Call once with
 * a null buffer to learn the size. Absent texts are never errors. A text ends at its first zero
 * octet: a message is read whole, but a returned text stops where a NUL-terminated text would;
 * the decoded-body and saving functions give every octet.
 */
#ifndef XAMOEMAIL_H
#define XAMOEMAIL_H

#include <stddef.h>
#include <stdint.h>

/**
 * @def XAMO_CALL
 * Calling convention of every function and callback: __stdcall on 32-bit Windows, the
 * platform's default elsewhere.
 *
 * @def XAMO_API
 * Marks the exported functions: on Windows they are exported through the library's .def file,
 * on Linux by symbol visibility.
 */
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

/** Major version of this header; Xamo_EmailGetVersion reports the library's own. */
#define XAMO_VERSION_MAJOR 0
/** Minor version of this header. */
#define XAMO_VERSION_MINOR 1
/** Patch version of this header. */
#define XAMO_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ----------------------------------------------------------------------- */
/* The one list of result codes. src/api/result_codes.cpp ties the library's own values
   (src/core/email_result.h) to it and implements Xamo_EmailGetResultText. */

/** The result of every function: 1 and 9 success, 2 to 8 dialog outcomes, negative failures. */
typedef enum XamoEmailResult {
    XAMO_CHARSET_UNKNOWN = 9,        /**< success: text in a charset unknown here kept its octets */
    XAMO_VIEW_CLOSED = 8,            /**< the view dialog was closed */
    XAMO_FORWARD = 7,                /**< the user chose Forward in the view dialog */
    XAMO_REPLY_TO_ALL = 6,           /**< the user chose Reply to All in the view dialog */
    XAMO_REPLY = 5,                  /**< the user chose Reply in the view dialog */
    XAMO_DIALOG_CLOSED = 4,          /**< the compose dialog was closed, the message unchanged */
    XAMO_MESSAGE_UPDATED = 3,        /**< the compose dialog was closed, the message updated */
    XAMO_MESSAGE_SENT = 2,           /**< the compose dialog sent the message */
    XAMO_SUCCESS = 1,                /**< the operation succeeded */
    XAMO_NO_MEMORY = -1,             /**< an allocation failed */
    XAMO_SOCKET_ERROR = -2,          /**< a socket operation failed */
    XAMO_HOST_NOT_FOUND = -3,        /**< the server's name is no address and cannot be resolved */
    XAMO_TIMEOUT = -4,               /**< no reply data arrived within the session's time-out */
    XAMO_OPERATION_FAILED = -5,      /**< a file, date, session state or COM operation failed */
    XAMO_CONNECTION_CLOSED = -6,     /**< the server closed the connection */
    XAMO_UNEXPECTED_REPLY = -7,      /**< the server refused a command of the dialogue */
    XAMO_AUTHENTICATION_FAILED = -8, /**< the server refused the login */
    XAMO_NO_AUTHOR = -9,             /**< a message to be sent has no author */
    XAMO_NO_SENDER = -10,            /**< a message to be sent has two or more authors, no sender */
    XAMO_NO_RECIPIENTS = -11,        /**< a message to be sent has no recipient */
    XAMO_INVALID_NAME = -12,         /**< a display, group or file name is not acceptable */
    XAMO_INVALID_ADDRESS = -13,      /**< an address fails the address check */
    XAMO_INVALID_PARAMETER = -14,    /**< a required pointer is null or a value out of range */
    XAMO_INVALID_HEADER_TEXT = -15,  /**< a subject, field body or description is not valid */
    XAMO_INVALID_FIELD_NAME = -16,   /**< a header field name is not valid */
    XAMO_NOT_SEVEN_BIT = -17,        /**< 7bit was demanded for a text that is not 7-bit */
    XAMO_INVALID_SUBTYPE = -18,      /**< a MIME subtype is not a token */
    XAMO_INVALID_CHARSET = -19,      /**< a charset is not a parameter value */
    XAMO_FILE_READ_FAILED = -20,     /**< a file to attach could not be read */
    XAMO_ABORTED = -21,              /**< a progress callback returned 0, or a cancel */
    XAMO_TLS_FAILED = -22,           /**< TLS handshake or record failure */
    XAMO_CERTIFICATE_REJECTED = -23, /**< server certificate untrusted, expired or misnamed */
    XAMO_TLS_NOT_OFFERED = -24,      /**< STARTTLS or STLS not offered or refused */
    XAMO_NO_ALLOWED_MECHANISM = -25, /**< no login mechanism both allowed and offered */
    XAMO_IMAP_NO = -26,              /**< the IMAP server refused the command (NO) */
    XAMO_IMAP_BAD = -27,             /**< the IMAP server did not accept the command (BAD) */
    XAMO_SERVER_BYE = -28,           /**< the server said BYE and closed the connection */
    XAMO_NOT_FOUND = -29,            /**< no message with that UID, or no folder of that name */
    XAMO_FILE_WRITE_FAILED = -30,    /**< a file being saved could not be written (a full disk) */
    XAMO_ALGORITHM_UNSUPPORTED = -40, /**< the platform cannot sign with this kind of key */
    XAMO_MESSAGE_TOO_LARGE = -50,     /**< a message is larger than the server's SIZE limit */
    XAMO_8BIT_NOT_ACCEPTED = -51,     /**< 8-bit text to a server without 8BITMIME */
    XAMO_SMTPUTF8_NOT_OFFERED = -52,  /**< UTF-8 addresses to a server without SMTPUTF8 */
    XAMO_OAUTH2_DENIED = -60,         /**< the user or the authorization server refused the grant */
    XAMO_OAUTH2_EXPIRED = -61,        /**< the device code expired, or the sign-in timed out */
    XAMO_HTTP_FAILED = -62,           /**< no usable answer from an OAuth 2.0 endpoint */
    XAMO_PROXY_FAILED = -70,          /**< the proxy refused the tunnel or broke its handshake */
    XAMO_INVALID_HANDLE = -100,       /**< a handle is null or of a kind the function refuses */
    XAMO_WINSOCK_UNAVAILABLE = -101,  /**< Windows Sockets could not be started */
    XAMO_DIALOG_FAILED = -102,        /**< the dialog's owner window is not valid */
    XAMO_DIALOG_ERROR = -103          /**< the dialog could not be created */
} XamoEmailResult;

/**
 * Names a result code in one English sentence, for messages and logs: "The server refused the
 * login: authentication failed." for XAMO_AUTHENTICATION_FAILED. Every code of XamoEmailResult
 * has a text of its own; any other value gives "unknown result code". Never fails, needs no
 * handle and no other call, and is safe to call from any thread at any time.
 *
 * @param code a result code, as returned by any function of the library.
 * @return the text: static, NUL-terminated, never null; valid for as long as the library is
 *         loaded. The caller never frees or changes it.
 */
XAMO_API const char* XAMO_CALL Xamo_EmailGetResultText(int32_t code);

/* ---- Messages: kinds, selectors and records --------------------------------------------- */
/* The handle record: src/api/message_handle.h; mailbox records: src/api/mailbox_records.cpp. */

/** What a message handle holds (XamoMessageHandle.kind). */
typedef enum XamoMessageKind {
    XAMO_KIND_COMPOSED = 1, /**< a message being built and sent */
    XAMO_KIND_PARSED = 2,   /**< a message read from RFC 822 text */
    XAMO_KIND_ENTITY = 3    /**< one MIME entity copied out of a parsed message */
} XamoMessageKind;

/** Transfer encodings of bodies, attachments and entities. */
typedef enum XamoTransferEncoding {
    XAMO_ENCODING_AUTO = 0,            /**< 7bit when the text allows it, else base64 */
    XAMO_ENCODING_7BIT = 1,            /**< 7bit: 7-bit text, lines of at most 78 characters */
    XAMO_ENCODING_BASE64 = 2,          /**< base64 */
    XAMO_ENCODING_QUOTED_PRINTABLE = 3 /**< quoted-printable */
} XamoTransferEncoding;

/** Where a recipient goes (Xamo_EmailAddRecipient, Xamo_EmailAddRecipientsGroup). */
typedef enum XamoRecipientKind {
    XAMO_RECIPIENT_TO = 1, /**< To */
    XAMO_RECIPIENT_CC = 2, /**< Cc */
    XAMO_RECIPIENT_BCC = 3 /**< envelope only, never named in the header */
} XamoRecipientKind;

/** Subtype of "text" for Xamo_EmailSetBody, XamoMimeEntityInfo and the body queries. Any
    other value names none: "plain" when setting a body, no text subtype for an entity, no
    preference when reading (where 5 means the same as XAMO_FORMAT_SUBTYPE). */
typedef enum XamoBodyFormat {
    XAMO_FORMAT_PLAIN = 1,    /**< text/plain */
    XAMO_FORMAT_HTML = 2,     /**< text/html */
    XAMO_FORMAT_ENRICHED = 3, /**< text/enriched */
    XAMO_FORMAT_SUBTYPE = 4   /**< the subtype text passed alongside */
} XamoBodyFormat;

/** Flag bits of Xamo_EmailClearMessageContents (only the low eight bits are read). Sender,
    subject and body are cleared by setting them to null instead. */
typedef enum XamoClearFlags {
    XAMO_CLEAR_AUTHORS = 1,        /**< authors (From) */
    XAMO_CLEAR_REPLY_TO = 2,       /**< reply-to mailboxes and groups */
    XAMO_CLEAR_RECIPIENTS = 4,     /**< to, cc and bcc mailboxes and groups */
    XAMO_CLEAR_HEADERS = 8,        /**< extra header fields */
    XAMO_CLEAR_ATTACHMENTS = 16,   /**< attachments */
    XAMO_CLEAR_ENCAPSULATED = 32,  /**< encapsulated messages */
    XAMO_CLEAR_MIME_ENTITIES = 64, /**< MIME entities */
    XAMO_CLEAR_ALL = 127           /**< all of the above */
} XamoClearFlags;

/** Flag bit of Xamo_EmailSaveMessage and Xamo_EmailSaveAttachment. */
typedef enum XamoSaveFlags {
    XAMO_SAVE_OVERWRITE = 1 /**< replace an existing file; without it the call fails */
} XamoSaveFlags;

/** Flag bits of Xamo_EmailGetDate. Milliseconds are never written. */
typedef enum XamoDateFlags {
    XAMO_DATE_ONLY = 1,         /**< date without time */
    XAMO_DATE_FULL_WEEKDAY = 2, /**< full weekday name instead of the abbreviation */
    XAMO_DATE_FULL_MONTH = 4,   /**< full month name instead of the abbreviation */
    XAMO_DATE_WITH_SECONDS = 8, /**< seconds; date and time only */
    XAMO_DATE_WITH_ZONE = 16    /**< zone offset; date and time only */
} XamoDateFlags;

/** Address field selectors of the address queries. */
typedef enum XamoAddressField {
    XAMO_FIELD_FROM = 1,     /**< From */
    XAMO_FIELD_SENDER = 2,   /**< Sender */
    XAMO_FIELD_REPLY_TO = 3, /**< Reply-To; this and the following fields may hold groups */
    XAMO_FIELD_TO = 4,       /**< To */
    XAMO_FIELD_CC = 5,       /**< Cc */
    XAMO_FIELD_BCC = 6       /**< Bcc */
} XamoAddressField;

/** Help request from the compose dialog: (help value, id, help user value); result unused.
    Called on the caller's thread while the dialog runs. */
typedef int32_t(XAMO_CALL* XamoHelpCallback)(uintptr_t help_value, int32_t id,
                                             uintptr_t help_user_value);

/** A message handle. Allocated and freed by the library only (Xamo_EmailFreeMessage); callers
    may read kind. The help fields are written by Xamo_EmailSetDlgHelpCallback.
    Size 20 / 40 bytes; offsets 0, 4, 8, 12, 16 / 0, 8, 16, 24, 32 (64-bit: 4 bytes of padding
    after kind). */
typedef struct XamoMessageHandle {
    void* object;                   /**< owned by the record */
    int32_t kind;                   /**< XamoMessageKind */
    uintptr_t help_value;           /**< first argument of the help callback */
    XamoHelpCallback help_callback; /**< null: no help offered */
    uintptr_t help_user_value;      /**< third argument of the help callback */
} XamoMessageHandle;

/** One mailbox. Passed in: caller-owned, copied by the library. Handed out: library-owned
    record and texts, released only with Xamo_EmailFreeMailboxes.
    Size 8 / 16 bytes; offsets 0, 4 / 0, 8. */
typedef struct XamoMailbox {
    char* address;      /**< the address; handed out: never null, the empty text when absent */
    char* display_name; /**< may be null */
} XamoMailbox;

/** One MIME entity for Xamo_EmailAddMimeEntity; caller-owned, every text is copied.
    Size 28 / 56 bytes; offsets 0, 4, 8, 12, 16, 20, 24 / 0, 8, 16, 24, 32, 40, 48 (64-bit:
    4 bytes of padding after format and after encoding). */
typedef struct XamoMimeEntityInfo {
    const char* text;        /**< the content, may be null */
    int32_t format;          /**< XamoBodyFormat; any other value: not a text entity */
    const char* subtype;     /**< read only with XAMO_FORMAT_SUBTYPE */
    const char* charset;     /**< may be null */
    int32_t encoding;        /**< XamoTransferEncoding, or another value: already encoded */
    const char* file_name;   /**< Content-Disposition filename, may be null */
    const char* description; /**< Content-Description, may be null */
} XamoMimeEntityInfo;

/* ---- Frame and handles ------------------------------------------------------------------ */
/* Implemented in src/api/frame.cpp and src/api/handles.cpp. */

/**
 * Creates an empty composed message (kind 1).
 *
 * @param message receives the new handle; written only on success.
 * @retval XAMO_SUCCESS the handle is in *message.
 * @retval XAMO_INVALID_PARAMETER message is null.
 * @retval XAMO_NO_MEMORY the message or its record could not be allocated.
 * @par Ownership
 * The caller owns the handle and frees it with Xamo_EmailFreeMessage.
 * @see Xamo_EmailFreeMessage, Xamo_EmailClearMessageContents
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAllocateMessage(XamoMessageHandle** message);

/**
 * Frees a message handle of any kind together with its object and sets the caller's variable to
 * null, so that a second free of the same variable is refused.
 *
 * @param message address of the caller's handle variable.
 * @retval XAMO_SUCCESS the handle was freed and *message is null.
 * @retval XAMO_INVALID_PARAMETER message is null.
 * @retval XAMO_INVALID_HANDLE *message is null (for example, freed before), or a session handle.
 * @par Ownership
 * Ends the handle; derived handles (entities, attachments, encapsulated messages) hold their own
 * copies and are freed separately, before or after it.
 * @see Xamo_EmailAllocateMessage, Xamo_EmailLoadMessage, Xamo_EmailPop3GetMessage,
 * Xamo_EmailGetMimeEntity, Xamo_EmailGetAttachment, Xamo_EmailGetEncapsulatedMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMessage(XamoMessageHandle** message);

/**
 * Empties the lists of a composed message named by XamoClearFlags bits (only the low eight bits
 * are read). Sender, subject and body are cleared by setting them to null instead.
 *
 * @param message a composed message (kind 1).
 * @param flags XamoClearFlags bits.
 * @retval XAMO_SUCCESS the lists named are empty.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @par Ownership
 * Frees what it drops.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailClearMessageContents(XamoMessageHandle* message,
                                                          uint32_t flags);

/* ---- Building a composed message (kind 1) ----------------------------------------------- */
/* Implemented in src/api/building.cpp (the model: src/compose/). */

/**
 * Appends an author (From) to a composed message. The first author is also the envelope sender of
 * Xamo_EmailSmtpSendMessage; two or more authors need a sender.
 *
 * @param message a composed message (kind 1), checked first.
 * @param mailbox the caller's record; both texts are copied, no pointer is kept.
 * @retval XAMO_SUCCESS the author was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER mailbox is null.
 * @retval XAMO_INVALID_NAME the display name is not 7-bit header text.
 * @retval XAMO_INVALID_ADDRESS the address is null or not one "@" between other characters.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailSetSender, Xamo_EmailClearMessageContents (XAMO_CLEAR_AUTHORS)
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddAuthor(XamoMessageHandle* message,
                                               const XamoMailbox* mailbox);

/**
 * Replaces the sender (Sender field) of a composed message; a null address clears it. The old
 * sender is dropped before the new one is checked.
 *
 * @param message a composed message (kind 1), checked first.
 * @param mailbox the caller's record; both texts are copied, no pointer is kept.
 * @retval XAMO_SUCCESS the sender was set or cleared.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER mailbox is null.
 * @retval XAMO_INVALID_NAME the display name is not 7-bit header text.
 * @retval XAMO_INVALID_ADDRESS the address is not one "@" between other characters.
 * @see Xamo_EmailAddAuthor
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSender(XamoMessageHandle* message,
                                               const XamoMailbox* mailbox);

/**
 * Appends a Reply-To mailbox to a composed message.
 *
 * @param message a composed message (kind 1), checked first.
 * @param mailbox the caller's record; both texts are copied, no pointer is kept.
 * @retval XAMO_SUCCESS the mailbox was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER mailbox is null.
 * @retval XAMO_INVALID_NAME the display name is not 7-bit header text.
 * @retval XAMO_INVALID_ADDRESS the address is null or not one "@" between other characters.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddReplyToGroup, Xamo_EmailClearMessageContents (XAMO_CLEAR_REPLY_TO)
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddReplyTo(XamoMessageHandle* message,
                                                const XamoMailbox* mailbox);

/**
 * Appends a named Reply-To group of count members to a composed message.
 *
 * @param message a composed message (kind 1), checked first.
 * @param name the group name (header text; spaces around it are trimmed).
 * @param members array of count caller's records; every text is copied.
 * @param count number of members, at least 1.
 * @param list_members nonzero: the header names the members; 0: it shows the group empty.
 * @retval XAMO_SUCCESS the group was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER name or members is null, or count is below 1.
 * @retval XAMO_INVALID_NAME the name is not header text or is empty once trimmed, or a member's
 *         display name is not header text.
 * @retval XAMO_INVALID_ADDRESS a member's address fails the address check.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddReplyTo
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddReplyToGroup(XamoMessageHandle* message, const char* name,
                                                     const XamoMailbox* members, int32_t count,
                                                     int32_t list_members);

/**
 * Appends a To, Cc or Bcc recipient to a composed message. Bcc recipients are named in the
 * envelope only, never in the header.
 *
 * @param message a composed message (kind 1), checked first.
 * @param mailbox the caller's record; both texts are copied, no pointer is kept.
 * @param kind XamoRecipientKind.
 * @retval XAMO_SUCCESS the recipient was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER mailbox is null, or kind is not 1, 2 or 3 (checked after the
 *         mailbox).
 * @retval XAMO_INVALID_NAME the display name is not 7-bit header text.
 * @retval XAMO_INVALID_ADDRESS the address is null or not one "@" between other characters.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddRecipientsGroup, Xamo_EmailClearMessageContents (XAMO_CLEAR_RECIPIENTS)
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddRecipient(XamoMessageHandle* message,
                                                  const XamoMailbox* mailbox, int32_t kind);

/**
 * Appends a named recipient group to a composed message. The members receive the message whether
 * or not the header lists them.
 *
 * @param message a composed message (kind 1), checked first.
 * @param name the group name (header text; spaces around it are trimmed).
 * @param members array of count caller's records; every text is copied.
 * @param count number of members, at least 1.
 * @param kind XamoRecipientKind of the group.
 * @param list_members nonzero: the header names the members; 0: it shows the group empty.
 * @retval XAMO_SUCCESS the group was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER name or members is null, or count is below 1, or kind is not 1, 2
 *         or 3 (checked after the members).
 * @retval XAMO_INVALID_NAME the name is not header text or is empty once trimmed, or a member's
 *         display name is not header text.
 * @retval XAMO_INVALID_ADDRESS a member's address fails the address check.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddRecipient
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddRecipientsGroup(XamoMessageHandle* message,
                                                        const char* name,
                                                        const XamoMailbox* members, int32_t count,
                                                        int32_t kind, int32_t list_members);

/**
 * Replaces the subject of a composed message; null clears it. Text outside US-ASCII must be given
 * as encoded words (Xamo_EmailEncodeHeaderText). The old subject is dropped before the new one is
 * checked.
 *
 * @param message a composed message (kind 1).
 * @param subject 7-bit header text, or null; copied.
 * @retval XAMO_SUCCESS the subject was set or cleared.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_HEADER_TEXT the subject holds an octet above 127 or a line break that is
 *         not a fold (CR LF followed by a space or tab, not at the end).
 * @retval XAMO_NO_MEMORY the copy could not be made.
 * @see Xamo_EmailEncodeHeaderText
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSubject(XamoMessageHandle* message, const char* subject);

/**
 * Appends an extra header field to a composed message. Fields the library writes itself (From,
 * Sender, Reply-To, To, Cc, Bcc, Subject, MIME-Version, Content-Type, Content-Transfer-Encoding,
 * Date, Message-ID) are refused.
 *
 * @param message a composed message (kind 1).
 * @param name the field name; copied.
 * @param value the field body (7-bit header text), or null; copied.
 * @retval XAMO_SUCCESS the field was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_FIELD_NAME name is null or not a valid field name.
 * @retval XAMO_INVALID_PARAMETER name is one the library writes itself.
 * @retval XAMO_INVALID_HEADER_TEXT value is not 7-bit header text.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailClearMessageContents (XAMO_CLEAR_HEADERS)
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddHeader(XamoMessageHandle* message, const char* name,
                                               const char* value);

/**
 * Replaces the body text of a composed message and drops all MIME entities added with
 * Xamo_EmailAddMimeEntity. The old body and the entities are dropped before the new body is
 * checked.
 *
 * @param message a composed message (kind 1).
 * @param text the body (null: no text); copied.
 * @param format XamoBodyFormat; another value means "plain".
 * @param subtype the subtype with XAMO_FORMAT_SUBTYPE (a token), else ignored.
 * @param charset the charset parameter (null: "US-ASCII"); copied.
 * @param encoding XamoTransferEncoding; another value means XAMO_ENCODING_AUTO.
 * @retval XAMO_SUCCESS the body was replaced.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_NOT_SEVEN_BIT 7bit was asked for a text that is not 7-bit with lines of at most 78
 *         characters.
 * @retval XAMO_INVALID_SUBTYPE the subtype is not a token.
 * @retval XAMO_INVALID_CHARSET the charset is not a parameter value, even quoted.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddAttachment, Xamo_EmailAddMimeEntity
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetBody(XamoMessageHandle* message, const char* text,
                                             int32_t format, const char* subtype,
                                             const char* charset, uint32_t encoding);

/**
 * Reads a file into a composed message now, as an attachment, and drops all MIME entities.
 *
 * @param message a composed message (kind 1).
 * @param path the file to attach; read during the call, not kept.
 * @param encoding XAMO_ENCODING_QUOTED_PRINTABLE, or any other value for base64.
 * @param file_name the Content-Disposition filename (null: the file's own name); copied.
 * @param description the Content-Description (7-bit, no line break), or null; copied.
 * @retval XAMO_SUCCESS the file was attached.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_FILE_READ_FAILED path is null, or the file could not be opened, sized or read.
 * @retval XAMO_INVALID_NAME the file name is not a parameter value even when quoted (or the file's
 *         own name holds a line break or a double quote).
 * @retval XAMO_INVALID_HEADER_TEXT the description holds a line break or an octet above 127.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailClearMessageContents (XAMO_CLEAR_ATTACHMENTS), Xamo_EmailSaveAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachment(XamoMessageHandle* message, const char* path,
                                                   int32_t encoding, const char* file_name,
                                                   const char* description);

/**
 * Appends a copy of a parsed message to a composed message (written back as a message/rfc822 part)
 * and drops all MIME entities.
 *
 * @param message a composed message (kind 1).
 * @param parsed a parsed message (kind 2); copied, so it stays the caller's.
 * @param reserved ignored.
 * @retval XAMO_SUCCESS the copy was appended.
 * @retval XAMO_INVALID_HANDLE message is not of kind 1 or parsed is not of kind 2 (null included).
 * @retval XAMO_NO_MEMORY the copy could not be made.
 * @par Ownership
 * The caller still frees parsed with Xamo_EmailFreeMessage.
 * @see Xamo_EmailLoadMessage, Xamo_EmailClearMessageContents (XAMO_CLEAR_ENCAPSULATED)
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddEncapsulatedMessage(XamoMessageHandle* message,
                                                            XamoMessageHandle* parsed,
                                                            int32_t reserved);

/**
 * Appends a caller-made MIME entity to a composed message and drops its body text, attachments and
 * encapsulated messages: a message is either built from entities or from those.
 *
 * @param message a composed message (kind 1), checked first.
 * @param info the entity's description; every text is copied.
 * @param alternative nonzero: the entities are alternatives (multipart/alternative).
 * @retval XAMO_SUCCESS the entity was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER info is null.
 * @retval XAMO_NOT_SEVEN_BIT 7bit (or an own encoding) was given for a text that is not 7-bit text
 *         with lines of at most 78 characters.
 * @retval XAMO_INVALID_SUBTYPE the subtype is not a token.
 * @retval XAMO_INVALID_CHARSET the charset is not a parameter value, even quoted.
 * @retval XAMO_INVALID_NAME the file name is not a parameter value, even quoted.
 * @retval XAMO_INVALID_HEADER_TEXT the description holds a line break or an octet above 127.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddMimeEntityHeader, Xamo_EmailClearMessageContents (XAMO_CLEAR_MIME_ENTITIES)
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddMimeEntity(XamoMessageHandle* message,
                                                   const XamoMimeEntityInfo* info,
                                                   int32_t alternative);

/**
 * Appends a header field to one of the entities added with Xamo_EmailAddMimeEntity.
 *
 * @param message a composed message (kind 1).
 * @param index the entity, 0 for the first added.
 * @param name the field name (spaces around it are trimmed); copied.
 * @param value the field body (7-bit header text), or null; copied.
 * @retval XAMO_SUCCESS the field was appended.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER index names no entity.
 * @retval XAMO_INVALID_FIELD_NAME name is null or not a valid field name.
 * @retval XAMO_INVALID_HEADER_TEXT value is not 7-bit header text.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddMimeEntity
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddMimeEntityHeader(XamoMessageHandle* message, int32_t index,
                                                         const char* name, const char* value);

/* ---- Building: text and HTML bodies, inline files, typed attachments -------------------- */
/* Implemented in src/api/rich_building.cpp. */
/*
 * The third way of filling a composed message, beside a body with attachments and a list of MIME
 * entities. Adding any of the content below removes the body, attachments, enclosed messages and
 * entities of the other two ways, and adding any of those removes this content. The library makes
 * the smallest structure that holds what was given: text only gives text/plain, text and HTML
 * multipart/alternative (the text first), HTML with related files multipart/related, and
 * attachments multipart/mixed around the rest. Files given by path are read when the message is
 * saved or sent, so a file that vanished or changed size since it was added makes that fail with
 * XAMO_FILE_READ_FAILED. Texts and names are UTF-8; paths are UTF-8 on every platform.
 */

/** Flag bit of Xamo_EmailAddAttachmentFile and Xamo_EmailAddAttachmentData. */
typedef enum XamoAttachFlags {
    XAMO_ATTACH_INLINE = 1 /**< Content-Disposition: inline instead of attachment */
} XamoAttachFlags;

/** Option bit of Xamo_EmailSetMessageOptions. */
typedef enum XamoMessageOptions {
    XAMO_MESSAGE_UTF8 = 1 /**< header texts given from then on are UTF-8 */
} XamoMessageOptions;

/**
 * Sets the options of a composed message. With XAMO_MESSAGE_UTF8, the display names, group
 * names, subject and field bodies that the building functions take from then on are UTF-8, and
 * one that is not ASCII is written as RFC 2047 "utf-8" words (folded to 78 columns, never
 * splitting a character); one that is not valid UTF-8 is refused with the function's name or
 * header-text code. The addresses the building functions take from then on may also be UTF-8
 * (RFC 6531, 6532: a UTF-8 local part, domain or both, valid UTF-8 without control octets, one
 * "@" neither first nor last), written into the header as they are; such a message is sent only
 * to a server that offers SMTPUTF8 (XAMO_SMTPUTF8_NOT_OFFERED otherwise). Texts given before are
 * kept as they were. Without the option (the default) header text and addresses are 7-bit, as
 * the building functions describe.
 *
 * @param message a composed message (kind 1).
 * @param options XamoMessageOptions bits; 0 turns them off.
 * @retval XAMO_SUCCESS the options were set.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER options has an unknown bit.
 * @see Xamo_EmailSetSubject, Xamo_EmailAddAuthor
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetMessageOptions(XamoMessageHandle* message,
                                                       uint32_t options);

/**
 * Sets the plain-text body of a composed message. Line ends become CR LF; the charset is
 * US-ASCII when every octet is, else UTF-8; the transfer encoding is 7bit for ASCII text in lines
 * of at most 998 octets, quoted-printable for text that is mostly ASCII, base64 otherwise.
 *
 * @param message a composed message (kind 1).
 * @param text the text (UTF-8), or null to remove the text body; copied.
 * @retval XAMO_SUCCESS the body was set (or removed).
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER text is not valid UTF-8.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @par Ownership
 * The library keeps its own copy.
 * @see Xamo_EmailSetHtmlBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetTextBody(XamoMessageHandle* message, const char* text);

/**
 * Sets the HTML body of a composed message, chosen and encoded as Xamo_EmailSetTextBody does.
 * With a text body as well, the two form a multipart/alternative; with related files, the HTML
 * and the files form a multipart/related.
 *
 * @param message a composed message (kind 1).
 * @param html the HTML text (UTF-8), or null to remove the HTML body; copied.
 * @retval XAMO_SUCCESS the body was set (or removed).
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER html is not valid UTF-8.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @par Ownership
 * The library keeps its own copy.
 * @see Xamo_EmailSetTextBody, Xamo_EmailAddRelatedFile
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetHtmlBody(XamoMessageHandle* message, const char* html);

/**
 * Adds a file the HTML body shows inline, referred to in the HTML as "cid:" and its content ID
 * (RFC 2392). It goes with the HTML into a multipart/related, as an inline part with a
 * Content-ID field; without an HTML body it is written as an inline part beside the others.
 *
 * @param message a composed message (kind 1).
 * @param path the file (UTF-8); opened now to learn its size, read when the message is written.
 * @param content_id an RFC 5322 msg-id without its angle brackets ("logo@example.com"), or null
 *        for a unique one made by the library (see Xamo_EmailGetRelatedContentId); copied.
 * @param content_type "type/subtype", or null to take it from the file name's extension.
 * @retval XAMO_SUCCESS the file was added.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER path is null.
 * @retval XAMO_INVALID_HEADER_TEXT content_id is not a msg-id without brackets, or another related
 *         file of the message has it.
 * @retval XAMO_INVALID_SUBTYPE content_type is not a token, "/" and a token.
 * @retval XAMO_FILE_READ_FAILED the file could not be opened or sized.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailGetRelatedContentId, Xamo_EmailSetHtmlBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddRelatedFile(XamoMessageHandle* message, const char* path,
                                                    const char* content_id,
                                                    const char* content_type);

/**
 * Copies the content ID (without angle brackets) of a related file, given or made by the
 * library, following the text-return protocol (@ref xamo_text_return).
 *
 * @param message a composed message (kind 1).
 * @param index the related file, 0 for the first added.
 * @param buffer receives the content ID, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER size is null, or index names no related file (checked in that
 *         order).
 * @par Ownership
 * The buffer is the caller's.
 * @see Xamo_EmailAddRelatedFile
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetRelatedContentId(XamoMessageHandle* message, int32_t index,
                                                         char* buffer, int32_t* size);

/**
 * Adds a file as an attachment of its own media type. A name that is not short printable ASCII
 * is written as RFC 2231 `filename*=utf-8''...` on the disposition (with continuations when long)
 * and as RFC 2047 words in `name=` on the content type, as the common mail programs write it.
 *
 * @param message a composed message (kind 1).
 * @param path the file (UTF-8); opened now to learn its size, read when the message is written:
 *        saving and sending encode it in blocks straight to the file or the connection, so
 *        memory stays a few blocks whatever its size. If it vanished or changed size by then,
 *        the save or send fails with XAMO_FILE_READ_FAILED and nothing partial is delivered.
 * @param name the file name shown to the recipient (UTF-8), or null for the file's own name.
 * @param content_type "type/subtype", or null to take it from the name's extension (a built-in
 *        table of the common types, then the system's: the registry on Windows, /etc/mime.types
 *        elsewhere; else application/octet-stream).
 * @param flags XamoAttachFlags.
 * @retval XAMO_SUCCESS the file was added.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER path is null, or flags has an unknown bit (in that order).
 * @retval XAMO_INVALID_NAME name is not valid UTF-8 or holds a control octet.
 * @retval XAMO_INVALID_SUBTYPE content_type is not a token, "/" and a token.
 * @retval XAMO_FILE_READ_FAILED the file could not be opened or sized.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddAttachmentData
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachmentFile(XamoMessageHandle* message, const char* path,
                                                       const char* name, const char* content_type,
                                                       uint32_t flags);

/**
 * Adds octets held in memory as an attachment, named and typed as Xamo_EmailAddAttachmentFile
 * does (without a name, no file name is written and the type is application/octet-stream unless
 * given).
 *
 * @param message a composed message (kind 1).
 * @param data the octets (may be null when size is 0); copied.
 * @param size their count.
 * @param name the file name shown to the recipient (UTF-8), or null for none.
 * @param content_type "type/subtype", or null to take it from the name's extension.
 * @param flags XamoAttachFlags.
 * @retval XAMO_SUCCESS the octets were added.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 1.
 * @retval XAMO_INVALID_PARAMETER size is negative, data is null with a size above 0, or flags has
 *         an unknown bit (in that order).
 * @retval XAMO_INVALID_NAME name is not valid UTF-8 or holds a control octet.
 * @retval XAMO_INVALID_SUBTYPE content_type is not a token, "/" and a token.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailAddAttachmentFile
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailAddAttachmentData(XamoMessageHandle* message, const void* data,
                                                       int32_t size, const char* name,
                                                       const char* content_type, uint32_t flags);

/* ---- Building: replies and forwards ----------------------------------------------------- */
/* Implemented in src/api/responses.cpp. */

/** Flag bits of Xamo_EmailCreateReply. */
typedef enum XamoReplyFlags {
    XAMO_REPLY_ALL = 1,  /**< the original To and Cc join the reply as Cc */
    XAMO_REPLY_QUOTE = 2 /**< the original body quoted in the reply's text body */
} XamoReplyFlags;

/** Flag bit of Xamo_EmailCreateForward. */
typedef enum XamoForwardFlags {
    XAMO_FORWARD_INLINE = 1 /**< the original's summary and body in the new body */
} XamoForwardFlags;

/**
 * Makes a reply to a parsed message: a new composed message, filled in the text-and-attachments
 * style (Xamo_EmailSetTextBody) with the XAMO_MESSAGE_UTF8 option on, that the caller completes
 * (author, text) and sends. To comes from Reply-To, else From (RFC 5322 section 3.6.3); with
 * XAMO_REPLY_ALL the original To and Cc become Cc, without duplicates and without own_address.
 * The subject is the original's with "Re: " before it, unless it already starts with "Re:" in
 * any letter case. In-Reply-To and References follow RFC 5322 section 3.6.4. With
 * XAMO_REPLY_QUOTE the text body holds "On DATE, NAME wrote:" and the original's plain body (or
 * the text of its HTML body) in "> " lines; without it the text body is empty.
 *
 * @param parsed a parsed message (kind 2).
 * @param own_address the replying user's address, left out of the recipients (null: none).
 * @param flags XamoReplyFlags.
 * @param composed receives the new message, freed with Xamo_EmailFreeMessage.
 * @retval XAMO_SUCCESS *composed holds the reply.
 * @retval XAMO_INVALID_HANDLE parsed is null or not of kind 2.
 * @retval XAMO_INVALID_PARAMETER composed is null, or flags has an unknown bit.
 * @retval XAMO_NO_MEMORY the reply could not be made (*composed untouched).
 * @par Ownership
 * The new message is the caller's, to free with Xamo_EmailFreeMessage.
 * @see Xamo_EmailCreateForward
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateReply(XamoMessageHandle* parsed,
                                                 const char* own_address, uint32_t flags,
                                                 XamoMessageHandle** composed);

/**
 * Makes a forward of a parsed message: a new composed message as Xamo_EmailCreateReply makes,
 * without recipients, with the subject's "Fwd: " (unless it starts with "Fwd:" or "Fw:"). The
 * original goes as a message/rfc822 attachment named after its subject; with
 * XAMO_FORWARD_INLINE the text body holds its From, Date, Subject, To and Cc and its body, and its
 * attachments and enclosed messages are attached again.
 *
 * @param parsed a parsed message (kind 2).
 * @param flags XamoForwardFlags.
 * @param composed receives the new message, freed with Xamo_EmailFreeMessage.
 * @retval XAMO_SUCCESS *composed holds the forward.
 * @retval XAMO_INVALID_HANDLE parsed is null or not of kind 2.
 * @retval XAMO_INVALID_PARAMETER composed is null, or flags has an unknown bit.
 * @retval XAMO_NO_MEMORY the forward could not be made (*composed untouched).
 * @par Ownership
 * The new message is the caller's, to free with Xamo_EmailFreeMessage.
 * @see Xamo_EmailCreateReply
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateForward(XamoMessageHandle* parsed, uint32_t flags,
                                                   XamoMessageHandle** composed);

/** Disposition types of Xamo_EmailCreateReadReceipt (RFC 8098 section 3.2.6.2). */
typedef enum XamoReceiptDisposition {
    XAMO_RECEIPT_DISPLAYED = 1,  /**< the message was shown to the user */
    XAMO_RECEIPT_DELETED = 2,    /**< deleted without being shown */
    XAMO_RECEIPT_DISPATCHED = 3, /**< printed, faxed or forwarded without being shown */
    XAMO_RECEIPT_PROCESSED = 4   /**< processed otherwise without being shown */
} XamoReceiptDisposition;

/** Flag bits of Xamo_EmailCreateReadReceipt. Without them: manual-action/MDN-sent-manually. */
typedef enum XamoReceiptFlags {
    XAMO_RECEIPT_AUTOMATIC_ACTION = 1,   /**< "automatic-action": no user asked for the action */
    XAMO_RECEIPT_SENT_AUTOMATICALLY = 2, /**< "MDN-sent-automatically", with Auto-Submitted */
    XAMO_RECEIPT_CONFIRMED = 4,          /**< the user agreed to answer a request that needs it */
    XAMO_RECEIPT_WITH_HEADERS = 8 /**< the original's header block as a text/rfc822-headers part */
} XamoReceiptFlags;

/**
 * Asks for a read receipt (RFC 8098): sets the message's Disposition-Notification-To field to
 * "<address>", replacing one set before.
 *
 * @param composed a composed message (kind 1).
 * @param address where the receipt is to go.
 * @retval XAMO_SUCCESS the field is set.
 * @retval XAMO_INVALID_HANDLE composed is null or not of kind 1 (checked first).
 * @retval XAMO_INVALID_PARAMETER address is null.
 * @retval XAMO_INVALID_ADDRESS address fails the address check (the message unchanged).
 * @retval XAMO_NO_MEMORY the field could not be stored.
 * @see Xamo_EmailCreateReadReceipt
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailRequestReadReceipt(XamoMessageHandle* composed,
                                                        const char* address);

/**
 * Makes the read receipt (MDN, RFC 8098) that a parsed message asks for: a new composed message
 * from own_address to the addresses of its Disposition-Notification-To field, of type
 * multipart/report; report-type=disposition-notification, with a text part saying what became
 * of the message, a message/disposition-notification part (Reporting-UA, Original-Recipient when
 * the original has that field, Final-Recipient "rfc822; own_address", Original-Message-ID,
 * Disposition such as "manual-action/MDN-sent-manually; displayed") and with
 * XAMO_RECEIPT_WITH_HEADERS a text/rfc822-headers part. Subject "Disposition notification
 * (displayed): SUBJECT", In-Reply-To and References the original's Message-ID. As RFC 8098
 * section 2.1 asks, a request is answered only with the user's confirmation
 * (XAMO_RECEIPT_CONFIRMED) when the original has no Return-Path, names more than one address,
 * or names one whose domain differs from the Return-Path's.
 *
 * @param parsed a parsed message (kind 2).
 * @param own_address the address of the user who received the message.
 * @param disposition an XamoReceiptDisposition value.
 * @param flags XamoReceiptFlags.
 * @param composed receives the new message, freed with Xamo_EmailFreeMessage.
 * @retval XAMO_SUCCESS *composed holds the receipt, ready to send.
 * @retval XAMO_INVALID_HANDLE parsed is null or not of kind 2 (checked first).
 * @retval XAMO_INVALID_PARAMETER composed or own_address is null, disposition is out of range, or
 *         flags has an unknown bit.
 * @retval XAMO_INVALID_ADDRESS own_address fails the address check.
 * @retval XAMO_NOT_FOUND the original asks for no receipt (no Disposition-Notification-To with an
 *         address), or is itself a report.
 * @retval XAMO_OPERATION_FAILED the request needs the user's confirmation and flags lacks
 *         XAMO_RECEIPT_CONFIRMED.
 * @retval XAMO_NO_MEMORY the receipt could not be made (*composed untouched).
 * @par Ownership
 * The new message is the caller's, to free with Xamo_EmailFreeMessage.
 * @see Xamo_EmailRequestReadReceipt, Xamo_EmailGetReportField
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateReadReceipt(XamoMessageHandle* parsed,
                                                       const char* own_address, int32_t disposition,
                                                       uint32_t flags,
                                                       XamoMessageHandle** composed);

/* ---- Saving ----------------------------------------------------------------------------- */
/* Implemented in src/api/saving.cpp. */

/**
 * Writes a message to a file as RFC 822 / MIME text: a composed message as an unchecked draft
 * (with "X-Unsent: 1" added, no Date or Message-ID), a parsed message as it was read. A composed
 * message built with Xamo_EmailSetTextBody, Xamo_EmailSetHtmlBody, Xamo_EmailAddRelatedFile or
 * the typed attachments that Xamo_EmailSmtpSendMessage has sent is written instead as the
 * recipients received it (its Date, Message-ID and boundaries, nothing added): the copy for a
 * Sent folder. Files given by path are encoded straight to the file; when one cannot be read,
 * no file is left.
 *
 * @param message a composed (kind 1) or parsed (kind 2) message; checked null, then path, then
 *        kind.
 * @param path the file to write.
 * @param flags XAMO_SAVE_OVERWRITE to replace an existing file; without it the call fails when the
 *        file exists.
 * @retval XAMO_SUCCESS the file was written.
 * @retval XAMO_INVALID_HANDLE message is null, or of kind 3.
 * @retval XAMO_INVALID_PARAMETER path is null.
 * @retval XAMO_OPERATION_FAILED the file could not be created (it exists, without
 *         XAMO_SAVE_OVERWRITE) or written.
 * @retval XAMO_FILE_READ_FAILED a file added by path vanished or changed since it was added.
 * @retval XAMO_NO_MEMORY the text could not be made.
 * @see Xamo_EmailLoadMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSaveMessage(XamoMessageHandle* message, const char* path,
                                                 uint32_t flags);

/* ---- Loading and walking messages ------------------------------------------------------- */
/* Implemented in src/api/reading.cpp (the parser: src/parse/). */

/**
 * Reads a file and parses it into a new parsed message (kind 2). The file is read in full during
 * the call, every octet (zero octets included); an empty file gives a message without fields.
 * Lines may end in CR LF, in a bare LF or in both: a bare LF reads as CR LF, so every query and
 * a saved copy give CR LF lines (the body of a "binary" part keeps its octets).
 *
 * @param message receives the new handle; written only on success.
 * @param path the file to read.
 * @retval XAMO_SUCCESS the handle is in *message.
 * @retval XAMO_INVALID_PARAMETER message or path is null.
 * @retval XAMO_OPERATION_FAILED the file could not be opened, sized or read.
 * @retval XAMO_NO_MEMORY the text or the message could not be allocated (or the file is 4 GB or
 *         more).
 * @par Ownership
 * The caller frees *message with Xamo_EmailFreeMessage.
 * @see Xamo_EmailSaveMessage, Xamo_EmailPop3GetMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailLoadMessage(XamoMessageHandle** message, const char* path);

/**
 * Parses one encapsulated message (message/rfc822 part) of a parsed message into a new,
 * independent parsed message.
 *
 * @param message a parsed message (kind 2).
 * @param encapsulated receives the new handle; written only on success.
 * @param index 0-based, below Xamo_EmailGetEncapsulatedMessagesCount.
 * @retval XAMO_SUCCESS the handle is in *encapsulated.
 * @retval XAMO_INVALID_HANDLE message is null or (after the pointer check) not of kind 2.
 * @retval XAMO_INVALID_PARAMETER encapsulated is null, or index is out of range.
 * @retval XAMO_NO_MEMORY the message could not be allocated.
 * @par Ownership
 * The caller frees *encapsulated with Xamo_EmailFreeMessage; it may outlive message.
 * @see Xamo_EmailGetEncapsulatedMessagesCount
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncapsulatedMessage(XamoMessageHandle* message,
                                                            XamoMessageHandle** encapsulated,
                                                            int32_t index);

/**
 * Copies one MIME entity into a new entity handle (kind 3): an entity of a parsed message, or a
 * part of a multipart entity.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param entity receives the new handle; written only on success.
 * @param index 0-based, below Xamo_EmailGetMimeEntitiesCount.
 * @retval XAMO_SUCCESS the handle is in *entity.
 * @retval XAMO_INVALID_HANDLE message is null or (after the pointer check) of kind 1.
 * @retval XAMO_INVALID_PARAMETER entity is null, or index names no entity.
 * @retval XAMO_NO_MEMORY the copy could not be allocated.
 * @par Ownership
 * The caller frees *entity with Xamo_EmailFreeMessage; it may outlive message.
 * @see Xamo_EmailGetMimeEntitiesCount, Xamo_EmailGetRawMimeEntityBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntity(XamoMessageHandle* message,
                                                   XamoMessageHandle** entity, int32_t index);

/**
 * Counts the MIME entities of a composed or parsed message, or the parts of a multipart entity (0
 * for an entity that is not multipart).
 *
 * @param message a handle of any kind.
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null or (after the pointer check) of no known kind.
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @see Xamo_EmailGetMimeEntity, Xamo_EmailAddMimeEntity
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMimeEntitiesCount(XamoMessageHandle* message,
                                                          int32_t* count);

/* ---- Header fields (kinds 2 and 3) ------------------------------------------------------ */
/* Implemented in src/api/header_fields.cpp. */

/**
 * Counts the distinct header field names of a parsed message or an entity (a repeated field counts
 * once).
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after count).
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @see Xamo_EmailGetHeaderByIndex
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeadersCount(XamoMessageHandle* message, int32_t* count);

/**
 * Copies the body of one field, found by name (letter case ignored), as it was written: folding
 * line breaks, comments and encoded words are kept (Xamo_EmailDecodeHeaderText gives the text to
 * display), only the one space after the colon is left out. Follows the text-return protocol
 * (@ref xamo_text_return). A missing field is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param name the field name; null finds nothing.
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @param occurrence which field of that name: 0 for the first (negative values count as their
 *        absolute value).
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetHeaderByIndex
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByName(XamoMessageHandle* message, const char* name,
                                                     char* buffer, int32_t* size,
                                                     int32_t occurrence);

/**
 * Copies the index-th distinct field name and the body of its occurrence-th field into two
 * buffers, each following the text-return protocol (@ref xamo_text_return). An index past the last
 * name gives two empty texts.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param index 0-based distinct name, below Xamo_EmailGetHeadersCount (negative values count as
 *        their absolute value).
 * @param name_buffer receives the name, or null.
 * @param name_size capacity and result for the name.
 * @param value_buffer receives the body, or null.
 * @param value_size capacity and result for the body.
 * @param occurrence which field of that name, 0 for the first.
 * @retval XAMO_SUCCESS both sizes hold a length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after the sizes).
 * @retval XAMO_INVALID_PARAMETER name_size or value_size is null.
 * @see Xamo_EmailGetHeadersCount, Xamo_EmailGetHeaderByName
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetHeaderByIndex(XamoMessageHandle* message, int32_t index,
                                                      char* name_buffer, int32_t* name_size,
                                                      char* value_buffer, int32_t* value_size,
                                                      int32_t occurrence);

/* ---- Address queries (kind 2) ----------------------------------------------------------- */
/* Implemented in src/api/address_queries.cpp. */

/**
 * Counts the mailboxes of one address field of a parsed message.
 *
 * @param message a parsed message (kind 2).
 * @param field XamoAddressField.
 * @param include_groups nonzero: group members count too (Reply-To, To, Cc and Bcc only).
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after count).
 * @retval XAMO_INVALID_PARAMETER count is null, or field is not 1 to 6.
 * @see Xamo_EmailGetMailbox
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesCount(XamoMessageHandle* message, int32_t field,
                                                       int32_t include_groups, int32_t* count);

/**
 * Copies one mailbox of an address field into a new record.
 *
 * @param message a parsed message (kind 2); unlike the other queries its kind is checked before
 *        the pointer.
 * @param field XamoAddressField.
 * @param include_groups nonzero: group members are counted in index (Reply-To, To, Cc and Bcc
 *        only).
 * @param index 0-based, below Xamo_EmailGetMailboxesCount with the same field and include_groups.
 * @param mailbox receives the record.
 * @retval XAMO_SUCCESS the record is in *mailbox.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 2.
 * @retval XAMO_INVALID_PARAMETER mailbox is null, field is not 1 to 6, or index is out of range.
 * @retval XAMO_NO_MEMORY the record could not be allocated (*mailbox is then null).
 * @par Ownership
 * The record and its texts are the library's: free them with Xamo_EmailFreeMailboxes (count 1).
 * @see Xamo_EmailGetMailboxesCount, Xamo_EmailFreeMailboxes
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailbox(XamoMessageHandle* message, int32_t field,
                                                int32_t include_groups, int32_t index,
                                                XamoMailbox** mailbox);

/**
 * Counts the groups of a Reply-To, To, Cc or Bcc field of a parsed message.
 *
 * @param message a parsed message (kind 2).
 * @param field XAMO_FIELD_REPLY_TO, XAMO_FIELD_TO, XAMO_FIELD_CC or XAMO_FIELD_BCC.
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after count).
 * @retval XAMO_INVALID_PARAMETER count is null, or field cannot hold groups.
 * @see Xamo_EmailGetMailboxesGroupName, Xamo_EmailGetMailboxesGroup
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupsCount(XamoMessageHandle* message,
                                                             int32_t field, int32_t* count);

/**
 * Copies the decoded name of one group, following the text-return protocol (@ref
 * xamo_text_return).
 *
 * @param message a parsed message (kind 2).
 * @param field XAMO_FIELD_REPLY_TO, XAMO_FIELD_TO, XAMO_FIELD_CC or XAMO_FIELD_BCC.
 * @param group_index 0-based, below Xamo_EmailGetMailboxesGroupsCount.
 * @param buffer receives the name, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null, field cannot hold groups, or group_index is out of
 *         range.
 * @see Xamo_EmailGetMailboxesGroupsCount
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroupName(XamoMessageHandle* message,
                                                           int32_t field, int32_t group_index,
                                                           char* buffer, int32_t* size);

/**
 * Copies the members of one group into a new array of records.
 *
 * @param message a parsed message (kind 2).
 * @param field XAMO_FIELD_REPLY_TO, XAMO_FIELD_TO, XAMO_FIELD_CC or XAMO_FIELD_BCC.
 * @param group_index 0-based, below Xamo_EmailGetMailboxesGroupsCount.
 * @param mailboxes receives the array; not written when the group has no members.
 * @param count receives the number of members.
 * @retval XAMO_SUCCESS *count (and, when it is not 0, *mailboxes) hold the members.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after the pointers).
 * @retval XAMO_INVALID_PARAMETER mailboxes or count is null, field cannot hold groups, or
 *         group_index is out of range.
 * @retval XAMO_NO_MEMORY the records could not be allocated (*mailboxes is then null).
 * @par Ownership
 * The array and its texts are the library's: free them with Xamo_EmailFreeMailboxes and *count.
 * @see Xamo_EmailFreeMailboxes, Xamo_EmailGetMailboxesGroupName
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetMailboxesGroup(XamoMessageHandle* message, int32_t field,
                                                       int32_t group_index, XamoMailbox** mailboxes,
                                                       int32_t* count);

/**
 * Frees mailbox records the library handed out, with their texts, and sets the caller's variable
 * to null. A null *mailboxes is accepted and left alone.
 *
 * @param mailboxes address of the caller's variable.
 * @param count the number of records, as handed out.
 * @retval XAMO_SUCCESS the records were freed (or there were none).
 * @retval XAMO_INVALID_PARAMETER mailboxes is null.
 * @par Ownership
 * Only for records from Xamo_EmailGetMailbox and Xamo_EmailGetMailboxesGroup, never the caller's
 * own.
 * @see Xamo_EmailGetMailbox, Xamo_EmailGetMailboxesGroup
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailFreeMailboxes(XamoMailbox** mailboxes, uint32_t count);

/* ---- Message queries: date, subject and body -------------------------------------------- */
/* Implemented in src/api/message_queries.cpp and src/api/message_texts.cpp. */

/**
 * Formats the message's Date field, following the text-return protocol (@ref xamo_text_return); a
 * message without a Date field gives the empty text.
 *
 * @param message a parsed message (kind 2).
 * @param buffer receives the date, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @param flags XamoDateFlags.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_OPERATION_FAILED the Date field cannot be read as a date, or formatting failed.
 * @retval XAMO_NO_MEMORY a working copy could not be made.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDate(XamoMessageHandle* message, char* buffer,
                                             int32_t* size, uint32_t flags);

/**
 * Copies the subject, unfolded and with its encoded words decoded, following the text-return
 * protocol (@ref xamo_text_return); no Subject field is the empty text.
 *
 * @param message a parsed message (kind 2).
 * @param buffer receives the subject, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_NO_MEMORY the decoded text could not be made.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetSubject(XamoMessageHandle* message, char* buffer,
                                                int32_t* size);

/**
 * Copies the decoded text of the body part that best matches format, following the text-return
 * protocol (@ref xamo_text_return); no body part is the empty text. *size is set to -1 when the
 * part cannot be decoded for want of memory.
 *
 * @param message a parsed message (kind 2).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @param format XamoBodyFormat wanted; another value states no preference (5: the same as
 *        XAMO_FORMAT_SUBTYPE).
 * @param subtype the subtype wanted with XAMO_FORMAT_SUBTYPE (or 5), else ignored.
 * @retval XAMO_SUCCESS *size holds the length, the size needed or -1.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetBodyFormat, Xamo_EmailGetBodyCharSet
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetBody(XamoMessageHandle* message, char* buffer,
                                             int32_t* size, uint32_t format, const char* subtype);

/**
 * Copies the subtype of the body part Xamo_EmailGetBody chooses for the same arguments, following
 * the text-return protocol (@ref xamo_text_return).
 *
 * @param message a parsed message (kind 2).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @param format XamoBodyFormat wanted; another value states no preference (5: the same as
 *        XAMO_FORMAT_SUBTYPE).
 * @param subtype the subtype wanted with XAMO_FORMAT_SUBTYPE (or 5), else ignored.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyFormat(XamoMessageHandle* message, char* buffer,
                                                   int32_t* size, uint32_t format,
                                                   const char* subtype);

/**
 * Copies the charset of the body part Xamo_EmailGetBody chooses for the same arguments, following
 * the text-return protocol (@ref xamo_text_return).
 *
 * @param message a parsed message (kind 2).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @param format XamoBodyFormat wanted; another value states no preference (5: the same as
 *        XAMO_FORMAT_SUBTYPE).
 * @param subtype the subtype wanted with XAMO_FORMAT_SUBTYPE (or 5), else ignored.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetBodyCharSet(XamoMessageHandle* message, char* buffer,
                                                    int32_t* size, uint32_t format,
                                                    const char* subtype);

/* ---- Content fields and entity bodies --------------------------------------------------- */
/* Implemented in src/api/content_fields.cpp. */

/**
 * Copies the type of the Content-Type field as written ("text", "multipart", ...), following the
 * text-return protocol (@ref xamo_text_return); absent is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetContentSubtype, Xamo_EmailGetContentParameter
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentType(XamoMessageHandle* message, char* buffer,
                                                    int32_t* size);

/**
 * Copies the subtype of the Content-Type field as written, following the text-return protocol
 * (@ref xamo_text_return); absent is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetContentType
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentSubtype(XamoMessageHandle* message, char* buffer,
                                                       int32_t* size);

/**
 * Copies the value of one Content-Type parameter (such as "charset" or "name"), quotes removed,
 * following the text-return protocol (@ref xamo_text_return); an absent parameter is the empty
 * text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param attribute the parameter name (letter case ignored).
 * @param buffer receives the value, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetContentType
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentParameter(XamoMessageHandle* message,
                                                         const char* attribute, char* buffer,
                                                         int32_t* size);

/**
 * Copies the body of the Content-Description field as stored, following the text-return protocol
 * (@ref xamo_text_return); absent is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDescription(XamoMessageHandle* message, char* buffer,
                                                    int32_t* size);

/**
 * Copies the Content-Transfer-Encoding, comments and spaces removed, following the text-return
 * protocol (@ref xamo_text_return); absent is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetDecodedMimeEntityBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncoding(XamoMessageHandle* message, char* buffer,
                                                 int32_t* size);

/**
 * Copies the type of the Content-Disposition field ("attachment", "inline"), following the
 * text-return protocol (@ref xamo_text_return); absent is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetDispositionParameter
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionType(XamoMessageHandle* message, char* buffer,
                                                        int32_t* size);

/**
 * Copies the value of one Content-Disposition parameter (such as "filename"), quotes removed,
 * following the text-return protocol (@ref xamo_text_return); an absent parameter is the empty
 * text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param attribute the parameter name (letter case ignored).
 * @param buffer receives the value, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetDispositionType, Xamo_EmailGetAttachmentFilename
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDispositionParameter(XamoMessageHandle* message,
                                                             const char* attribute, char* buffer,
                                                             int32_t* size);

/**
 * Copies the Content-ID, comments and backslash escapes removed, following the text-return
 * protocol (@ref xamo_text_return); absent is the empty text.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 or 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetContentID(XamoMessageHandle* message, char* buffer,
                                                  int32_t* size);

/**
 * Copies the body of an entity as it stands in the message, still transfer-encoded, following the
 * text-return protocol (@ref xamo_text_return). Like every returned text it ends at the body's
 * first zero octet; Xamo_EmailGetDecodedMimeEntityBody gives every octet.
 *
 * @param message an entity (kind 3).
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetDecodedMimeEntityBody
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetRawMimeEntityBody(XamoMessageHandle* message, char* buffer,
                                                          int32_t* size);

/**
 * Copies the decoded octets of an entity's body (base64 and quoted-printable undone) without a
 * NUL. The octets are copied only when the capacity holds them all; in every case *size receives
 * their count (0 when they cannot be decoded for want of memory).
 *
 * @param message an entity (kind 3).
 * @param buffer receives the octets, or null to learn the count.
 * @param size capacity on entry; the octet count on return.
 * @retval XAMO_SUCCESS *size holds the count.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetRawMimeEntityBody, Xamo_EmailSaveAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDecodedMimeEntityBody(XamoMessageHandle* message,
                                                              char* buffer, int32_t* size);

/**
 * Xamo_EmailGetDecodedMimeEntityBody with a 64-bit size, for bodies of 2 GiB and more: copies the
 * decoded octets of an entity's body without a NUL, only when the capacity holds them all; in
 * every case *size receives their count (0 when they cannot be decoded for want of memory).
 *
 * @param message an entity (kind 3).
 * @param buffer receives the octets, or null to learn the count.
 * @param size capacity on entry (a capacity beyond what the process can address never limits the
 *        copy); the octet count on return.
 * @retval XAMO_SUCCESS *size holds the count.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @par Ownership
 * The buffer is the caller's.
 * @see Xamo_EmailGetDecodedMimeEntityBody, Xamo_EmailSaveAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDecodedMimeEntityBody64(XamoMessageHandle* message,
                                                                char* buffer, int64_t* size);

/* ---- Attachments and encapsulated messages ---------------------------------------------- */
/* Implemented in src/api/message_queries.cpp. */

/**
 * Counts the attachments of a parsed message.
 *
 * @param message a parsed message (kind 2).
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after count).
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @see Xamo_EmailGetAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentsCount(XamoMessageHandle* message,
                                                         int32_t* count);

/**
 * Copies one attachment of a parsed message into a new entity handle (kind 3).
 *
 * @param message a parsed message (kind 2).
 * @param attachment receives the new handle; written only on success.
 * @param index 0-based, below Xamo_EmailGetAttachmentsCount.
 * @retval XAMO_SUCCESS the handle is in *attachment.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after attachment).
 * @retval XAMO_INVALID_PARAMETER attachment is null, or index is out of range.
 * @retval XAMO_NO_MEMORY the copy could not be allocated.
 * @par Ownership
 * The caller frees *attachment with Xamo_EmailFreeMessage; it may outlive message.
 * @see Xamo_EmailGetAttachmentFilename, Xamo_EmailSaveAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachment(XamoMessageHandle* message,
                                                   XamoMessageHandle** attachment, int32_t index);

/**
 * Copies the Content-Disposition filename of an attachment with each of the characters \ / : * ? "
 * < > | replaced by "_", so that it names no folder, following the text-return protocol (@ref
 * xamo_text_return); an entity without one gives the empty text.
 *
 * @param attachment an entity (kind 3).
 * @param buffer receives the name, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE attachment is null, or not of kind 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailGetAttachment, Xamo_EmailSaveAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentFilename(XamoMessageHandle* attachment,
                                                           char* buffer, int32_t* size);

/**
 * Writes the decoded body of an entity to a file.
 *
 * @param attachment an entity (kind 3).
 * @param path the file to write.
 * @param flags XAMO_SAVE_OVERWRITE to replace an existing file; without it the call fails when the
 *        file exists.
 * @retval XAMO_SUCCESS the file was written.
 * @retval XAMO_INVALID_HANDLE attachment is null, or not of kind 3 (checked after path).
 * @retval XAMO_INVALID_PARAMETER path is null.
 * @retval XAMO_OPERATION_FAILED the file could not be created or written.
 * @retval XAMO_NO_MEMORY the decoded octets could not be made.
 * @see Xamo_EmailGetAttachment, Xamo_EmailGetAttachmentFilename
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSaveAttachment(XamoMessageHandle* attachment, const char* path,
                                                    uint32_t flags);

/**
 * Counts the encapsulated messages (message/rfc822 parts) of a parsed message.
 *
 * @param message a parsed message (kind 2).
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after count).
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @see Xamo_EmailGetEncapsulatedMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetEncapsulatedMessagesCount(XamoMessageHandle* message,
                                                                  int32_t* count);

/**
 * Copies the file name of an attachment in UTF-8, following the text-return protocol (@ref
 * xamo_text_return): the Content-Disposition "filename" (RFC 2231 charset, continuations and
 * percent escapes, else RFC 2047 words), else the Content-Type "name" read the same way, made safe
 * as a file name (no path separators, forbidden or control characters, trailing dots, device
 * names). The empty text when there is none.
 *
 * @param attachment an entity (kind 3).
 * @param buffer receives the name, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_CHARSET_UNKNOWN the same, when a declared charset is unknown here and its octets
 *         were kept (a success).
 * @retval XAMO_INVALID_HANDLE attachment is null, or not of kind 3 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @par Ownership
 * The buffer is the caller's.
 * @see Xamo_EmailGetAttachmentFilename, Xamo_EmailSaveAttachment
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAttachmentFilenameUtf8(XamoMessageHandle* attachment,
                                                               char* buffer, int32_t* size);

/* ---- Reading reports: delivery status notifications and read receipts ------------------ */
/* Implemented in src/api/reports.cpp (the status part: src/parse/delivery_status.cpp).
   A report is a parsed message of type multipart/report (RFC 6522). Its status part is the first
   of its parts of type message/delivery-status (RFC 3464), message/global-delivery-status
   (RFC 6533), message/disposition-notification (RFC 8098) or
   message/global-disposition-notification, else its second part; it is read after its transfer
   decoding as groups of "Name: value" fields separated by empty lines: the first group is about
   the message, each later one about one recipient. Values are given as written, unfolded (line
   breaks removed, the blanks after them kept) and trimmed: comments, an address type such as
   "rfc822; " and a diagnostic type such as "smtp; " stay in the value, UTF-8 stays UTF-8. Field
   names are compared without regard to letter case; only the first field of a name in a group
   is read. Every function checks, in this order: message null (XAMO_INVALID_HANDLE), a null
   pointer (XAMO_INVALID_PARAMETER), a message not of kind 2 (XAMO_INVALID_HANDLE), a message
   that is no report or has no status part (XAMO_NOT_FOUND). A field the report does not have is
   no error: the text-return protocol reports an absent (empty) text, as for header fields. */

/**
 * The type of a report: its report-type parameter in lower case ("delivery-status" for a
 * bounce or delivery notice, "disposition-notification" for a read receipt, or whatever type it
 * names), or when it names none the subtype of its status part. Follows the text-return protocol
 * (@ref xamo_text_return).
 *
 * @param message a parsed message (kind 2).
 * @param buffer receives the type, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after size).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_NOT_FOUND the message is not a multipart/report.
 * @retval XAMO_NO_MEMORY the type could not be read.
 * @par Ownership
 * The buffer is the caller's.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportType(XamoMessageHandle* message, char* buffer,
                                                   int32_t* size);

/**
 * A field of a report's first group, about the whole message: Reporting-MTA,
 * Original-Envelope-Id, Arrival-Date, Received-From-MTA of a delivery status notification;
 * Reporting-UA, Original-Recipient, Final-Recipient, Original-Message-ID, Disposition of a read
 * receipt. Follows the text-return protocol (@ref xamo_text_return); the empty text for a field
 * the group does not have.
 *
 * @param message a parsed message (kind 2).
 * @param name the field name, in any letter case.
 * @param buffer receives the value, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed (0 for an absent field).
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after name and size).
 * @retval XAMO_INVALID_PARAMETER name or size is null.
 * @retval XAMO_NOT_FOUND the message is not a multipart/report, or has no status part.
 * @retval XAMO_NO_MEMORY the status part could not be read.
 * @par Ownership
 * The buffer is the caller's.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportField(XamoMessageHandle* message, const char* name,
                                                    char* buffer, int32_t* size);

/**
 * Counts the recipient groups of a report's status part (0 for a read receipt).
 *
 * @param message a parsed message (kind 2).
 * @param count receives the number.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after count).
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @retval XAMO_NOT_FOUND the message is not a multipart/report, or has no status part.
 * @retval XAMO_NO_MEMORY the status part could not be read.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportRecipientsCount(XamoMessageHandle* message,
                                                              int32_t* count);

/**
 * A field of one recipient group of a report: Final-Recipient, Original-Recipient, Action,
 * Status, Diagnostic-Code, Remote-MTA, Last-Attempt-Date, Will-Retry-Until, ... Follows the
 * text-return protocol (@ref xamo_text_return); the empty text for a field the group does not
 * have.
 *
 * @param message a parsed message (kind 2).
 * @param index the group, from 0 to the count less 1.
 * @param name the field name, in any letter case.
 * @param buffer receives the value, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed (0 for an absent field).
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after name and size).
 * @retval XAMO_INVALID_PARAMETER name or size is null, or index is out of range (checked last).
 * @retval XAMO_NOT_FOUND the message is not a multipart/report, or has no status part.
 * @retval XAMO_NO_MEMORY the status part could not be read.
 * @par Ownership
 * The buffer is the caller's.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportRecipientField(XamoMessageHandle* message,
                                                             int32_t index, const char* name,
                                                             char* buffer, int32_t* size);

/**
 * The message a report returns, or its header block, as a new parsed message: the first part
 * after the first one, other than the status part, of type message/rfc822, message/global,
 * text/rfc822-headers or message/global-headers, after its transfer decoding. A header block
 * alone gives a message with header fields and no body. So a bounce is matched to what was sent
 * by its Message-ID (or by Original-Envelope-Id, Xamo_EmailGetReportField).
 *
 * @param message a parsed message (kind 2).
 * @param original receives the new message (kind 2), freed with Xamo_EmailFreeMessage.
 * @retval XAMO_SUCCESS *original holds the message.
 * @retval XAMO_INVALID_HANDLE message is null, or not of kind 2 (checked after original).
 * @retval XAMO_INVALID_PARAMETER original is null.
 * @retval XAMO_NOT_FOUND the message is not a multipart/report, or returns no message or header.
 * @retval XAMO_NO_MEMORY the message could not be made (*original untouched).
 * @par Ownership
 * The new message is the caller's and independent of the report.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetReportOriginalMessage(XamoMessageHandle* message,
                                                              XamoMessageHandle** original);

/* ---- Header text ------------------------------------------------------------------------ */
/* Implemented in src/api/header_text.cpp (the codec: src/codec/header_text.cpp). */

/**
 * Encodes a text as RFC 2047 encoded words, for Xamo_EmailSetSubject, display names and header
 * field bodies. Needs no handle.
 *
 * @param text the text (null or empty: the empty text).
 * @param charset the charset named in the words (null, invalid or too long: "ISO-8859-1").
 * @param encoding XAMO_ENCODING_BASE64 for "B" words, any other value for "Q" words.
 * @param buffer receives the words and a NUL, or null to learn the size.
 * @param size capacity of buffer on entry; receives the length when the words fit with their NUL,
 *        otherwise (nothing written) the length + 1.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_NO_MEMORY the words could not be made.
 * @note Unlike the reading functions, size is a uint32_t.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailEncodeHeaderText(const char* text, const char* charset,
                                                      int32_t encoding, char* buffer,
                                                      uint32_t* size);

/** Flag bit of Xamo_EmailDecodeHeaderText. */
typedef enum XamoDecodeFlags {
    XAMO_DECODE_TO_UTF8 = 1 /**< convert every word from its charset, and 8-bit text, to UTF-8 */
} XamoDecodeFlags;

/**
 * Decodes the RFC 2047 encoded words of a header text, following the text-return protocol (@ref
 * xamo_text_return). Without flags the words give their octets as they are; with
 * XAMO_DECODE_TO_UTF8 the result is UTF-8 (8-bit text outside words is kept when it is UTF-8 and
 * read as Windows-1252 otherwise), and a word in a charset unknown here keeps its octets. Blanks
 * and folding line breaks between two encoded words are dropped (RFC 2047, section 6.2); other
 * text, its folding included, is kept. Needs no handle.
 *
 * @param text the header text (null: the empty text).
 * @param flags XamoDecodeFlags.
 * @param buffer receives the decoded text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_CHARSET_UNKNOWN the same, with XAMO_DECODE_TO_UTF8, when a word's charset is
 *         unknown here and its octets were kept (a success).
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_NO_MEMORY the decoded text could not be made.
 * @par Ownership
 * The buffer is the caller's.
 * @see Xamo_EmailEncodeHeaderText, Xamo_EmailGetSubject
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailDecodeHeaderText(const char* text, uint32_t flags,
                                                      char* buffer, int32_t* size);

/* ---- Messages: DKIM --------------------------------------------------------------------- */
/* Implemented in src/api/dkim.cpp (verifying: src/parse/dkim_verifier.cpp; signing:
   src/compose/dkim_signer.cpp; crypto: src/platform/signature.h). */

/** What a key lookup callback returns. */
typedef enum XamoDkimLookupResult {
    XAMO_DKIM_KEY_FOUND = 1,             /**< the record's text is in the buffer */
    XAMO_DKIM_KEY_NOT_FOUND = 0,         /**< no such name, or no TXT record there */
    XAMO_DKIM_KEY_TEMPORARY_FAILURE = -1 /**< the record cannot be had for now */
} XamoDkimLookupResult;

/**
 * Fetches the DKIM key record at `name` ("selector._domainkey.domain") for
 * Xamo_EmailVerifyDkim, in place of DNS. On entry *size is the capacity of buffer (4,096 octets
 * on the first call); the callback writes the record's text (several TXT strings joined without
 * separators; no NUL needed), sets *size to its length and returns XAMO_DKIM_KEY_FOUND. A record
 * longer than the capacity: set *size to its length and return XAMO_DKIM_KEY_FOUND without
 * writing; the library calls once more with a buffer of that size (at most 65,536 octets).
 * Any return value other than those of XamoDkimLookupResult counts as a temporary failure.
 * Called on the thread that verifies; `data` is the value given to Xamo_EmailVerifyDkim.
 */
typedef int32_t(XAMO_CALL* XamoDkimLookup)(const char* name, char* buffer, int32_t* size,
                                           void* data);

/** The result of one DKIM signature (RFC 8601's words). */
typedef enum XamoDkimResult {
    XAMO_DKIM_PASS = 1,      /**< the signature verified (a reason tells when l= left part out) */
    XAMO_DKIM_FAIL = 2,      /**< the body hash or the signature does not match the message */
    XAMO_DKIM_NEUTRAL = 3,   /**< an algorithm this platform cannot verify (the reason names it) */
    XAMO_DKIM_TEMPERROR = 4, /**< the key could not be fetched for now */
    XAMO_DKIM_PERMERROR = 5  /**< the field, the key or the rules make the signature unusable */
} XamoDkimResult;

/** The texts of a result, for Xamo_EmailGetDkimResult. */
typedef enum XamoDkimField {
    XAMO_DKIM_DOMAIN = 1,    /**< d= */
    XAMO_DKIM_SELECTOR = 2,  /**< s= */
    XAMO_DKIM_ALGORITHM = 3, /**< a=, as written ("rsa-sha256", "ed25519-sha256") */
    XAMO_DKIM_REASON = 4,    /**< why it did not pass, or what a pass left out; empty otherwise */
    XAMO_DKIM_IDENTITY = 5   /**< i=, or "@" and d= when the field has none */
} XamoDkimField;

/**
 * Checks every DKIM-Signature field of a parsed message (RFC 6376, RFC 8301, RFC 8463) and keeps
 * the results with the message, in the order of the fields, for Xamo_EmailGetDkimResult and
 * Xamo_EmailGetAuthenticationResults; an earlier verification's results are replaced. Keys come
 * from `lookup` or, when it is null, from DNS TXT records (res_query on Linux, DnsQuery_W on
 * Windows). Signatures over rsa-sha1, RSA keys under 1,024 bits, expired signatures (x=, five
 * minutes' grace) and those dated more than five minutes ahead (t=), a key whose h=, k= or s=
 * refuse the signature, a revoked key (empty p=), i= outside d= (or not d= itself under a key's
 * t=s) and a field whose h= leaves From out are XAMO_DKIM_PERMERROR. Ed25519 where the platform
 * has none (the Windows builds) is XAMO_DKIM_NEUTRAL. The message is read as "name: value" fields
 * and its body as received.
 *
 * @param message a parsed message (kind 2).
 * @param lookup the key lookup, or null for DNS.
 * @param data handed to lookup.
 * @param count receives the number of signatures (0 for none).
 * @retval XAMO_SUCCESS the results are kept, whatever they are.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 2 (checked first).
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @retval XAMO_NO_MEMORY the verification could not allocate (earlier results kept).
 * @par Ownership
 * The results belong to the message and go with it.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailVerifyDkim(XamoMessageHandle* message, XamoDkimLookup lookup,
                                                void* data, int32_t* count);

/**
 * One result of the last Xamo_EmailVerifyDkim of a message, and one of its texts following the
 * text-return protocol (@ref xamo_text_return).
 *
 * @param message a parsed message (kind 2).
 * @param index from 0 to the count less 1.
 * @param result receives an XamoDkimResult value (may be null).
 * @param field the text wanted, an XamoDkimField value.
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *result and the text are set.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 2 (checked first).
 * @retval XAMO_OPERATION_FAILED the message has not been verified.
 * @retval XAMO_INVALID_PARAMETER size is null, index out of range, field unknown.
 * @par Ownership
 * The buffer is the caller's.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetDkimResult(XamoMessageHandle* message, int32_t index,
                                                   int32_t* result, int32_t field, char* buffer,
                                                   int32_t* size);

/**
 * The RFC 8601 Authentication-Results field value for the last Xamo_EmailVerifyDkim of a
 * message, on one line: the authserv-id, then for each signature "; dkim=RESULT", a quoted
 * reason= when there is one, and header.d, header.i, header.s, header.a and header.b (the first
 * eight characters of b=); "ID; dkim=none" for a message without signatures. Follows the
 * text-return protocol (@ref xamo_text_return).
 *
 * @param message a parsed message (kind 2).
 * @param authserv_id the name of the verifying host: letters, digits, ".", "-" and "_".
 * @param buffer receives the value, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 2 (checked first).
 * @retval XAMO_INVALID_PARAMETER authserv_id is null, empty or not of those characters, or size
 *         is null.
 * @retval XAMO_OPERATION_FAILED the message has not been verified.
 * @par Ownership
 * The buffer is the caller's.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetAuthenticationResults(XamoMessageHandle* message,
                                                              const char* authserv_id, char* buffer,
                                                              int32_t* size);

/** The result of an ARC chain validation. */
typedef enum XamoArcResult {
    XAMO_ARC_NONE = 0, /**< the message has no ARC fields */
    XAMO_ARC_PASS = 1, /**< every set is there, every seal and the newest message signature hold */
    XAMO_ARC_FAIL = 2  /**< the chain is broken (the instance says where) */
} XamoArcResult;

/**
 * Validates the ARC chain of a parsed message (RFC 8617): every ARC-Seal,
 * ARC-Message-Signature and ARC-Authentication-Results set numbered from 1 without a gap, cv=
 * none at the first and pass at the others, the newest ARC-Message-Signature verified as a DKIM
 * signature is, and every ARC-Seal verified, oldest first. Keys come from `lookup` as for
 * Xamo_EmailVerifyDkim (null: DNS); a key that cannot be fetched fails the chain.
 *
 * @param message a parsed message (kind 2).
 * @param lookup the key lookup, or null for DNS.
 * @param data handed to lookup.
 * @param result receives an XamoArcResult value.
 * @param instance receives the chain's last instance for XAMO_ARC_PASS, the first instance found
 *        broken for XAMO_ARC_FAIL (0 when a field's own i= cannot be read), 0 for XAMO_ARC_NONE
 *        (may be null).
 * @retval XAMO_SUCCESS *result is set.
 * @retval XAMO_INVALID_HANDLE message is null or not of kind 2 (checked first).
 * @retval XAMO_INVALID_PARAMETER result is null.
 * @retval XAMO_NO_MEMORY the validation could not allocate.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailVerifyArc(XamoMessageHandle* message, XamoDkimLookup lookup,
                                               void* data, int32_t* result, int32_t* instance);

/** A DKIM signer: a domain, a selector and a private key; created and freed by the library. */
typedef struct XamoDkimSigner XamoDkimSigner;

/** Flag bits of Xamo_EmailCreateDkimSigner. Relaxed/relaxed without them. */
typedef enum XamoDkimSignerFlags {
    XAMO_DKIM_SIMPLE_HEADERS = 1, /**< simple header canonicalization */
    XAMO_DKIM_SIMPLE_BODY = 2,    /**< simple body canonicalization */
    XAMO_DKIM_BODY_LENGTH = 4     /**< write l= (the body length signed) */
} XamoDkimSignerFlags;

/**
 * Creates a signer. The algorithm follows the key: rsa-sha256 (RFC 6376) for an RSA key of at
 * least 1,024 bits, ed25519-sha256 (RFC 8463) for an Ed25519 key. It signs From, To, Cc, Subject,
 * Date, Message-ID, Reply-To, In-Reply-To, References, MIME-Version, Content-Type and
 * Content-Transfer-Encoding, each as often as it appears, and From once more, so that a From
 * added later breaks the signature; t= is the time of signing.
 *
 * @param signer receives the signer.
 * @param domain d=: letters, digits, "-", "_" and dots.
 * @param selector s=: the same characters.
 * @param key_file a PEM file: PKCS#8 ("PRIVATE KEY") or PKCS#1 ("RSA PRIVATE KEY"), unencrypted.
 * @param flags XamoDkimSignerFlags.
 * @retval XAMO_SUCCESS *signer holds the signer.
 * @retval XAMO_INVALID_PARAMETER signer or key_file is null, domain or selector null or not
 *         acceptable, unknown flags, or the file holds no private key the platform reads.
 * @retval XAMO_FILE_READ_FAILED the file cannot be read.
 * @retval XAMO_ALGORITHM_UNSUPPORTED the platform cannot sign with this key: an Ed25519 key on
 *         Windows (CNG has no Ed25519), an RSA key under 1,024 bits, another kind of key.
 * @retval XAMO_NO_MEMORY the signer could not be allocated.
 * @par Ownership
 * The caller frees the signer with Xamo_EmailFreeDkimSigner, after the sessions that use it.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateDkimSigner(XamoDkimSigner** signer, const char* domain,
                                                      const char* selector, const char* key_file,
                                                      uint32_t flags);

/**
 * Replaces the fields a signer signs by a colon-separated list, used as it is: a name listed
 * twice signs two fields of that name, or one and the absence of a second. Null or empty restores
 * the default list.
 *
 * @param signer a signer of Xamo_EmailCreateDkimSigner.
 * @param names the field names ("From:To:Subject"), or null for the default list; copied.
 * @retval XAMO_SUCCESS the list is set.
 * @retval XAMO_INVALID_HANDLE signer is null.
 * @retval XAMO_INVALID_FIELD_NAME a name is not a field name, or From is not listed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetDkimSignerHeaders(XamoDkimSigner* signer,
                                                          const char* names);

/**
 * Sets the t= and x= a signer writes, in seconds since 1970: a timestamp of 0 is the time of
 * signing, an expiry of 0 writes no x=.
 *
 * @param signer a signer of Xamo_EmailCreateDkimSigner.
 * @param timestamp the t= value, or 0 for the time of signing.
 * @param expiry the x= value, or 0 for none.
 * @retval XAMO_SUCCESS the times are set.
 * @retval XAMO_INVALID_HANDLE signer is null.
 * @retval XAMO_INVALID_PARAMETER a negative value, or an expiry not after a given timestamp.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetDkimSignerTime(XamoDkimSigner* signer, int64_t timestamp,
                                                       int64_t expiry);

/**
 * Frees a signer and sets *signer to null. A null *signer is a success.
 *
 * @param signer address of the caller's signer variable.
 * @retval XAMO_SUCCESS freed.
 * @retval XAMO_INVALID_PARAMETER signer is null.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailFreeDkimSigner(XamoDkimSigner** signer);

/**
 * Signs a stored message (CR LF line ends, as sent) and writes it, the DKIM-Signature field at
 * its top, to another file.
 *
 * @param signer a signer of Xamo_EmailCreateDkimSigner.
 * @param in_path the stored message.
 * @param out_path the file to write (one that exists is replaced).
 * @retval XAMO_SUCCESS the signed message is written.
 * @retval XAMO_INVALID_HANDLE signer is null (checked first).
 * @retval XAMO_INVALID_PARAMETER in_path or out_path is null.
 * @retval XAMO_FILE_READ_FAILED in_path cannot be read.
 * @retval XAMO_FILE_WRITE_FAILED out_path cannot be written (no partial file is left).
 * @retval XAMO_OPERATION_FAILED the platform could not sign.
 * @retval XAMO_NO_MEMORY the message could not be held.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailDkimSignFile(XamoDkimSigner* signer, const char* in_path,
                                                  const char* out_path);

/* ---- Sessions: handle, progress, time-out and disconnect -------------------------------- */
/* Implemented in src/api/sessions.cpp (the transport: src/net/connection.cpp). */

/** An SMTP, POP3 or IMAP session; created and destroyed by the library. */
typedef struct XamoSession XamoSession;

/** Send progress: (session, octets sent so far, total octets, user data). Return 0 to stop
    the transfer, which closes the connection and fails with XAMO_ABORTED. */
typedef int32_t(XAMO_CALL* XamoSendProgressCallback)(XamoSession* session, uint32_t sent,
                                                     uint32_t total, uintptr_t user_data);

/** Receive progress: (session, characters received so far, user data). Return 0 to stop
    the transfer, which closes the connection and fails with XAMO_ABORTED. */
typedef int32_t(XAMO_CALL* XamoReceiveProgressCallback)(XamoSession* session, uint32_t received,
                                                        uintptr_t user_data);

/**
 * Sets the seconds a session waits for each block of reply data (default 30; a negative value is
 * ignored). The same limit bounds each connect attempt (every address of the host is tried in
 * order, IPv6 included) and each wait of a TLS handshake; with 0 (every reply wait a poll) those
 * two wait up to 30 seconds. A reply that does not come within the time-out (XAMO_TIMEOUT)
 * closes the connection, as does a reply that cannot be matched to its command (an SMTP line that
 * is no reply, XAMO_UNEXPECTED_REPLY): its late rest is never read as the answer to a later
 * command, and the session may connect again. No network traffic.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param seconds the time-out.
 * @retval XAMO_SUCCESS the time-out was stored.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @see Xamo_EmailPop3SetTimeout
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetTimeout(XamoSession* session, int32_t seconds);

/**
 * The same function as Xamo_EmailSmtpSetTimeout: sets the seconds a session waits for each block
 * of reply data (default 30; a negative value is ignored). The same limit bounds each connect
 * attempt (every address of the host is tried in order, IPv6 included) and each wait of a TLS
 * handshake; with 0 (every reply wait a poll) those two wait up to 30 seconds. A time-out closes
 * the connection (see Xamo_EmailSmtpSetTimeout). No network traffic.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param seconds the time-out.
 * @retval XAMO_SUCCESS the time-out was stored.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @see Xamo_EmailSmtpSetTimeout
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SetTimeout(XamoSession* session, int32_t seconds);

/**
 * Sets the seconds one call on an SMTP, POP3 or IMAP session may take in total (0, the default:
 * no limit, each wait bounded by the time-out alone), from the next call on. Every wait of a
 * call (connect, TLS handshake, reply data, room to send) ends by then: a server that sends one
 * octet just within each time-out cannot keep a call alive. A call that runs out of time fails
 * with XAMO_TIMEOUT and the connection is closed without a farewell (the session may connect
 * again). Xamo_EmailImapIdle is a call too: give it a deadline longer than its seconds. Not
 * bounded: resolving the host name. In the compose dialog (Xamo_EmailSmtpShowSendDialog) the
 * deadline bounds each send, not the time the dialog is open. No network traffic.
 *
 * Checks in this order: the session, then seconds.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param seconds the limit of each call, 0 for none.
 * @retval XAMO_SUCCESS the deadline was stored.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_INVALID_PARAMETER seconds is negative; nothing changes.
 * @see Xamo_EmailSmtpSetTimeout, Xamo_EmailImapSetTimeout
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionDeadline(XamoSession* session, int32_t seconds);

/**
 * Sends QUIT, reads the reply and closes the connection; the session stays allocated and may
 * connect again. On a session that is not connected nothing is sent.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @retval XAMO_SUCCESS the server said goodbye and the connection is closed.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_OPERATION_FAILED the session is not connected.
 * @retval XAMO_UNEXPECTED_REPLY the server did not accept QUIT (SMTP: not 221; POP3: not +OK).
 * @retval XAMO_TIMEOUT no reply came in time.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection first.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR sending, receiving or closing failed.
 * @see Xamo_EmailSmtpConnect, Xamo_EmailDestroySmtpSession
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpDisconnect(XamoSession* session);

/**
 * The same function as Xamo_EmailSmtpDisconnect: sends QUIT, reads the reply and closes the
 * connection; the session stays allocated and may connect again. On a session that is not
 * connected nothing is sent. After a successful POP3 QUIT the server deletes the messages marked
 * for deletion.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @retval XAMO_SUCCESS the server said goodbye and the connection is closed.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_OPERATION_FAILED the session is not connected.
 * @retval XAMO_UNEXPECTED_REPLY the server did not accept QUIT (SMTP: not 221; POP3: not +OK).
 * @retval XAMO_TIMEOUT no reply came in time.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection first.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR sending, receiving or closing failed.
 * @see Xamo_EmailPop3Connect, Xamo_EmailPop3MarkForDelete
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Disconnect(XamoSession* session);

/**
 * Sets how an SMTP, POP3 or IMAP session reaches its server from the next connect on: directly
 * (the default), or through a proxy that opens a tunnel to the server's host and port, which the
 * session then speaks through as if connected directly. TLS (XAMO_SECURITY_TLS or STARTTLS) runs
 * through the tunnel to the server itself: its certificate is checked against the host the
 * session was created with, never the proxy's. The session's time-out bounds the connect to the
 * proxy and, once more, its whole handshake (with 0, 30 seconds each). No network traffic.
 *
 * - null, "" or "none": a direct connection.
 * - "socks5://[user:password@]host[:port]" (also "socks5h://"): a SOCKS5 proxy (RFC 1928) that
 *   resolves the server's name itself (an IPv4 or IPv6 address is sent as one), with
 *   user/password authentication (RFC 1929) when a user is given.
 * - "http://[user:password@]host[:port]": an HTTP proxy asked with CONNECT, with Basic
 *   credentials when a user is given. Its response must be an HTTP/1.x 2xx without a body.
 * - "system": the user's proxy, looked up at each connect. On Linux the all_proxy (else
 *   ALL_PROXY) variable as curl reads it (a socks5, socks5h or http URL; without a scheme, http),
 *   unless no_proxy (else NO_PROXY) exempts the host (comma-separated names, each exempting
 *   itself and the names under it; "*" every host). On Windows the fixed proxy of the user's
 *   Internet settings (one "host:port" for every scheme, else the https or socks entry) unless
 *   its bypass list exempts the host; automatic detection and configuration scripts (WPAD, PAC)
 *   are not followed. No proxy set: a direct connection.
 *
 * The scheme is read in any letter case; the host is a name, an IPv4 address or an IPv6 address
 * in brackets; the port 1 to 65535, 1080 when left out; user and password are percent-decoded and
 * 1 to 255 octets each (the password may be empty). Credentials never appear in the trace and are
 * overwritten when they are replaced and when the session goes away.
 *
 * When the proxy refuses or its handshake fails, the connect fails with XAMO_PROXY_FAILED and the
 * session's last server response (Xamo_EmailSmtpGetLastServerResponse,
 * Xamo_EmailImapGetLastServerResponse) holds the proxy's answer: the HTTP status line
 * ("HTTP/1.1 407 Proxy Authentication Required"), or "SOCKS5 reply <code>: <meaning>",
 * "SOCKS5 login status <code>: refused", "SOCKS5 method 255: no acceptable methods" and the like.
 * A proxy that cannot be resolved gives XAMO_HOST_NOT_FOUND, one that cannot be reached
 * XAMO_SOCKET_ERROR or XAMO_TIMEOUT, as a server would. Nothing reaches the server before the
 * tunnel is open.
 *
 * @param session an SMTP, POP3 or IMAP session, not connected.
 * @param url the proxy, as above.
 * @retval XAMO_SUCCESS the setting applies from the next connect on.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_INVALID_PARAMETER url is none of the forms above; nothing is changed.
 * @retval XAMO_OPERATION_FAILED the session is connected; nothing is changed.
 * @retval XAMO_NO_MEMORY the setting could not be stored.
 * @see Xamo_EmailSetSessionSecurity, Xamo_EmailSmtpConnect, Xamo_EmailPop3Connect,
 * Xamo_EmailImapConnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionProxy(XamoSession* session, const char* url);

/**
 * Cancels the call that another thread is making on an SMTP, POP3 or IMAP session: the one
 * function that may be called on a session while another call on it runs, from any thread. The
 * call in progress stops waiting at once, wherever it waits (the connect, the proxy's or the TLS
 * handshake, sending, receiving, Xamo_EmailImapIdle), closes the connection without a farewell
 * (no QUIT, LOGOUT or close_notify is sent) and fails with XAMO_ABORTED; the session may connect
 * again. A call that ends before it waits again ends as it would have. On a session without a
 * call in progress nothing happens, and a later call is not affected. Not cancelled: resolving a
 * host name, and the work of a callback the call has made (the call stops once it returns).
 * The session must not be destroyed while this runs. No network traffic.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @retval XAMO_SUCCESS a call was running and is being cancelled.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_OPERATION_FAILED no call is running on the session; nothing happens.
 * @see Xamo_EmailSetSessionDeadline, Xamo_EmailSetSessionProxy
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCancelSession(XamoSession* session);

/* ---- Sessions: secure connections and trace --------------------------------------------- */
/* Implemented in src/api/security.cpp (the transport: src/net/connection.cpp; the TLS engines:
   src/platform/posix/openssl_tls_engine.cpp and src/platform/win32/schannel_tls_engine.cpp). */

/** Security modes of Xamo_EmailSetSessionSecurity. */
typedef enum XamoSecurityMode {
    XAMO_SECURITY_NONE = 0,     /**< plain TCP (the default) */
    XAMO_SECURITY_TLS = 1,      /**< TLS from the first octet (SMTPS 465, POP3S 995, IMAPS 993) */
    XAMO_SECURITY_STARTTLS = 2, /**< plain greeting, then STARTTLS (SMTP, IMAP) or STLS (POP3); the
                                   session fails with XAMO_TLS_NOT_OFFERED when the server does
                                   not offer it or refuses it, and never goes on in plain text */
    XAMO_SECURITY_STARTTLS_IF_OFFERED = 3 /**< STARTTLS or STLS when the server offers and accepts
                                   it, else plain text: this does NOT protect the password
                                   against anyone who can change the traffic */
} XamoSecurityMode;

/** Flag bits of Xamo_EmailSetSessionTrust. */
typedef enum XamoTrustFlags {
    XAMO_TRUST_CA_FILE_ONLY = 1, /**< the CA file's certificates are the only trust anchors */
    XAMO_TRUST_NO_VERIFY = 2     /**< INSECURE: accept any certificate (test servers only) */
} XamoTrustFlags;

/** Directions of the trace callback. */
typedef enum XamoTraceDirection {
    XAMO_TRACE_SENT = 1,     /**< a command line the session sent */
    XAMO_TRACE_RECEIVED = 2, /**< a reply line the session received */
    XAMO_TRACE_INFO = 3      /**< what the connection did: connect, TLS handshake, a message size */
} XamoTraceDirection;

/** Trace: (session, XamoTraceDirection, one line without CR LF, user data). The line is valid
   during the call only. PASS arguments, APOP digests, everything after an IMAP LOGIN and
   everything the client sends in an AUTH exchange appear as "********"; message texts (and IMAP
   literals) appear as their size. */
typedef void(XAMO_CALL* XamoTraceCallback)(XamoSession* session, int32_t direction,
                                           const char* line, uintptr_t user_data);

/**
 * Sets the security mode of an SMTP, POP3 or IMAP session, used from its next connect on. With
 * XAMO_SECURITY_TLS or XAMO_SECURITY_STARTTLS no credential is sent before the handshake and the
 * certificate check have succeeded. A failed handshake or STARTTLS closes the connection; octets
 * the server sends after its STARTTLS or STLS reply and before the handshake fail it with
 * XAMO_TLS_FAILED.
 *
 * @param session an SMTP, POP3 or IMAP session, not connected.
 * @param mode XamoSecurityMode.
 * @retval XAMO_SUCCESS the mode applies from the next connect on.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_INVALID_PARAMETER mode is not a XamoSecurityMode.
 * @retval XAMO_OPERATION_FAILED the session is connected.
 * @see Xamo_EmailSetSessionTrust, Xamo_EmailGetSessionSecurityInfo, Xamo_EmailSmtpConnect,
 * Xamo_EmailPop3Connect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionSecurity(XamoSession* session, int32_t mode);

/**
 * Sets how the server certificate is checked. By default it must chain to the system's trust (the
 * Windows certificate store; OpenSSL's default paths elsewhere), be in force and name the host the
 * session was created with (a DNS name or an IP address). The file is read during the call; the
 * settings apply from the next connect on.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param ca_file a PEM file of one or more certificates added as trust anchors, or null for none.
 * @param flags XamoTrustFlags.
 * @retval XAMO_SUCCESS the settings were stored.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_INVALID_PARAMETER flags holds an unknown bit.
 * @retval XAMO_FILE_READ_FAILED ca_file cannot be read or holds no certificate.
 * @see Xamo_EmailSetSessionSecurity
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionTrust(XamoSession* session, const char* ca_file,
                                                     uint32_t flags);

/**
 * Describes the protected connection as "<protocol>; <cipher suite>; <server certificate
 * subject>", following the text-return protocol (@ref xamo_text_return); the empty text when the
 * last connection was not protected. The cipher suite is the one negotiated, named as OpenSSL names
 * it in every build ("ECDHE-RSA-AES256-GCM-SHA384", "AES128-SHA", TLS 1.3's
 * "TLS_AES_256_GCM_SHA384"); a suite OpenSSL has no name for shows as its number ("0xC0FF").
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailSetSessionSecurity
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetSessionSecurityInfo(XamoSession* session, char* buffer,
                                                            int32_t* size);

/**
 * Installs a trace callback that sees every command sent and every reply line received, with
 * secrets masked (see XamoTraceCallback); null removes it.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param callback the callback, or null; called on the caller's thread during later calls.
 * @param user_data passed back to callback.
 * @retval XAMO_SUCCESS the callback was stored.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @see XamoTraceCallback
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionTrace(XamoSession* session,
                                                     XamoTraceCallback callback,
                                                     uintptr_t user_data);

/* ---- Sessions: login mechanisms --------------------------------------------------------- */
/* Implemented in src/api/auth_mechanisms.cpp (the mechanisms: src/net/sasl_*.cpp). */

/** The mechanisms Xamo_EmailSetAuthMechanisms may allow (bits of its set). */
typedef enum XamoAuthMechanism {
    XAMO_AUTH_LOGIN = 1,         /**< SMTP AUTH LOGIN; for POP3, USER and PASS; for IMAP, LOGIN */
    XAMO_AUTH_PLAIN = 2,         /**< RFC 4616 */
    XAMO_AUTH_CRAM_MD5 = 4,      /**< RFC 2195 */
    XAMO_AUTH_SCRAM_SHA_256 = 8, /**< RFC 5802, RFC 7677: the password never travels */
    XAMO_AUTH_XOAUTH2 = 16,      /**< OAuth 2.0 access token in the password's place */
    XAMO_AUTH_OAUTHBEARER = 32   /**< RFC 7628: the same, standardised */
} XamoAuthMechanism;

/**
 * Sets the mechanisms Xamo_EmailSmtpLogin, Xamo_EmailPop3Login or Xamo_EmailImapLogin may use;
 * takes effect at the next login. 0 (the default) keeps AUTH LOGIN for SMTP, USER and PASS for
 * POP3 and the LOGIN command for IMAP. With a set, the login uses the strongest mechanism both
 * allowed and offered (SMTP: the AUTH line of the latest EHLO reply; POP3: the SASL line of CAPA,
 * plus USER when CAPA lists it or is not understood; IMAP: the AUTH= capabilities, plus the LOGIN
 * command unless LOGINDISABLED is announced), in the order SCRAM-SHA-256, OAUTHBEARER, XOAUTH2,
 * CRAM-MD5, PLAIN, LOGIN. IMAP sends the first client message with AUTHENTICATE when the server
 * offers SASL-IR (RFC 4959). A mechanism that ends for a reason other than the credentials (SMTP
 * 504 or 534, a POP3 -ERR without [AUTH], an IMAP BAD or a NO without AUTHENTICATIONFAILED,
 * AUTHORIZATIONFAILED or EXPIRED, a broken exchange) gives way to the next one; a refusal of the
 * credentials (SMTP 535, POP3 -ERR [AUTH], IMAP NO with one of those codes), a SCRAM server whose
 * signature is wrong or that asks for fewer than 4096 iterations, or the last mechanism failing
 * ends the login with XAMO_AUTHENTICATION_FAILED. The OAuth mechanisms take the access token where
 * the password goes; a server's JSON explanation of a refused token follows the server's final
 * reply in the session's last server response. No network traffic.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param mechanisms XamoAuthMechanism bits, or 0.
 * @retval XAMO_SUCCESS the set applies from the next login on.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session.
 * @retval XAMO_INVALID_PARAMETER mechanisms holds bits outside the set; nothing is changed.
 * @see Xamo_EmailSmtpLogin, Xamo_EmailPop3Login, Xamo_EmailImapLogin
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetAuthMechanisms(XamoSession* session, uint32_t mechanisms);

/* ---- Sessions: OAuth 2.0 sign-in -------------------------------------------------------- */
/* Implemented in src/api/oauth2.cpp (the tokens: src/net/oauth2_client.cpp; HTTPS:
   src/platform/posix/curl_http_client.cpp and src/platform/win32/winhttp_http_client.cpp). */

/** An OAuth 2.0 client: the endpoints, the client's identity and the tokens it has got. Its
   functions may be called from one thread at a time. */
typedef struct XamoOAuth2 XamoOAuth2;

/** Device sign-in: (client, user code, verification URI, seconds until the code expires, user
   data). Called once the codes have arrived, so that the host shows them ("go to URI and enter
   CODE"), and again before every poll of the token endpoint; the texts are valid during the call
   only. Returns 1 to go on waiting, 0 to cancel the sign-in (XAMO_ABORTED). */
typedef int32_t(XAMO_CALL* XamoOAuth2DeviceCallback)(XamoOAuth2* client, const char* user_code,
                                                     const char* verification_uri,
                                                     int32_t seconds_left, uintptr_t user_data);

/** Browser sign-in: (client, the authorization page's URL, user data). Shows the page in the
   host's own web view or browser; the URL is valid during the call only. Returns 1 when the page
   is on its way to the user, 0 to cancel the sign-in (XAMO_ABORTED). */
typedef int32_t(XAMO_CALL* XamoOAuth2BrowserCallback)(XamoOAuth2* client, const char* url,
                                                      uintptr_t user_data);

/**
 * Creates an OAuth 2.0 client. No network traffic. A provider gives its published endpoints and
 * the scopes its SMTP, POP3 and IMAP logins need, a refresh token included: "microsoft" (the
 * "common" tenant) or "microsoft:TENANT" (a tenant name or id) for Microsoft 365 and Outlook.com,
 * "google" for Gmail. With no provider, Xamo_EmailSetOAuth2Endpoints gives the endpoints.
 *
 * @param client receives the client; written only on success.
 * @param provider "microsoft", "microsoft:TENANT", "google", or null; copied.
 * @param client_id the application's client id as the provider registered it; copied.
 * @param client_secret the client secret, or null for a public client (a desktop program);
 *        copied, never traced or shown.
 * @param scopes the scopes separated by spaces, or null for the provider's; copied.
 * @retval XAMO_SUCCESS the client is in *client.
 * @retval XAMO_INVALID_PARAMETER client or client_id is null or empty, provider is unknown or its
 *         tenant holds other characters than letters, digits, "." and "-".
 * @retval XAMO_NO_MEMORY the client could not be allocated.
 * @par Ownership
 * The caller destroys *client with Xamo_EmailDestroyOAuth2.
 * @see Xamo_EmailOAuth2SignInDevice, Xamo_EmailOAuth2GetAccessToken
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateOAuth2(XamoOAuth2** client, const char* provider,
                                                  const char* client_id,
                                                  const char* client_secret, const char* scopes);

/**
 * Destroys a client, wiping its tokens and secret from memory, and sets the caller's variable to
 * null.
 *
 * @param client address of the caller's client variable.
 * @retval XAMO_SUCCESS the client is gone and *client is null.
 * @retval XAMO_INVALID_PARAMETER client is null.
 * @retval XAMO_INVALID_HANDLE *client is null or not an OAuth 2.0 client.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyOAuth2(XamoOAuth2** client);

/**
 * Sets the authorization, token and device authorization endpoints (replacing a provider's).
 *
 * @param client an OAuth 2.0 client.
 * @param authorize_url the authorization endpoint, or null to keep the one set; copied.
 * @param token_url the token endpoint, or null to keep the one set; copied.
 * @param device_url the device authorization endpoint, or null to keep the one set; copied.
 * @retval XAMO_SUCCESS the endpoints are set.
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER a URL is not an https URL; nothing is changed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Endpoints(XamoOAuth2* client,
                                                        const char* authorize_url,
                                                        const char* token_url,
                                                        const char* device_url);

/**
 * Sets how the endpoints' certificates are checked, as Xamo_EmailSetSessionTrust does for the
 * sessions: by default the certificate must chain to the system's trust, be in force and name the
 * endpoint's host. The file is read during the call.
 *
 * @param client an OAuth 2.0 client.
 * @param ca_file a PEM file of one or more certificates added as trust anchors, or null for none.
 * @param flags XamoTrustFlags.
 * @retval XAMO_SUCCESS the settings were stored.
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER flags holds an unknown bit.
 * @retval XAMO_FILE_READ_FAILED ca_file cannot be read or holds no certificate.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Trust(XamoOAuth2* client, const char* ca_file,
                                                    uint32_t flags);

/**
 * Signs in with the device flow (RFC 8628), for programs without a browser of their own: asks
 * the device authorization endpoint for a user code, shows it through the callback and polls the
 * token endpoint at the interval the server asks for (5 seconds more after each "slow_down")
 * until the user has approved or refused or the code has expired. Blocks until then.
 *
 * @param client an OAuth 2.0 client with a device authorization endpoint.
 * @param callback shows the code and may cancel; called on the caller's thread.
 * @param user_data passed back to callback.
 * @retval XAMO_SUCCESS the client holds an access token (and a refresh token when the server
 *         gave one).
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER callback is null.
 * @retval XAMO_OPERATION_FAILED the client has no device authorization endpoint.
 * @retval XAMO_OAUTH2_DENIED the user refused ("access_denied") or the server refused the client.
 * @retval XAMO_OAUTH2_EXPIRED the code expired before the user approved ("expired_token").
 * @retval XAMO_ABORTED the callback returned 0.
 * @retval XAMO_HTTP_FAILED an endpoint gave no usable answer.
 * @retval XAMO_CERTIFICATE_REJECTED an endpoint's certificate was not accepted.
 * @retval XAMO_TIMEOUT an endpoint did not answer in time.
 * @see Xamo_EmailOAuth2GetLastError
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2SignInDevice(XamoOAuth2* client,
                                                        XamoOAuth2DeviceCallback callback,
                                                        uintptr_t user_data);

/**
 * Shows the authorization page of Xamo_EmailOAuth2SignIn through the host instead of the system's
 * browser (hosts with a web view of their own; tests). Null goes back to the system's browser.
 *
 * @param client an OAuth 2.0 client.
 * @param callback the callback, or null; called on the caller's thread during the sign-in.
 * @param user_data passed back to callback.
 * @retval XAMO_SUCCESS the callback was stored.
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @see Xamo_EmailOAuth2SignIn
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Browser(XamoOAuth2* client,
                                                      XamoOAuth2BrowserCallback callback,
                                                      uintptr_t user_data);

/**
 * Signs in through the browser: the authorization code grant with PKCE (S256) and a loopback
 * redirect (RFC 8252). The library listens on 127.0.0.1 on a port the system picks, for the
 * redirect path only, opens the authorization page (ShellExecuteW on Windows, xdg-open elsewhere,
 * or the callback of Xamo_EmailSetOAuth2Browser), takes the one redirect the browser is sent back
 * with, checks its state, answers it with a short page and exchanges the code for the tokens. A
 * request for any other path is answered 404; after the redirect the port is closed. Blocks until
 * the redirect arrives or the time-out passes.
 *
 * @param client an OAuth 2.0 client with authorization and token endpoints.
 * @param login_hint the mailbox to sign in as (the page fills it in), or null.
 * @param timeout_seconds how long to wait for the user, more than 0.
 * @retval XAMO_SUCCESS the client holds an access token (and a refresh token when the server
 *         gave one).
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER timeout_seconds is 0 or less.
 * @retval XAMO_OPERATION_FAILED the client has no authorization or token endpoint.
 * @retval XAMO_ABORTED the page could not be shown, or the callback returned 0.
 * @retval XAMO_OAUTH2_DENIED the user or the server refused, or the redirect's state is not this
 *         sign-in's.
 * @retval XAMO_OAUTH2_EXPIRED no redirect arrived in time.
 * @retval XAMO_SOCKET_ERROR no loopback port could be listened on.
 * @retval XAMO_HTTP_FAILED, XAMO_CERTIFICATE_REJECTED, XAMO_TIMEOUT as for the device sign-in.
 * @see Xamo_EmailOAuth2GetLastError
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2SignIn(XamoOAuth2* client, const char* login_hint,
                                                  int32_t timeout_seconds);

/**
 * Keeps the client's tokens in a file that only the current user can read, and takes the tokens
 * it already holds for this client id and token endpoint, so that a later run signs in without
 * the user (Xamo_EmailOAuth2GetAccessToken renews the access token with the stored refresh
 * token). On Windows the file's contents are encrypted for the user with DPAPI; elsewhere the
 * file is created with mode 0600, and a file that others may read or that belongs to another user
 * is refused. The file is rewritten after every sign-in and renewal; a file that cannot be written
 * then makes that call fail with XAMO_FILE_WRITE_FAILED (the tokens are kept in memory).
 *
 * @param client an OAuth 2.0 client.
 * @param path the store's file (UTF-8), which need not exist yet; or null to stop storing.
 * @retval XAMO_SUCCESS the store is in use (and its tokens, if any, loaded).
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_FILE_READ_FAILED the file cannot be read, is not a token store, or is not
 *         protected; Xamo_EmailOAuth2GetLastError says which. Nothing is changed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Store(XamoOAuth2* client, const char* path);

/**
 * Gives a valid access token, following the text-return protocol (@ref xamo_text_return). A
 * token within 60 seconds of its expiry is first renewed with the refresh token; a new refresh
 * token in the answer replaces the old one. A refresh token the server calls dead
 * ("invalid_grant") is dropped.
 *
 * @param client an OAuth 2.0 client that has signed in.
 * @param buffer receives the token, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_OPERATION_FAILED not signed in: no valid token and no refresh token.
 * @retval XAMO_OAUTH2_DENIED the token endpoint refused the refresh token.
 * @retval XAMO_HTTP_FAILED, XAMO_CERTIFICATE_REJECTED, XAMO_TIMEOUT as for the sign-in.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2GetAccessToken(XamoOAuth2* client, char* buffer,
                                                          int32_t* size);

/**
 * Describes the client's last failure, following the text-return protocol: the server's "error"
 * and "error_description" ("access_denied: the user declined"), or what went wrong on the way
 * (the HTTP client's reason, "HTTP 500: the answer is not a JSON object"). Never a token or the
 * client secret. The empty text after a success.
 *
 * @param client an OAuth 2.0 client.
 * @param buffer receives the text, or null to learn the size.
 * @param size capacity on entry; the length or the size needed on return.
 * @retval XAMO_SUCCESS *size holds the length or the size needed.
 * @retval XAMO_INVALID_HANDLE client is null or not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER size is null.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2GetLastError(XamoOAuth2* client, char* buffer,
                                                        int32_t* size);

/**
 * Makes the session's logins (Xamo_EmailSmtpLogin, Xamo_EmailPop3Login, Xamo_EmailImapLogin) sign
 * in with the client's access tokens for `user`, whatever name and password they are given: each
 * login takes a valid token from the client (renewed when near its expiry) and sends it with the
 * strongest of OAUTHBEARER and XOAUTH2 the server offers, whatever Xamo_EmailSetAuthMechanisms
 * allows; a token the server refuses is renewed once and the login tried again. A login whose
 * token cannot be had fails with the client's code (XAMO_OAUTH2_DENIED, XAMO_HTTP_FAILED, ...,
 * or XAMO_OPERATION_FAILED when it has not signed in). The session shares the client: it stays
 * usable by the session after Xamo_EmailDestroyOAuth2, and the session and the client must then
 * not be used from two threads at once.
 *
 * @param session an SMTP, POP3 or IMAP session.
 * @param client an OAuth 2.0 client, or null to go back to the session's own credentials.
 * @param user the mailbox the tokens are for (the login name); copied. Ignored when client is
 *        null.
 * @retval XAMO_SUCCESS the logins use the client from now on.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP, POP3 or IMAP session, or client is
 *         not an OAuth 2.0 client.
 * @retval XAMO_INVALID_PARAMETER client is given and user is null or empty.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionOAuth2(XamoSession* session, XamoOAuth2* client,
                                                      const char* user);

/* ---- SMTP ------------------------------------------------------------------------------- */
/* Implemented in src/api/smtp.cpp (the protocol: src/net/smtp_session.cpp). */

/**
 * Creates an unconnected SMTP session and starts the platform's sockets for it. No network
 * traffic.
 *
 * @param session receives the session; written only on success.
 * @param host the server: a dotted IPv4 address or a host name, resolved at connect time; copied.
 * @param port the server's TCP port.
 * @retval XAMO_SUCCESS the session is in *session.
 * @retval XAMO_INVALID_PARAMETER session or host is null.
 * @retval XAMO_WINSOCK_UNAVAILABLE the sockets could not be started (Windows).
 * @retval XAMO_NO_MEMORY the session could not be allocated.
 * @par Ownership
 * The caller destroys *session with Xamo_EmailDestroySmtpSession.
 * @see Xamo_EmailDestroySmtpSession, Xamo_EmailSmtpConnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateSmtpSession(XamoSession** session, const char* host,
                                                       int32_t port);

/**
 * Destroys a SMTP session without sending QUIT, cleans up its sockets and sets the caller's
 * variable to null.
 *
 * @param session address of the caller's session variable.
 * @retval XAMO_SUCCESS the session is gone and *session is null.
 * @retval XAMO_INVALID_PARAMETER session is null.
 * @retval XAMO_INVALID_HANDLE *session is null or not an SMTP session.
 * @see Xamo_EmailCreateSmtpSession, Xamo_EmailSmtpDisconnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroySmtpSession(XamoSession** session);

/**
 * Connects to the SMTP server, reads its 220 greeting and greets with EHLO, falling back to HELO
 * when EHLO is refused. With a security mode (Xamo_EmailSetSessionSecurity) the connection is
 * protected first: TLS from the first octet, or STARTTLS after EHLO and then EHLO again; no
 * credential is ever sent before the handshake and the certificate check succeed. An existing
 * connection is closed first.
 *
 * @param session an SMTP session.
 * @retval XAMO_SUCCESS connected and greeted.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_HOST_NOT_FOUND the host is neither a dotted address nor resolvable.
 * @retval XAMO_UNEXPECTED_REPLY the greeting is not 220, or HELO was refused too; or a reply is
 *         no SMTP reply (a line without a three-digit code from 200 to 599 followed by a space,
 *         a hyphen or its end, lines whose codes differ, a NUL): the connection is then closed.
 *         Every SMTP export reads its replies this way.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out, or the connect attempt
 *         ran out of it.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED the TLS handshake failed (with a security mode set by
 *         Xamo_EmailSetSessionSecurity).
 * @retval XAMO_CERTIFICATE_REJECTED the server's certificate is not trusted, not in force or for
 *         another name.
 * @retval XAMO_TLS_NOT_OFFERED with XAMO_SECURITY_STARTTLS: the server does not offer STARTTLS
 *         (STLS) or refused it; the connection is closed, never used unprotected.
 * @retval XAMO_SOCKET_ERROR a socket operation failed, or the local host name (for EHLO) could not
 *         be read.
 * @retval XAMO_NO_MEMORY a reply could not be stored.
 * @see Xamo_EmailSmtpLogin, Xamo_EmailSmtpSendMessage, Xamo_EmailSmtpDisconnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpConnect(XamoSession* session);

/**
 * Stores copies of the login name and password for Xamo_EmailSmtpLogin and the compose dialog;
 * null clears either. No network traffic.
 *
 * @param session an SMTP session.
 * @param user_name the login name, or null.
 * @param password the password, or null; kept only in memory, wiped when replaced or destroyed.
 * @retval XAMO_SUCCESS both were stored.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailSmtpLogin
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetAuthInfo(XamoSession* session, const char* user_name,
                                                     const char* password);

/**
 * Logs in with AUTH LOGIN, or with the strongest mechanism both allowed by
 * Xamo_EmailSetAuthMechanisms and offered by the server, answering with the name and password
 * stored by Xamo_EmailSmtpSetAuthInfo. Needs a session greeted with EHLO whose reply lists an AUTH
 * mechanism: when it lists none (a port that wants STARTTLS first, a server without AUTH),
 * nothing is sent and the login fails with XAMO_NO_ALLOWED_MECHANISM, whatever the mechanisms
 * set. A session given an OAuth 2.0 client by Xamo_EmailSetSessionOAuth2 logs in with the
 * client's token instead.
 *
 * @param session an SMTP session, connected.
 * @param unused ignored.
 * @retval XAMO_SUCCESS the server accepted the login (235).
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_OPERATION_FAILED the session was not greeted with EHLO (or is not connected).
 * @retval XAMO_UNEXPECTED_REPLY the server did not prompt (334) for the name or the password.
 * @retval XAMO_AUTHENTICATION_FAILED the final reply is not 235 (the server refused the
 *         credentials, or the last mechanism tried failed).
 * @retval XAMO_NO_ALLOWED_MECHANISM no mechanism is both allowed and offered; or the EHLO
 *         reply lists no AUTH mechanism at all.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY an answer could not be encoded.
 * @see Xamo_EmailSmtpSetAuthInfo, Xamo_EmailSetAuthMechanisms, Xamo_EmailSmtpConnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpLogin(XamoSession* session, int32_t unused);

/**
 * Sends one command line (CR LF added when missing) and reads the first line of the reply; the
 * reply code is not judged. The reply is then available through
 * Xamo_EmailSmtpGetLastServerResponse.
 *
 * @param session an SMTP session, connected.
 * @param command the command line; never logged.
 * @retval XAMO_SUCCESS the command was sent and a reply line read.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER command is null.
 * @retval XAMO_OPERATION_FAILED the session is not connected.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the line could not be made.
 * @see Xamo_EmailSmtpGetLastServerResponse
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendCommand(XamoSession* session, const char* command);

/**
 * Copies the last reply the server sent into the caller's buffer, cut to fit with its NUL. This is
 * not the text-return protocol of the reading functions: a reply too long is cut rather than
 * refused.
 *
 * @param session an SMTP session.
 * @param buffer receives the reply, or null to learn its size.
 * @param size capacity on entry (not 0); on return the number of characters copied, or with a null
 *        buffer the reply's length + 1 (1 when there is no reply).
 * @retval XAMO_SUCCESS the reply (possibly cut) was copied, or its size reported.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER size is null or *size is 0.
 * @see Xamo_EmailSmtpSendCommand
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetLastServerResponse(XamoSession* session, char* buffer,
                                                               uint32_t* size);

/**
 * Sends a composed message in one mail transaction: the message is serialized with a Date and a
 * Message-ID, MAIL FROM names the first author, RCPT TO every To, Cc and Bcc recipient (group
 * members included), and DATA carries the text. Files added by path are encoded in blocks as
 * they are sent. After a success the message keeps the Date, Message-ID and boundaries it was
 * sent with, for the copy that Xamo_EmailImapAppendMessage (and, for a message built with the
 * text, HTML and typed-part functions, Xamo_EmailSaveMessage) makes of it. To a server that does
 * not offer 8BITMIME, a message whose text holds octets of 128 or more (an enclosed message, an
 * 8-bit typed part) goes with those parts re-encoded: quoted-printable for text, base64
 * otherwise, the walk going into multiparts and enclosed messages; a 7-bit message goes exactly
 * as it would to any server. A message with a UTF-8 address (XAMO_MESSAGE_UTF8) goes with
 * SMTPUTF8 on MAIL FROM (RFC 6531).
 *
 * @param session an SMTP session, connected (and logged in if the server asks for it).
 * @param message a composed message (kind 1); checked after the session.
 * @param unused ignored.
 * @param progress called as octets go out, or null; return 0 from it to stop (the connection is
 *        then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the server accepted the message (250 after DATA).
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session, or message is not of kind 1.
 * @retval XAMO_NO_AUTHOR the message has no author.
 * @retval XAMO_NO_SENDER the message has two or more authors and no sender.
 * @retval XAMO_NO_RECIPIENTS the message has no recipient.
 * @retval XAMO_INVALID_ADDRESS an envelope address holds a line break.
 * @retval XAMO_OPERATION_FAILED the session is not connected, or there is no clock to date the
 *         message by.
 * @retval XAMO_UNEXPECTED_REPLY MAIL FROM, a RCPT TO, DATA or the data (or, with
 *         XAMO_SMTP_CHUNKING, a BDAT chunk) was refused.
 * @retval XAMO_FILE_READ_FAILED a file added by path vanished or changed since it was added:
 *         before any traffic, or during the data, when the connection is closed without ending
 *         it, so that the server discards the message.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_MESSAGE_TOO_LARGE the server announced a SIZE limit below the message's size;
 *         nothing was sent.
 * @retval XAMO_8BIT_NOT_ACCEPTED the server does not offer 8BITMIME and an octet of 128 or more
 *         sits where no encoding can reach it (a header field of an enclosed message, a
 *         multipart's preamble, a part already declared base64); nothing was sent.
 * @retval XAMO_SMTPUTF8_NOT_OFFERED an address of the message is UTF-8 and the server does not
 *         offer SMTPUTF8; nothing was sent.
 * @retval XAMO_NO_MEMORY the text could not be made.
 * @see Xamo_EmailSmtpConnect, Xamo_EmailSmtpShowSendDialog
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendMessage(XamoSession* session,
                                                     XamoMessageHandle* message, int32_t unused,
                                                     XamoSendProgressCallback progress,
                                                     uintptr_t user_data);

/* ---- SMTP: stored messages and pipelined sending ---------------------------------------- */
/* Implemented in src/api/smtp.cpp (the protocol: src/net/smtp_session_transfer.cpp). Messages go
   from a file to the server in blocks, so memory stays bounded whatever their size. */

/** Flag bits of Xamo_EmailSmtpSetSendOptions. */
typedef enum XamoSmtpSendOptions {
    XAMO_SMTP_PIPELINING = 1,      /**< MAIL FROM and every RCPT TO in one batch (RFC 2920) when
                                        the server offers PIPELINING */
    XAMO_SMTP_PARTIAL_DELIVERY = 2, /**< go on to DATA when some recipients are refused and at
                                        least one is accepted */
    XAMO_SMTP_MAIL_PARAMETERS = 4,  /**< MAIL FROM declares the message's size (SIZE=n, RFC 1870)
                                        and its 8-bit text (BODY=8BITMIME, RFC 6152) when the
                                        server offers SIZE and 8BITMIME */
    XAMO_SMTP_CHUNKING = 8          /**< the message goes as BDAT chunks of 1 MiB, not dot-stuffed
                                        (RFC 3030), when the server offers CHUNKING: a stored file
                                        or a composed message built in memory whose text already
                                        has CR LF line ends throughout, ending with one (others go
                                        by DATA, as do messages signed with DKIM). With a
                                        progress callback the text goes as one chunk, so that
                                        the callback counts it whole. A stored file holding
                                        a zero octet goes whole as BODY=BINARYMIME when the
                                        server offers BINARYMIME too. To a server that offers
                                        PIPELINING the chunks go without waiting for each
                                        reply. A refused chunk ends the send
                                        with XAMO_UNEXPECTED_REPLY and that reply as the last
                                        response; RSET follows so that the session stays in
                                        step */
} XamoSmtpSendOptions;

/**
 * Sets how later sends of the session go. 0, the default, sends one command at a time and fails
 * a send at the first refused recipient. Checks the handle only; no network traffic.
 *
 * @param session an SMTP session.
 * @param options XamoSmtpSendOptions bits; unknown bits are ignored.
 * @retval XAMO_SUCCESS the options apply from the next send on.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @see Xamo_EmailSmtpSendMessage, Xamo_EmailSmtpSendMessageFile,
 *      Xamo_EmailSmtpGetRecipientResult
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetSendOptions(XamoSession* session, uint32_t options);

/**
 * Sends the message stored in the file at path as it stands (up to its first zero octet; whole
 * with XAMO_SMTP_CHUNKING to a server that offers CHUNKING and BINARYMIME), in one
 * mail transaction with the envelope given: MAIL FROM from, RCPT TO each of the count
 * recipients. The text is read and sent in blocks, dot-stuffed, with bare CR and LF made CR LF
 * and the terminator line added, as Xamo_EmailSmtpSendMessage sends a composed message. Checks
 * the handle, then path, recipients, count and each recipient for null, then every address for
 * CR or LF, then that the file can be read, before any network traffic. A file that cannot be
 * read to the end during the send closes the connection without ending the data, so the server
 * keeps nothing. The outcome for each recipient is readable afterwards through
 * Xamo_EmailSmtpGetRecipientResult. Nothing passed in is kept after the call.
 *
 * @param session an SMTP session, connected (and logged in if the server asks for it).
 * @param path the file holding the message text.
 * @param from the envelope sender; null sends the null reverse-path.
 * @param recipients count envelope recipient addresses, none null.
 * @param count the number of recipients, at least 1.
 * @param progress called with the octets of the data text sent so far, or null; return 0 from it
 *        to stop (the connection is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the server accepted the message (250 after the data).
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER path or recipients is null, count is below 1, or a recipient is
 *         null.
 * @retval XAMO_INVALID_ADDRESS from or a recipient holds CR or LF.
 * @retval XAMO_FILE_READ_FAILED the file cannot be opened or read, is longer than 4 GiB of data
 *         text, or could not be read to the end during the send (the connection is closed).
 * @retval XAMO_UNEXPECTED_REPLY MAIL FROM, a RCPT TO (or, with XAMO_SMTP_PARTIAL_DELIVERY, every
 *         RCPT TO), DATA or the data (or, with XAMO_SMTP_CHUNKING, a BDAT chunk) were refused.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_MESSAGE_TOO_LARGE the server announced a SIZE limit below the message's size;
 *         nothing was sent.
 * @retval XAMO_8BIT_NOT_ACCEPTED the text holds octets of 128 or more and the server does not
 *         offer 8BITMIME (or was greeted with HELO); nothing was sent.
 * @retval XAMO_SMTPUTF8_NOT_OFFERED from or a recipient holds octets of 128 or more and the
 *         server does not offer SMTPUTF8; nothing was sent. When it does, MAIL FROM carries
 *         SMTPUTF8.
 * @retval XAMO_NO_MEMORY the blocks or the envelope could not be allocated.
 * @see Xamo_EmailSmtpSetSendOptions, Xamo_EmailSmtpGetRecipientCount,
 *      Xamo_EmailSmtpGetRecipientResult, Xamo_EmailSmtpGetLastServerResponse
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSendMessageFile(
    XamoSession* session, const char* path, const char* from, const char* const* recipients,
    int32_t count, XamoSendProgressCallback progress, uintptr_t user_data);

/**
 * Reports the number of envelope recipients of the session's last send (0 before any). Checks
 * the handle, then count. No network traffic.
 *
 * @param session an SMTP session.
 * @param count receives the number of recipients.
 * @retval XAMO_SUCCESS *count holds the number.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER count is null.
 * @see Xamo_EmailSmtpGetRecipientResult, Xamo_EmailSmtpSendMessageFile
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientCount(XamoSession* session, int32_t* count);

/**
 * Reports one envelope recipient of the last send: its address by the text-return protocol and
 * the code of the server's reply to its RCPT TO. Checks the handle, then size and reply_code,
 * then the index. No network traffic.
 *
 * @param session an SMTP session.
 * @param index the recipient, from 0 to one less than Xamo_EmailSmtpGetRecipientCount.
 * @param address receives the address, or null to learn its size.
 * @param size capacity on entry (not 0); on return the number of characters copied, or with a null
 *        address the address's length + 1.
 * @param reply_code receives the reply code (250 accepted; 0 when the RCPT TO was never sent,
 *        after an earlier failure).
 * @retval XAMO_SUCCESS the address (possibly cut) and the reply code were written.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER size or reply_code is null, *size is 0, or index is out of range.
 * @see Xamo_EmailSmtpGetRecipientCount, Xamo_EmailSmtpSendMessageFile
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientResult(XamoSession* session, int32_t index,
                                                            char* address, int32_t* size,
                                                            int32_t* reply_code);

/**
 * Signs every message the SMTP session sends afterwards (Xamo_EmailSmtpSendMessage,
 * Xamo_EmailSmtpSendMessageFile) with a DKIM signer as well: each call adds one (an RSA and an
 * Ed25519 signer together, as RFC 8463 advises), and a null signer removes them all. The
 * signatures cover the data text exactly as sent, its line breaks made CR LF, before
 * dot-stuffing. Their body hash is computed in a pass over the message before its data goes
 * out, so a stored message is still read in windows and the files of a composed message are
 * read (and encoded) twice, memory staying bounded whatever their size. A composed message goes
 * with its 8-bit parts re-encoded (quoted-printable for text, base64 otherwise) whatever the
 * server offers, so that a relay that downgrades 8-bit text cannot break the body hash; 8-bit
 * octets no re-encoding reaches (UTF-8 header fields) are signed as they stand.
 *
 * @param session an SMTP session.
 * @param signer a signer, or null.
 * @retval XAMO_SUCCESS the signer is added (or all removed).
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_NO_MEMORY the signer could not be added.
 * @par Ownership
 * The session shares the signer: freeing it while the session lives is allowed, and it goes when
 * both are done with it.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionDkim(XamoSession* session, XamoDkimSigner* signer);

/**
 * Reports the server's whole reply to one envelope recipient's RCPT TO in the last send, by the
 * text-return protocol: its code, the enhanced status code when the server gives one (RFC 3463,
 * offered as ENHANCEDSTATUSCODES), and its text, as in "550 5.1.1 No such user"; the lines of a
 * multi-line reply are kept, joined by CR LF, without the final CR LF. A recipient whose RCPT
 * TO was never sent (after an earlier failure), or whose reply could not be kept for lack of
 * memory, gives the empty text. Checks the handle, then size, then the index. No network traffic.
 *
 * @param session an SMTP session.
 * @param index the recipient, from 0 to one less than Xamo_EmailSmtpGetRecipientCount.
 * @param buffer receives the reply text, or null to learn its size.
 * @param size capacity on entry; on return the text's length when it was copied, otherwise its
 *        length + 1 (nothing is written when it does not fit).
 * @retval XAMO_SUCCESS the text was copied, or its size reported.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER size is null, or index is out of range.
 * @see Xamo_EmailSmtpGetRecipientResult, Xamo_EmailSmtpGetRecipientCount
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetRecipientStatus(XamoSession* session, int32_t index,
                                                            char* buffer, int32_t* size);

/* ---- SMTP: delivery status notifications (RFC 3461) -------------------------------------- */
/* Implemented in src/api/smtp.cpp (the parameters: src/net/smtp_dsn.cpp). */

/** NOTIFY values of Xamo_EmailSmtpSetDsn: any of the first three together, or NEVER alone. */
typedef enum XamoDsnNotify {
    XAMO_DSN_NOTIFY_SUCCESS = 1, /**< a report when the message is delivered (or relayed on to
                                      a server without DSN) */
    XAMO_DSN_NOTIFY_FAILURE = 2, /**< a report when delivery fails */
    XAMO_DSN_NOTIFY_DELAY = 4,   /**< a report when delivery is delayed */
    XAMO_DSN_NOTIFY_NEVER = 8    /**< no report at all, not even a failure */
} XamoDsnNotify;

/** RET values of Xamo_EmailSmtpSetDsn: what a failure report carries of the message. */
typedef enum XamoDsnReturn {
    XAMO_DSN_RET_FULL = 1, /**< the whole message */
    XAMO_DSN_RET_HDRS = 2  /**< its header only */
} XamoDsnReturn;

/**
 * Asks delivery status notifications of the session's later sends (Xamo_EmailSmtpSendMessage,
 * Xamo_EmailSmtpSendMessageFile). When the latest EHLO reply offers DSN, MAIL FROM carries
 * RET= and ENVID= (the envelope ID as xtext) as asked, and each RCPT TO carries NOTIFY= as asked
 * and ORCPT=rfc822; with its address as xtext (an address holding octets of 128 or more gets no
 * ORCPT). A server that does not offer DSN, or one greeted with HELO, gets none of them: the send
 * goes on without and succeeds as it would have; Xamo_EmailSmtpGetDsnUsed tells afterwards
 * whether the parameters went. notify 0, ret 0 and a null or empty envid together ask nothing,
 * which is the default and sends exactly the envelope of a session that never called this.
 * Checks the handle, then notify, then ret, then envid; on any failure the request stays as it
 * was. No network traffic.
 *
 * @param session an SMTP session.
 * @param notify 0 (the server decides: usually failures and delays), a combination of
 *        XAMO_DSN_NOTIFY_SUCCESS, _FAILURE and _DELAY, or XAMO_DSN_NOTIFY_NEVER alone.
 * @param ret 0 (the server decides), XAMO_DSN_RET_FULL or XAMO_DSN_RET_HDRS.
 * @param envid the envelope ID the reports quote back as Original-Envelope-Id: 1 to 100
 *        printable US-ASCII characters (space to "~"); null or empty for none. Copied.
 * @retval XAMO_SUCCESS the request applies from the next send on.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER notify has an unknown bit or NEVER with another bit; ret is not
 *         0, 1 or 2; envid is longer than 100 characters or holds a character outside space to "~".
 * @retval XAMO_NO_MEMORY the envelope ID could not be copied.
 * @see Xamo_EmailSmtpGetDsnUsed
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpSetDsn(XamoSession* session, uint32_t notify, int32_t ret,
                                                const char* envid);

/**
 * Reports whether the envelope of the session's last send carried the DSN parameters that
 * Xamo_EmailSmtpSetDsn asked for: 1 when they went (the server offered DSN), 0 when nothing was
 * asked, the server does not offer DSN, no send has been made, or the last send stopped before
 * MAIL FROM (a message too large, 8-bit text refused). Checks the handle, then used. No network
 * traffic.
 *
 * @param session an SMTP session.
 * @param used receives 1 or 0.
 * @retval XAMO_SUCCESS *used holds the answer.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session.
 * @retval XAMO_INVALID_PARAMETER used is null.
 * @see Xamo_EmailSmtpSetDsn
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpGetDsnUsed(XamoSession* session, int32_t* used);

/* ---- POP3 ------------------------------------------------------------------------------- */
/* Implemented in src/api/pop3.cpp (the protocol: src/net/pop3_session.cpp). */

/** Flag bit of Xamo_EmailPop3GetMessage. */
typedef enum XamoPop3Flags {
    XAMO_POP3_HEADERS_ONLY = 1 /**< fetch the header block only (TOP n 0) */
} XamoPop3Flags;

/** Capacity of XamoPop3IdEntry.unique_id: at most 70 characters and the NUL. */
#define XAMO_POP3_UNIQUE_ID_SIZE 71

/** One entry of a POP3 size listing (8 bytes in both builds; offsets 0, 4); lists are
    allocated by the library and freed with Xamo_EmailPop3FreeMessageSizeList. */
typedef struct XamoPop3SizeEntry {
    int32_t message_number; /**< the message's number, from 1 */
    uint32_t size;          /**< octets, as the server listed them */
} XamoPop3SizeEntry;

/** One entry of a POP3 unique-ID listing: exactly 75 bytes in both builds (offsets 0, 4),
    no padding, so entries of a list lie 75 bytes apart. Lists are allocated by the library
    and freed with Xamo_EmailPop3FreeMessageIDList; a single entry for
    Xamo_EmailPop3GetMessageID is the caller's. */
#pragma pack(push, 1)
typedef struct XamoPop3IdEntry {
    int32_t message_number;                   /**< the message's number, from 1 */
    char unique_id[XAMO_POP3_UNIQUE_ID_SIZE]; /**< NUL-terminated */
} XamoPop3IdEntry;
#pragma pack(pop)

#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(XamoPop3IdEntry) == 75, "XamoPop3IdEntry must be 75 bytes");
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(XamoPop3IdEntry) == 75, "XamoPop3IdEntry must be 75 bytes");
#else
typedef char xamo_pop3_id_entry_is_75_bytes[(sizeof(XamoPop3IdEntry) == 75) ? 1 : -1];
#endif

/**
 * Creates an unconnected POP3 session and starts the platform's sockets for it. No network
 * traffic.
 *
 * @param session receives the session; written only on success.
 * @param host the server: a dotted IPv4 address or a host name, resolved at connect time; copied.
 * @param port the server's TCP port.
 * @retval XAMO_SUCCESS the session is in *session.
 * @retval XAMO_INVALID_PARAMETER session or host is null.
 * @retval XAMO_WINSOCK_UNAVAILABLE the sockets could not be started (Windows).
 * @retval XAMO_NO_MEMORY the session could not be allocated.
 * @par Ownership
 * The caller destroys *session with Xamo_EmailDestroyPop3Session.
 * @see Xamo_EmailDestroyPop3Session, Xamo_EmailPop3Connect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreatePop3Session(XamoSession** session, const char* host,
                                                       int32_t port);

/**
 * Destroys a POP3 session without sending QUIT (so the messages marked for deletion are kept),
 * cleans up its sockets and sets the caller's variable to null.
 *
 * @param session address of the caller's session variable.
 * @retval XAMO_SUCCESS the session is gone and *session is null.
 * @retval XAMO_INVALID_PARAMETER session is null.
 * @retval XAMO_INVALID_HANDLE *session is null or not a POP3 session.
 * @see Xamo_EmailCreatePop3Session, Xamo_EmailPop3Disconnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyPop3Session(XamoSession** session);

/**
 * Connects to the POP3 server and reads its greeting (which is not judged). With a security mode
 * (Xamo_EmailSetSessionSecurity) the connection is protected first: TLS from the first octet, or
 * STLS after the greeting. An existing connection is closed first.
 *
 * @param session a POP3 session.
 * @retval XAMO_SUCCESS connected.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_HOST_NOT_FOUND the host is neither a dotted address nor resolvable.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out, or the connect attempt
 *         ran out of it.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED the TLS handshake failed (with a security mode set by
 *         Xamo_EmailSetSessionSecurity).
 * @retval XAMO_CERTIFICATE_REJECTED the server's certificate is not trusted, not in force or for
 *         another name.
 * @retval XAMO_TLS_NOT_OFFERED with XAMO_SECURITY_STARTTLS: the server does not offer STARTTLS
 *         (STLS) or refused it; the connection is closed, never used unprotected.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the greeting could not be stored.
 * @see Xamo_EmailPop3Login, Xamo_EmailPop3Disconnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Connect(XamoSession* session);

/**
 * Stores copies of the login name and password, then logs in with USER and PASS, or with the
 * strongest mechanism both allowed by Xamo_EmailSetAuthMechanisms and offered by the server. A
 * session given an OAuth 2.0 client by Xamo_EmailSetSessionOAuth2 logs in with the client's token
 * instead, and user_name and password are ignored (they may be null).
 *
 * @param session a POP3 session, connected and not yet logged in.
 * @param user_name the login name.
 * @param password the password; kept only in memory, wiped when replaced or destroyed, never
 *        logged.
 * @param unused ignored.
 * @retval XAMO_SUCCESS logged in; the other POP3 commands may follow.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_OPERATION_FAILED already logged in, user_name or password is null, or the session
 *         is not connected.
 * @retval XAMO_INVALID_PARAMETER user_name or password holds a line break.
 * @retval XAMO_UNEXPECTED_REPLY USER was refused.
 * @retval XAMO_AUTHENTICATION_FAILED PASS was refused (or the credentials, or the last mechanism
 *         tried).
 * @retval XAMO_NO_ALLOWED_MECHANISM no mechanism is both allowed and offered.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailPop3Connect, Xamo_EmailSetAuthMechanisms
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3Login(XamoSession* session, const char* user_name,
                                               const char* password, int32_t unused);

/**
 * Sends NOOP, for example to keep a connection open.
 *
 * @param session a POP3 session, logged in.
 * @retval XAMO_SUCCESS the server answered +OK.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3SendNoop(XamoSession* session);

/**
 * Sends STAT and reports the number of messages and their total size.
 *
 * @param session a POP3 session, logged in.
 * @param count receives the number of messages, or null.
 * @param total_size receives the total size in octets, or null (not both null).
 * @retval XAMO_SUCCESS each non-null pointer holds its number.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER count and total_size are both null.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the reply cannot be read as two
 *         numbers.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK, or holds a number with a sign or one that
 *         does not fit (a count past 2147483647, a size past 4294967295), or a NUL.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetDropListing(XamoSession* session, int32_t* count,
                                                        uint32_t* total_size);

/**
 * Sends LIST n and reports the size of message n.
 *
 * @param session a POP3 session, logged in.
 * @param message_number the message, from 1.
 * @param size receives the size in octets.
 * @retval XAMO_SUCCESS *size holds the size.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER size is null, or message_number is below 1 (checked after the
 *         login state).
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the reply cannot be read.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK (no such message), or holds a number with a
 *         sign or one that does not fit (see Xamo_EmailPop3GetMessageSizeList).
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @see Xamo_EmailPop3GetMessageSizeList
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageSize(XamoSession* session,
                                                        int32_t message_number, uint32_t* size);

/**
 * Sends LIST and hands out the whole listing as an array of XamoPop3SizeEntry records.
 * A listing is bounded by what a real maildrop holds: at most 1,000,000 lines and 96,000,000
 * octets; a longer one is refused (and the connection closed when it was not read to its end).
 *
 * @param session a POP3 session, logged in.
 * @param list receives the array, or null when the maildrop is empty.
 * @param count receives the number of entries.
 * @retval XAMO_SUCCESS *list and *count hold the listing.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER list or count is null.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or a line of the listing cannot be
 *         read.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK; or a line holds a number with a sign, a
 *         message number of 0 or past 2147483647, a size past 4294967295, or a NUL; or the
 *         listing is longer than the bound.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the array could not be allocated.
 * @par Ownership
 * The array is the library's: free it with Xamo_EmailPop3FreeMessageSizeList.
 * @see Xamo_EmailPop3FreeMessageSizeList
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageSizeList(XamoSession* session,
                                                            XamoPop3SizeEntry** list,
                                                            int32_t* count);

/**
 * Frees a size list the library handed out and sets the caller's variable to null; a null *list is
 * accepted.
 *
 * @param list address of the caller's variable.
 * @retval XAMO_SUCCESS the list was freed.
 * @retval XAMO_INVALID_PARAMETER list is null.
 * @see Xamo_EmailPop3GetMessageSizeList
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3FreeMessageSizeList(XamoPop3SizeEntry** list);

/**
 * Frees a unique-ID list the library handed out and sets the caller's variable to null; a null
 * *list is accepted. The same function as Xamo_EmailPop3FreeMessageSizeList.
 *
 * @param list address of the caller's variable.
 * @retval XAMO_SUCCESS the list was freed.
 * @retval XAMO_INVALID_PARAMETER list is null.
 * @see Xamo_EmailPop3GetMessageIDList
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3FreeMessageIDList(XamoPop3IdEntry** list);

/**
 * Sends UIDL n for entry->message_number and copies the unique ID into the caller's entry.
 *
 * @param session a POP3 session, logged in.
 * @param entry the caller's entry: message_number is read, unique_id written.
 * @retval XAMO_SUCCESS entry->unique_id holds the ID.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER entry is null, or its message number is below 1 (checked after
 *         the login state).
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the reply cannot be read.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK (no such message), or holds a message
 *         number that does not fit, or a unique ID longer than 70 characters (it is never cut:
 *         two such IDs would come back alike).
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @see Xamo_EmailPop3GetMessageIDList
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageID(XamoSession* session, XamoPop3IdEntry* entry);

/**
 * Sends UIDL and hands out the whole listing as an array of XamoPop3IdEntry records. A unique ID
 * longer than 70 characters (more than RFC 1939 allows and an entry holds) is never cut: its
 * entry keeps its message number and gets an empty unique_id, which no real ID is, so that the
 * caller can tell that message apart and the other entries stay usable. The listing is bounded
 * as LIST's is (Xamo_EmailPop3GetMessageSizeList).
 *
 * @param session a POP3 session, logged in.
 * @param list receives the array, or null when the maildrop is empty.
 * @param count receives the number of entries.
 * @retval XAMO_SUCCESS *list and *count hold the listing.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER list or count is null.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or a line of the listing cannot be
 *         read.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK; or a line holds a message number with a
 *         sign, of 0 or past 2147483647, or a NUL; or the listing is longer than the bound.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the array could not be allocated.
 * @par Ownership
 * The array is the library's: free it with Xamo_EmailPop3FreeMessageIDList.
 * @see Xamo_EmailPop3FreeMessageIDList
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessageIDList(XamoSession* session,
                                                          XamoPop3IdEntry** list, int32_t* count);

/**
 * Fetches message n (RETR, or TOP n 0 for the header block only), undoes the dot-stuffing and
 * parses it into a new parsed message (kind 2).
 *
 * @param session a POP3 session, logged in.
 * @param message receives the new handle; written only on success.
 * @param message_number the message, from 1.
 * @param flags XamoPop3Flags.
 * @param progress called as characters arrive, or null; return 0 from it to stop (the connection
 *        is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the handle is in *message.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER message is null, or message_number is below 1 (checked after the
 *         login state).
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK (no such message).
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the text or the message could not be allocated.
 * @par Ownership
 * The caller frees *message with Xamo_EmailFreeMessage.
 * @see Xamo_EmailPop3MarkForDelete, Xamo_EmailFreeMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetMessage(XamoSession* session,
                                                    XamoMessageHandle** message,
                                                    int32_t message_number, uint32_t flags,
                                                    XamoReceiveProgressCallback progress,
                                                    uintptr_t user_data);

/**
 * Sends DELE n; the server deletes marked messages after a successful QUIT
 * (Xamo_EmailPop3Disconnect), not when the session is destroyed.
 *
 * @param session a POP3 session, logged in.
 * @param message_number the message, from 1.
 * @retval XAMO_SUCCESS the message is marked.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_INVALID_PARAMETER message_number is below 1.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @see Xamo_EmailPop3UnMarkAll, Xamo_EmailPop3Disconnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3MarkForDelete(XamoSession* session,
                                                       int32_t message_number);

/**
 * Sends RSET, removing every deletion mark of the session.
 *
 * @param session a POP3 session, logged in.
 * @retval XAMO_SUCCESS no message is marked any more.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @see Xamo_EmailPop3MarkForDelete
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3UnMarkAll(XamoSession* session);

/**
 * Reports the last reply the server sent, as it came (status line and CR LF; after LIST, UIDL or
 * a login with mechanisms, the lines that followed it too), by the text-return protocol: after a
 * failed login, the server's own refusal. A message retrieved successfully leaves no reply
 * (size 1). No network traffic.
 *
 * @param session a POP3 session.
 * @param buffer receives the reply, or null to learn its size.
 * @param size capacity on entry; on return the number of characters copied, or the reply's
 *        length + 1 (1 when there is none) when the buffer is null or too small.
 * @retval XAMO_SUCCESS the reply was copied, or its size reported.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailPop3Login
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailPop3GetLastServerResponse(XamoSession* session, char* buffer,
                                                               int32_t* size);

/* ---- POP3: stored messages -------------------------------------------------------------- */
/* Implemented in src/api/pop3.cpp (the protocol: src/net/pop3_session_save.cpp). Messages go
   from the server to a file in blocks, so memory stays bounded whatever their size. */

/** Flag bits of Xamo_EmailPop3SaveMessage. */
typedef enum XamoPop3SaveFlags {
    XAMO_POP3_SAVE_OVERWRITE = 1,    /**< replace an existing file; without it the call fails */
    XAMO_POP3_SAVE_HEADERS_ONLY = 2, /**< save the header block only (TOP n 0) */
    XAMO_POP3_SAVE_KEEP_PARTIAL = 4  /**< keep what was written when the transfer fails */
} XamoPop3SaveFlags;

/**
 * Retrieves a message (RETR, or TOP n 0 with XAMO_POP3_SAVE_HEADERS_ONLY) straight into the file
 * at path, with the status line and the closing line removed and dot-stuffing undone as
 * Xamo_EmailPop3GetMessage does; only a few blocks are held, whatever the size. NUL octets are
 * written as received. Checks the handle, then path, then the session's own checks (logged in,
 * number at least 1); a file that exists without XAMO_POP3_SAVE_OVERWRITE, or cannot be created,
 * fails before the command is sent. A write that fails (a full disk) is reported once the rest of
 * the message has been read and dropped, so the session stays usable. On any failure the file is
 * removed unless XAMO_POP3_SAVE_KEEP_PARTIAL is set (a device such as /dev/null is never
 * removed). The file is the caller's.
 *
 * @param session a POP3 session, logged in.
 * @param message_number the message, from 1.
 * @param path the file to write.
 * @param flags XamoPop3SaveFlags bits.
 * @param progress called with the characters received so far, or null; return 0 from it to stop
 *        (the connection is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the message is in the file.
 * @retval XAMO_INVALID_HANDLE session is null or not a POP3 session.
 * @retval XAMO_INVALID_PARAMETER path is null, or message_number is below 1.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_FILE_WRITE_FAILED the file exists (without XAMO_POP3_SAVE_OVERWRITE), cannot be
 *         created, or a write failed.
 * @retval XAMO_UNEXPECTED_REPLY the reply is not +OK, or cannot be read.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_TIMEOUT no reply data came within the session's time-out.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a reply was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, the handshake or a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the blocks could not be allocated.
 * @see Xamo_EmailPop3GetMessage, Xamo_EmailPop3GetMessageSize, Xamo_EmailPop3Login
 */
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
 * the library cannot read, closes the connection; so does a number the session takes from a
 * response (a message number, UID, count, size, UIDVALIDITY, UIDNEXT) that has a sign or does
 * not fit in 32 bits, or a UID of 0 (XAMO_UNEXPECTED_REPLY). The secure-connection functions
 * (Xamo_EmailSetSessionSecurity, ...Trust, ...SecurityInfo, ...Trace) and the shared time-out and
 * disconnect functions take IMAP sessions too; with XAMO_SECURITY_STARTTLS the session sends
 * STARTTLS after the greeting and learns the capabilities again over TLS.
 */

/** Attribute bits of XamoImapFolder (LIST, with the SPECIAL-USE roles of RFC 6154). */
typedef enum XamoImapFolderAttributes {
    XAMO_IMAP_FOLDER_NOSELECT = 1,        /**< \\Noselect: cannot be selected */
    XAMO_IMAP_FOLDER_NOINFERIORS = 2,     /**< \\Noinferiors: can have no child folders */
    XAMO_IMAP_FOLDER_HAS_CHILDREN = 4,    /**< \\HasChildren */
    XAMO_IMAP_FOLDER_HAS_NO_CHILDREN = 8, /**< \\HasNoChildren */
    XAMO_IMAP_FOLDER_MARKED = 16,         /**< \\Marked: may hold new messages */
    XAMO_IMAP_FOLDER_UNMARKED = 32,       /**< \\Unmarked: holds no new messages */
    XAMO_IMAP_FOLDER_NONEXISTENT = 64,    /**< \\NonExistent: only a level of the hierarchy */
    XAMO_IMAP_FOLDER_SUBSCRIBED = 128,    /**< \\Subscribed */
    XAMO_IMAP_FOLDER_ALL = 256,           /**< \\All; this and the bits after it are the
                                               special-use roles */
    XAMO_IMAP_FOLDER_ARCHIVE = 512,       /**< \\Archive */
    XAMO_IMAP_FOLDER_DRAFTS = 1024,       /**< \\Drafts */
    XAMO_IMAP_FOLDER_FLAGGED = 2048,      /**< \\Flagged */
    XAMO_IMAP_FOLDER_JUNK = 4096,         /**< \\Junk */
    XAMO_IMAP_FOLDER_SENT = 8192,         /**< \\Sent */
    XAMO_IMAP_FOLDER_TRASH = 16384        /**< \\Trash */
} XamoImapFolderAttributes;

/** System flags of a message (FLAGS, STORE, APPEND); keywords are not reported. */
typedef enum XamoImapMessageFlags {
    XAMO_IMAP_FLAG_SEEN = 1,      /**< \\Seen */
    XAMO_IMAP_FLAG_ANSWERED = 2,  /**< \\Answered */
    XAMO_IMAP_FLAG_FLAGGED = 4,   /**< \\Flagged */
    XAMO_IMAP_FLAG_DELETED = 8,   /**< \\Deleted */
    XAMO_IMAP_FLAG_DRAFT = 16,    /**< \\Draft */
    XAMO_IMAP_FLAG_RECENT = 32,   /**< \\Recent; reported only, never stored or appended */
    XAMO_IMAP_FLAGS_STORABLE = 31 /**< every flag that can be stored or appended */
} XamoImapMessageFlags;

/** Flag bits of Xamo_EmailImapSelectFolder, Xamo_EmailImapGetMessage and
    Xamo_EmailImapSaveMessage. */
typedef enum XamoImapFlags {
    XAMO_IMAP_READ_ONLY = 1,    /**< select: EXAMINE instead of SELECT */
    XAMO_IMAP_HEADERS_ONLY = 1, /**< get: the header block only */
    XAMO_IMAP_OVERWRITE = 1     /**< save: replace an existing file */
} XamoImapFlags;

/** Condition bits of XamoImapSearch. */
typedef enum XamoImapSearchFlags {
    XAMO_IMAP_SEARCH_SEEN = 1,        /**< \\Seen is set */
    XAMO_IMAP_SEARCH_UNSEEN = 2,      /**< \\Seen is not set */
    XAMO_IMAP_SEARCH_FLAGGED = 4,     /**< \\Flagged is set */
    XAMO_IMAP_SEARCH_UNFLAGGED = 8,   /**< \\Flagged is not set */
    XAMO_IMAP_SEARCH_ANSWERED = 16,   /**< \\Answered is set */
    XAMO_IMAP_SEARCH_UNANSWERED = 32, /**< \\Answered is not set */
    XAMO_IMAP_SEARCH_DELETED = 64,    /**< \\Deleted is set */
    XAMO_IMAP_SEARCH_UNDELETED = 128, /**< \\Deleted is not set */
    XAMO_IMAP_SEARCH_ALL_FLAGS = 255  /**< every condition bit */
} XamoImapSearchFlags;

/** What an IDLE callback is told about (the number is a message sequence number, or the new
    message count for EXISTS). */
typedef enum XamoImapEvent {
    XAMO_IMAP_EVENT_EXISTS = 1,  /**< the folder now holds `number` messages */
    XAMO_IMAP_EVENT_EXPUNGE = 2, /**< message `number` was removed */
    XAMO_IMAP_EVENT_FETCH = 3    /**< message `number` changed (flags) */
} XamoImapEvent;

/** Capacity of XamoImapMessageInfo.internal_date ("17-Jul-1996 02:44:25 -0700" and the NUL). */
#define XAMO_IMAP_DATE_SIZE 32

/** One folder of a list; lists are allocated by the library and freed with
    Xamo_EmailImapFreeFolders. */
typedef struct XamoImapFolder {
    char* name;          /**< UTF-8, never null; the server's text as is if not modified UTF-7 */
    int32_t delimiter;   /**< hierarchy delimiter character, 0 for none */
    uint32_t attributes; /**< XamoImapFolderAttributes */
} XamoImapFolder;

/** What selecting a folder reports; caller-owned. Values the server did not send are 0. */
typedef struct XamoImapFolderStatus {
    uint32_t messages;     /**< number of messages in the folder (EXISTS) */
    uint32_t recent;       /**< number of messages with \\Recent (RECENT) */
    uint32_t uid_validity; /**< UIDVALIDITY: UIDs stay valid while it is unchanged */
    uint32_t uid_next;     /**< UIDNEXT: the UID the next message is expected to get */
    uint32_t first_unseen; /**< sequence number of the first unseen message */
    int32_t read_only;     /**< 1 when the folder was opened read-only */
} XamoImapFolderStatus;

/** One entry of a fetched information list (freed with Xamo_EmailImapFreeInfo). */
typedef struct XamoImapMessageInfo {
    uint32_t uid;                            /**< the message's UID */
    uint32_t size;                           /**< RFC822.SIZE, octets */
    uint32_t flags;                          /**< XamoImapMessageFlags */
    char internal_date[XAMO_IMAP_DATE_SIZE]; /**< as the server wrote it, NUL-terminated */
} XamoImapMessageInfo;

/** Search conditions, all of which must hold (none: every message). Caller-owned; null texts
    are no condition. Dates are "YYYY-MM-DD" (the server compares dates without time or zone);
    the strings are matched as substrings by the server, UTF-8 allowed. */
typedef struct XamoImapSearch {
    uint32_t flags;      /**< XamoImapSearchFlags */
    const char* since;   /**< internal date on or after */
    const char* before;  /**< internal date before */
    const char* from;    /**< in the From field */
    const char* to;      /**< in the To field */
    const char* subject; /**< in the Subject field */
    const char* text;    /**< anywhere in the header or body */
} XamoImapSearch;

/** IDLE callback: (session, XamoImapEvent, number, user data). Return 0 to end the IDLE. */
typedef int32_t(XAMO_CALL* XamoImapIdleCallback)(XamoSession* session, int32_t event,
                                                 uint32_t number, uintptr_t user_data);

/**
 * Creates an IMAP session. No network traffic; Xamo_EmailImapConnect connects.
 *
 * @param session receives the new session; the caller frees it with
 *        Xamo_EmailDestroyImapSession.
 * @param host the server's name or address; copied.
 * @param port the server's port: 143 for plain IMAP.
 * @retval XAMO_SUCCESS *session holds the new session.
 * @retval XAMO_INVALID_PARAMETER session or host is null.
 * @retval XAMO_WINSOCK_UNAVAILABLE the sockets could not be started (Windows).
 * @retval XAMO_NO_MEMORY the session could not be allocated.
 * @see Xamo_EmailDestroyImapSession, Xamo_EmailImapConnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailCreateImapSession(XamoSession** session, const char* host,
                                                       int32_t port);

/**
 * Destroys the session without LOGOUT (closing any connection) and sets *session to null.
 *
 * @param session address of the caller's session variable.
 * @retval XAMO_SUCCESS the session is gone and *session is null.
 * @retval XAMO_INVALID_PARAMETER session is null.
 * @retval XAMO_INVALID_HANDLE *session is null or not an IMAP session.
 * @see Xamo_EmailCreateImapSession, Xamo_EmailImapLogout
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyImapSession(XamoSession** session);

/**
 * Sets the seconds to wait for each block of response data (default 30). No network traffic.
 *
 * @param session an IMAP session.
 * @param seconds the time-out; a negative value is ignored.
 * @retval XAMO_SUCCESS the time-out applies from the next wait on.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSetTimeout(XamoSession* session, int32_t seconds);

/**
 * Connects, reads the greeting and learns the server's capabilities. A PREAUTH greeting leaves
 * the session already logged in. With a security mode (Xamo_EmailSetSessionSecurity) the
 * connection is protected first: TLS from the first octet, or STARTTLS after the greeting.
 *
 * @param session an IMAP session.
 * @retval XAMO_SUCCESS connected (and logged in after PREAUTH).
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_HOST_NOT_FOUND the host is neither a dotted address nor resolvable.
 * @retval XAMO_SERVER_BYE the greeting is BYE.
 * @retval XAMO_UNEXPECTED_REPLY the greeting is neither OK nor PREAUTH, or cannot be read; the
 *         connection is closed.
 * @retval XAMO_IMAP_NO the server refused CAPABILITY.
 * @retval XAMO_IMAP_BAD the server rejected CAPABILITY.
 * @retval XAMO_TLS_FAILED the TLS handshake failed.
 * @retval XAMO_CERTIFICATE_REJECTED the server's certificate is not trusted, not in force or for
 *         another name.
 * @retval XAMO_TLS_NOT_OFFERED with XAMO_SECURITY_STARTTLS: the server does not offer STARTTLS
 *         or refused it; the connection is closed, never used unprotected.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out, or the connect
 *         attempt ran out of it.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapLogin, Xamo_EmailImapGetCapabilities, Xamo_EmailImapLogout
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapConnect(XamoSession* session);

/**
 * Reports the capabilities the server announced last, separated by spaces, by the text-return
 * protocol. No network traffic.
 *
 * @param session an IMAP session.
 * @param buffer receives the text, or null to learn its size.
 * @param size capacity on entry; on return the number of characters copied, or with a null
 *        buffer the text's length + 1.
 * @retval XAMO_SUCCESS the text (possibly cut) was copied, or its size reported.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @see Xamo_EmailImapConnect
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetCapabilities(XamoSession* session, char* buffer,
                                                         int32_t* size);

/**
 * Logs in with LOGIN; the name and password go as quoted strings or literals. A server that
 * announces LOGINDISABLED is refused without anything sent. With mechanisms set by
 * Xamo_EmailSetAuthMechanisms, AUTHENTICATE with the strongest one allowed and offered instead
 * (LOGIN among them). The capabilities are learnt again afterwards when the server does not
 * report them. A session given an OAuth 2.0 client by Xamo_EmailSetSessionOAuth2 logs in with the
 * client's token instead, and user_name and password are ignored (they may be null).
 *
 * @param session an IMAP session, connected and not yet logged in.
 * @param user_name the login name.
 * @param password the password, or the access token for the OAuth mechanisms; kept only in memory,
 * wiped when replaced or destroyed, never logged or traced.
 * @retval XAMO_SUCCESS logged in.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER user_name or password is null.
 * @retval XAMO_OPERATION_FAILED the session is not connected, or already logged in.
 * @retval XAMO_AUTHENTICATION_FAILED the server announces LOGINDISABLED, or refused the login
 *         (with mechanisms: as Xamo_EmailSetAuthMechanisms says). After LOGINDISABLED nothing is
 *         sent, and the last server response is the server's capabilities, "* CAPABILITY "
 *         followed by them as announced.
 * @retval XAMO_NO_ALLOWED_MECHANISM with mechanisms set, the server offers none of them; nothing
 *         is sent, and the last server response is the capabilities as after LOGINDISABLED.
 * @retval XAMO_IMAP_BAD the server rejected LOGIN (without mechanisms set).
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a copy could not be made.
 * @see Xamo_EmailImapConnect, Xamo_EmailImapSelectFolder, Xamo_EmailImapLogout
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapLogin(XamoSession* session, const char* user_name,
                                               const char* password);

/**
 * Reports the first line of the last tagged response, or of a BYE, by the text-return protocol.
 * No network traffic.
 *
 * @param session an IMAP session.
 * @param buffer receives the line, or null to learn its size.
 * @param size capacity on entry; on return the number of characters copied, or with a null
 *        buffer the line's length + 1 (1 when there is none).
 * @retval XAMO_SUCCESS the line (possibly cut) was copied, or its size reported.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER size is null.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetLastServerResponse(XamoSession* session, char* buffer,
                                                               int32_t* size);

/**
 * Lists every folder (LIST "" "*", with the special-use roles when the server offers them).
 *
 * @param session an IMAP session, logged in.
 * @param folders receives the list (null when there are none), allocated by the library; the
 *        caller frees it with Xamo_EmailImapFreeFolders and *count.
 * @param count receives the number of folders.
 * @retval XAMO_SUCCESS *folders and *count hold the list.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folders or count is null.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_IMAP_NO the server refused LIST.
 * @retval XAMO_IMAP_BAD the server rejected LIST.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the list could not be allocated.
 * @see Xamo_EmailImapFreeFolders, Xamo_EmailImapSelectFolder
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapListFolders(XamoSession* session, XamoImapFolder** folders,
                                                     int32_t* count);

/**
 * Frees a folder list of Xamo_EmailImapListFolders with the names in it and sets *folders to
 * null; a null list is accepted.
 *
 * @param folders address of the caller's list variable.
 * @param count the number of folder records, as Xamo_EmailImapListFolders reported.
 * @retval XAMO_SUCCESS the list is freed and *folders is null.
 * @retval XAMO_INVALID_PARAMETER folders is null.
 * @see Xamo_EmailImapListFolders
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeFolders(XamoImapFolder** folders, int32_t count);

/**
 * Selects a folder (SELECT, or EXAMINE with XAMO_IMAP_READ_ONLY); the message functions then
 * work in it.
 *
 * @param session an IMAP session, logged in.
 * @param folder the folder's name, UTF-8, not empty.
 * @param flags XAMO_IMAP_READ_ONLY to examine the folder, or 0.
 * @param status receives what the server reports of the folder, or null.
 * @retval XAMO_SUCCESS the folder is selected.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folder is null, empty or not valid UTF-8.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_NOT_FOUND no folder of that name exists.
 * @retval XAMO_IMAP_NO the server refused the selection.
 * @retval XAMO_IMAP_BAD the server rejected the command.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapListFolders, Xamo_EmailImapSearch, Xamo_EmailImapFetchInfo
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSelectFolder(XamoSession* session, const char* folder,
                                                      uint32_t flags, XamoImapFolderStatus* status);

/**
 * Searches the selected folder (UID SEARCH) for the messages that meet every condition given.
 *
 * @param session an IMAP session with a folder selected.
 * @param criteria the conditions; read only during the call.
 * @param uids receives the matching UIDs (null when nothing matched), allocated by the library;
 *        the caller frees it with Xamo_EmailImapFreeUids.
 * @param count receives the number of UIDs.
 * @retval XAMO_SUCCESS *uids and *count hold the result.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER criteria, uids or count is null, criteria holds unknown flag
 *         bits, or a date is malformed.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_IMAP_NO the server refused the search.
 * @retval XAMO_IMAP_BAD the server rejected the search.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the list could not be allocated.
 * @see Xamo_EmailImapFreeUids, Xamo_EmailImapFetchInfo, Xamo_EmailImapFetchHeaders
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearch(XamoSession* session,
                                                const XamoImapSearch* criteria, uint32_t** uids,
                                                int32_t* count);

/**
 * Frees a UID list of Xamo_EmailImapSearch and sets *uids to null; a null list is accepted.
 *
 * @param uids address of the caller's list variable.
 * @retval XAMO_SUCCESS the list is freed and *uids is null.
 * @retval XAMO_INVALID_PARAMETER uids is null.
 * @see Xamo_EmailImapSearch
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeUids(uint32_t** uids);

/**
 * Fetches the size, flags and internal date of messages of the selected folder (UID FETCH). UIDs
 * that do not exist are left out. The list holds one entry per UID (a later response for the same
 * message updates the items it carries) and at most 2,000,000 entries: a longer listing is taken
 * as a malformed reply (XAMO_UNEXPECTED_REPLY, the connection closed).
 *
 * @param session an IMAP session with a folder selected.
 * @param uids count UIDs, none 0; null with count 0 for every message of the folder.
 * @param count the number of UIDs, at least 0.
 * @param list receives the list in the server's order (null when none exists), allocated by the
 *        library; the caller frees it with Xamo_EmailImapFreeInfo.
 * @param listed receives the list's length.
 * @retval XAMO_SUCCESS *list and *listed hold the result.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER uids is null with count not 0, list or listed is null, count is
 *         negative, or a UID is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_IMAP_NO the server refused the fetch.
 * @retval XAMO_IMAP_BAD the server rejected the fetch.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the list could not be allocated.
 * @see Xamo_EmailImapFreeInfo, Xamo_EmailImapSearch
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchInfo(XamoSession* session, const uint32_t* uids,
                                                   int32_t count, XamoImapMessageInfo** list,
                                                   int32_t* listed);

/**
 * Frees an information list of Xamo_EmailImapFetchInfo and sets *list to null; a null list is
 * accepted.
 *
 * @param list address of the caller's list variable.
 * @retval XAMO_SUCCESS the list is freed and *list is null.
 * @retval XAMO_INVALID_PARAMETER list is null.
 * @see Xamo_EmailImapFetchInfo
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeInfo(XamoImapMessageInfo** list);

/**
 * Fetches a message of the selected folder (BODY.PEEK: its \\Seen flag is left alone) into a new
 * parsed message.
 *
 * @param session an IMAP session with a folder selected.
 * @param message receives the new parsed message (kind 2); the caller frees it with
 *        Xamo_EmailFreeMessage.
 * @param uid the message's UID, not 0.
 * @param flags XAMO_IMAP_HEADERS_ONLY for the header block only, or 0.
 * @param progress called with the octets received so far, or null; return 0 from it to stop (the
 *        connection is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS *message holds the message.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER message is null, or uid is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_NOT_FOUND no message with that UID, or the server answered its text with NIL.
 * @retval XAMO_IMAP_NO the server refused the fetch.
 * @retval XAMO_IMAP_BAD the server rejected the fetch.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the message could not be stored.
 * @see Xamo_EmailFreeMessage, Xamo_EmailImapSaveMessage, Xamo_EmailImapFetchHeaders
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetMessage(XamoSession* session,
                                                    XamoMessageHandle** message, uint32_t uid,
                                                    uint32_t flags,
                                                    XamoReceiveProgressCallback progress,
                                                    uintptr_t user_data);

/** One header block of Xamo_EmailImapFetchHeaders: the message's UID and a parsed message
    (kind 2) holding its header fields. */
typedef struct XamoImapHeader {
    uint32_t uid;               /**< the message's UID */
    XamoMessageHandle* message; /**< owned by the list */
} XamoImapHeader;

/**
 * Fetches the header blocks of messages of the selected folder in one command (UID FETCH), each
 * parsed into a message as it arrives. UIDs that do not exist are left out.
 *
 * @param session an IMAP session with a folder selected.
 * @param uids count UIDs, none 0; null with count 0 for every message of the folder.
 * @param count the number of UIDs, at least 0.
 * @param list receives the list in the server's order (null when none exists), allocated by the
 *        library; the caller frees it, with every message in it, with Xamo_EmailImapFreeHeaders.
 * @param listed receives the list's length.
 * @retval XAMO_SUCCESS *list and *listed hold the result.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER uids is null with count not 0, count is negative, list or
 *         listed is null, or a UID is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_IMAP_NO the server refused the fetch.
 * @retval XAMO_IMAP_BAD the server rejected the fetch.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the list or a message could not be allocated.
 * @see Xamo_EmailImapFreeHeaders, Xamo_EmailImapGetMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchHeaders(XamoSession* session, const uint32_t* uids,
                                                      int32_t count, XamoImapHeader** list,
                                                      int32_t* listed);

/**
 * Frees a header list of Xamo_EmailImapFetchHeaders with the messages in it and sets *list to
 * null; a null list is accepted.
 *
 * @param list address of the caller's list variable.
 * @param count the number of header records, as Xamo_EmailImapFetchHeaders reported.
 * @retval XAMO_SUCCESS the list is freed and *list is null.
 * @retval XAMO_INVALID_PARAMETER list is null.
 * @see Xamo_EmailImapFetchHeaders
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeHeaders(XamoImapHeader** list, int32_t count);

/**
 * Fetches a message of the selected folder straight into a file, octet for octet as the server
 * holds it, in bounded memory. On any failure the file is removed. The file is the caller's.
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param path the file to write, not empty.
 * @param flags XAMO_IMAP_OVERWRITE to replace an existing file, or 0.
 * @param progress called with the octets received so far, or null; return 0 from it to stop (the
 *        connection is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the message is in the file.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER path is null or empty, or uid is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_FILE_WRITE_FAILED the file exists (without XAMO_IMAP_OVERWRITE), cannot be
 *         created, or a write failed (the rest of the message is still read, so the session
 *         stays usable).
 * @retval XAMO_NOT_FOUND no message with that UID, or the server answered its text with NIL (no
 *         file is left).
 * @retval XAMO_IMAP_NO the server refused the fetch.
 * @retval XAMO_IMAP_BAD the server rejected the fetch.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a buffer could not be allocated.
 * @see Xamo_EmailImapGetMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSaveMessage(XamoSession* session, uint32_t uid,
                                                     const char* path, uint32_t flags,
                                                     XamoReceiveProgressCallback progress,
                                                     uintptr_t user_data);

/**
 * Adds system flags to a message of the selected folder (UID STORE +FLAGS). The server reports
 * the new flags in a FETCH; when it sends none, a UID FETCH of the UID asks whether the message
 * exists (a server ignores a UID that does not exist and answers OK).
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param flags XAMO_IMAP_FLAGS_STORABLE bits, at least one.
 * @retval XAMO_SUCCESS the flags are set.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER uid is 0, flags is 0, or flags holds other bits.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_NOT_FOUND no message with that UID.
 * @retval XAMO_IMAP_NO the server refused the store (a read-only folder).
 * @retval XAMO_IMAP_BAD the server rejected the store.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapRemoveFlags, Xamo_EmailImapFetchInfo, Xamo_EmailImapExpunge
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapAddFlags(XamoSession* session, uint32_t uid,
                                                  uint32_t flags);
/**
 * Removes system flags from a message of the selected folder (UID STORE -FLAGS), checked as
 * Xamo_EmailImapAddFlags checks it.
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param flags XAMO_IMAP_FLAGS_STORABLE bits, at least one.
 * @retval XAMO_SUCCESS the flags are cleared.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER uid is 0, flags is 0, or flags holds other bits.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_NOT_FOUND no message with that UID.
 * @retval XAMO_IMAP_NO the server refused the store (a read-only folder).
 * @retval XAMO_IMAP_BAD the server rejected the store.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapAddFlags
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapRemoveFlags(XamoSession* session, uint32_t uid,
                                                     uint32_t flags);

/**
 * Copies a message of the selected folder into another folder (UID COPY). A server ignores a UID
 * that does not exist and answers OK; one that offers UIDPLUS names what it copied (COPYUID), so
 * that an OK without it is XAMO_NOT_FOUND. Without UIDPLUS the server's OK is all there is, and
 * the function succeeds on it.
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param folder the target folder's name, UTF-8, not empty.
 * @retval XAMO_SUCCESS the copy is in the target folder.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folder is null, empty or not valid UTF-8, or uid is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_NOT_FOUND the target folder does not exist, or (with UIDPLUS) no message with that
 *         UID was copied.
 * @retval XAMO_IMAP_NO the server refused the copy.
 * @retval XAMO_IMAP_BAD the server rejected the copy.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapMoveMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapCopyMessage(XamoSession* session, uint32_t uid,
                                                     const char* folder);

/**
 * Moves a message of the selected folder into another folder: UID MOVE when the server offers
 * MOVE; else UID COPY, the \\Deleted flag and UID EXPUNGE of that message when it offers UIDPLUS;
 * else UID COPY, the \\Deleted flag and EXPUNGE, which also removes every other message already
 * flagged \\Deleted in the folder. A server that offers UIDPLUS reports a move (COPYUID, or the
 * EXPUNGE or VANISHED of the message); when it reports none, no message with that UID was there
 * (XAMO_NOT_FOUND). Without UIDPLUS the server's OK is all there is, and the function succeeds on
 * it.
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param folder the target folder's name, UTF-8, not empty.
 * @retval XAMO_SUCCESS the message is in the target folder and gone from the selected one.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folder is null, empty or not valid UTF-8, or uid is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_NOT_FOUND the target folder does not exist, or (with UIDPLUS) no message with that
 *         UID was moved.
 * @retval XAMO_IMAP_NO the server refused a command of the move.
 * @retval XAMO_IMAP_BAD the server rejected a command of the move.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapCopyMessage, Xamo_EmailImapExpunge
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapMoveMessage(XamoSession* session, uint32_t uid,
                                                     const char* folder);

/**
 * Removes every message flagged \\Deleted from the selected folder (EXPUNGE).
 *
 * @param session an IMAP session with a folder selected.
 * @retval XAMO_SUCCESS the messages are removed.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_IMAP_NO the server refused EXPUNGE (a read-only folder).
 * @retval XAMO_IMAP_BAD the server rejected EXPUNGE.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapAddFlags, Xamo_EmailImapMoveMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapExpunge(XamoSession* session);

/**
 * Appends a message to a folder (APPEND): a composed message (kind 1) is written as it would be
 * sent, with the sending checks, a Date and a Message-ID (once Xamo_EmailSmtpSendMessage has
 * sent it, the Date, Message-ID and boundaries it went with: the copy for a Sent folder); a
 * parsed message (kind 2) as its text.
 * The text goes with CR LF line ends: an LF without its CR (a file saved on Linux or macOS) is
 * sent as CR LF, and the literal's size counts the octets sent. No folder needs to be selected.
 *
 * @param session an IMAP session, logged in.
 * @param folder the target folder's name, UTF-8, not empty.
 * @param message a composed or parsed message; it stays the caller's.
 * @param flags XAMO_IMAP_FLAGS_STORABLE bits for the appended message, or 0.
 * @param progress called with the octets sent so far, or null; return 0 from it to stop (the
 *        connection is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the message is in the folder.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session, or message is neither of
 *         kind 1 nor of kind 2.
 * @retval XAMO_INVALID_PARAMETER folder is null, empty or not valid UTF-8, or flags holds other
 *         bits.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or there is no clock to date a
 *         composed message by.
 * @retval XAMO_NO_AUTHOR a composed message has no author.
 * @retval XAMO_NO_SENDER a composed message has two or more authors and no sender.
 * @retval XAMO_NO_RECIPIENTS a composed message has no recipient.
 * @retval XAMO_NOT_FOUND the folder does not exist.
 * @retval XAMO_IMAP_NO the server refused the append.
 * @retval XAMO_IMAP_BAD the server rejected the append.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the text could not be made.
 * @see Xamo_EmailImapSelectFolder, Xamo_EmailImapSearch
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapAppendMessage(XamoSession* session, const char* folder,
                                                       XamoMessageHandle* message, uint32_t flags,
                                                       XamoSendProgressCallback progress,
                                                       uintptr_t user_data);

/**
 * Waits in IDLE, calling the callback for every change the server reports, and ends with DONE;
 * the IDLE is renewed every 28 minutes (RFC 2177). Ending by the time or by the callback
 * succeeds.
 *
 * @param session an IMAP session, logged in, whose server offers IDLE.
 * @param seconds how long to wait, at least 1.
 * @param callback called with each change; return 0 from it to end the IDLE. Used only during
 *        the call.
 * @param user_data passed back to callback.
 * @retval XAMO_SUCCESS the time ran out, or the callback ended the IDLE.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER callback is null, or seconds is below 1.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the server does not offer IDLE.
 * @retval XAMO_IMAP_NO the server refused IDLE.
 * @retval XAMO_IMAP_BAD the server rejected IDLE.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT a response that was due (to IDLE or DONE) did not come within the
 *         session's time-out; the connection is closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapNoop, Xamo_EmailImapSelectFolder
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapIdle(XamoSession* session, int32_t seconds,
                                              XamoImapIdleCallback callback, uintptr_t user_data);

/**
 * Sends NOOP; the server reports changes of the selected folder with it.
 *
 * @param session an IMAP session, connected.
 * @retval XAMO_SUCCESS the server answered OK.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_OPERATION_FAILED the session is not connected.
 * @retval XAMO_IMAP_NO the server refused NOOP.
 * @retval XAMO_IMAP_BAD the server rejected NOOP.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapIdle
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapNoop(XamoSession* session);

/**
 * Sends LOGOUT and closes the connection; the session stays allocated and can connect again. A
 * session that is not connected succeeds at once; a BYE without the tagged OK is accepted.
 *
 * @param session an IMAP session.
 * @retval XAMO_SUCCESS the connection is closed.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_IMAP_NO the server refused LOGOUT; the connection is closed all the same.
 * @retval XAMO_IMAP_BAD the server rejected LOGOUT; the connection is closed all the same.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection without a BYE.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapConnect, Xamo_EmailDestroyImapSession
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapLogout(XamoSession* session);

/**
 * Reports the UIDs the target folder gave the message of the last Xamo_EmailImapAppendMessage,
 * Xamo_EmailImapCopyMessage or Xamo_EmailImapMoveMessage on this session, as a server that
 * offers UIDPLUS (RFC 4315) names them (APPENDUID, COPYUID), so a program can file its own copy
 * under the new UID without searching for it. Each of those calls forgets what the one before
 * reported as it sends its command; a server that reported nothing (no UIDPLUS, or a target
 * folder without lasting UIDs) gives 0 UIDs and a UIDVALIDITY of 0. A COPYUID or APPENDUID whose
 * values are not numbers that fit, or whose two sets differ in length, fails the call that got
 * it with XAMO_UNEXPECTED_REPLY and closes the connection. Nothing is sent.
 *
 * @param session an IMAP session.
 * @param uid_validity receives the target folder's UIDVALIDITY the UIDs belong to.
 * @param uids a caller-owned buffer of *count UIDs; may be null when *count is 0. The UIDs are
 *        copied only when they all fit.
 * @param count on entry the buffer's capacity in UIDs, not negative; receives the number of UIDs
 *        reported (more than the capacity: nothing was copied, call again with a larger buffer).
 * @retval XAMO_SUCCESS *uid_validity and *count are set.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER uid_validity or count is null, *count is negative, or uids is
 *         null while *count is not 0.
 * @see Xamo_EmailImapAppendMessage, Xamo_EmailImapCopyMessage, Xamo_EmailImapMoveMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetLastUids(XamoSession* session, uint32_t* uid_validity,
                                                     uint32_t* uids, int32_t* count);

/**
 * Removes those of the given messages of the selected folder that are flagged \\Deleted, and no
 * other (UID EXPUNGE, RFC 4315): unlike Xamo_EmailImapExpunge it leaves alone messages another
 * program flagged \\Deleted. UIDs that name no message, or a message without \\Deleted, are passed
 * over by the server.
 *
 * @param session an IMAP session with a folder selected, connected to a server that offers
 *        UIDPLUS.
 * @param uids the UIDs, caller-owned, none of them 0.
 * @param count the number of UIDs, at least 1.
 * @retval XAMO_SUCCESS the messages are removed.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER uids is null, count is not positive or a UID is 0.
 * @retval XAMO_OPERATION_FAILED no folder is selected, or the server does not offer UIDPLUS.
 * @retval XAMO_IMAP_NO the server refused UID EXPUNGE (a read-only folder).
 * @retval XAMO_IMAP_BAD the server rejected UID EXPUNGE.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapExpunge, Xamo_EmailImapAddFlags
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapExpungeUids(XamoSession* session, const uint32_t* uids,
                                                     int32_t count);

/** Bits of XamoImapStatus.items: the values the server reported. */
typedef enum XamoImapStatusItems {
    XAMO_IMAP_STATUS_MESSAGES = 1,        /**< messages */
    XAMO_IMAP_STATUS_UNSEEN = 2,          /**< unseen */
    XAMO_IMAP_STATUS_UID_NEXT = 4,        /**< uid_next */
    XAMO_IMAP_STATUS_UID_VALIDITY = 8,    /**< uid_validity */
    XAMO_IMAP_STATUS_HIGHEST_MODSEQ = 16, /**< highest_modseq (CONDSTORE servers) */
    XAMO_IMAP_STATUS_SIZE = 32            /**< size (STATUS=SIZE servers) */
} XamoImapStatusItems;

/** What Xamo_EmailImapGetFolderStatus reports of a folder; caller-owned. Values the server did
    not report are 0 and their bits are clear in items. */
typedef struct XamoImapStatus {
    uint64_t highest_modseq; /**< HIGHESTMODSEQ: the folder's latest mod-sequence (RFC 7162) */
    uint64_t size;           /**< SIZE: the octets of all its messages (RFC 8438) */
    uint32_t messages;       /**< MESSAGES: number of messages */
    uint32_t unseen;         /**< UNSEEN: number of messages without \\Seen */
    uint32_t uid_next;       /**< UIDNEXT: the UID the next message is expected to get */
    uint32_t uid_validity;   /**< UIDVALIDITY: UIDs stay valid while it is unchanged */
    uint32_t items;          /**< XamoImapStatusItems: the values reported */
} XamoImapStatus;

/**
 * Asks the server about a folder without selecting it (STATUS): its number of messages and
 * unseen messages, UIDNEXT and UIDVALIDITY; HIGHESTMODSEQ too when the server offers CONDSTORE
 * (or QRESYNC), and the folder's size in octets when it offers STATUS=SIZE. A count, UID or
 * UIDVALIDITY that has a sign or does not fit in 32 bits, a HIGHESTMODSEQ or size that does not
 * fit in 63 bits, or a STATUS response that is not a list of names and numbers, is a malformed
 * reply. Nothing is written to *status unless the call succeeds.
 *
 * @param session an IMAP session, logged in.
 * @param folder the folder's name, UTF-8, not empty. Asking about the selected folder is allowed
 *        but some servers answer from an older state; its selection reports are current.
 * @param status receives the values.
 * @retval XAMO_SUCCESS *status is set.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folder or status is null, or folder is empty or not valid UTF-8.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_NOT_FOUND the folder does not exist (NO with NONEXISTENT or TRYCREATE).
 * @retval XAMO_IMAP_NO the server refused STATUS.
 * @retval XAMO_IMAP_BAD the server rejected STATUS.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read, or the server's OK came without the
 *         STATUS asked for; a malformed response closes the connection.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapSelectFolder
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetFolderStatus(XamoSession* session, const char* folder,
                                                         XamoImapStatus* status);

/**
 * Tells the server the library's name and version and returns what the server says of itself
 * (ID, RFC 2971): ID ("name" "XamoEmail" "version" "<major>.<minor>.<patch>"). The server's
 * fields come one per line as "name=value", lines separated by LF, in the server's order (a CR or
 * LF inside a value becomes a space; a NIL value is empty); a server that answers NIL gives the
 * empty text. ID goes once per connection: later calls (to fetch a text that did not fit, say)
 * return what the server said then without sending anything. Allowed before and after login.
 *
 * @param session an IMAP session, connected, to a server that offers ID.
 * @param buffer receives the text, NUL-terminated (text-return protocol: *size holds the
 *        capacity on entry and receives the length, or length + 1 when it does not fit).
 * @param size the buffer's capacity; receives the length.
 * @retval XAMO_SUCCESS the text is returned (or its size).
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER size is null.
 * @retval XAMO_OPERATION_FAILED the session is not connected, or the server does not offer ID.
 * @retval XAMO_IMAP_NO the server refused ID.
 * @retval XAMO_IMAP_BAD the server rejected ID.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read (an ID response that is neither NIL
 *         nor a list of names and values); the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailGetVersion, Xamo_EmailImapGetCapabilities
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapId(XamoSession* session, char* buffer, int32_t* size);

/** The kinds of namespace of Xamo_EmailImapGetNamespace (RFC 2342). */
typedef enum XamoImapNamespaceKind {
    XAMO_IMAP_NAMESPACE_PERSONAL = 0,    /**< the user's own folders */
    XAMO_IMAP_NAMESPACE_OTHER_USERS = 1, /**< other users' folders shared with the user */
    XAMO_IMAP_NAMESPACE_SHARED = 2       /**< folders shared by everyone */
} XamoImapNamespaceKind;

/**
 * Reports one namespace of the server (NAMESPACE, RFC 2342): the prefix folder names of that
 * kind begin with (UTF-8, decoded from modified UTF-7; often "" for the personal namespace and
 * "Shared/" or "#shared." for shared ones) and its hierarchy delimiter. A server may list several
 * namespaces of a kind; index counts them from 0 in the server's order. Each call asks the
 * server again. A NAMESPACE response that is not three NIL-or-lists of (prefix delimiter) is a
 * malformed reply. Nothing is written unless the call succeeds.
 *
 * @param session an IMAP session, logged in, to a server that offers NAMESPACE.
 * @param kind a XamoImapNamespaceKind.
 * @param index which namespace of that kind, from 0.
 * @param prefix receives the prefix, NUL-terminated (text-return protocol: *size holds the
 *        capacity on entry and receives the length, or length + 1 when it does not fit).
 * @param size the buffer's capacity; receives the length.
 * @param delimiter receives the hierarchy delimiter character, 0 for none.
 * @retval XAMO_SUCCESS the prefix (or its size) and the delimiter are returned.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER size or delimiter is null, kind is not a XamoImapNamespaceKind
 *         or index is negative.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the server does not offer
 *         NAMESPACE.
 * @retval XAMO_NOT_FOUND the server lists no namespace of that kind and index.
 * @retval XAMO_IMAP_NO the server refused NAMESPACE.
 * @retval XAMO_IMAP_BAD the server rejected NAMESPACE.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read, or the server's OK came without the
 *         NAMESPACE asked for; a malformed response closes the connection.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapListFolders
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetNamespace(XamoSession* session, int32_t kind,
                                                      int32_t index, char* prefix, int32_t* size,
                                                      int32_t* delimiter);

/**
 * Turns on an extension the server offers that changes what it reports (ENABLE, RFC 5161):
 * "CONDSTORE" (mod-sequences of messages), "QRESYNC" (RFC 7162: Xamo_EmailImapSync then learns
 * what changed and what vanished in the one SELECT, and the server reports removed messages as
 * VANISHED) or "UTF8=ACCEPT" (RFC 6855: folder names then go and come as UTF-8 instead of
 * modified UTF-7, and searches send UTF-8 strings without CHARSET). Only these three, which the
 * session reads, are accepted, in any letter case. It stays on until the connection closes.
 *
 * @param session an IMAP session, logged in, no folder selected yet.
 * @param extension "CONDSTORE", "QRESYNC" or "UTF8=ACCEPT".
 * @retval XAMO_SUCCESS the server enabled it (its ENABLED response names it).
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER extension is null or not one of the three names.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, a folder is already selected, or
 *         the server does not offer ENABLE and the extension (nothing is sent).
 * @retval XAMO_NOT_FOUND the server answered OK without enabling it.
 * @retval XAMO_IMAP_NO the server refused ENABLE.
 * @retval XAMO_IMAP_BAD the server rejected ENABLE.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapSync
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapEnable(XamoSession* session, const char* extension);

/**
 * Compresses the session's traffic both ways from now on (COMPRESS=DEFLATE, RFC 4978): every
 * command and response is sent as raw DEFLATE, over TLS when the session runs TLS. Worth it on a
 * slow or metered link, where header blocks and message texts shrink to a third or less; on a
 * fast one it costs processor time for nothing. It stays on until the connection closes; a new
 * connection starts uncompressed. Everything works on a compressed session exactly as before
 * (literals, messages streamed to files, IDLE).
 *
 * @param session an IMAP session, logged in.
 * @retval XAMO_SUCCESS the server agreed, or the session was compressed already (nothing is
 *         sent then).
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the server does not offer
 *         COMPRESS=DEFLATE (nothing is sent).
 * @retval XAMO_IMAP_NO the server refused (COMPRESSIONACTIVE, for one); the session goes on
 *         uncompressed.
 * @retval XAMO_IMAP_BAD the server rejected the command; the session goes on uncompressed.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read, or later the server's compressed
 *         stream does not inflate (any call); the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the compression could not be set up; the connection is closed.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapCompress(XamoSession* session);

/** One message whose flags changed, or that is new, since the state a sync started from. */
typedef struct XamoImapChange {
    uint64_t modseq; /**< its mod-sequence (0 from a server without CONDSTORE) */
    uint32_t uid;    /**< its UID */
    uint32_t flags;  /**< XamoImapMessageFlags: its flags now */
} XamoImapChange;

/** What Xamo_EmailImapSync found; the lists are allocated by the library and freed with
    Xamo_EmailImapFreeSyncChanges. */
typedef struct XamoImapSyncChanges {
    XamoImapChange* changed; /**< changed and new messages, by ascending UID; null when none */
    uint32_t* vanished;      /**< UIDs of the saved state that are gone, ascending; or null */
    int32_t changed_count;   /**< entries of changed */
    int32_t vanished_count;  /**< entries of vanished */
    int32_t start_again;     /**< 1: no usable state (none given, or the folder's UIDVALIDITY
                                  changed): whatever the caller held of the folder is void, and
                                  changed lists every message */
    uint32_t uid_validity;   /**< the folder's UIDVALIDITY */
    uint64_t highest_modseq; /**< its HIGHESTMODSEQ, 0 when it has none */
} XamoImapSyncChanges;

/**
 * Selects a folder and finds what changed since a state saved by an earlier call: the messages
 * whose flags changed and the new ones (with their flags and mod-sequence), and the UIDs that
 * vanished; and returns the new state to save, an opaque text. With QRESYNC enabled
 * (Xamo_EmailImapEnable) it takes the one SELECT (QRESYNC ...), the changes coming as FETCH and
 * the removed messages as VANISHED (EARLIER). With CONDSTORE alone: SELECT (CONDSTORE), UID
 * FETCH 1:* (UID FLAGS MODSEQ) (CHANGEDSINCE n, n the saved mod-sequence) and UID SEARCH ALL, whose UIDs compared
 * with the saved ones tell what vanished. Without either (or for a folder without mod-sequences)
 * every message is listed as changed with its flags, and what vanished is found the same way.
 * When the saved state is of another UIDVALIDITY, or none is given, start_again is 1 and every
 * message is listed. The folder stays selected, as after Xamo_EmailImapSelectFolder. A
 * UIDVALIDITY, HIGHESTMODSEQ, MODSEQ, UID or VANISHED set that is malformed closes the
 * connection (XAMO_UNEXPECTED_REPLY).
 *
 * The new state follows the text-return protocol. When it does not fit (*size then receives its
 * length + 1, not less than the capacity given), nothing is handed out in *changes (it is
 * zeroed): call again with the same state_in and a larger buffer. Keep the state text as it is;
 * it names every UID of the folder, in runs.
 *
 * @param session an IMAP session, logged in.
 * @param folder the folder's name, UTF-8, not empty.
 * @param state_in the state an earlier call returned for this folder; null or "" for none.
 * @param changes receives the changes, caller-owned record; free its lists with
 *        Xamo_EmailImapFreeSyncChanges.
 * @param state_out receives the new state, NUL-terminated; may be null to learn its size.
 * @param size the capacity of state_out; receives the state's length (or length + 1).
 * @retval XAMO_SUCCESS the changes and the state are returned (or the state's size).
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folder, changes or size is null, folder is empty or not valid
 *         UTF-8, or state_in is not a state this function returned.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_NOT_FOUND the folder does not exist.
 * @retval XAMO_IMAP_NO the server refused a command of the sync.
 * @retval XAMO_IMAP_BAD the server rejected a command of the sync.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read, or the SELECT reported no
 *         UIDVALIDITY; a malformed response closes the connection.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response or a list could not be stored.
 * @see Xamo_EmailImapEnable, Xamo_EmailImapFreeSyncChanges
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSync(XamoSession* session, const char* folder,
                                              const char* state_in, XamoImapSyncChanges* changes,
                                              char* state_out, int32_t* size);

/**
 * Frees the lists of a Xamo_EmailImapSync result and zeroes the record.
 *
 * @param changes the record Xamo_EmailImapSync filled.
 * @retval XAMO_SUCCESS the lists are freed.
 * @retval XAMO_INVALID_PARAMETER changes is null.
 * @see Xamo_EmailImapSync
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeSyncChanges(XamoImapSyncChanges* changes);

/**
 * Counts the messages of the selected folder that meet the conditions, and gives the lowest and
 * highest of their UIDs, without the list of every UID: UID SEARCH RETURN (COUNT MIN MAX) when
 * the server offers ESEARCH (RFC 4731), else a UID SEARCH counted by the library. The conditions
 * are those of Xamo_EmailImapSearch, checked and sent the same way. An ESEARCH response whose
 * COUNT, MIN or MAX has a sign or does not fit in 32 bits, a MIN or MAX of 0, or a MIN above the
 * MAX, is a malformed reply. Nothing is written unless the call succeeds.
 *
 * @param session an IMAP session with a folder selected.
 * @param criteria the conditions, caller-owned, as for Xamo_EmailImapSearch.
 * @param count receives the number of matching messages.
 * @param min_uid receives the lowest matching UID, 0 when none matches.
 * @param max_uid receives the highest matching UID, 0 when none matches.
 * @retval XAMO_SUCCESS the values are set.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER criteria, count, min_uid or max_uid is null, or a condition is
 *         not valid (as for Xamo_EmailImapSearch).
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_IMAP_NO the server refused the search.
 * @retval XAMO_IMAP_BAD the server rejected the search.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapSearch
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchSummary(XamoSession* session,
                                                       const XamoImapSearch* criteria,
                                                       uint32_t* count, uint32_t* min_uid,
                                                       uint32_t* max_uid);

/**
 * Searches the selected folder with a query in the library's small search language, for the
 * conditions XamoImapSearch cannot say. The library checks the query and builds the UID SEARCH
 * from it; no text of it is sent as command syntax (strings go quoted or as literals, with
 * CHARSET UTF-8 when one holds 8-bit text). Keys, in any letter case, as in IMAP in prefix form:
 * ALL, ANSWERED, DELETED, DRAFT, FLAGGED, NEW, OLD, RECENT, SEEN, UNANSWERED, UNDELETED, UNDRAFT,
 * UNFLAGGED, UNSEEN; BCC, BODY, CC, FROM, SUBJECT, TEXT, TO followed by a string; HEADER
 * field-name string; KEYWORD and UNKEYWORD followed by a keyword ("$Work"); LARGER and SMALLER
 * followed by a size in octets; BEFORE, ON, SINCE, SENTBEFORE, SENTON, SENTSINCE followed by a
 * date "YYYY-MM-DD"; UID followed by a set ("1:100,205,300:*"); MODSEQ followed by a
 * mod-sequence (CONDSTORE servers); NOT key; OR key key; and ( key key ... ) for a group. Keys side
 * by side must all hold. A string is a word without spaces, quotes or parentheses, or a "quoted
 * string" with \" and \\ for a quote and a backslash; UTF-8 allowed. Example:
 * OR (FROM alice SINCE 2026-01-01) (HEADER X-Ticket "HD 42" NOT SEEN).
 *
 * @param session an IMAP session with a folder selected.
 * @param query the query, UTF-8, NUL-terminated.
 * @param uids receives a list allocated by the library (null when none matches); free it with
 *        Xamo_EmailImapFreeUids.
 * @param count receives the number of UIDs.
 * @retval XAMO_SUCCESS the list is returned.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER query, uids or count is null, or the query is not one: an
 *         unknown key, a value missing or not of its kind (no real date, a number that does not
 *         fit, a field name or keyword with characters IMAP does not allow there, no UID set),
 *         an unclosed quote or group, invalid UTF-8, an empty query, groups, NOT and OR nested
 *         more than 32 deep, or more than 1,000 keys.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_IMAP_NO the server refused the search.
 * @retval XAMO_IMAP_BAD the server rejected the search (a key it does not know, such as MODSEQ
 *         without CONDSTORE).
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response or the list could not be stored.
 * @see Xamo_EmailImapSearch, Xamo_EmailImapSearchQuerySummary
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchQuery(XamoSession* session, const char* query,
                                                     uint32_t** uids, int32_t* count);

/**
 * Xamo_EmailImapSearchSummary for a query of Xamo_EmailImapSearchQuery's language: the number of
 * matching messages and their lowest and highest UIDs (0 when none matches), through ESEARCH when
 * the server offers it. Returns the codes of Xamo_EmailImapSearchSummary, with
 * XAMO_INVALID_PARAMETER also for a query that is not one.
 *
 * @param session an IMAP session with a folder selected.
 * @param query the query, UTF-8, NUL-terminated.
 * @param count receives the number of matching messages.
 * @param min_uid receives the lowest matching UID, 0 when none matches.
 * @param max_uid receives the highest matching UID, 0 when none matches.
 * @return The codes of Xamo_EmailImapSearchSummary; XAMO_INVALID_PARAMETER also for a query
 *         that is not one.
 * @see Xamo_EmailImapSearchQuery, Xamo_EmailImapSearchSummary
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchQuerySummary(XamoSession* session, const char* query,
                                                            uint32_t* count, uint32_t* min_uid,
                                                            uint32_t* max_uid);

/** Bits of XamoImapQuota.items: the resources the server reported. */
typedef enum XamoImapQuotaItems {
    XAMO_IMAP_QUOTA_STORAGE = 1, /**< storage_used and storage_limit */
    XAMO_IMAP_QUOTA_MESSAGES = 2 /**< messages_used and messages_limit */
} XamoImapQuotaItems;

/** What Xamo_EmailImapGetQuota reports; caller-owned. Resources not reported are 0. */
typedef struct XamoImapQuota {
    uint64_t storage_used;   /**< STORAGE usage, in units of 1024 octets */
    uint64_t storage_limit;  /**< STORAGE limit, in units of 1024 octets */
    uint64_t messages_used;  /**< MESSAGE usage: number of messages */
    uint64_t messages_limit; /**< MESSAGE limit */
    uint32_t items;          /**< XamoImapQuotaItems: the resources reported */
} XamoImapQuota;

/**
 * Reports the quota a folder counts against (GETQUOTAROOT, RFC 9208 and RFC 2087 servers): the
 * usage and limit of the STORAGE and MESSAGE resources of the folder's first quota root. A usage
 * or limit that has a sign or does not fit in 63 bits, or a QUOTA response that is not a root
 * and a list of resource, usage and limit, is a malformed reply. Nothing is written unless the
 * call succeeds.
 *
 * @param session an IMAP session, logged in, to a server that offers QUOTA.
 * @param folder the folder's name, UTF-8, not empty ("INBOX" for the user's own quota).
 * @param quota receives the values.
 * @retval XAMO_SUCCESS *quota is set.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folder or quota is null, or folder is empty or not valid UTF-8.
 * @retval XAMO_OPERATION_FAILED the session is not logged in, or the server does not offer QUOTA.
 * @retval XAMO_NOT_FOUND the folder does not exist, or it counts against no quota.
 * @retval XAMO_IMAP_NO the server refused GETQUOTAROOT.
 * @retval XAMO_IMAP_BAD the server rejected GETQUOTAROOT.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapGetFolderStatus
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapGetQuota(XamoSession* session, const char* folder,
                                                  XamoImapQuota* quota);

/**
 * Lists the UIDs of the messages of the selected folder in an order the server works out (UID
 * SORT, RFC 5256), of all messages or of those a query finds. The order is a list of keys
 * separated by spaces, each of ARRIVAL, CC, DATE, FROM, SIZE, SUBJECT and TO (in any letter
 * case) and each may be preceded by REVERSE, as "REVERSE DATE SUBJECT"; the library checks it
 * and rebuilds it from its own words. Strings of the query are compared in UTF-8. A UID that is
 * not a number that fits, or 0, is a malformed reply.
 *
 * @param session an IMAP session with a folder selected, to a server that offers SORT.
 * @param order the sort keys, NUL-terminated.
 * @param query a query of Xamo_EmailImapSearchQuery's language, or null for all messages.
 * @param uids receives a list allocated by the library (null when none); free it with
 *        Xamo_EmailImapFreeUids.
 * @param count receives the number of UIDs.
 * @retval XAMO_SUCCESS the list is returned.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER order, uids or count is null, order names no key, a word that is
 *         not a key or REVERSE REVERSE, or the query is not one.
 * @retval XAMO_OPERATION_FAILED no folder is selected, or the server does not offer SORT.
 * @retval XAMO_IMAP_NO the server refused the sort.
 * @retval XAMO_IMAP_BAD the server rejected the sort.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response or the list could not be stored.
 * @see Xamo_EmailImapSearchQuery
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSort(XamoSession* session, const char* order,
                                              const char* query, uint32_t** uids, int32_t* count);

/** One message of Xamo_EmailImapThread: its UID, the UID of the message it answers, and its
    thread. */
typedef struct XamoImapThreadNode {
    uint32_t uid;    /**< the message's UID */
    uint32_t parent; /**< the UID of its parent; 0 for a first message of its thread */
    uint32_t thread; /**< the index of its thread, from 0, in the server's order */
} XamoImapThreadNode;

/**
 * Groups the messages of the selected folder into threads as the server works them out (UID
 * THREAD, RFC 5256), of all messages or of those a query finds: "ORDEREDSUBJECT" (by subject,
 * then date) or "REFERENCES" (by the References and In-Reply-To fields), in any letter case.
 * Each message comes once, with its parent, in the server's order: thread by thread, each
 * depth first (a message before its answers). A thread whose first message the server does not
 * hold has several messages with parent 0. Strings of the query are compared in UTF-8. A THREAD
 * response that is not lists of UIDs (an empty list, a UID after a nested list, a UID named
 * twice, a UID that is not a number that fits, or 0) is a malformed reply.
 *
 * Checks in this order: the session handle; nodes and count; a folder selected; the algorithm
 * and the query; the server's THREAD=algorithm capability.
 *
 * @param session an IMAP session with a folder selected, to a server that offers
 *        THREAD=algorithm.
 * @param algorithm "ORDEREDSUBJECT" or "REFERENCES".
 * @param query a query of Xamo_EmailImapSearchQuery's language, or null for all messages.
 * @param nodes receives a list allocated by the library (null when none); free it with
 *        Xamo_EmailImapFreeThreads.
 * @param count receives the number of entries.
 * @retval XAMO_SUCCESS the list is returned.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER nodes or count is null, algorithm is null or not one of the
 *         two, or the query is not one.
 * @retval XAMO_OPERATION_FAILED no folder is selected, or the server does not offer the
 *         algorithm.
 * @retval XAMO_IMAP_NO the server refused the command.
 * @retval XAMO_IMAP_BAD the server rejected the command.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response or the list could not be stored.
 * @see Xamo_EmailImapSort, Xamo_EmailImapFreeThreads
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapThread(XamoSession* session, const char* algorithm,
                                                const char* query, XamoImapThreadNode** nodes,
                                                int32_t* count);

/**
 * Frees a list of Xamo_EmailImapThread and sets *nodes to null; a null list is accepted.
 *
 * @param nodes address of the caller's list variable.
 * @retval XAMO_SUCCESS the list is freed and *nodes is null.
 * @retval XAMO_INVALID_PARAMETER nodes is null.
 * @see Xamo_EmailImapThread
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeThreads(XamoImapThreadNode** nodes);

/** One folder of Xamo_EmailImapListFolderStatus. */
typedef struct XamoImapFolderWithStatus {
    XamoImapFolder folder; /**< as Xamo_EmailImapListFolders lists it; its name owned by the list */
    XamoImapStatus status; /**< as Xamo_EmailImapGetFolderStatus reports it; items is 0 for a
                                folder that cannot be selected or that the server reported
                                nothing of */
} XamoImapFolderWithStatus;

/**
 * Lists every folder as Xamo_EmailImapListFolders does, each with what STATUS reports of it
 * (the items of Xamo_EmailImapGetFolderStatus). A server that offers LIST-STATUS (RFC 5819)
 * answers it all in one command, LIST "" "*" RETURN (STATUS (...)); from any other the library
 * sends LIST and then one STATUS for each folder that can be selected (not \\Noselect or
 * \\NonExistent), and a folder the server answers NO for (removed since the listing), or whose
 * name is not UTF-8 and so cannot be sent back, keeps items 0. A STATUS that is malformed (as
 * for Xamo_EmailImapGetFolderStatus) fails the call.
 * Nothing is written unless the call succeeds.
 *
 * @param session an IMAP session, logged in.
 * @param folders receives the list (null when there are none), allocated by the library; the
 *        caller frees it with Xamo_EmailImapFreeFolderStatus and *count.
 * @param count receives the number of folders.
 * @retval XAMO_SUCCESS *folders and *count hold the list.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER folders or count is null.
 * @retval XAMO_OPERATION_FAILED the session is not logged in.
 * @retval XAMO_IMAP_NO the server refused LIST.
 * @retval XAMO_IMAP_BAD the server rejected LIST or a STATUS.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the list could not be allocated.
 * @see Xamo_EmailImapFreeFolderStatus, Xamo_EmailImapListFolders, Xamo_EmailImapGetFolderStatus
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapListFolderStatus(XamoSession* session,
                                                          XamoImapFolderWithStatus** folders,
                                                          int32_t* count);

/**
 * Frees a list of Xamo_EmailImapListFolderStatus with the names in it and sets *folders to null;
 * a null list is accepted.
 *
 * @param folders address of the caller's list variable.
 * @param count the number of records, as Xamo_EmailImapListFolderStatus reported.
 * @retval XAMO_SUCCESS the list is freed and *folders is null.
 * @retval XAMO_INVALID_PARAMETER folders is null.
 * @see Xamo_EmailImapListFolderStatus
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFreeFolderStatus(XamoImapFolderWithStatus** folders,
                                                          int32_t count);

/**
 * Searches the selected folder with a query of Xamo_EmailImapSearchQuery's language and keeps
 * the result for Xamo_EmailImapSavedApply, without handing the UIDs out: a server that offers
 * SEARCHRES (RFC 5182) keeps it itself (UID SEARCH RETURN (SAVE)) and the commands after it name
 * it as "$"; from any other the library keeps the UIDs and sends them. The result lasts until
 * the next call or until a folder is selected (Xamo_EmailImapSelectFolder, Xamo_EmailImapSync);
 * a failed call leaves none.
 *
 * @param session an IMAP session with a folder selected.
 * @param query the query, UTF-8, NUL-terminated.
 * @return The codes of Xamo_EmailImapSearchQuery (XAMO_SUCCESS: the result is kept).
 * @see Xamo_EmailImapSavedApply, Xamo_EmailImapSearchQuery
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSearchSave(XamoSession* session, const char* query);

/** What Xamo_EmailImapSavedApply does with the messages of the saved search. */
typedef enum XamoImapSavedAction {
    XAMO_IMAP_SAVED_COPY = 1,        /**< copy them into folder (UID COPY) */
    XAMO_IMAP_SAVED_MOVE = 2,        /**< move them into folder (UID MOVE, MOVE servers) */
    XAMO_IMAP_SAVED_ADD_FLAGS = 3,   /**< add flags (UID STORE +FLAGS.SILENT) */
    XAMO_IMAP_SAVED_REMOVE_FLAGS = 4 /**< remove flags (UID STORE -FLAGS.SILENT) */
} XamoImapSavedAction;

/**
 * Copies, moves or flags the messages the last Xamo_EmailImapSearchSave found, in one command
 * that names them as "$" (SEARCHRES) or by the UIDs the library kept; with the library's list,
 * an empty result sends nothing and succeeds. A copy or move that the server reports with
 * COPYUID sets what Xamo_EmailImapGetLastUids reports (and each copy or move clears it first).
 * Messages removed since the search are passed over by the server.
 *
 * Checks in this order: the session handle; the action; a folder selected; folder (copy, move)
 * or flags (add, remove); a saved result and, for a move, the server's MOVE capability.
 *
 * @param session an IMAP session with a folder selected.
 * @param action a XamoImapSavedAction.
 * @param folder the target folder for a copy or move, UTF-8, not empty; ignored otherwise (may
 *        be null).
 * @param flags XamoImapMessageFlags to add or remove (not 0, no \\Recent); ignored for a copy or
 *        move.
 * @retval XAMO_SUCCESS the command succeeded.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER action is not a XamoImapSavedAction, folder is null, empty or
 *         not valid UTF-8 for a copy or move, or flags is 0 or holds other bits for the others.
 * @retval XAMO_OPERATION_FAILED no folder is selected, no search was saved since it was, or a
 *         move to a server that does not offer MOVE.
 * @retval XAMO_NOT_FOUND the target folder does not exist.
 * @retval XAMO_IMAP_NO the server refused the command.
 * @retval XAMO_IMAP_BAD the server rejected the command.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a response could not be stored.
 * @see Xamo_EmailImapSearchSave, Xamo_EmailImapGetLastUids
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSavedApply(XamoSession* session, int32_t action,
                                                    const char* folder, uint32_t flags);

/** Flag bits of Xamo_EmailImapFetchPart and Xamo_EmailImapSavePart. */
typedef enum XamoImapPartFlags {
    XAMO_IMAP_PART_DECODED = 1,  /**< the content decoded from its transfer encoding */
    XAMO_IMAP_PART_OVERWRITE = 2 /**< Xamo_EmailImapSavePart: replace an existing file */
} XamoImapPartFlags;

/**
 * Fetches one body section of a message of the selected folder without the rest of the message
 * (BODY.PEEK: its \\Seen flag is left alone), optionally only length octets from offset
 * (BODY.PEEK[section]<offset.length>). The section is "" for the whole message, part numbers
 * such as "2" or "1.3", "HEADER" or "TEXT" alone or after part numbers, or "MIME" after part
 * numbers (the part's own header); words in any letter case, and the library checks the section
 * and rebuilds it, never sends it as given. With XAMO_IMAP_PART_DECODED the section must be part
 * numbers, and the part comes decoded from its Content-Transfer-Encoding: by the server
 * (BINARY.PEEK, RFC 3516) when it offers BINARY, else the library fetches the part and its MIME
 * header and decodes it as a parsed message's part is decoded (the range then counts decoded
 * octets, and the whole part is fetched).
 *
 * The octets are copied only when they all fit the buffer; *size receives their number either
 * way (more than the capacity: nothing was copied, call again with a larger buffer, and the
 * section is fetched again). Checks in this order: the session handle; size (and buffer with a
 * capacity); flags; a folder selected; uid and the section.
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param section the section, NUL-terminated.
 * @param flags XAMO_IMAP_PART_DECODED, or 0.
 * @param offset the first octet wanted, counted from 0.
 * @param length the octets wanted at most; 0 for all from offset (offset 0 and length 0: the
 *        whole section).
 * @param buffer a caller-owned buffer of *size octets; may be null when *size is 0. No NUL is
 *        added.
 * @param size on entry the buffer's capacity, not negative; receives the section's octets
 *        (2,147,483,647 for a section longer than that: fetch it with Xamo_EmailImapSavePart).
 * @retval XAMO_SUCCESS *size is set, and the octets copied when they fit.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER size is null or negative, buffer is null with a capacity,
 *         flags holds other bits, uid is 0, section is null or not a section, or
 *         XAMO_IMAP_PART_DECODED with a section that is not part numbers.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_NOT_FOUND no message with that UID, or the server answered the section with NIL.
 * @retval XAMO_IMAP_NO the server refused the fetch (a BINARY server that cannot decode the
 *         part's transfer encoding answers NO [UNKNOWN-CTE]).
 * @retval XAMO_IMAP_BAD the server rejected the fetch (a section the message does not have).
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY the section could not be stored.
 * @see Xamo_EmailImapSavePart, Xamo_EmailImapGetMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapFetchPart(XamoSession* session, uint32_t uid,
                                                   const char* section, uint32_t flags,
                                                   uint32_t offset, uint32_t length, void* buffer,
                                                   int32_t* size);

/**
 * Fetches one whole body section of a message (as Xamo_EmailImapFetchPart names it) straight
 * into a file, streamed as it arrives in bounded memory, with progress as
 * Xamo_EmailImapSaveMessage reports it. With XAMO_IMAP_PART_DECODED from a server without
 * BINARY, the part is held and decoded in memory before it is written. On any failure the file
 * is removed. Checks in this order: the session handle; path and flags; a folder selected; uid,
 * the section and path's text.
 *
 * @param session an IMAP session with a folder selected.
 * @param uid the message's UID, not 0.
 * @param section the section, NUL-terminated.
 * @param flags XamoImapPartFlags: XAMO_IMAP_PART_DECODED, XAMO_IMAP_PART_OVERWRITE.
 * @param path the file to write, not empty.
 * @param progress called with the octets received so far, or null; return 0 from it to stop (the
 *        connection is then closed). Used only during the call.
 * @param user_data passed back to progress.
 * @retval XAMO_SUCCESS the section is in the file.
 * @retval XAMO_INVALID_HANDLE session is null or not an IMAP session.
 * @retval XAMO_INVALID_PARAMETER path is null or empty, flags holds other bits, uid is 0,
 *         section is null or not a section, or XAMO_IMAP_PART_DECODED with a section that is not
 *         part numbers.
 * @retval XAMO_OPERATION_FAILED no folder is selected.
 * @retval XAMO_FILE_WRITE_FAILED the file exists (without XAMO_IMAP_PART_OVERWRITE), cannot be
 *         created, or a write failed (the rest is still read, so the session stays usable).
 * @retval XAMO_NOT_FOUND no message with that UID, or the server answered the section with NIL.
 * @retval XAMO_IMAP_NO the server refused the fetch.
 * @retval XAMO_IMAP_BAD the server rejected the fetch.
 * @retval XAMO_ABORTED progress returned 0.
 * @retval XAMO_SERVER_BYE the server said BYE.
 * @retval XAMO_UNEXPECTED_REPLY a response cannot be read; the connection is closed.
 * @retval XAMO_TIMEOUT no response data came within the session's time-out; the connection is
 *         closed.
 * @retval XAMO_CONNECTION_CLOSED the server closed the connection while a response was awaited.
 * @retval XAMO_TLS_FAILED on a protected connection, a TLS record failed.
 * @retval XAMO_SOCKET_ERROR a socket operation failed.
 * @retval XAMO_NO_MEMORY a buffer could not be allocated.
 * @see Xamo_EmailImapFetchPart, Xamo_EmailImapSaveMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailImapSavePart(XamoSession* session, uint32_t uid,
                                                  const char* section, uint32_t flags,
                                                  const char* path,
                                                  XamoReceiveProgressCallback progress,
                                                  uintptr_t user_data);

/* ---- Dialogs ---------------------------------------------------------------------------- */
/* Implemented in src/api/dialogs.cpp (the dialogs: src/ui/, Windows only). */

/** Flag bits of Xamo_EmailSmtpShowSendDialog. */
typedef enum XamoComposeDialogFlags {
    XAMO_COMPOSE_ASK_UPDATE = 1, /**< ask whether to update the message when closing */
    XAMO_COMPOSE_TOPMOST = 2     /**< keep the dialog above all other windows */
} XamoComposeDialogFlags;

/** Flag bits of Xamo_EmailShowViewDialog: the commands the dialog offers. */
typedef enum XamoViewDialogFlags {
    XAMO_VIEW_OFFER_REPLY = 1,        /**< Reply */
    XAMO_VIEW_OFFER_REPLY_TO_ALL = 2, /**< Reply to All */
    XAMO_VIEW_OFFER_FORWARD = 4,      /**< Forward */
    XAMO_VIEW_OFFER_SAVE_AS = 8       /**< Save As (writes the message to a file) */
} XamoViewDialogFlags;

/** Id passed to the help callback for the compose dialog's Help menu item; F1 passes the id
    of the control or menu item that help was asked for. */
#define XAMO_HELP_ID_MENU 40027

/**
 * Shows the modal compose-and-send dialog for a composed message and runs it on the caller's
 * thread until it ends. Send rebuilds the message from the dialog's fields and sends it through
 * the session in one connect, greet, (login when a user name is stored), send and QUIT. On Linux
 * it only checks its handles and returns XAMO_DIALOG_ERROR.
 *
 * @param session an SMTP session, not connected (the dialog connects).
 * @param message a composed message (kind 1): read while the dialog runs, and rewritten when it
 *        ends with XAMO_MESSAGE_UPDATED or XAMO_MESSAGE_SENT. Its help fields
 *        (Xamo_EmailSetDlgHelpCallback) are read as they stand while the dialog runs.
 * @param owner the owner window (HWND), or null.
 * @param title the window title, or null; copied.
 * @param flags XamoComposeDialogFlags.
 * @param progress send progress, as for Xamo_EmailSmtpSendMessage, or null.
 * @param user_data passed back to progress.
 * @retval XAMO_MESSAGE_SENT the message was sent.
 * @retval XAMO_MESSAGE_UPDATED the dialog was closed and the message updated from its fields.
 * @retval XAMO_DIALOG_CLOSED the dialog was closed and the message left as it was.
 * @retval XAMO_INVALID_HANDLE session is null or not an SMTP session, or message is not of kind 1.
 * @retval XAMO_DIALOG_FAILED owner is not a valid window.
 * @retval XAMO_DIALOG_ERROR the dialog could not be created (always on Linux).
 * @retval XAMO_OPERATION_FAILED COM could not be started on the calling thread.
 * @return Any other failure code of Xamo_EmailSmtpConnect, Xamo_EmailSmtpLogin or
 * Xamo_EmailSmtpSendMessage when Send failed: the dialog ends and the message keeps the edits.
 * @par Ownership
 * The message and the session stay the caller's.
 * @see Xamo_EmailSetDlgHelpCallback, Xamo_EmailSmtpSetAuthInfo, Xamo_EmailSmtpSendMessage
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSmtpShowSendDialog(XamoSession* session,
                                                        XamoMessageHandle* message, void* owner,
                                                        const char* title, uint32_t flags,
                                                        XamoSendProgressCallback progress,
                                                        uintptr_t user_data);

/**
 * Stores the help fields in a handle record of any kind; the compose dialog calls help_callback
 * when the user asks for help. Calls nothing here.
 *
 * @param message a handle of any kind.
 * @param help_value passed back as the callback's first argument.
 * @param help_callback the callback, or null for no help.
 * @param help_user_value passed back as the callback's third argument.
 * @retval XAMO_SUCCESS the three fields were written.
 * @retval XAMO_INVALID_HANDLE message is null, or a session handle.
 * @see Xamo_EmailSmtpShowSendDialog, XamoHelpCallback
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailSetDlgHelpCallback(XamoMessageHandle* message,
                                                        uintptr_t help_value,
                                                        XamoHelpCallback help_callback,
                                                        uintptr_t help_user_value);

/**
 * Shows the modal view dialog for a parsed message or an entity, with its attachments, and runs it
 * on the caller's thread until it ends. Reply, Reply to All and Forward end the dialog with a
 * result; the caller builds the new message. On Linux it only checks its handle and returns
 * XAMO_DIALOG_ERROR.
 *
 * @param message a parsed message (kind 2) or an entity (kind 3); stays the caller's.
 * @param owner the owner window (HWND), or null.
 * @param title the window title, or null; copied.
 * @param flags XamoViewDialogFlags: the commands offered.
 * @retval XAMO_REPLY the user chose Reply.
 * @retval XAMO_REPLY_TO_ALL the user chose Reply to All.
 * @retval XAMO_FORWARD the user chose Forward.
 * @retval XAMO_VIEW_CLOSED the dialog was closed.
 * @retval XAMO_INVALID_HANDLE message is null or of kind 1.
 * @retval XAMO_DIALOG_FAILED owner is not a valid window.
 * @retval XAMO_DIALOG_ERROR the dialog could not be created (always on Linux).
 * @retval XAMO_OPERATION_FAILED COM could not be started on the calling thread.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailShowViewDialog(XamoMessageHandle* message, void* owner,
                                                    const char* title, uint32_t flags);

/* ---- Library version -------------------------------------------------------------------- */
/* Implemented in src/api/version.cpp. */

/**
 * Reports the version of the library itself, which may differ from the header's
 * XAMO_VERSION_MAJOR, _MINOR and _PATCH when a program loads another build than it was compiled
 * with. Needs no handle and no other call.
 *
 * @param major receives the major version; checked first.
 * @param minor receives the minor version; checked second.
 * @param patch receives the patch version; checked third.
 * @retval XAMO_SUCCESS the three numbers were written.
 * @retval XAMO_INVALID_PARAMETER a pointer is null; nothing is written.
 */
XAMO_API int32_t XAMO_CALL Xamo_EmailGetVersion(int32_t* major, int32_t* minor, int32_t* patch);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XAMOEMAIL_H */
