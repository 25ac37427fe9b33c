// The connection's way through a proxy: connecting to the proxy and driving the tunnel's
// handshake over the socket, all of it within the time-out that bounds the connect and within
// the running call's deadline, and ended at once by a cancel. TLS, if any, then runs through
// the tunnel to the server itself, named as the session names it.
#include "net/connection.h"
#include "net/credential.h"
#include "net/proxy_exchange.h"

#include <algorithm>
#include <string>

namespace xamo {

bool Connection::SetProxy(const char* url) {
    ProxySetting setting;
    bool out_of_memory = false;
    if (!setting.Set(url, out_of_memory)) {
        return Fail(out_of_memory ? EmailResult::NoMemory : EmailResult::InvalidParameter);
    }
    if (connected_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (!proxy_.Set(url, out_of_memory)) {
        return Fail(EmailResult::NoMemory);
    }
    return true;
}

bool Connection::ConnectThroughProxy(bool& direct) {
    direct = true;
    const std::string_view host = host_.View();
    ProxyServer system;
    const ProxyServer* proxy = nullptr;
    std::string problem;
    if (!proxy_.ServerFor(host, system, proxy, problem)) {
        trace_.Note(Handle(), "proxy unusable: " + problem);
        return Fail(EmailResult::ProxyFailed);
    }
    if (proxy == nullptr) {
        trace_.Note(Handle(), "no proxy for this host: connecting directly");
        return true;
    }
    direct = false;
    const char* kind = proxy->kind == ProxyKind::Socks5 ? "SOCKS5" : "HTTP";
    trace_.Note(Handle(), std::string("through the ") + kind + " proxy " + proxy->host + " port " +
                              std::to_string(proxy->port));
    std::vector<platform::SocketAddress> addresses;
    if (!platform::ResolveAddresses(proxy->host.c_str(), proxy->port, addresses)) {
        trace_.Note(Handle(), "cannot resolve the proxy " + proxy->host);
        return Fail(EmailResult::HostNotFound);
    }
    if (!ConnectToAny(addresses)) {
        return false;
    }
    ProxyExchange exchange(*proxy, host, port_);
    std::string output;
    char block[512];
    // The whole handshake, not each wait, is bounded: a proxy that dribbles its answer octet by
    // octet cannot hold the session for long.
    const std::uint64_t deadline =
        platform::TickCountMilliseconds() + static_cast<std::uint64_t>(EstablishTimeout()) * 1000;
    for (;;) {
        exchange.TakeOutput(output);
        if (!output.empty()) {
            trace_.Sent(Handle(), exchange.TraceOfOutput());
            const bool sent = SendRaw(output.data(), output.size());
            WipeMemory(&output[0], output.size());
            if (!sent) {
                if (cancel_.IsRaised()) {
                    return FailCancelled();
                }
                if (DeadlinePassed()) {
                    return FailPastDeadline();
                }
                Abandon(EmailResult::SocketError);
                return false;
            }
        }
        if (exchange.GetState() == ProxyExchange::State::Done) {
            trace_.Note(Handle(), "tunnel open: " + exchange.Reply());
            return true;
        }
        if (exchange.GetState() == ProxyExchange::State::Failed) {
            trace_.Note(Handle(), "proxy failed: " + exchange.Failure());
            Abandon(EmailResult::ProxyFailed);
            last_reply_ =
                exchange.Reply().empty() ? TextBuffer() : TextBuffer(exchange.Reply().c_str());
            return false;
        }
        // The running call's deadline, when it comes first, ends the handshake as it ends
        // any other wait of the call.
        const bool call_ends_first = call_end_ms_ != 0 && call_end_ms_ < deadline;
        const std::uint64_t end = call_ends_first ? call_end_ms_ : deadline;
        const std::uint64_t now = platform::TickCountMilliseconds();
        const std::uint64_t left = now < end ? end - now : 0;
        const int wait = left > 2000000000 ? 2000000000 : static_cast<int>(left);
        switch (wait > 0 ? socket_.WaitReadableMs(wait) : platform::SocketWait::TimedOut) {
        case platform::SocketWait::Ready:
            break;
        case platform::SocketWait::TimedOut:
            if (call_ends_first) {
                return FailPastDeadline();
            }
            trace_.Note(Handle(), "proxy handshake timed out");
            Abandon(EmailResult::Timeout);
            return false;
        case platform::SocketWait::Failed:
            Abandon(EmailResult::SocketError);
            return false;
        case platform::SocketWait::Cancelled:
            return FailCancelled();
        }
        std::size_t got = 0;
        if (!socket_.Receive(block, std::min(sizeof block, exchange.Wanted()), got)) {
            Abandon(EmailResult::SocketError);
            return false;
        }
        if (got == 0) {
            exchange.Closed();
            continue;
        }
        if (proxy->kind == ProxyKind::HttpConnect) {
            trace_.Received(Handle(), std::string_view(block, got));
        }
        exchange.Feed(block, got);
    }
}

} // namespace xamo
