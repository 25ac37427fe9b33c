#include "server_options.h"

#include "oauth2_login.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace xamomail {

const char kServerOptionsHelp[] =
    "  --server HOST[:PORT]   server name, IPv4 address or [IPv6] address (required), or a\n"
    "                         URL: smtp://, smtps://, pop3://, pop3s://, imap://, imaps://\n"
    "                         HOST[:PORT]\n"
    "  --tls                  TLS from the first octet (the default on ports 465, 995, 993)\n"
    "  --starttls             plain greeting, then STARTTLS or STLS, required (the default\n"
    "                         on port 587); the session never goes on unprotected\n"
    "  --cafile FILE          also trust the CA certificates in FILE (PEM)\n"
    "  --insecure             accept any server certificate (INSECURE: test servers only)\n"
    "  --trace                print the dialogue on standard error (secrets masked)\n"
    "  --user NAME            login name\n"
    "  --password-env VAR     read the password from the environment variable VAR\n"
    "  --password-file FILE   read the password from the first line of FILE\n"
    "  --oauth2-token-env VAR read an OAuth 2.0 access token from the environment variable\n"
    "                         VAR (it takes the password's place)\n"
    "  --oauth2-token-file FILE\n"
    "                         read the access token from the first line of FILE\n"
    "  --oauth2-store FILE    take the access token from the store 'xamomail login' wrote\n"
    "                         (renewed there when it is about to expire)\n"
    "  --auth MECH[,MECH...]  login mechanisms to allow: SCRAM-SHA-256, OAUTHBEARER, XOAUTH2,\n"
    "                         CRAM-MD5, PLAIN, LOGIN (USER for POP3); the strongest the server\n"
    "                         offers is used. Default: XOAUTH2 and OAUTHBEARER with a token;\n"
    "                         with a password LOGIN (USER) on a plain connection and every\n"
    "                         password mechanism on a secure one\n"
    "  --timeout SECONDS      wait at most this long for each reply block (default 30)\n"
    "  --proxy URL            reach the server through socks5://[USER:PASS@]HOST[:PORT] (the\n"
    "                         proxy resolves the name) or http://[USER:PASS@]HOST[:PORT]\n"
    "                         (CONNECT); 'none' goes direct. Default 'system': all_proxy or\n"
    "                         ALL_PROXY with no_proxy on Linux, the user's proxy on Windows\n";

namespace {

struct MechanismName {
    const char* name;
    uint32_t bit;
};

const MechanismName kMechanismNames[] = {
    {"SCRAM-SHA-256", XAMO_AUTH_SCRAM_SHA_256},
    {"OAUTHBEARER", XAMO_AUTH_OAUTHBEARER},
    {"XOAUTH2", XAMO_AUTH_XOAUTH2},
    {"CRAM-MD5", XAMO_AUTH_CRAM_MD5},
    {"PLAIN", XAMO_AUTH_PLAIN},
    {"LOGIN", XAMO_AUTH_LOGIN},
    {"USER", XAMO_AUTH_LOGIN},
};

constexpr uint32_t kTokenMechanisms = XAMO_AUTH_XOAUTH2 | XAMO_AUTH_OAUTHBEARER;
constexpr uint32_t kPasswordMechanisms =
    XAMO_AUTH_SCRAM_SHA_256 | XAMO_AUTH_CRAM_MD5 | XAMO_AUTH_PLAIN | XAMO_AUTH_LOGIN;

bool ParseMechanisms(const std::string& list, uint32_t& bits, std::string& error) {
    bits = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string name = list.substr(start, end - start);
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        uint32_t bit = 0;
        for (const MechanismName& known : kMechanismNames) {
            if (name == known.name) {
                bit = known.bit;
            }
        }
        if (bit == 0) {
            error = "unknown login mechanism '" + list.substr(start, end - start) +
                    "' (known: SCRAM-SHA-256, OAUTHBEARER, XOAUTH2, CRAM-MD5, PLAIN, LOGIN)";
            return false;
        }
        bits |= bit;
        start = end + 1;
    }
    return true;
}

// Reads a secret from an environment variable or the first line of a file.
bool ReadSecret(const std::string& env, const std::string& file, const std::string& command,
                const char* what, std::string& secret) {
    if (!env.empty()) {
        const char* value = std::getenv(env.c_str());
        if (value == nullptr) {
            Fail(command + ": the environment variable " + env + " is not set");
            return false;
        }
        secret = value;
    } else {
        if (!ReadFile(file, secret)) {
            Fail(command + ": cannot read the " + what + " file '" + file + "'");
            return false;
        }
        std::size_t end = secret.find_first_of("\r\n");
        if (end != std::string::npos) {
            secret.resize(end);
        }
    }
    if (secret.empty()) {
        Fail(command + ": the " + std::string(what) + " is empty");
        return false;
    }
    return true;
}

} // namespace

