// HTTPS requests for the OAuth 2.0 endpoints: a form POST and a GET, one request per call, with
// the server's certificate checked as the sessions check theirs (a trusted chain, in force, naming
// the host) and TLS 1.2 or later. One implementation per platform: libcurl on POSIX systems,
// WinHTTP on Windows. Only https URLs are fetched; redirects are never followed (a 3xx answer is
// handed back as it is). The request and the answer may carry secrets: every working copy the
// backend makes of them is wiped before its memory is given back.
#pragma once

#include <string>

namespace xamo::platform {

struct HttpSettings {
    // Additional trust anchors as PEM text (may hold several certificates), or empty.
    std::string anchors_pem;
    // The anchors above are the only ones: the system's trust is not consulted.
    bool anchors_only = false;
    // False turns every certificate check off (test servers only).
    bool verify = true;
    // The longest the whole exchange may take, in seconds.
    int timeout_seconds = 30;
};

enum class HttpOutcome {
    Done,     // an answer arrived: its status and body are in the response
    Failed,   // no usable answer: the connection, TLS or HTTP itself failed
    Rejected, // the server's certificate was not accepted
    TimedOut, // no answer within the time-out
    Refused,  // the URL is not an https URL this client can fetch
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// POSTs `form` (already application/x-www-form-urlencoded) to `url` with "Accept:
// application/json". `error` receives the backend's reason when the outcome is not Done.
HttpOutcome HttpPostForm(const HttpSettings& settings, const std::string& url,
                         const std::string& form, HttpResponse& response, std::string& error);
// GETs `url`.
HttpOutcome HttpGet(const HttpSettings& settings, const std::string& url, HttpResponse& response,
                    std::string& error);

// Overwrites a string's octets (its whole capacity) before it is dropped or reused.
void WipeString(std::string& text) noexcept;

} // namespace xamo::platform
