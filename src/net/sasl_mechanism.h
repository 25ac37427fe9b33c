// SaslMechanism: the client side of one SASL mechanism as a pure exchange: each decoded server
// challenge goes in, the decoded answer comes out. The sessions carry the octets (base64 lines,
// AUTH commands, reply codes); the mechanisms know nothing of SMTP or POP3. Every answer is
// written into a Credential, so it is wiped when the session is done with it, and every key a
// mechanism derives is wiped before the mechanism goes away.
#pragma once

#include "net/credential.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace xamo {

// The mechanisms a caller may allow, as the bits of the public set.
enum class AuthMechanism : std::uint32_t {
    Login = 1,
    Plain = 2,
    CramMd5 = 4,
    ScramSha256 = 8,
    XOAuth2 = 16,
    OAuthBearer = 32,
};

// What a login works with; the texts belong to the session and outlive the exchange. `secret` is
// the password, or the access token for the OAuth mechanisms. `host` and `port` name the server
// as the caller gave them (OAUTHBEARER sends them).
struct SaslCredentials {
    const Credential& user_name;
    const Credential& secret;
    const char* host;
    std::uint16_t port;
};

// The wire form of an answer: `prefix`, the base64 of `answer` on one unbroken line (an empty
// answer as "=" when `empty_as_equals`, as initial responses carry it, else as nothing), then
// CR LF, into `line`, whose old content is wiped. False when it cannot be allocated.
bool EncodeSaslLine(std::string_view prefix, const Credential& answer, bool empty_as_equals,
                    Credential& line) noexcept;

class SaslMechanism {
public:
    enum class Step {
        // `answer` holds the next client message.
        Answer,
        // The challenge makes no sense for this mechanism (malformed, out of turn): the exchange
        // is cancelled and another mechanism may be tried.
        Broken,
        // The server failed to prove itself or asked for something unsafe (a wrong SCRAM
        // signature, too few iterations): the exchange is cancelled and the login ends.
        Untrusted,
    };

    virtual ~SaslMechanism() = default;
    SaslMechanism(const SaslMechanism&) = delete;
    SaslMechanism& operator=(const SaslMechanism&) = delete;

    // A mechanism for `which` working with `credentials`, or null when it cannot be allocated.
    static std::unique_ptr<SaslMechanism> Create(AuthMechanism which,
                                                 const SaslCredentials& credentials);

    // The name the AUTH command carries.
    virtual const char* Name() const noexcept = 0;
    // Whether the client speaks first: its first message may go with the AUTH command. For such
    // a mechanism the first Respond gives that message whatever the challenge (a server that does
    // not take initial responses sends an empty one).
    virtual bool ClientFirst() const noexcept = 0;
    // The answer to the next decoded challenge (the first call of a client-first mechanism
    // ignores it). An allocation failure is Broken, with OutOfMemory() true afterwards.
    virtual Step Respond(std::string_view challenge, Credential& answer) = 0;
    // Whether the server has done all the mechanism asks of it by the time it reports success
    // (SCRAM: its signature arrived and was right). A success without it is not trusted.
    virtual bool ServerVerified() const noexcept { return true; }
    // Whether a challenge that comes after the client's message is the server's report of why it
    // refuses (the JSON error of the OAuth mechanisms), worth keeping for the caller to read.
    virtual bool ChallengesReportErrors() const noexcept { return false; }

    bool OutOfMemory() const noexcept { return out_of_memory_; }

protected:
    SaslMechanism() noexcept = default;
    // Appends a user name as a SCRAM and GS2 "saslname": "=" becomes "=3D" and "," "=2C".
    // False when the answer cannot grow.
    static bool AppendSaslName(Credential& answer, const Credential& name) noexcept;
    // Records an allocation failure; returns Broken.
    Step NoMemory() noexcept {
        out_of_memory_ = true;
        return Step::Broken;
    }

private:
    bool out_of_memory_ = false;
};

} // namespace xamo
