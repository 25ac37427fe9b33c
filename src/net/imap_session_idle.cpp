#include "net/imap_session.h"
#include "net/imap_vocabulary.h"

#include "platform/platform.h"

#include <algorithm>

namespace xamo {

bool ImapSession::Idle(std::int32_t seconds, ImapIdleCallback callback, std::uintptr_t data) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (seconds < 1 || callback == nullptr) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (!HasCapability("IDLE")) {
        return Fail(EmailResult::OperationFailed);
    }
    bool go_on = true;
    // Hands a change to the callback; after it asked to stop, changes are only noted.
    auto dispatch = [&](ImapResponse& response) {
        if (!response.HasNumber() || !go_on) {
            return true;
        }
        std::int32_t event = 0;
        if (response.IsData("EXISTS")) {
            event = imap::kEventExists;
        } else if (response.IsData("EXPUNGE")) {
            event = imap::kEventExpunge;
        } else if (response.IsData("FETCH")) {
            event = imap::kEventFetch;
        }
        if (event != 0 && callback(Handle(), event, response.Number(), data) == 0) {
            go_on = false;
        }
        return true;
    };
    const std::uint64_t end = platform::TickCountMilliseconds() + std::uint64_t(seconds) * 1000;
    while (go_on && platform::TickCountMilliseconds() < end) {
        auto command = NewCommand("IDLE");
        command->Finish();
        command_received_ = 0;
        // Changes may come before the continuation request.
        if (!Send(*command, dispatch) || !AwaitContinuation(command->Tag(), dispatch)) {
            return false;
        }
        const std::uint64_t renew =
            platform::TickCountMilliseconds() + std::uint64_t(idle_renewal_) * 1000;
        bool ended_by_server = false;
        for (;;) {
            const std::uint64_t now = platform::TickCountMilliseconds();
            const std::uint64_t until = std::min(end, renew);
            if (!go_on || now >= until) {
                break;
            }
            const std::int32_t wait = static_cast<std::int32_t>((until - now + 999) / 1000);
            bool timed_out = false;
            if (!ReadResponse(false, wait, &timed_out)) {
                if (timed_out) {
                    continue;
                }
                return false;
            }
            if (response_.IsTagged() && response_.Tag() == command->Tag()) {
                // The server ended the IDLE itself; start another if time is left.
                if (!Complete()) {
                    return false;
                }
                ended_by_server = true;
                break;
            }
            if (response_.Status() == ImapStatus::None) {
                dispatch(response_);
            }
        }
        if (ended_by_server) {
            continue;
        }
        Trace().Sent(Handle(), "DONE\r\n");
        Connection::TextSource done("DONE\r\n");
        if (!SendKeepingInput(done, 6, false)) {
            return Broken(LastError());
        }
        if (!Finish(command->Tag(), dispatch, false)) {
            return false;
        }
    }
    return true;
}

} // namespace xamo
