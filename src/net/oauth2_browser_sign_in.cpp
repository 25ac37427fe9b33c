// The browser sign-in of OAuth2Client: the authorization request with PKCE, the loopback
// redirect and the code exchange.
#include "net/oauth2_client.h"
#include "net/oauth2_pkce.h"
#include "net/oauth2_redirect_listener.h"
#include "platform/browser.h"
#include "platform/platform.h"

namespace xamo {

namespace {

// Starts the socket layer for the listener and stops it again.
class SocketUse {
public:
    SocketUse() : started_(platform::SocketStartup()) {}
    ~SocketUse() {
        if (started_) {
            platform::SocketCleanup();
        }
    }
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;
    bool Started() const { return started_; }

private:
    bool started_;
};

} // namespace

bool OAuth2Client::SignInBrowser(const char* login_hint, int timeout_seconds,
                                 const BrowserCallback& show) {
    if (authorize_url_.empty() || token_url_.empty()) {
        return Fail(EmailResult::OperationFailed, "no authorization or token endpoint is set");
    }
    SocketUse sockets;
    if (!sockets.Started()) {
        return Fail(EmailResult::WinsockUnavailable, "the sockets cannot be started");
    }
    OAuth2RedirectListener listener;
    if (!listener.Open()) {
        return Fail(EmailResult::SocketError, "no loopback port to listen on");
    }
    Credential verifier;
    std::string challenge, state;
    if (!MakeCodeVerifier(verifier) ||
        !CodeChallengeS256(std::string_view(verifier.Chars(), verifier.Length()), challenge) ||
        !MakeState(state)) {
        return Fail(EmailResult::OperationFailed, "the platform gives no random octets");
    }
    std::string query;
    AppendFormField(query, "response_type", "code");
    AppendFormField(query, "client_id", client_id_);
    AppendFormField(query, "redirect_uri", listener.RedirectUri());
    if (!scopes_.empty()) {
        AppendFormField(query, "scope", scopes_);
    }
    AppendFormField(query, "state", state);
    AppendFormField(query, "code_challenge", challenge);
    AppendFormField(query, "code_challenge_method", "S256");
    if (login_hint != nullptr && *login_hint != '\0') {
        AppendFormField(query, "login_hint", login_hint);
    }
    if (google_) {
        // Google gives a refresh token only when asked for offline access.
        AppendFormField(query, "access_type", "offline");
        AppendFormField(query, "prompt", "consent");
    }
    const std::string url =
        authorize_url_ + (authorize_url_.find('?') == std::string::npos ? "?" : "&") + query;
    const std::uint64_t deadline =
        platform::TickCountMilliseconds() +
        static_cast<std::uint64_t>(timeout_seconds > 0 ? timeout_seconds : 0) * 1000;
    const bool shown = show ? show(url) : platform::OpenInBrowser(url);
    if (!shown) {
        return Fail(EmailResult::Aborted, "the authorization page could not be shown");
    }
    std::string code, error;
    switch (listener.Wait(deadline, state, code, error)) {
    case OAuth2RedirectListener::Outcome::Code:
        break;
    case OAuth2RedirectListener::Outcome::Refused:
        return Fail(EmailResult::OAuth2Denied, error);
    case OAuth2RedirectListener::Outcome::BadState:
        return Fail(EmailResult::OAuth2Denied,
                    "the redirect's state is not the one of this sign-in");
    case OAuth2RedirectListener::Outcome::Malformed:
        return Fail(EmailResult::HttpFailed, "the redirect holds neither a code nor an error");
    case OAuth2RedirectListener::Outcome::TimedOut:
        return Fail(EmailResult::OAuth2Expired, "the sign-in timed out");
    case OAuth2RedirectListener::Outcome::Failed:
        return Fail(EmailResult::SocketError, "the loopback listener failed");
    }
    const bool ok = ExchangeCode(code, verifier, listener.RedirectUri());
    WipeMemory(&code[0], code.size());
    return ok;
}

} // namespace xamo
