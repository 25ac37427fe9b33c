// The result codes every exported function returns, and that every object keeps as its last error:
// the library's own names for the header's XamoEmailResult, the one list of codes.
// src/api/result_codes.cpp ties each value to the header's and a test checks that both name the
// same codes.
#pragma once

#include <cstdint>

namespace xamo {

enum class EmailResult : std::int32_t {
    CharsetUnknown = 9, // success; text in a charset the platform does not know kept its octets
    ViewClosed = 8,
    Forward = 7,
    ReplyToAll = 6,
    Reply = 5,
    DialogClosed = 4,
    MessageUpdated = 3,
    MessageSent = 2,
    Success = 1,
    NoMemory = -1,
    SocketError = -2,
    HostNotFound = -3,
    Timeout = -4,
    OperationFailed = -5,
    ConnectionClosed = -6,
    UnexpectedReply = -7,
    AuthenticationFailed = -8,
    NoAuthor = -9,
    NoSender = -10,
    NoRecipients = -11,
    InvalidName = -12,
    InvalidAddress = -13,
    InvalidParameter = -14,
    InvalidHeaderText = -15,
    InvalidFieldName = -16,
    NotSevenBit = -17,
    InvalidSubtype = -18,
    InvalidCharset = -19,
    FileReadFailed = -20,
    Aborted = -21,
    TlsFailed = -22,
    CertificateRejected = -23,
    TlsNotOffered = -24,
    NoAllowedMechanism = -25,
    FileWriteFailed = -30,
    AlgorithmUnsupported = -40, // the platform cannot sign with this kind of key
    MessageTooLarge = -50,
    EightBitNotAccepted = -51,
    SmtpUtf8NotOffered = -52, // UTF-8 addresses or header fields to a server without SMTPUTF8
    OAuth2Denied = -60,
    OAuth2Expired = -61,
    HttpFailed = -62,
    ProxyFailed = -70,
    ImapNo = -26,
    ImapBad = -27,
    ServerBye = -28,
    NotFound = -29,
    InvalidHandle = -100,
    WinsockUnavailable = -101,
    DialogFailed = -102,
    DialogError = -103,
};

// The last-error member shared by every object the exported functions work on: it starts at
// Success, is set by whatever operation fails and is never reset by a later success.
class LastError {
public:
    EmailResult Get() const { return value_; }
    // Records a failure and returns false, so that operations can `return Fail(code);`.
    bool Fail(EmailResult code) {
        value_ = code;
        return false;
    }

private:
    EmailResult value_ = EmailResult::Success;
};

} // namespace xamo
