#include "server_options.h"

#include <cstdlib>

namespace xamomail {

const char kServerOptionsHelp[] =
    "  --server HOST[:PORT]   server name or IPv4 address (required)\n"
    "  --user NAME            login name\n"
    "  --password-env VAR     read the password from the environment variable VAR\n"
    "  --password-file FILE   read the password from the first line of FILE\n"
    "  --timeout SECONDS      wait at most this long for each reply block (default 30)\n";

bool ReadServerOption(Arguments& args, ServerOptions& options, std::string& error) {
    std::string value;
    if (args.Value("--server", options.server) || args.Value("--user", options.user) ||
        args.Value("--password-env", options.password_env) ||
        args.Value("--password-file", options.password_file)) {
        error = args.error();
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
    if (colon != std::string::npos) {
        host = server.substr(0, colon);
        std::string digits = server.substr(colon + 1);
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || value < 1 || value > 65535) {
            error = "bad port in '" + server + "'";
            return false;
        }
        port = static_cast<int>(value);
    }
    if (host.empty()) {
        error = "no host in '" + server + "'";
        return false;
    }
    return true;
}

// The password, from the environment or a file; never from the command line.
bool ReadPassword(const ServerOptions& options, const std::string& command, std::string& password) {
    if (!options.password_env.empty() && !options.password_file.empty()) {
        UsageError(command, "give either --password-env or --password-file, not both");
        return false;
    }
    if (!options.password_env.empty()) {
        const char* value = std::getenv(options.password_env.c_str());
        if (value == nullptr) {
            Fail(command + ": the environment variable " + options.password_env + " is not set");
            return false;
        }
        password = value;
    } else if (!options.password_file.empty()) {
        if (!ReadFile(options.password_file, password)) {
            Fail(command + ": cannot read the password file '" + options.password_file + "'");
            return false;
        }
        std::size_t end = password.find_first_of("\r\n");
        if (end != std::string::npos) {
            password.resize(end);
        }
    } else {
        Fail(command + ": --user needs --password-env VAR or --password-file FILE");
        return false;
    }
    if (password.empty()) {
        Fail(command + ": the password is empty");
        return false;
    }
    return true;
}

void Wipe(std::string& secret) {
    for (char& c : secret) {
        volatile char* p = &c;
        *p = 0;
    }
    secret.clear();
}

} // namespace xamomail
