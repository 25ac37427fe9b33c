// The result codes: each public code of the header beside the library's own value and the sentence
// Xamo_EmailGetResultText gives for it. The header's list is the one list: this table is checked
// against the library's enumeration here, and against the header by a test that reads the header.
#include "api/api_guard.h"
#include "core/email_result.h"

#include "xamoemail.h"

#include <cstddef>

using namespace xamo;

namespace {

struct ResultCode {
    XamoEmailResult code;
    EmailResult internal;
    const char* text;
};

constexpr ResultCode kResultCodes[] = {
    {XAMO_CHARSET_UNKNOWN, EmailResult::CharsetUnknown,
     "The operation succeeded, and text in a charset unknown here kept its octets."},
    {XAMO_VIEW_CLOSED, EmailResult::ViewClosed, "The view dialog was closed."},
    {XAMO_FORWARD, EmailResult::Forward, "The user chose Forward in the view dialog."},
    {XAMO_REPLY_TO_ALL, EmailResult::ReplyToAll, "The user chose Reply to All in the view dialog."},
    {XAMO_REPLY, EmailResult::Reply, "The user chose Reply in the view dialog."},
    {XAMO_DIALOG_CLOSED, EmailResult::DialogClosed,
     "The compose dialog was closed and the message left unchanged."},
    {XAMO_MESSAGE_UPDATED, EmailResult::MessageUpdated,
     "The compose dialog was closed and the message updated."},
    {XAMO_MESSAGE_SENT, EmailResult::MessageSent, "The compose dialog sent the message."},
    {XAMO_SUCCESS, EmailResult::Success, "The operation succeeded."},
    {XAMO_NO_MEMORY, EmailResult::NoMemory, "An allocation failed: the library is out of memory."},
    {XAMO_SOCKET_ERROR, EmailResult::SocketError, "A socket operation failed."},
    {XAMO_HOST_NOT_FOUND, EmailResult::HostNotFound,
     "The server's host was not found: its name is no address and cannot be resolved."},
    {XAMO_TIMEOUT, EmailResult::Timeout, "No reply data arrived within the session's time-out."},
    {XAMO_OPERATION_FAILED, EmailResult::OperationFailed,
     "A file, date, session state or COM operation failed."},
    {XAMO_CONNECTION_CLOSED, EmailResult::ConnectionClosed, "The server closed the connection."},
    {XAMO_UNEXPECTED_REPLY, EmailResult::UnexpectedReply,
     "The server refused a command or sent a reply that was not expected."},
    {XAMO_AUTHENTICATION_FAILED, EmailResult::AuthenticationFailed,
     "The server refused the login: authentication failed."},
    {XAMO_NO_AUTHOR, EmailResult::NoAuthor, "The message to be sent has no author (From)."},
    {XAMO_NO_SENDER, EmailResult::NoSender,
     "The message to be sent has two or more authors but no sender."},
    {XAMO_NO_RECIPIENTS, EmailResult::NoRecipients, "The message to be sent has no recipient."},
    {XAMO_INVALID_NAME, EmailResult::InvalidName,
     "A display, group or file name is not acceptable."},
    {XAMO_INVALID_ADDRESS, EmailResult::InvalidAddress, "The call was given an invalid address."},
    {XAMO_INVALID_PARAMETER, EmailResult::InvalidParameter,
     "A required pointer is null or a value is out of range."},
    {XAMO_INVALID_HEADER_TEXT, EmailResult::InvalidHeaderText,
     "A subject, field body or description is not valid header text."},
    {XAMO_INVALID_FIELD_NAME, EmailResult::InvalidFieldName, "A header field name is not valid."},
    {XAMO_NOT_SEVEN_BIT, EmailResult::NotSevenBit,
     "The 7bit encoding was demanded for a text that is not 7-bit."},
    {XAMO_INVALID_SUBTYPE, EmailResult::InvalidSubtype, "A MIME subtype is not a token."},
    {XAMO_INVALID_CHARSET, EmailResult::InvalidCharset,
     "A charset name is not a valid parameter value."},
    {XAMO_FILE_READ_FAILED, EmailResult::FileReadFailed, "A file could not be read."},
    {XAMO_ABORTED, EmailResult::Aborted, "A progress callback stopped the transfer."},
    {XAMO_TLS_FAILED, EmailResult::TlsFailed, "The TLS handshake or a TLS record failed."},
    {XAMO_CERTIFICATE_REJECTED, EmailResult::CertificateRejected,
     "The server's certificate is untrusted, expired or for another name: certificate rejected."},
    {XAMO_TLS_NOT_OFFERED, EmailResult::TlsNotOffered,
     "The server does not offer TLS (STARTTLS or STLS) or refused it."},
    {XAMO_NO_ALLOWED_MECHANISM, EmailResult::NoAllowedMechanism,
     "No login mechanism is both allowed and offered by the server."},
    {XAMO_IMAP_NO, EmailResult::ImapNo,
     "The command was not carried out because the IMAP server refused."},
    {XAMO_IMAP_BAD, EmailResult::ImapBad, "The IMAP server did not accept the command (BAD)."},
    {XAMO_SERVER_BYE, EmailResult::ServerBye, "The server said BYE and closed the connection."},
    {XAMO_NOT_FOUND, EmailResult::NotFound,
     "There is no message with that UID, or no folder of that name."},
    {XAMO_FILE_WRITE_FAILED, EmailResult::FileWriteFailed,
     "A file being saved could not be written."},
    {XAMO_ALGORITHM_UNSUPPORTED, EmailResult::AlgorithmUnsupported,
     "The platform cannot sign with this kind of key: algorithm unsupported."},
    {XAMO_MESSAGE_TOO_LARGE, EmailResult::MessageTooLarge,
     "The message is larger than the server takes: it announced a smaller SIZE limit."},
    {XAMO_8BIT_NOT_ACCEPTED, EmailResult::EightBitNotAccepted,
     "The message holds 8-bit text and the server does not offer 8BITMIME."},
    {XAMO_SMTPUTF8_NOT_OFFERED, EmailResult::SmtpUtf8NotOffered,
     "The message has UTF-8 addresses and the server does not offer SMTPUTF8."},
    {XAMO_OAUTH2_DENIED, EmailResult::OAuth2Denied,
     "The user or the authorization server refused the OAuth 2.0 grant."},
    {XAMO_OAUTH2_EXPIRED, EmailResult::OAuth2Expired,
     "The OAuth 2.0 sign-in expired: the device code ran out or the sign-in timed out."},
    {XAMO_HTTP_FAILED, EmailResult::HttpFailed,
     "No usable HTTP answer came from an OAuth 2.0 endpoint."},
    {XAMO_PROXY_FAILED, EmailResult::ProxyFailed,
     "The proxy refused to open a tunnel to the server, or its handshake failed."},
    {XAMO_INVALID_HANDLE, EmailResult::InvalidHandle,
     "A handle is null or of a kind the function refuses."},
    {XAMO_WINSOCK_UNAVAILABLE, EmailResult::WinsockUnavailable,
     "Windows Sockets could not be started."},
    {XAMO_DIALOG_FAILED, EmailResult::DialogFailed, "The dialog's owner window is not valid."},
    {XAMO_DIALOG_ERROR, EmailResult::DialogError, "The dialog could not be created."},
};

// The index of the first entry whose library value differs from its public code, or -1.
constexpr int FirstDrift() {
    for (std::size_t i = 0; i < sizeof kResultCodes / sizeof kResultCodes[0]; ++i) {
        if (static_cast<int>(kResultCodes[i].code) != static_cast<int>(kResultCodes[i].internal)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
static_assert(FirstDrift() == -1, "a library result value differs from the header's code");

// The index of the first code listed twice, or -1.
constexpr int FirstRepeat() {
    constexpr std::size_t count = sizeof kResultCodes / sizeof kResultCodes[0];
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (kResultCodes[i].code == kResultCodes[j].code) {
                return static_cast<int>(j);
            }
        }
    }
    return -1;
}
static_assert(FirstRepeat() == -1, "a result code is listed twice");

} // namespace

extern "C" XAMO_API const char* XAMO_CALL Xamo_EmailGetResultText(int32_t code) {
    for (const ResultCode& entry : kResultCodes) {
        if (static_cast<int32_t>(entry.code) == code) {
            return entry.text;
        }
    }
    return "unknown result code";
}
