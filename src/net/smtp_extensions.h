// SmtpExtensions: what an EHLO reply offers of the extensions that shape a mail transaction:
// SIZE (RFC 1870) with the largest message the server takes, 8BITMIME (RFC 6152), DSN
// (RFC 3461), SMTPUTF8 (RFC 6531), CHUNKING (RFC 3030) and BINARYMIME (RFC 3030). Each line
// after the first names one extension by a keyword, in any letter case, and its parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xamo {

struct SmtpExtensions {
    bool size = false;
    // The largest message the server announced, in octets; 0 when it announced no fixed limit.
    std::uint64_t size_limit = 0;
    bool eight_bit_mime = false;
    bool smtp_utf8 = false;
    bool chunking = false;
    bool binary_mime = false;
    bool dsn = false; // delivery status notifications (RFC 3461)

    // Reads a 250 reply to EHLO; an empty text (no reply, or HELO) offers nothing.
    static SmtpExtensions FromEhloReply(std::string_view reply) noexcept;
};

} // namespace xamo