bool ReadServerOption(Arguments& args, ServerOptions& options, std::string& error) {
    std::string value;
    if (args.Value("--server", options.server) || args.Value("--user", options.user) ||
        args.Value("--password-env", options.password_env) ||
        args.Value("--password-file", options.password_file) ||
        args.Value("--cafile", options.cafile) ||
        args.Value("--oauth2-token-env", options.token_env) ||
        args.Value("--oauth2-token-file", options.token_file) ||
        args.Value("--oauth2-store", options.oauth2_store) ||
        args.Value("--proxy", options.proxy)) {
        error = args.error();
        return true;
    }
    bool* flags[] = {&options.tls, &options.starttls, &options.insecure, &options.trace};
    const char* names[] = {"--tls", "--starttls", "--insecure", "--trace"};
    for (int i = 0; i < 4; ++i) {
        if (args.Flag(names[i])) {
            *flags[i] = true;
            return true;
        }
    }
    if (args.Value("--auth", value)) {
        error = args.error();
        if (error.empty()) {
            ParseMechanisms(value, options.auth, error);
        }
        return true;
    }
    if (args.Value("--timeout", value)) {
        error = args.error();
        char* end = nullptr;
        long seconds = std::strtol(value.c_str(), &end, 10);
        if (error.empty() && (value.empty() || *end != '\0' || seconds < 0 || seconds > 86400)) {
            error = "--timeout needs a number of seconds";
        }
        options.timeout = static_cast<int>(seconds);
        return true;
    }
    if (!args.Done() && args.Peek() == "--password") {
        error = "passwords are not taken from the command line; use --password-env VAR or "
                "--password-file FILE";
        args.Take();
        return true;
    }
    return false;
}

bool SplitServer(const std::string& server, int default_port, std::string& host, int& port,
                 std::string& error) {
    host = server;
    port = default_port;
    std::size_t colon = server.rfind(':');
    if (!server.empty() && server[0] == '[') {
        // [IPv6 address] with an optional :PORT after it.
        const std::size_t close = server.find(']');
        if (close == std::string::npos || (close + 1 < server.size() && server[close + 1] != ':')) {
            error = "bad address in '" + server + "'";
            return false;
        }
        host = server.substr(1, close - 1);
        colon = close + 1 < server.size() ? close + 1 : std::string::npos;
        if (colon == std::string::npos) {
            if (host.empty()) {
                error = "no host in '" + server + "'";
                return false;
            }
            return true;
        }
    } else if (colon != std::string::npos && server.find(':') != colon) {
        // Several colons without brackets: an IPv6 address without a port.
        colon = std::string::npos;
    }
    if (colon != std::string::npos) {
        std::string digits = server.substr(colon + 1);
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || value < 1 || value > 65535) {
            error = "bad port in '" + server + "'";
            return false;
        }
        port = static_cast<int>(value);
        if (server[0] != '[') {
            host = server.substr(0, colon);
        }
    }
    if (host.empty()) {
        error = "no host in '" + server + "'";
        return false;
    }
    return true;
}

std::string ServerTarget::Describe() const {
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string(port);
    switch (security) {
    case XAMO_SECURITY_TLS:
        return where + " (TLS)";
    case XAMO_SECURITY_STARTTLS:
        return where + " (STARTTLS)";
    default:
        return where;
    }
}

