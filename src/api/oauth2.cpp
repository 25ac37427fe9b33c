// The OAuth 2.0 sign-in exports. Every export but the constructor takes the client handle first
// and checks it first (InvalidHandle), then its other arguments in the documented order.
#include "api/api_guard.h"
#include "api/return_text.h"
#include "api/session_life.h"
#include "net/oauth2_client.h"
#include "platform/platform.h"

#include "xamoemail.h"

#include <memory>
#include <new>
#include <string>

using namespace xamo;

namespace {

constexpr std::uint32_t kTrustCaFileOnly = XAMO_TRUST_CA_FILE_ONLY;
constexpr std::uint32_t kTrustNoVerify = XAMO_TRUST_NO_VERIFY;

// The object behind a client handle: the client and a mark that tells it from other handles.
struct OAuth2Handle {
    static constexpr std::uint32_t kMark = 0x4F417532; // "OAu2"
    std::uint32_t mark = kMark;
    // Shared with the sessions bound to it, which keep it alive after the handle is gone.
    std::shared_ptr<OAuth2Client> shared = std::make_shared<OAuth2Client>();
    OAuth2Client& client = *shared;
    XamoOAuth2BrowserCallback browser = nullptr;
    uintptr_t browser_data = 0;
};

OAuth2Handle* HandleOf(XamoOAuth2* handle) noexcept {
    auto* object = reinterpret_cast<OAuth2Handle*>(handle);
    return object != nullptr && object->mark == OAuth2Handle::kMark ? object : nullptr;
}

template <class Body> std::int32_t WithHandle(XamoOAuth2* handle, Body&& body) {
    return api::Guarded([&] {
        OAuth2Handle* object = HandleOf(handle);
        if (object == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        return body(*object);
    });
}

template <class Body> std::int32_t WithClient(XamoOAuth2* handle, Body&& body) {
    return WithHandle(handle, [&](OAuth2Handle& object) { return body(object.client); });
}

} // namespace

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailCreateOAuth2(XamoOAuth2** client,
                                                             const char* provider,
                                                             const char* client_id,
                                                             const char* client_secret,
                                                             const char* scopes) {
    return api::Guarded([&] {
        if (client == nullptr || client_id == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        auto* created = new (std::nothrow) OAuth2Handle();
        if (created == nullptr) {
            return api::Code(EmailResult::NoMemory);
        }
        const EmailResult result =
            created->client.Configure(provider, client_id, client_secret, scopes);
        if (result != EmailResult::Success) {
            delete created;
            return api::Code(result);
        }
        *client = reinterpret_cast<XamoOAuth2*>(created);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailDestroyOAuth2(XamoOAuth2** client) {
    return api::Guarded([&] {
        if (client == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        OAuth2Handle* object = HandleOf(*client);
        if (object == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        object->mark = 0;
        delete object;
        *client = nullptr;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Endpoints(XamoOAuth2* client,
                                                                   const char* authorize_url,
                                                                   const char* token_url,
                                                                   const char* device_url) {
    return WithClient(client, [&](OAuth2Client& oauth) {
        return api::Code(oauth.SetEndpoints(authorize_url, token_url, device_url));
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Trust(XamoOAuth2* client,
                                                               const char* ca_file,
                                                               uint32_t flags) {
    return WithClient(client, [&](OAuth2Client& oauth) {
        if ((flags & ~(kTrustCaFileOnly | kTrustNoVerify)) != 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        platform::HttpSettings settings;
        if (ca_file != nullptr &&
            (!platform::ReadWholeFile(ca_file, settings.anchors_pem) ||
             settings.anchors_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)) {
            return api::Code(EmailResult::FileReadFailed);
        }
        settings.anchors_only = (flags & kTrustCaFileOnly) != 0;
        settings.verify = (flags & kTrustNoVerify) == 0;
        oauth.SetHttpSettings(settings);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2GetAccessToken(XamoOAuth2* client,
                                                                     char* buffer, int32_t* size) {
    return WithClient(client, [&](OAuth2Client& oauth) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        Credential token;
        if (!oauth.AccessToken(token)) {
            return api::Code(oauth.LastError());
        }
        api::ReturnText(token.Chars(), token.Length(), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2GetLastError(XamoOAuth2* client, char* buffer,
                                                                   int32_t* size) {
    return WithClient(client, [&](OAuth2Client& oauth) {
        if (size == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        api::ReturnText(std::string_view(oauth.ErrorText()), buffer, size);
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2SignInDevice(
    XamoOAuth2* client, XamoOAuth2DeviceCallback callback, uintptr_t user_data) {
    return WithClient(client, [&](OAuth2Client& oauth) {
        if (callback == nullptr) {
            return api::Code(EmailResult::InvalidParameter);
        }
        const bool ok = oauth.SignInDevice(
            [&](const std::string& user_code, const std::string& uri, int seconds) {
                return callback(client, user_code.c_str(), uri.c_str(), seconds, user_data) != 0;
            });
        return api::Outcome(ok, oauth);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Browser(XamoOAuth2* client,
                                                                 XamoOAuth2BrowserCallback callback,
                                                                 uintptr_t user_data) {
    return WithHandle(client, [&](OAuth2Handle& object) {
        object.browser = callback;
        object.browser_data = user_data;
        return api::Code(EmailResult::Success);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailOAuth2SignIn(XamoOAuth2* client,
                                                             const char* login_hint,
                                                             int32_t timeout_seconds) {
    return WithHandle(client, [&](OAuth2Handle& object) {
        if (timeout_seconds <= 0) {
            return api::Code(EmailResult::InvalidParameter);
        }
        OAuth2Client::BrowserCallback show;
        if (object.browser != nullptr) {
            show = [&](const std::string& url) {
                return object.browser(client, url.c_str(), object.browser_data) != 0;
            };
        }
        const bool ok = object.client.SignInBrowser(login_hint, timeout_seconds, show);
        return api::Outcome(ok, object.client);
    });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetOAuth2Store(XamoOAuth2* client,
                                                               const char* path) {
    return WithClient(client, [&](OAuth2Client& oauth) { return api::Code(oauth.SetStore(path)); });
}

extern "C" XAMO_API int32_t XAMO_CALL Xamo_EmailSetSessionOAuth2(XamoSession* session,
                                                                 XamoOAuth2* client,
                                                                 const char* user) {
    return api::Guarded([&] {
        Connection* connection = api::AnySessionOf(session);
        if (connection == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (client == nullptr) {
            connection->BindOAuth2(nullptr, std::string());
            return api::Code(EmailResult::Success);
        }
        OAuth2Handle* object = HandleOf(client);
        if (object == nullptr) {
            return api::Code(EmailResult::InvalidHandle);
        }
        if (user == nullptr || *user == '\0') {
            return api::Code(EmailResult::InvalidParameter);
        }
        connection->BindOAuth2(object->shared, user);
        return api::Code(EmailResult::Success);
    });
}
