// HTTPS requests through WinHTTP. The server's certificate is checked by WinHTTP against the
// system's trust; when the caller adds anchors of its own, WinHTTP is told to let an unknown root
// pass and the chain is then checked here, against the system's trust or those anchors, after the
// handshake and before any octet of the request body (which carries secrets) is sent.
#include "platform/http_client.h"
#include "platform/win32/trust_anchors.h"

#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace xamo::platform {

namespace {

constexpr std::size_t kMaxBody = 1 << 20;

bool IsHttpsUrl(const std::string& url) {
    static const char kScheme[] = "https://";
    if (url.size() <= sizeof kScheme - 1) {
        return false;
    }
    for (std::size_t i = 0; i < sizeof kScheme - 1; ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kScheme[i]) {
            return false;
        }
    }
    return true;
}

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (count <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], count);
    return wide;
}

std::string Reason(const char* step, DWORD code) {
    char text[96];
    wsprintfA(text, "%s failed: WinHTTP error %lu", step, static_cast<unsigned long>(code));
    return text;
}

class Handle {
public:
    explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET Get() const { return handle_; }

private:
    HINTERNET handle_;
};

// Whether the chain the engine builds for the certificate is free of any error.
bool ChainIsClean(HCERTCHAINENGINE engine, PCCERT_CONTEXT certificate) {
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para;
    std::memset(&para, 0, sizeof para);
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(engine, certificate, nullptr, certificate->hCertStore, &para, 0,
                                 nullptr, &chain)) {
        return false;
    }
    const DWORD error = chain->TrustStatus.dwErrorStatus &
                        ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                            CERT_TRUST_IS_OFFLINE_REVOCATION);
    CertFreeCertificateChain(chain);
    return error == 0;
}

// The chain check WinHTTP was told to skip: the system's trust (unless the caller's anchors are
// the only ones), then the caller's anchors alone. WinHTTP itself has checked the name and dates.
bool TrustedChain(const HttpSettings& settings, PCCERT_CONTEXT certificate) {
    if (!settings.anchors_only && ChainIsClean(nullptr, certificate)) {
        return true;
    }
    HCERTSTORE roots = nullptr;
    HCERTCHAINENGINE engine = ExclusiveRootEngine(settings.anchors_pem, roots);
    bool trusted = false;
    if (engine != nullptr) {
        trusted = ChainIsClean(engine, certificate);
        CertFreeCertificateChainEngine(engine);
    }
    if (roots != nullptr) {
        CertCloseStore(roots, 0);
    }
    return trusted;
}

HttpOutcome SendFailure(DWORD code, std::string& error) {
    error = Reason("the request", code);
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return HttpOutcome::TimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        // Wine reports every certificate fault as a secure channel error.
        return HttpOutcome::Rejected;
    default:
        return HttpOutcome::Failed;
    }
}

