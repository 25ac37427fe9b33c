#include "net/oauth2_client.h"

#include "net/oauth2_pkce.h"
#include "platform/protected_file.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace xamo {

namespace {

using Json = nlohmann::json;

const char kMicrosoftScopes[] = "offline_access https://outlook.office.com/SMTP.Send "
                                "https://outlook.office.com/POP.AccessAsUser.All "
                                "https://outlook.office.com/IMAP.AccessAsUser.All";
const char kGoogleScopes[] = "https://mail.google.com/";

class PlatformTransport final : public OAuth2Transport {
public:
    platform::HttpOutcome PostForm(const platform::HttpSettings& settings, const std::string& url,
                                   const std::string& form, platform::HttpResponse& response,
                                   std::string& error) override {
        return platform::HttpPostForm(settings, url, form, response, error);
    }
};

bool IsHttpsUrl(const char* url) {
    return std::strncmp(url, "https://", 8) == 0 && url[8] != '\0' && url[8] != '/';
}

// A tenant is a name or GUID: letters, digits, dots and hyphens.
bool IsTenant(const char* tenant) {
    if (*tenant == '\0') {
        return false;
    }
    for (const char* c = tenant; *c != '\0'; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                        (*c >= '0' && *c <= '9') || *c == '-' || *c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Overwrites every string of a parsed answer, so that no token outlives it.
void WipeJson(Json& value) {
    if (value.is_string()) {
        platform::WipeString(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (Json& item : value) {
            WipeJson(item);
        }
    }
}

// A parsed answer that is wiped when it goes away.
struct ParsedAnswer {
    Json value;
    explicit ParsedAnswer(const std::string& body)
        : value(Json::parse(body, nullptr, false, false)) {}
    ~ParsedAnswer() { WipeJson(value); }
    ParsedAnswer(const ParsedAnswer&) = delete;
    ParsedAnswer& operator=(const ParsedAnswer&) = delete;
    bool IsObject() const { return value.is_object(); }
    const std::string* Text(const char* name) const {
        auto it = value.find(name);
        if (it == value.end() || !it->is_string()) {
            return nullptr;
        }
        return &it->get_ref<const std::string&>();
    }
    // A number of seconds, given as a JSON number or as a numeric string (as some servers do).
    bool Seconds(const char* name, std::int64_t& seconds) const {
        auto it = value.find(name);
        if (it == value.end()) {
            return false;
        }
        if (it->is_number_integer()) {
            seconds = it->get<std::int64_t>();
            return true;
        }
        if (it->is_number_float()) {
            seconds = static_cast<std::int64_t>(it->get<double>());
            return true;
        }
        if (it->is_string()) {
            const std::string& text = it->get_ref<const std::string&>();
            if (text.empty() || text.size() > 12) {
                return false;
            }
            std::int64_t n = 0;
            for (char c : text) {
                if (c < '0' || c > '9') {
                    return false;
                }
                n = n * 10 + (c - '0');
            }
            seconds = n;
            return true;
        }
        return false;
    }
};

// A form that is wiped when it goes away: it carries the client secret, a code or a token.
struct SecretForm {
    std::string text;
    SecretForm() { text.reserve(8192); }
    ~SecretForm() { platform::WipeString(text); }
    SecretForm(const SecretForm&) = delete;
    SecretForm& operator=(const SecretForm&) = delete;
};

} // namespace

std::unique_ptr<OAuth2Transport> MakePlatformTransport() {
    return std::make_unique<PlatformTransport>();
}

OAuth2Client::OAuth2Client()
    : transport_(MakePlatformTransport()), now_([] {
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
      }),
      sleep_([](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }) {}

OAuth2Client::~OAuth2Client() = default;

bool OAuth2Client::Fail(EmailResult code, std::string text) {
    error_text_ = std::move(text);
    return last_error_.Fail(code);
}

EmailResult OAuth2Client::Configure(const char* provider, const char* client_id,
                                    const char* client_secret, const char* scopes) {
    if (client_id == nullptr || *client_id == '\0') {
        return EmailResult::InvalidParameter;
    }
    std::string authorize, token, device, default_scopes;
    bool google = false;
    if (provider != nullptr) {
        if (std::strcmp(provider, "google") == 0) {
            authorize = "https://accounts.google.com/o/oauth2/v2/auth";
            token = "https://oauth2.googleapis.com/token";
            device = "https://oauth2.googleapis.com/device/code";
            default_scopes = kGoogleScopes;
            google = true;
        } else if (std::strncmp(provider, "microsoft", 9) == 0 &&
                   (provider[9] == '\0' || provider[9] == ':')) {
            const char* tenant = provider[9] == ':' ? provider + 10 : "common";
            if (!IsTenant(tenant)) {
                return EmailResult::InvalidParameter;
            }
            const std::string base = std::string("https://login.microsoftonline.com/") + tenant;
            authorize = base + "/oauth2/v2.0/authorize";
            token = base + "/oauth2/v2.0/token";
            device = base + "/oauth2/v2.0/devicecode";
            default_scopes = kMicrosoftScopes;
        } else {
            return EmailResult::InvalidParameter;
        }
    }
    if (!client_secret_.Set(client_secret)) {
        return EmailResult::NoMemory;
    }
    authorize_url_ = std::move(authorize);
    token_url_ = std::move(token);
    device_url_ = std::move(device);
    client_id_ = client_id;
    scopes_ = scopes != nullptr ? scopes : default_scopes;
    google_ = google;
    return EmailResult::Success;
}

EmailResult OAuth2Client::SetEndpoints(const char* authorize_url, const char* token_url,
                                       const char* device_url) {
    for (const char* url : {authorize_url, token_url, device_url}) {
        if (url != nullptr && !IsHttpsUrl(url)) {
            return EmailResult::InvalidParameter;
        }
    }
    if (authorize_url != nullptr) {
        authorize_url_ = authorize_url;
    }
    if (token_url != nullptr) {
        token_url_ = token_url;
    }
    if (device_url != nullptr) {
        device_url_ = device_url;
    }
    return EmailResult::Success;
}

bool OAuth2Client::ClientFields(std::string& form) const {
    AppendFormField(form, "client_id", client_id_);
    if (!client_secret_.IsNull()) {
        AppendFormField(form, "client_secret",
                        std::string_view(client_secret_.Chars(), client_secret_.Length()));
    }
    return true;
}

EmailResult OAuth2Client::ErrorCodeResult(const std::string& error_code) const {
    if (error_code == "expired_token") {
        return EmailResult::OAuth2Expired;
    }
    // access_denied, invalid_grant (a dead refresh token or code), invalid_client,
    // unauthorized_client, invalid_scope and the rest: the server refused.
    return EmailResult::OAuth2Denied;
}

OAuth2Client::Answer OAuth2Client::TokenRequest(const std::string& url, std::string& form,
                                                std::string& error_code) {
    if (url.empty()) {
        Fail(EmailResult::OperationFailed, "no endpoint is set for this request");
        return Answer::Failed;
    }
    platform::HttpResponse response;
    std::string reason;
    const platform::HttpOutcome outcome = transport_->PostForm(http_, url, form, response, reason);
    switch (outcome) {
    case platform::HttpOutcome::Done:
        break;
    case platform::HttpOutcome::Rejected:
        Fail(EmailResult::CertificateRejected, reason);
        return Answer::Failed;
    case platform::HttpOutcome::TimedOut:
        Fail(EmailResult::Timeout, reason);
        return Answer::Failed;
    default:
        Fail(EmailResult::HttpFailed, reason);
        return Answer::Failed;
    }
    ParsedAnswer answer(response.body);
    platform::WipeString(response.body);
    if (!answer.IsObject()) {
        Fail(EmailResult::HttpFailed,
             "HTTP " + std::to_string(response.status) + ": the answer is not a JSON object");
        return Answer::Failed;
    }
    if (const std::string* error = answer.Text("error")) {
        error_code = *error;
        std::string text = *error;
        if (const std::string* description = answer.Text("error_description")) {
            text += ": " + *description;
        }
        error_text_ = std::move(text);
        return Answer::Error;
    }
    const std::string* access = answer.Text("access_token");
    if (response.status != 200 || access == nullptr || access->empty()) {
        Fail(EmailResult::HttpFailed,
             "HTTP " + std::to_string(response.status) + ": the answer holds no access token");
        return Answer::Failed;
    }
    if (const std::string* type = answer.Text("token_type")) {
        std::string lower;
        for (char c : *type) {
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (lower != "bearer") {
            Fail(EmailResult::HttpFailed, "the token is not a bearer token: " + *type);
            return Answer::Failed;
        }
    }
    std::int64_t lifetime = 3600;
    answer.Seconds("expires_in", lifetime);
    const std::string* refresh = answer.Text("refresh_token");
    if (!access_token_.Assign(access->data(), access->size()) ||
        (refresh != nullptr && !refresh->empty() &&
         !refresh_token_.Assign(refresh->data(), refresh->size()))) {
        Fail(EmailResult::NoMemory, "out of memory");
        return Answer::Failed;
    }
    expires_at_ = now_() + (lifetime > 0 ? lifetime : 0);
    error_text_.clear();
    if (!Persist()) {
        return Answer::Failed;
    }
    return Answer::Tokens;
}

bool OAuth2Client::Refresh() {
    if (refresh_token_.IsNull()) {
        return Fail(EmailResult::OperationFailed, "not signed in: there is no refresh token");
    }
    SecretForm form;
    AppendFormField(form.text, "grant_type", "refresh_token");
    AppendFormField(form.text, "refresh_token",
                    std::string_view(refresh_token_.Chars(), refresh_token_.Length()));
    if (!scopes_.empty()) {
        AppendFormField(form.text, "scope", scopes_);
    }
    ClientFields(form.text);
    std::string error_code;
    switch (TokenRequest(token_url_, form.text, error_code)) {
    case Answer::Tokens:
        return true;
    case Answer::Error:
        if (error_code == "invalid_grant") {
            // The refresh token is dead: keeping it would only fail again.
            refresh_token_.Clear();
            access_token_.Clear();
            expires_at_ = 0;
            const std::string text = error_text_;
            if (!Persist()) {
                return false;
            }
            error_text_ = text;
        }
        return last_error_.Fail(ErrorCodeResult(error_code));
    case Answer::Failed:
        break;
    }
    return false;
}

bool OAuth2Client::AccessToken(Credential& token, bool force_refresh) {
    const bool fresh = !access_token_.IsNull() && access_token_.Length() > 0 &&
                       expires_at_ - now_() > kRenewMargin;
    if (force_refresh || !fresh) {
        if (refresh_token_.IsNull()) {
            const char* why = access_token_.IsNull() || access_token_.Length() == 0
                                  ? "not signed in: there is no token"
                              : fresh
                                  ? "the access token was refused and there is no refresh token"
                                  : "the access token has expired and there is no refresh token";
            return Fail(EmailResult::OperationFailed, why);
        }
        if (!Refresh()) {
            return false;
        }
    }
    if (!token.Assign(access_token_.Chars(), access_token_.Length())) {
        return Fail(EmailResult::NoMemory, "out of memory");
    }
    return true;
}

bool OAuth2Client::ExchangeCode(const std::string& code, const Credential& verifier,
                                const std::string& redirect_uri) {
    SecretForm form;
    AppendFormField(form.text, "grant_type", "authorization_code");
    AppendFormField(form.text, "code", code);
    AppendFormField(form.text, "redirect_uri", redirect_uri);
    AppendFormField(form.text, "code_verifier",
                    std::string_view(verifier.Chars(), verifier.Length()));
    ClientFields(form.text);
    std::string error_code;
    switch (TokenRequest(token_url_, form.text, error_code)) {
    case Answer::Tokens:
        return true;
    case Answer::Error:
        return last_error_.Fail(ErrorCodeResult(error_code));
    case Answer::Failed:
        break;
    }
    return false;
}

bool OAuth2Client::SignInDevice(const DeviceCallback& show) {
    if (device_url_.empty()) {
        return Fail(EmailResult::OperationFailed, "no device authorization endpoint is set");
    }
    std::string device_code, user_code, uri;
    std::int64_t expires_in = 0;
    std::int64_t interval = 5;
    {
        SecretForm form;
        AppendFormField(form.text, "client_id", client_id_);
        if (!scopes_.empty()) {
            AppendFormField(form.text, "scope", scopes_);
        }
        platform::HttpResponse response;
        std::string reason;
        const platform::HttpOutcome outcome =
            transport_->PostForm(http_, device_url_, form.text, response, reason);
        if (outcome == platform::HttpOutcome::Rejected) {
            return Fail(EmailResult::CertificateRejected, reason);
        }
        if (outcome == platform::HttpOutcome::TimedOut) {
            return Fail(EmailResult::Timeout, reason);
        }
        if (outcome != platform::HttpOutcome::Done) {
            return Fail(EmailResult::HttpFailed, reason);
        }
        ParsedAnswer answer(response.body);
        platform::WipeString(response.body);
        if (!answer.IsObject()) {
            return Fail(EmailResult::HttpFailed, "HTTP " + std::to_string(response.status) +
                                                     ": the answer is not a JSON object");
        }
        if (const std::string* error = answer.Text("error")) {
            std::string text = *error;
            if (const std::string* description = answer.Text("error_description")) {
                text += ": " + *description;
            }
            const EmailResult code = ErrorCodeResult(*error);
            return Fail(code, std::move(text));
        }
        const std::string* device = answer.Text("device_code");
        const std::string* user = answer.Text("user_code");
        // RFC 8628 names it verification_uri; Google's answer says verification_url.
        const std::string* where = answer.Text("verification_uri");
        if (where == nullptr) {
            where = answer.Text("verification_url");
        }
        if (response.status != 200 || device == nullptr || user == nullptr || where == nullptr ||
            !answer.Seconds("expires_in", expires_in) || expires_in <= 0) {
            return Fail(EmailResult::HttpFailed, "HTTP " + std::to_string(response.status) +
                                                     ": the answer holds no device code");
        }
        answer.Seconds("interval", interval);
        device_code = *device;
        user_code = *user;
        uri = *where;
    }
    if (interval < 1) {
        interval = 1;
    }
    const std::int64_t deadline = now_() + expires_in;
    bool done = false;
    for (;;) {
        const std::int64_t left = deadline - now_();
        if (left <= 0) {
            Fail(EmailResult::OAuth2Expired, "the device code expired before the user approved");
            break;
        }
        if (!show(user_code, uri, static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left))) {
            Fail(EmailResult::Aborted, "the sign-in was cancelled");
            break;
        }
        sleep_(static_cast<int>(interval));
        SecretForm form;
        AppendFormField(form.text, "grant_type", "urn:ietf:params:oauth:grant-type:device_code");
        AppendFormField(form.text, "device_code", device_code);
        ClientFields(form.text);
        std::string error_code;
        const Answer answer = TokenRequest(token_url_, form.text, error_code);
        if (answer == Answer::Tokens) {
            done = true;
            break;
        }
        if (answer == Answer::Failed) {
            break;
        }
        if (error_code == "authorization_pending") {
            continue;
        }
        if (error_code == "slow_down") {
            interval += 5;
            continue;
        }
        last_error_.Fail(ErrorCodeResult(error_code));
        break;
    }
    platform::WipeString(device_code);
    return done;
}

namespace {

const char kStoreFormat[] = "xamoemail-oauth2-store-1";

} // namespace

bool OAuth2Client::Persist() {
    if (store_path_.empty()) {
        return true;
    }
    Json store = Json::object();
    store["format"] = kStoreFormat;
    store["client_id"] = client_id_;
    store["token_url"] = token_url_;
    if (!refresh_token_.IsNull()) {
        store["refresh_token"] = std::string(refresh_token_.Chars(), refresh_token_.Length());
    }
    if (!access_token_.IsNull() && access_token_.Length() > 0) {
        store["access_token"] = std::string(access_token_.Chars(), access_token_.Length());
        store["expires_at"] = expires_at_;
    }
    std::string text = store.dump();
    WipeJson(store);
    const bool ok = platform::WriteProtectedFile(store_path_.c_str(), text);
    platform::WipeString(text);
    if (!ok) {
        return Fail(EmailResult::FileWriteFailed, "the token store cannot be written");
    }
    return true;
}

EmailResult OAuth2Client::SetStore(const char* path) {
    if (path == nullptr) {
        store_path_.clear();
        return EmailResult::Success;
    }
    std::string text;
    switch (platform::ReadProtectedFile(path, text)) {
    case platform::ProtectedRead::Missing:
        store_path_ = path;
        return EmailResult::Success;
    case platform::ProtectedRead::Unsafe:
        Fail(EmailResult::FileReadFailed,
             "the token store is not protected: others can read it, or it is not the user's");
        return EmailResult::FileReadFailed;
    case platform::ProtectedRead::Failed:
        Fail(EmailResult::FileReadFailed, "the token store cannot be read");
        return EmailResult::FileReadFailed;
    case platform::ProtectedRead::Read:
        break;
    }
    ParsedAnswer store(text);
    platform::WipeString(text);
    const std::string* format = store.Text("format");
    if (!store.IsObject() || format == nullptr || *format != kStoreFormat) {
        Fail(EmailResult::FileReadFailed, "the file is not a token store");
        return EmailResult::FileReadFailed;
    }
    const std::string* id = store.Text("client_id");
    const std::string* url = store.Text("token_url");
    if (id != nullptr && url != nullptr && *id == client_id_ && *url == token_url_) {
        const std::string* refresh = store.Text("refresh_token");
        const std::string* access = store.Text("access_token");
        std::int64_t expires_at = 0;
        store.Seconds("expires_at", expires_at);
        if (!SetTokens(access != nullptr ? access->c_str() : nullptr, expires_at,
                       refresh != nullptr ? refresh->c_str() : nullptr)) {
            return EmailResult::NoMemory;
        }
    }
    // A store of another client or endpoint is left as it is until this one signs in.
    store_path_ = path;
    return EmailResult::Success;
}

bool OAuth2Client::SetTokens(const char* access_token, std::int64_t expires_at,
                             const char* refresh_token) {
    if (!access_token_.Set(access_token) || !refresh_token_.Set(refresh_token)) {
        access_token_.Clear();
        refresh_token_.Clear();
        return Fail(EmailResult::NoMemory, "out of memory");
    }
    expires_at_ = expires_at;
    return true;
}

} // namespace xamo
