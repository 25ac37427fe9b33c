// Server options shared by `send`, `fetch` and `imap`: where to connect, how to protect the
// connection and how to log in. The password or OAuth 2.0 access token comes only from the
// environment or a file.
#ifndef XAMOMAIL_SERVER_OPTIONS_H
#define XAMOMAIL_SERVER_OPTIONS_H

#include "common.h"

#include <string>

namespace xamomail {

extern const char kServerOptionsHelp[];

struct ServerOptions {
    std::string server;
    std::string user;
    std::string password_env;
    std::string password_file;
    std::string token_env;
    std::string token_file;
    std::string oauth2_store; // --oauth2-store: the access token from `login`'s store
    // The mechanisms --auth named, as XAMO_AUTH_* bits (0: not given).
    uint32_t auth = 0;
    int timeout = -1;
    bool tls = false;      // --tls
    bool starttls = false; // --starttls
    std::string cafile;    // --cafile
    bool insecure = false; // --insecure
    bool trace = false;    // --trace
    // --proxy: a socks5:// or http:// URL, "none" or "system" (empty: "system", so that
    // all_proxy / ALL_PROXY is honoured as curl honours it).
    std::string proxy;
};

// Where a session goes and how it is protected, from --server and the security options.
struct ServerTarget {
    std::string host;
    int port = 0;
    int32_t security = 0; // XamoSecurityMode
    // "host:port" and the protection, for messages.
    std::string Describe() const;
};

enum class Protocol { Smtp, Pop3, Imap };

// Consumes one server option if the next argument is one; a bad value sets error.
bool ReadServerOption(Arguments& args, ServerOptions& options, std::string& error);
bool SplitServer(const std::string& server, int default_port, std::string& host, int& port,
                 std::string& error);
// Reads --server (HOST[:PORT], [IPv6]:PORT, or a smtp://, smtps://, pop3://, pop3s://, imap://
// or imaps:// URL) with the security options. Ports 465, 995 and 993 mean TLS and 587 STARTTLS
// unless an option or the URL says otherwise.
bool ResolveServer(const ServerOptions& options, Protocol protocol, ServerTarget& target,
                   std::string& error);
// Gives a new session its security mode, trust and trace; false (with a message printed)
// when the library refuses them.
bool ConfigureSession(XamoSession* session, const ServerOptions& options,
                      const ServerTarget& target, const std::string& command);
// The password, or the access token when a token option was given (`token` tells which).
bool ReadPassword(const ServerOptions& options, const std::string& command, std::string& password,
                  bool& token);
// The mechanisms a login may use: those --auth named; otherwise, for an access token, XOAUTH2
// and OAUTHBEARER; for a password, every password mechanism on a secure connection and only
// LOGIN (0: SMTP AUTH LOGIN, POP3 USER and PASS, as always) on a plain one.
uint32_t LoginMechanisms(const ServerOptions& options, bool token, bool secure);
// Overwrites a secret before releasing it.
void Wipe(std::string& secret);

} // namespace xamomail

#endif
