// ProtocolTrace: hands every command line a session sends and every reply line it receives to
// a caller's trace callback, as plain text without the CR LF, with its direction. Secrets never
// reach the callback: a PASS argument, an APOP digest, the initial response of an AUTH command
// and every client line of an AUTH exchange (up to the server's final reply) are replaced by a
// fixed mask. Message texts (DATA, RETR, TOP) are reported by their size, not line by line.
#pragma once

#include "core/c_interface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

using TraceCallback = ::XamoTraceCallback;

// Directions of a trace line (the header's XamoTraceDirection values).
constexpr std::int32_t kTraceSent = 1;
constexpr std::int32_t kTraceReceived = 2;
constexpr std::int32_t kTraceInfo = 3;

class ProtocolTrace {
public:
    // What replaces a secret in the trace.
    static constexpr const char* kMask = "********";

    // Installs the callback (null removes it) with its data.
    void Set(TraceCallback callback, std::uintptr_t data) noexcept {
        callback_ = callback;
        data_ = data;
    }
    bool IsOn() const noexcept { return callback_ != nullptr; }
    // Forgets a partial line and an AUTH exchange: a new connection starts.
    void Reset() noexcept;

    // Command lines as sent.
    void Sent(XamoSession* session, std::string_view text);
    // A message text sent as a whole.
    void SentMessageText(XamoSession* session, std::size_t octets);
    // Octets of a reply as they arrive; complete lines are reported, a partial one waits.
    void Received(XamoSession* session, std::string_view text);
    // A long reply (a retrieved message): its status line, then its size once complete.
    void ReceivedLong(XamoSession* session, std::string_view reply);
    // What the connection itself did: connecting, the TLS handshake, a failure.
    void Note(XamoSession* session, const std::string& text);

private:
    void Emit(XamoSession* session, std::int32_t direction, const std::string& line);
    void SentLine(XamoSession* session, std::string_view line);
    void ReceivedLine(XamoSession* session, std::string_view line);

    TraceCallback callback_ = nullptr;
    std::uintptr_t data_ = 0;
    bool in_auth_exchange_ = false;
    std::string partial_;
};

} // namespace xamo
