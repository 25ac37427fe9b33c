#include "oauth2_login.h"

#include "server_options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace xamomail {

namespace {

const char kLoginHelp[] =
    "Usage: xamomail login --provider microsoft|google --client-id ID --store FILE [OPTIONS]\n"
    "\n"
    "Signs in to the provider with OAuth 2.0 and keeps the tokens in FILE, readable by the\n"
    "user only (encrypted for the user on Windows). send, fetch and imap then log in with\n"
    "--oauth2-store FILE. By default the system's browser shows the sign-in page and the\n"
    "answer comes back to this program on 127.0.0.1; --device signs in on another device.\n"
    "\n"
    "  --provider NAME        microsoft or google (their endpoints and mail scopes)\n"
    "  --tenant T             the Microsoft tenant (default: common)\n"
    "  --client-id ID         the application's client id (required)\n"
    "  --client-secret-env VAR\n"
    "                         the client secret from the environment (confidential clients)\n"
    "  --scopes LIST          scopes separated by spaces (default: the provider's)\n"
    "  --authorize-url URL, --token-url URL, --device-url URL\n"
    "                         the endpoints, for another authorization server\n"
    "  --cafile FILE          also trust the CA certificates in FILE (PEM) for the endpoints\n"
    "  --user NAME            the mailbox to sign in as (filled in on the sign-in page)\n"
    "  --device               the device flow: print a code to enter at the provider's page\n"
    "  --timeout SECONDS      how long to wait for the browser (default 300)\n"
    "  --store FILE           where the tokens are kept (required)\n"
    "  --help                 show this help\n";

struct ClientSettings {
    std::map<std::string, std::string> values;
    std::string Get(const char* key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
};

const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

bool WriteClientFile(const std::string& path, const ClientSettings& settings) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& entry : settings.values) {
        if (!entry.second.empty()) {
            out << entry.first << '=' << entry.second << '\n';
        }
    }
    return static_cast<bool>(out.flush());
}

bool ReadClientFile(const std::string& path, ClientSettings& settings) {
    std::string text;
    if (!ReadFile(path, text)) {
        return false;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            settings.values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return !settings.Get("client_id").empty();
}

std::string ClientError(XamoOAuth2* client) {
    char text[1024] = "";
    int32_t size = sizeof text;
    if (Xamo_EmailOAuth2GetLastError(client, text, &size) != XAMO_SUCCESS || text[0] == '\0') {
        return std::string();
    }
    return std::string(" (") + text + ")";
}

// Creates the client the settings describe, with its trust and store. Null after printing why.
XamoOAuth2* MakeClient(const ClientSettings& settings, const std::string& secret,
                       const std::string& store, const std::string& command) {
    XamoOAuth2* client = nullptr;
    int32_t rc = Xamo_EmailCreateOAuth2(&client, OrNull(settings.Get("provider")),
                                        settings.Get("client_id").c_str(), OrNull(secret),
                                        OrNull(settings.Get("scopes")));
    if (rc != XAMO_SUCCESS) {
        FailCode(command + ": the OAuth 2.0 client cannot be made", rc);
        return nullptr;
    }
    rc = Xamo_EmailSetOAuth2Endpoints(client, OrNull(settings.Get("authorize_url")),
                                      OrNull(settings.Get("token_url")),
                                      OrNull(settings.Get("device_url")));
    if (rc == XAMO_SUCCESS && !settings.Get("cafile").empty()) {
        rc = Xamo_EmailSetOAuth2Trust(client, settings.Get("cafile").c_str(), 0);
    }
    if (rc == XAMO_SUCCESS) {
        rc = Xamo_EmailSetOAuth2Store(client, store.c_str());
    }
    if (rc != XAMO_SUCCESS) {
        Fail(command + ": " + ResultText(rc) + ClientError(client));
        Xamo_EmailDestroyOAuth2(&client);
        return nullptr;
    }
    return client;
}

int32_t XAMO_CALL ShowDeviceCode(XamoOAuth2*, const char* user_code, const char* uri,
                                 int32_t seconds, uintptr_t data) {
    bool& shown = *reinterpret_cast<bool*>(data);
    if (!shown) {
        std::fprintf(stderr, "To sign in, open %s and enter the code %s (within %d minutes).\n",
                     uri, user_code, static_cast<int>((seconds + 59) / 60));
        std::fflush(stderr);
        shown = true;
    }
    return 1;
}

} // namespace

