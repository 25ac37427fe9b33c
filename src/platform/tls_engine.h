// TlsEngine: one TLS client connection as an engine that turns octets into octets and touches no
// socket. The connection above it feeds what the peer sent (Feed), takes what must go to the
// peer (TakeOutput) and asks for the plain text that has become readable (Read), so time-outs,
// progress and error codes stay the connection's own policy. One implementation per platform:
// OpenSSL 3 on POSIX systems, Schannel on Windows.
//
// Every engine insists on TLS 1.2 or later, sends the server name (SNI) only for host names,
// never for address literals, and, unless verification is turned off, accepts the server only
// when its chain ends at a trusted anchor, it has not expired and it names the host (a DNS name
// or an IP address) the connection was made to.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace xamo::platform {

struct TlsSettings {
    // The name the server's certificate must carry: a host name or an IPv4 or IPv6 literal.
    std::string host;
    // Additional trust anchors as PEM text (may hold several certificates), or empty.
    std::string anchors_pem;
    // The anchors above are the only ones: the system's trust is not consulted.
    bool anchors_only = false;
    // False turns every certificate check off (test servers only).
    bool verify = true;
};

class TlsEngine {
public:
    enum class Status {
        Done,      // the handshake finished, or Read gave plain text
        NeedInput, // nothing more can happen until more octets from the peer are fed
        Closed,    // the peer ended the stream with close_notify
        Failed,    // handshake or record failure (bad data, alert, protocol below TLS 1.2)
        Rejected,  // the server's certificate was not accepted
    };

    virtual ~TlsEngine() = default;

    // Octets that arrived from the peer; the engine keeps them until they are used.
    virtual void Feed(const char* data, std::size_t length) = 0;
    // Drives the handshake as far as the octets fed so far allow.
    virtual Status Handshake() = 0;
    // Copies up to `capacity` octets of plain text into `buffer`: Done with `got` > 0, or
    // NeedInput, Closed or Failed with `got` 0.
    virtual Status Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
    // Whether plain text or whole records are waiting that Read can give without more input.
    virtual bool HasPendingInput() const = 0;
    // Turns plain text into records, which then wait in the output. False on a failure.
    virtual bool Write(const char* data, std::size_t length) = 0;
    // Queues close_notify.
    virtual void Shutdown() = 0;
    // Moves everything waiting to go to the peer into `output` (replacing its contents).
    virtual void TakeOutput(std::string& output) = 0;
    // After the handshake: "<protocol>; <cipher suite>; <server certificate subject>".
    virtual std::string Description() const = 0;
    // Why the last step failed, in the backend's words, for the protocol trace.
    virtual std::string FailureReason() const = 0;
};

// A new client engine, or null when the backend cannot make one (the reason in `error`).
std::unique_ptr<TlsEngine> CreateTlsEngine(const TlsSettings& settings, std::string& error);

// The number of certificates the PEM text holds that the backend can read (0: none).
int CountPemCertificates(const std::string& pem);

} // namespace xamo::platform
