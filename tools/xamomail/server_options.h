// Server options shared by `send` and `fetch`: where to connect and how to log in. The
// password comes only from the environment or a file.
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
    int timeout = -1;
};

// Consumes one server option if the next argument is one; a bad value sets error.
bool ReadServerOption(Arguments& args, ServerOptions& options, std::string& error);
bool SplitServer(const std::string& server, int default_port, std::string& host, int& port,
                 std::string& error);
bool ReadPassword(const ServerOptions& options, const std::string& command, std::string& password);
// Overwrites a secret before releasing it.
void Wipe(std::string& secret);

} // namespace xamomail

#endif
