// HTTPS requests through libcurl (with OpenSSL underneath, as the TLS engine). The answer is
// collected in a buffer that is wiped whenever it grows; the caller's trust anchors are handed to
// curl from memory, so a CA file is read once, when the caller names it.
#include "platform/http_client.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace xamo::platform {

namespace {

// Answers larger than this are no token endpoint's.
constexpr std::size_t kMaxBody = 1 << 20;

std::once_flag global_once;
bool global_ready = false;

bool StartCurl() {
    std::call_once(global_once,
                   [] { global_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return global_ready;
}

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

struct Collector {
    std::string body;
    bool too_large = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    const std::size_t length = size * count;
    std::string& body = collector->body;
    if (body.size() + length > kMaxBody) {
        collector->too_large = true;
        return 0;
    }
    if (body.size() + length > body.capacity()) {
        // Grown by hand so that the old block is wiped rather than left in freed memory.
        std::string larger;
        larger.reserve((body.size() + length) * 2);
        larger.assign(body);
        WipeString(body);
        body.swap(larger);
    }
    body.append(data, length);
    return length;
}

class Request {
public:
    Request() : handle_(curl_easy_init()) {}
    ~Request() {
        if (headers_ != nullptr) {
            curl_slist_free_all(headers_);
        }
        if (handle_ != nullptr) {
            curl_easy_cleanup(handle_);
        }
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    HttpOutcome Run(const HttpSettings& settings, const std::string& url, const std::string* form,
                    HttpResponse& response, std::string& error) {
        if (!IsHttpsUrl(url)) {
            error = "not an https URL";
            return HttpOutcome::Refused;
        }
        if (!StartCurl() || handle_ == nullptr) {
            error = "libcurl cannot be started";
            return HttpOutcome::Failed;
        }
        CURL* h = handle_;
        char message[CURL_ERROR_SIZE] = "";
        Collector collector;
        collector.body.reserve(4096);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(settings.timeout_seconds));
        curl_easy_setopt(h, CURLOPT_USERAGENT, "XamoEmail");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
        if (!settings.verify) {
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        } else {
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!settings.anchors_pem.empty()) {
                curl_blob blob;
                blob.data = const_cast<char*>(settings.anchors_pem.data());
                blob.len = settings.anchors_pem.size();
                blob.flags = CURL_BLOB_COPY;
                curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
            }
            if (settings.anchors_only) {
                curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
                curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
            }
        }
        headers_ = curl_slist_append(headers_, "Accept: application/json");
        if (form != nullptr) {
            curl_slist* more =
                curl_slist_append(headers_, "Content-Type: application/x-www-form-urlencoded");
            if (more != nullptr) {
                headers_ = more;
            }
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, form->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);

        const CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK) {
            WipeString(collector.body);
            error = message[0] != '\0' ? message : curl_easy_strerror(code);
            switch (code) {
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
                return HttpOutcome::Rejected;
            case CURLE_OPERATION_TIMEDOUT:
                return HttpOutcome::TimedOut;
            case CURLE_UNSUPPORTED_PROTOCOL:
                return HttpOutcome::Refused;
            default:
                if (collector.too_large) {
                    error = "the answer is too large";
                }
                return HttpOutcome::Failed;
            }
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        WipeString(response.body);
        response.body.swap(collector.body);
        return HttpOutcome::Done;
    }

private:
    CURL* handle_;
    curl_slist* headers_ = nullptr;
};

} // namespace

HttpOutcome HttpPostForm(const HttpSettings& settings, const std::string& url,
                         const std::string& form, HttpResponse& response, std::string& error) {
    Request request;
    return request.Run(settings, url, &form, response, error);
}

HttpOutcome HttpGet(const HttpSettings& settings, const std::string& url, HttpResponse& response,
                    std::string& error) {
    Request request;
    return request.Run(settings, url, nullptr, response, error);
}

} // namespace xamo::platform
