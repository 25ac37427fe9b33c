// A session with a mail server as `send`, `fetch` and `imap` use it: created and configured from
// the server options, connected, logged in, and destroyed when it leaves scope. Each step that
// fails prints why, with the server's own answer when there is one.
#ifndef XAMOMAIL_SERVER_SESSION_H
#define XAMOMAIL_SERVER_SESSION_H

#include "common.h"
#include "server_options.h"

#include <string>

namespace xamomail {

// The library functions of one session family.
struct SessionFamily {
    const char* command; // the xamomail command, for messages
    int32_t(XAMO_CALL* create)(XamoSession** session, const char* host, int32_t port);
    int32_t(XAMO_CALL* destroy)(XamoSession** session);
    int32_t(XAMO_CALL* set_timeout)(XamoSession* session, int32_t seconds);
    int32_t(XAMO_CALL* connect)(XamoSession* session);
    // Logs in with the name and the password or token (for SMTP after storing them).
    int32_t (*login)(XamoSession* session, const std::string& user, const std::string& password);
    // Ends the session politely; null where a refused login leaves nothing to end.
    int32_t(XAMO_CALL* close_after_refusal)(XamoSession* session);
    // The server's last answer as the library keeps it; null when the family keeps none.
    std::string (*last_response)(XamoSession* session);
};

extern const SessionFamily kSmtpFamily;
extern const SessionFamily kPop3Family;
extern const SessionFamily kImapFamily;

class ServerSession {
public:
    explicit ServerSession(const SessionFamily& family) : family_(family) {}
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    XamoSession* get() const { return session_; }
    // "host:port" and the protection, for messages.
    const std::string& where() const { return where_; }

    // Creates the session with its time-out, security mode, trust and trace. kExitOk, or the
    // exit status after printing why and wiping `password`.
    int Create(const ServerOptions& options, const ServerTarget& target, std::string& password);
    // Connects and, when `user` is not empty, allows `mechanisms` (when not 0) and logs in; the
    // password is wiped either way. kExitOk, or the exit status after printing why.
    int ConnectAndLogIn(const std::string& user, std::string& password, uint32_t mechanisms);

    // " (server said: ...)" with the server's answer to what was sent since the last step
    // ended (Connect, the login or Mark), or "" when there is none: an answer that is still
    // the one the last step ended with (a greeting when the login sent nothing, the reply to
    // an earlier command after a time-out) is not this step's.
    std::string ServerSaid() const;
    // Ends a step: the server's current answer belongs to it.
    void Mark();

private:
    std::string LastResponse() const;

    const SessionFamily& family_;
    XamoSession* session_ = nullptr;
    std::string where_;
    std::string marked_;
};

} // namespace xamomail

#endif
