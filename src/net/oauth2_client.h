// OAuth2Client: gets and keeps the OAuth 2.0 tokens a mail login needs. It knows the endpoints
// (a provider's published ones, or the caller's), signs in through the device flow (RFC 8628) or
// by exchanging an authorization code got with PKCE (RFC 6749 §4.1, RFC 7636), and hands out an
// access token that it renews with the refresh token when it is within a minute of expiring (a
// new refresh token the server sends replaces the old one). The tokens, the client secret and
// every request and answer that carries them are wiped when they are dropped.
#pragma once

#include "core/email_result.h"
#include "net/credential.h"
#include "platform/http_client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace xamo {

// Sends the client's requests; the tests put a scripted one in place of the platform's.
class OAuth2Transport {
public:
    virtual ~OAuth2Transport() = default;
    virtual platform::HttpOutcome PostForm(const platform::HttpSettings& settings,
                                           const std::string& url, const std::string& form,
                                           platform::HttpResponse& response,
                                           std::string& error) = 0;
};

// The platform's HTTPS client.
std::unique_ptr<OAuth2Transport> MakePlatformTransport();

class OAuth2Client {
public:
    // An access token this close to its expiry (in seconds) is renewed before it is handed out.
    static constexpr std::int64_t kRenewMargin = 60;

    OAuth2Client();
    ~OAuth2Client();
    OAuth2Client(const OAuth2Client&) = delete;
    OAuth2Client& operator=(const OAuth2Client&) = delete;

    // Sets the provider ("microsoft", "microsoft:TENANT", "google", or null for none: the
    // endpoints are then the caller's), the client's identity and the scopes (null: the
    // provider's, which cover SMTP, POP3 and IMAP and a refresh token). InvalidParameter for an
    // unknown provider, a tenant that is no DNS label path or a missing client id.
    EmailResult Configure(const char* provider, const char* client_id, const char* client_secret,
                          const char* scopes);
    // Replaces the endpoints; each must be an https URL (null keeps the one set).
    EmailResult SetEndpoints(const char* authorize_url, const char* token_url,
                             const char* device_url);
    void SetHttpSettings(const platform::HttpSettings& settings) { http_ = settings; }
    void SetTransport(std::unique_ptr<OAuth2Transport> transport) {
        transport_ = std::move(transport);
    }
    // The clock (seconds since 1970) and the pause between polls; the tests replace both.
    void SetClock(std::function<std::int64_t()> now) { now_ = std::move(now); }
    void SetSleeper(std::function<void(int seconds)> sleep) { sleep_ = std::move(sleep); }

    const std::string& AuthorizeUrl() const { return authorize_url_; }
    const std::string& ClientId() const { return client_id_; }
    const std::string& Scopes() const { return scopes_; }
    bool IsGoogle() const { return google_; }

    // A valid access token in `token`, renewed first when it is within kRenewMargin of its
    // expiry or `force_refresh` is set. OperationFailed when there is no token and no refresh
    // token (not signed in).
    bool AccessToken(Credential& token, bool force_refresh = false);
    // Renews the access token with the refresh token.
    bool Refresh();

    // Shows the user code: (user code, verification URI, seconds left); false cancels.
    using DeviceCallback =
        std::function<bool(const std::string& user_code, const std::string& uri, int seconds)>;
    // The device flow: asks for a device code, shows it, then polls the token endpoint at the
    // server's interval (5 s more after each slow_down) until the user has approved or refused or
    // the code has expired. The callback is called once before every poll.
    bool SignInDevice(const DeviceCallback& show);
    // Shows the authorization page at `url`; false when it cannot be shown.
    using BrowserCallback = std::function<bool(const std::string& url)>;
    // The browser sign-in (RFC 6749 §4.1 with PKCE S256, RFC 8252): listens on the loopback
    // address for the redirect, shows the authorization page (through `show`, or the system's
    // browser when it is empty), checks the redirect's state and exchanges the code. Gives up
    // after `timeout_seconds` without a redirect (OAuth2Expired).
    bool SignInBrowser(const char* login_hint, int timeout_seconds, const BrowserCallback& show);
    // The end of a browser sign-in: exchanges the authorization code for tokens.
    bool ExchangeCode(const std::string& code, const Credential& verifier,
                      const std::string& redirect_uri);

    // Keeps the tokens in a protected file (platform/protected_file.h) from now on, and takes
    // those it already holds for this client id and token endpoint, so that a later run signs in
    // without the user. Null stops storing. FileReadFailed when the file cannot be read, does not
    // hold a store, or is not protected (another user could read it).
    EmailResult SetStore(const char* path);

    // Tokens from elsewhere (a store): the access token may be empty; `expires_at` in seconds
    // since 1970.
    bool SetTokens(const char* access_token, std::int64_t expires_at, const char* refresh_token);
    const Credential& CurrentAccessToken() const { return access_token_; }
    const Credential& CurrentRefreshToken() const { return refresh_token_; }
    std::int64_t ExpiresAt() const { return expires_at_; }
    std::int64_t Now() const { return now_(); }

    EmailResult LastError() const { return last_error_.Get(); }
    // The server's "error" and "error_description", or what failed: never a token or secret.
    const std::string& ErrorText() const { return error_text_; }
    // Records a failure and its text; returns false.
    bool Fail(EmailResult code, std::string text);

private:
    enum class Answer { Tokens, Error, Failed };
    // Posts a form to the token endpoint and reads the tokens from the answer. On Error the
    // server's error code is in `error_code`; on Failed the failure is already recorded.
    Answer TokenRequest(const std::string& url, std::string& form, std::string& error_code);
    bool ClientFields(std::string& form) const;
    // Writes the tokens held to the store, when there is one. False (FileWriteFailed) when it
    // cannot be written.
    bool Persist();
    EmailResult ErrorCodeResult(const std::string& error_code) const;

    std::string authorize_url_;
    std::string token_url_;
    std::string device_url_;
    std::string client_id_;
    Credential client_secret_;
    std::string scopes_;
    bool google_ = false;

    Credential access_token_;
    Credential refresh_token_;
    std::int64_t expires_at_ = 0;
    std::string store_path_;

    platform::HttpSettings http_;
    std::unique_ptr<OAuth2Transport> transport_;
    std::function<std::int64_t()> now_;
    std::function<void(int)> sleep_;

    xamo::LastError last_error_;
    std::string error_text_;
};

} // namespace xamo