int RunLogin(Arguments& args) {
    ClientSettings settings;
    std::string provider, tenant, client_id, secret_env, scopes, authorize, token, device, cafile,
        user, store, timeout_text;
    bool device_flow = false;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kLoginHelp, stdout);
            return kExitOk;
        }
        if (args.Flag("--device")) {
            device_flow = true;
        } else if (args.Value("--provider", provider) || args.Value("--tenant", tenant) ||
                   args.Value("--client-id", client_id) ||
                   args.Value("--client-secret-env", secret_env) ||
                   args.Value("--scopes", scopes) || args.Value("--authorize-url", authorize) ||
                   args.Value("--token-url", token) || args.Value("--device-url", device) ||
                   args.Value("--cafile", cafile) || args.Value("--user", user) ||
                   args.Value("--store", store) || args.Value("--timeout", timeout_text)) {
            if (!args.error().empty()) {
                return UsageError("login", args.error());
            }
        } else {
            return UsageError("login", "unknown argument '" + args.Peek() + "'");
        }
    }
    if (client_id.empty() || store.empty()) {
        return UsageError("login", "--client-id and --store are required");
    }
    if (!provider.empty() && provider != "microsoft" && provider != "google") {
        return UsageError("login", "--provider is microsoft or google");
    }
    if (!tenant.empty()) {
        if (provider != "microsoft") {
            return UsageError("login", "--tenant goes with --provider microsoft");
        }
        provider += ":" + tenant;
    }
    if (provider.empty() && token.empty()) {
        return UsageError("login", "give --provider, or the endpoints (--token-url, ...)");
    }
    int timeout = 300;
    if (!timeout_text.empty()) {
        timeout = std::atoi(timeout_text.c_str());
        if (timeout <= 0) {
            return UsageError("login", "--timeout takes a number of seconds above 0");
        }
    }
    std::string secret;
    if (!secret_env.empty()) {
        const char* value = std::getenv(secret_env.c_str());
        if (value == nullptr || *value == '\0') {
            return Fail("login: the environment variable " + secret_env + " is not set");
        }
        secret = value;
    }
    settings.values = {{"provider", provider}, {"client_id", client_id},
                       {"scopes", scopes},     {"authorize_url", authorize},
                       {"token_url", token},   {"device_url", device},
                       {"cafile", cafile},     {"client_secret_env", secret_env}};
    XamoOAuth2* client = MakeClient(settings, secret, store, "login");
    Wipe(secret);
    if (client == nullptr) {
        return kExitFailed;
    }
    int32_t rc;
    if (device_flow) {
        bool shown = false;
        rc = Xamo_EmailOAuth2SignInDevice(client, &ShowDeviceCode,
                                          reinterpret_cast<uintptr_t>(&shown));
    } else {
        std::fprintf(stderr, "Opening the sign-in page in the browser...\n");
        rc = Xamo_EmailOAuth2SignIn(client, OrNull(user), timeout);
    }
    if (rc != XAMO_SUCCESS) {
        const std::string why = ClientError(client);
        Xamo_EmailDestroyOAuth2(&client);
        return Fail("login: " + ResultText(rc) + why);
    }
    Xamo_EmailDestroyOAuth2(&client);
    if (!WriteClientFile(store + ".client", settings)) {
        return Fail("login: cannot write '" + store + ".client'");
    }
    std::printf("Signed in; the tokens are in %s.\n", store.c_str());
    return std::fflush(stdout) == 0 ? kExitOk : Fail("login: cannot write the output");
}

bool TokenFromStore(const std::string& store, const std::string& command, std::string& token) {
    ClientSettings settings;
    if (!ReadClientFile(store + ".client", settings)) {
        Fail(command + ": '" + store + ".client' is missing: sign in with xamomail login first");
        return false;
    }
    // A confidential client's secret comes from the environment variable login was given.
    std::string secret;
    const std::string secret_env = settings.Get("client_secret_env");
    if (!secret_env.empty()) {
        const char* value = std::getenv(secret_env.c_str());
        if (value == nullptr || *value == '\0') {
            Fail(command + ": the environment variable " + secret_env + " is not set");
            return false;
        }
        secret = value;
    }
    XamoOAuth2* client = MakeClient(settings, secret, store, command);
    Wipe(secret);
    if (client == nullptr) {
        return false;
    }
    int32_t size = 0;
    int32_t rc = Xamo_EmailOAuth2GetAccessToken(client, nullptr, &size);
    if (rc == XAMO_SUCCESS && size > 0) {
        token.assign(static_cast<std::size_t>(size), '\0');
        rc = Xamo_EmailOAuth2GetAccessToken(client, &token[0], &size);
        token.resize(rc == XAMO_SUCCESS ? static_cast<std::size_t>(size) : 0);
    }
    if (rc != XAMO_SUCCESS || token.empty()) {
        const std::string why = ClientError(client);
        Xamo_EmailDestroyOAuth2(&client);
        Fail(command + ": no access token from '" + store + "': " + ResultText(rc) + why);
        return false;
    }
    Xamo_EmailDestroyOAuth2(&client);
    return true;
}

} // namespace xamomail
