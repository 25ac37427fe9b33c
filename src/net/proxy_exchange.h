// ProxyExchange: the client's side of opening a tunnel through a proxy to host and port, over
// octets only, so that the connection drives it and tests feed it. SOCKS5 (RFC 1928) asks the
// proxy to connect to the name itself (address type 3), or to an IPv4 or IPv6 literal as such,
// with user/password authentication (RFC 1929) when the proxy has credentials. HTTP CONNECT
// (RFC 9110 section 9.3.6) sends Basic credentials when it has them and reads the response
// strictly: an HTTP/1.x status line, header lines with a name and a colon, no folding, no bare CR
// or LF; a 2xx without a body (no Transfer-Encoding, a Content-Length only of 0) opens the tunnel,
// any other response fails. The exchange never asks for an octet past the proxy's answer: what
// follows belongs to the server.
#pragma once

#include "net/proxy_setting.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

class ProxyExchange {
public:
    enum class State { Working, Done, Failed };

    // Limit on the HTTP response head (status line and header lines).
    static constexpr std::size_t kMaxResponseHead = 16384;

    // Starts the exchange: the first octets to send are ready at once. A host or credentials
    // the protocol cannot carry fail it at once.
    ProxyExchange(const ProxyServer& proxy, std::string_view host, std::uint16_t port);
    ~ProxyExchange();
    ProxyExchange(const ProxyExchange&) = delete;
    ProxyExchange& operator=(const ProxyExchange&) = delete;

    State GetState() const noexcept { return state_; }
    // Moves the octets to send now into `out` (replacing what it held; empty when there are none).
    // They may hold credentials: the caller wipes them once sent.
    void TakeOutput(std::string& out);
    // The same octets as the trace shows them, credentials masked (SOCKS5 steps described).
    const std::string& TraceOfOutput() const noexcept { return trace_; }
    // The most octets to receive next: never more than the rest of the proxy's answer can be.
    std::size_t Wanted() const noexcept;
    // Takes octets received (at most Wanted()).
    State Feed(const char* data, std::size_t length);
    // The proxy closed the connection before its answer was complete.
    void Closed();

    // What the proxy answered, as the session keeps it for its last server response: the HTTP
    // status line, or "SOCKS5 reply <code>: <meaning>" and the like; empty until it answered.
    const std::string& Reply() const noexcept { return reply_; }
    // Why the exchange failed, for the trace.
    const std::string& Failure() const noexcept { return failure_; }

private:
    enum class Step {
        SocksMethod,  // the method selection: 2 octets
        SocksLogin,   // the RFC 1929 status: 2 octets
        SocksReply,   // the reply's first 5 octets (the 5th: first of the address)
        SocksAddress, // the rest of the bound address and port
        HttpHead,     // the response head up to its empty line
        Finished,
    };

    State Fail(std::string why, std::string reply = std::string());
    void SendSocksRequest();
    void StepSocks();
    void StepHttp();

    const ProxyServer& proxy_;
    std::string host_;
    std::uint16_t port_;
    State state_ = State::Working;
    Step step_ = Step::Finished;
    std::string output_;
    std::string trace_;
    std::string input_;    // the part of the current answer received
    std::size_t need_ = 0; // the octets the current SOCKS step takes
    std::string reply_;
    std::string failure_;
};

} // namespace xamo
