// OAuth2RedirectListener: the loopback end of a browser sign-in (RFC 8252 §7.3). It listens on
// 127.0.0.1 on a port the system picks, takes the browser's request for the redirect path only
// (any other path or method is answered 404 and the wait goes on), answers it with a short page,
// and stops listening at once: one redirect, never a second.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace xamo {

class OAuth2RedirectListener {
public:
    static constexpr const char* kPath = "/xamo-oauth2";

    // Starts listening. False when no loopback port can be had.
    bool Open();
    // "http://127.0.0.1:PORT/xamo-oauth2".
    const std::string& RedirectUri() const { return redirect_uri_; }

    enum class Outcome {
        Code,      // the redirect carried the code (in `code`)
        Refused,   // the redirect carried an error (in `error`, with its description)
        BadState,  // the redirect's state is not the one sent
        Malformed, // the redirect carried neither a code nor an error
        TimedOut,  // no redirect before the deadline
        Failed,    // the listening socket failed
    };
    // Milliseconds a connection has to send its request before it is dropped, so that one that
    // sends nothing cannot hold the real redirect back.
    static constexpr std::uint64_t kRequestWait = 10000;

    // Waits until the redirect arrives or `deadline` (a TickCountMilliseconds value) passes, and
    // answers the browser. The listener is closed afterwards whatever the outcome.
    Outcome Wait(std::uint64_t deadline, const std::string& state, std::string& code,
                 std::string& error, std::uint64_t request_wait = kRequestWait);

private:
    // Reads one request's head from a connection, at most until the deadline. False when it is
    // not a complete head within 8 KiB.
    static bool ReadHead(platform::Socket& connection, std::uint64_t deadline, std::string& head);
    static void Reply(platform::Socket& connection, const char* status, const char* text);

    platform::Socket listener_;
    std::string redirect_uri_;
};

} // namespace xamo