HttpOutcome Run(const HttpSettings& settings, const std::string& url, const std::string* form,
                HttpResponse& response, std::string& error) {
    if (!IsHttpsUrl(url)) {
        error = "not an https URL";
        return HttpOutcome::Refused;
    }
    std::wstring wide_url = WideFromUtf8(url);
    URL_COMPONENTS parts;
    std::memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (wide_url.empty() || !WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTPS || parts.lpszHostName == nullptr) {
        error = "not an https URL";
        return HttpOutcome::Refused;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path;
    if (parts.lpszUrlPath != nullptr) {
        path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    }
    if (parts.lpszExtraInfo != nullptr) {
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    }
    if (path.empty()) {
        path = L"/";
    }

    Handle session(WinHttpOpen(L"XamoEmail", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.Get() == nullptr) {
        error = Reason("WinHttpOpen", GetLastError());
        return HttpOutcome::Failed;
    }
    // TLS 1.2 and 1.3 only: left alone, WinHTTP also accepts TLS 1.0 and 1.1.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                              sizeof protocols)) {
            error = Reason("setting the TLS versions", GetLastError());
            return HttpOutcome::Failed;
        }
    }
    const int milliseconds = settings.timeout_seconds > 0 ? settings.timeout_seconds * 1000 : 0;
    WinHttpSetTimeouts(session.Get(), milliseconds, milliseconds, milliseconds, milliseconds);
    Handle connection(WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
    if (connection.Get() == nullptr) {
        error = Reason("WinHttpConnect", GetLastError());
        return HttpOutcome::Failed;
    }
    Handle request(WinHttpOpenRequest(connection.Get(), form != nullptr ? L"POST" : L"GET",
                                      path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (request.Get() == nullptr) {
        error = Reason("WinHttpOpenRequest", GetLastError());
        return HttpOutcome::Failed;
    }
    // No connection outlives its request: Wine pools connections per host for the whole process,
    // whatever checks they were opened with, so one opened with a loosened check could otherwise
    // carry a later request that must be checked in full.
    DWORD features = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                          sizeof features)) {
        error = Reason("turning keep-alive off", GetLastError());
        return HttpOutcome::Failed;
    }
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    const bool own_check = settings.verify && !settings.anchors_pem.empty();
    DWORD ignore = 0;
    if (!settings.verify) {
        ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                 SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    } else if (own_check) {
        ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    }
    if (ignore != 0 &&
        !WinHttpSetOption(request.Get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore)) {
        error = Reason("setting the certificate checks", GetLastError());
        return HttpOutcome::Failed;
    }
    std::wstring headers = L"Accept: application/json\r\n";
    if (form != nullptr) {
        headers += L"Content-Type: application/x-www-form-urlencoded\r\n";
    }
    const DWORD total = form != nullptr ? static_cast<DWORD>(form->size()) : 0;
    if (!WinHttpSendRequest(request.Get(), headers.c_str(), static_cast<DWORD>(-1),
                            WINHTTP_NO_REQUEST_DATA, 0, total, 0)) {
        return SendFailure(GetLastError(), error);
    }
    if (own_check) {
        PCCERT_CONTEXT certificate = nullptr;
        DWORD size = sizeof certificate;
        if (!WinHttpQueryOption(request.Get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                                &size) ||
            certificate == nullptr) {
            error = "the server's certificate cannot be read";
            return HttpOutcome::Rejected;
        }
        const bool trusted = TrustedChain(settings, certificate);
        CertFreeCertificateContext(certificate);
        if (!trusted) {
            error = "certificate rejected: no trusted chain";
            return HttpOutcome::Rejected;
        }
    }
    DWORD sent = 0;
    while (sent < total) {
        DWORD wrote = 0;
        if (!WinHttpWriteData(request.Get(), form->data() + sent, total - sent, &wrote) ||
            wrote == 0) {
            return SendFailure(GetLastError(), error);
        }
        sent += wrote;
    }
    if (!WinHttpReceiveResponse(request.Get(), nullptr)) {
        return SendFailure(GetLastError(), error);
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
        error = Reason("reading the status", GetLastError());
        return HttpOutcome::Failed;
    }
    std::string body;
    body.reserve(4096);
    std::vector<char> chunk(8192);
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(request.Get(), chunk.data(), static_cast<DWORD>(chunk.size()),
                             &read)) {
            WipeString(body);
            return SendFailure(GetLastError(), error);
        }
        if (read == 0) {
            break;
        }
        if (body.size() + read > kMaxBody) {
            WipeString(body);
            error = "the answer is too large";
            return HttpOutcome::Failed;
        }
        if (body.size() + read > body.capacity()) {
            std::string larger;
            larger.reserve((body.size() + read) * 2);
            larger.assign(body);
            WipeString(body);
            body.swap(larger);
        }
        body.append(chunk.data(), read);
    }
    SecureZeroMemory(chunk.data(), chunk.size());
    response.status = static_cast<long>(status);
    WipeString(response.body);
    response.body.swap(body);
    return HttpOutcome::Done;
}

} // namespace

HttpOutcome HttpPostForm(const HttpSettings& settings, const std::string& url,
                         const std::string& form, HttpResponse& response, std::string& error) {
    return Run(settings, url, &form, response, error);
}

HttpOutcome HttpGet(const HttpSettings& settings, const std::string& url, HttpResponse& response,
                    std::string& error) {
    return Run(settings, url, nullptr, response, error);
}

} // namespace xamo::platform