bool ResolveServer(const ServerOptions& options, Protocol protocol, ServerTarget& target,
                   std::string& error) {
    if (options.tls && options.starttls) {
        error = "give either --tls or --starttls, not both";
        return false;
    }
    std::string server = options.server;
    // The URL schemes, default ports and implicit-TLS ports of each protocol.
    struct Scheme {
        const char* plain;
        const char* secure;
        int port;
        int tls_port;
    };
    const Scheme scheme_of[] = {
        {"smtp", "smtps", 25, 465}, {"pop3", "pop3s", 110, 995}, {"imap", "imaps", 143, 993}};
    const Scheme& own = scheme_of[protocol == Protocol::Smtp   ? 0
                                  : protocol == Protocol::Pop3 ? 1
                                                               : 2];
    int default_port = own.port;
    bool url_tls = false;
    const std::size_t scheme_end = server.find("://");
    if (scheme_end != std::string::npos) {
        const std::string scheme = server.substr(0, scheme_end);
        if (scheme == own.secure) {
            url_tls = true;
            default_port = own.tls_port;
        } else if (scheme != own.plain) {
            error =
                "'" + scheme + "://' is not a " + own.plain + ":// or " + own.secure + ":// URL";
            return false;
        }
        server = server.substr(scheme_end + 3);
        // A path (such as a trailing "/") means nothing here.
        const std::size_t slash = server.find('/');
        if (slash != std::string::npos) {
            server.resize(slash);
        }
        if (url_tls && options.starttls) {
            error = "--starttls contradicts the " + std::string(own.secure) + ":// URL";
            return false;
        }
    }
    if (!SplitServer(server, default_port, target.host, target.port, error)) {
        return false;
    }
    if (options.tls || url_tls) {
        target.security = XAMO_SECURITY_TLS;
    } else if (options.starttls) {
        target.security = XAMO_SECURITY_STARTTLS;
    } else if (scheme_end == std::string::npos &&
               (target.port == 465 || target.port == 995 || target.port == 993)) {
        target.security = XAMO_SECURITY_TLS;
    } else if (scheme_end == std::string::npos && target.port == 587) {
        target.security = XAMO_SECURITY_STARTTLS;
    } else {
        target.security = XAMO_SECURITY_NONE;
    }
    if ((!options.cafile.empty() || options.insecure) && target.security == XAMO_SECURITY_NONE) {
        error = "--cafile and --insecure need a protected connection (--tls or --starttls)";
        return false;
    }
    return true;
}

namespace {

void XAMO_CALL PrintTrace(XamoSession*, int32_t direction, const char* line, uintptr_t) {
    const char* mark = direction == XAMO_TRACE_SENT       ? "C: "
                       : direction == XAMO_TRACE_RECEIVED ? "S: "
                                                          : "* ";
    std::fprintf(stderr, "%s%s\n", mark, line);
}

} // namespace

bool ConfigureSession(XamoSession* session, const ServerOptions& options,
                      const ServerTarget& target, const std::string& command) {
    int32_t rc = Xamo_EmailSetSessionSecurity(session, target.security);
    if (rc != XAMO_SUCCESS) {
        FailCode(command + ": cannot set the security mode", rc);
        return false;
    }
    if (target.security != XAMO_SECURITY_NONE) {
        rc = Xamo_EmailSetSessionTrust(session,
                                       options.cafile.empty() ? nullptr : options.cafile.c_str(),
                                       options.insecure ? XAMO_TRUST_NO_VERIFY : 0);
        if (rc != XAMO_SUCCESS) {
            FailCode(command + ": cannot use the CA file '" + options.cafile + "'", rc);
            return false;
        }
        if (options.insecure) {
            std::fprintf(
                stderr,
                "xamomail: %s: warning: --insecure: the server's certificate is not checked\n",
                command.c_str());
        }
    }
    rc = Xamo_EmailSetSessionProxy(session,
                                   options.proxy.empty() ? "system" : options.proxy.c_str());
    if (rc != XAMO_SUCCESS) {
        // The URL itself is not repeated: it may hold the proxy's password.
        FailCode(command + ": --proxy needs socks5://HOST[:PORT], http://HOST[:PORT], none or "
                           "system",
                 rc);
        return false;
    }
    if (options.trace) {
        Xamo_EmailSetSessionTrace(session, PrintTrace, 0);
    }
    return true;
}

// The password or token, from the environment or a file; never from the command line.
bool ReadPassword(const ServerOptions& options, const std::string& command, std::string& password,
                  bool& token) {
    const int given = !options.password_env.empty() + !options.password_file.empty() +
                      !options.token_env.empty() + !options.token_file.empty() +
                      !options.oauth2_store.empty();
    if (given > 1) {
        UsageError(command, "give one of --password-env, --password-file, --oauth2-token-env, "
                            "--oauth2-token-file and --oauth2-store");
        return false;
    }
    if (given == 0) {
        Fail(command + ": --user needs --password-env VAR or --password-file FILE (or an "
                       "OAuth 2.0 token: --oauth2-token-env VAR, --oauth2-token-file FILE)");
        return false;
    }
    if (!options.oauth2_store.empty()) {
        token = true;
        return TokenFromStore(options.oauth2_store, command, password);
    }
    token = !options.token_env.empty() || !options.token_file.empty();
    if (token) {
        return ReadSecret(options.token_env, options.token_file, command, "access token", password);
    }
    return ReadSecret(options.password_env, options.password_file, command, "password", password);
}

uint32_t LoginMechanisms(const ServerOptions& options, bool token, bool secure) {
    if (options.auth != 0) {
        return options.auth;
    }
    if (token) {
        return kTokenMechanisms;
    }
    return secure ? kPasswordMechanisms : 0;
}

void Wipe(std::string& secret) {
    for (char& c : secret) {
        volatile char* p = &c;
        *p = 0;
    }
    secret.clear();
}

} // namespace xamomail
