// SaslExchange: a SASL login driven over any protocol's commands. SMTP's AUTH, POP3's AUTH and
// IMAP's AUTHENTICATE differ only in how the exchange starts, how long an initial response may
// be and how the server's turns read; a SaslTransport says that, and the functions here run the
// mechanisms: initial responses where they fit, base64 answers, "*" when a mechanism gives up,
// the server's explanation of a refused token kept, and the strongest allowed mechanism first.
#pragma once

#include "core/email_result.h"
#include "net/auth_mechanism_set.h"
#include "net/credential.h"
#include "net/sasl_mechanism.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace xamo {

// How one mechanism's exchange (or a whole login) ended.
enum class SaslOutcome {
    Success,
    // The server refused the credentials: no other mechanism is tried.
    Refused,
    // The mechanism could not be used (not understood, a broken exchange): the next one may be.
    Unavailable,
    // The server failed to prove itself (SCRAM): the login ends.
    Untrusted,
    // The connection or memory failed; the session's error says why.
    Failed,
};

class SaslTransport {
public:
    // The server's next turn.
    enum class Turn { Challenge, Success, Refused, Unavailable, Failed };

    virtual ~SaslTransport() = default;

    // The command that starts an exchange, up to the mechanism's name ("AUTH ", "A7 AUTHENTICATE
    // "); asked once per exchange.
    virtual std::string CommandStart() = 0;
    // The longest command line (CR LF included) that may carry an initial response; 0 when the
    // server takes none. A longer response waits for the server's empty challenge.
    virtual std::size_t MaxInitialLine() const noexcept = 0;
    // Sends one line, CR LF included, that holds secrets; `command` for the one that starts the
    // exchange, whose text up to the mechanism's name may be shown.
    virtual bool SendSecretLine(const Credential& line, bool command) = 0;
    // Reads the server's next turn; for a challenge, `challenge` is its base64 text (spaces
    // around it allowed), valid until the next read.
    virtual Turn ReadTurn(std::string_view& challenge) = 0;
    // Sends "*" and reads the server's answer to it.
    virtual bool Cancel() = 0;
    // Keeps the server's explanation of a refusal with its final reply.
    virtual void KeepReport(std::string_view report) = 0;
    // Records the session's error; returns false.
    virtual bool Fail(EmailResult code) = 0;
    // Whether the protocol has a login of its own that XAMO_AUTH_LOGIN stands for (POP3's USER
    // and PASS, IMAP's LOGIN) instead of the SASL LOGIN mechanism, and that login.
    virtual bool HasOwnLogin() const noexcept { return false; }
    virtual SaslOutcome OwnLogin() { return SaslOutcome::Unavailable; }
};

// One exchange with `mechanism`.
SaslOutcome RunSaslExchange(SaslMechanism& mechanism, SaslTransport& transport);

// Tries every mechanism of `candidates` in the order of preference until one logs in. False
// with the session's error set otherwise: NoAllowedMechanism when there is none,
// AuthenticationFailed when the credentials were refused, a server failed to prove itself or
// every mechanism gave way, or what failed the connection or memory.
bool RunSaslLogin(AuthMechanismSet candidates, const SaslCredentials& credentials,
                  SaslTransport& transport);

} // namespace xamo
