// xamomail send: composes one message and sends it over SMTP.
#include "commands.h"
#include "common.h"
#include "compose.h"
#include "platform.h"
#include "progress.h"
#include "server_options.h"

#include <cstdio>
#include <string>

namespace xamomail {

namespace {

const char kSendHelp[] =
    "Usage: xamomail send --server HOST[:PORT] [--user NAME]\n"
    "                     [--password-env VAR | --password-file FILE |\n"
    "                      --oauth2-token-env VAR | --oauth2-token-file FILE]\n"
    "                     [--auth MECH[,MECH...]] COMPOSE-OPTIONS\n"
    "       xamomail send --dialog [-o OUT] --server HOST[:PORT] ... COMPOSE-OPTIONS\n"
    "\n"
    "Composes one message (see 'xamomail compose --help') and sends it over SMTP, logging\n"
    "in when --user is given: AUTH LOGIN on a plain connection, the strongest password\n"
    "mechanism the server offers over TLS, unless --auth or a token says otherwise. The\n"
    "default port is 25 (465 with --tls or smtps://). Over --tls or --starttls the server's\n"
    "certificate is checked against the system's trust and the server name, and nothing is\n"
    "sent before that. The password or token is never taken from the command line and never\n"
    "shown. A progress bar appears on standard error when it is a terminal.\n"
    "\n"
    "With --dialog (Windows only) the message is first shown in the library's compose\n"
    "dialog, where recipients, subject, body, attachments and importance can be edited; the\n"
    "dialog sends it (logging in as --user when given) and the outcome is printed: sent,\n"
    "updated (closed with the changes kept, not sent) or closed (not sent). The dialog\n"
    "edits a plain-text body, so an --html body is not kept. Exit status 0 only when the\n"
    "message was sent.\n"
    "\n"
    "  --dialog               edit and send the message in the compose dialog\n"
    "  -o, --output OUT       with --dialog: write the message to OUT when it is updated\n";

std::string ServerReply(XamoSession* session) {
    uint32_t size = 1;
    if (Xamo_EmailSmtpGetLastServerResponse(session, nullptr, &size) != XAMO_SUCCESS || size <= 1) {
        return std::string();
    }
    std::string reply(size, '\0');
    uint32_t capacity = size;
    if (Xamo_EmailSmtpGetLastServerResponse(session, &reply[0], &capacity) != XAMO_SUCCESS) {
        return std::string();
    }
    reply.resize(capacity < size ? capacity : size);
    return Trim(CrlfToNewline(reply));
}

int32_t XAMO_CALL SendProgress(XamoSession*, uint32_t sent, uint32_t total, uintptr_t data) {
    reinterpret_cast<ProgressBar*>(data)->Update(sent, total);
    return 1;
}

// The compose dialog sends through the session itself; it logs in exactly when the session
// holds a user name.
int SendThroughDialog(XamoSession* session, XamoMessageHandle* message, const std::string& user,
                      std::string& password, uint32_t mechanisms, const std::string& where,
                      const std::string& output) {
    if (mechanisms != 0) {
        int32_t rc = Xamo_EmailSetAuthMechanisms(session, mechanisms);
        if (rc != XAMO_SUCCESS) {
            Wipe(password);
            return FailCode("send: cannot set the login mechanisms", rc);
        }
    }
    if (!user.empty()) {
        int32_t rc = Xamo_EmailSmtpSetAuthInfo(session, user.c_str(), password.c_str());
        Wipe(password);
        if (rc != XAMO_SUCCESS) {
            return FailCode("send: cannot keep the login for the dialog", rc);
        }
    }
    ProgressBar bar("sending");
    int32_t rc = Xamo_EmailSmtpShowSendDialog(session, message, nullptr, "xamomail: Send Message",
                                              XAMO_COMPOSE_ASK_UPDATE, SendProgress,
                                              reinterpret_cast<uintptr_t>(&bar));
    bar.Finish();
    // The stored copy is no longer needed.
    Xamo_EmailSmtpSetAuthInfo(session, nullptr, nullptr);
    switch (rc) {
    case XAMO_MESSAGE_SENT:
        std::printf("sent through %s\n", where.c_str());
        return kExitOk;
    case XAMO_MESSAGE_UPDATED:
        if (!output.empty()) {
            int32_t saved = Xamo_EmailSaveMessage(message, output.c_str(), XAMO_SAVE_OVERWRITE);
            if (saved != XAMO_SUCCESS) {
                std::printf("updated, not sent\n");
                return FailCode("send: cannot write '" + output + "'", saved);
            }
            std::printf("updated, not sent; written to %s\n", output.c_str());
        } else {
            std::printf("updated, not sent\n");
        }
        return kExitFailed;
    case XAMO_DIALOG_CLOSED:
        std::printf("closed, not sent\n");
        return kExitFailed;
    case XAMO_DIALOG_FAILED:
    case XAMO_DIALOG_ERROR:
        return FailDialog("send", rc);
    default: {
        std::string reply = ServerReply(session);
        return FailCode("send: sending through " + where + " failed" +
                            (reply.empty() ? "" : " (server said: " + reply + ")"),
                        rc);
    }
    }
}

class SmtpGuard {
public:
    ~SmtpGuard() {
        if (session != nullptr) {
            Xamo_EmailDestroySmtpSession(&session);
        }
    }
    XamoSession* session = nullptr;
};

} // namespace

int RunSend(Arguments& args) {
    ComposeOptions compose;
    ServerOptions server;
    bool dialog = false;
    std::string output;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kSendHelp, stdout);
            std::fputs(kServerOptionsHelp, stdout);
            std::fputs(kComposeOptionsHelp, stdout);
            std::fputs("  --help                 show this help\n", stdout);
            return kExitOk;
        }
        std::string error;
        if (ReadServerOption(args, server, error) || ReadComposeOption(args, compose, &error)) {
            if (!error.empty()) {
                return UsageError("send", error);
            }
            continue;
        }
        if (args.Flag("--dialog")) {
            dialog = true;
            continue;
        }
        if (args.Value("--output", output, "-o")) {
            if (!args.error().empty()) {
                return UsageError("send", args.error());
            }
            continue;
        }
        return UsageError("send", "unknown argument '" + args.Peek() + "'");
    }
    if (!output.empty() && !dialog) {
        return UsageError("send", "-o is used only with --dialog");
    }
    if (server.server.empty()) {
        return UsageError("send", "--server is required");
    }
    if (compose.from.empty()) {
        return UsageError("send", "--from is required");
    }
    // The dialog lets the user enter the recipients.
    if (!dialog && compose.to.empty() && compose.cc.empty() && compose.bcc.empty()) {
        return UsageError("send", "no recipients (--to, --cc or --bcc)");
    }
    ServerTarget target;
    std::string error;
    if (!ResolveServer(server, Protocol::Smtp, target, error)) {
        return UsageError("send", error);
    }
    const std::string& host = target.host;
    const int port = target.port;
    if (server.user.empty() && server.auth != 0) {
        return UsageError("send", "--auth needs --user");
    }
    std::string password;
    bool token = false;
    if (!server.user.empty() && !ReadPassword(server, "send", password, token)) {
        return kExitFailed;
    }
    // In the clear only AUTH LOGIN, as always; over TLS whatever the server offers.
    const uint32_t mechanisms =
        LoginMechanisms(server, token, target.security != XAMO_SECURITY_NONE);
    MessageGuard message;
    if (!BuildMessage(compose, "send", message)) {
        Wipe(password);
        return kExitFailed;
    }
    SmtpGuard smtp;
    int32_t rc = Xamo_EmailCreateSmtpSession(&smtp.session, host.c_str(), port);
    if (rc != XAMO_SUCCESS) {
        Wipe(password);
        return FailCode("send: cannot create the session", rc);
    }
    if (server.timeout >= 0) {
        Xamo_EmailSmtpSetTimeout(smtp.session, server.timeout);
    }
    if (!ConfigureSession(smtp.session, server, target, "send")) {
        Wipe(password);
        return kExitFailed;
    }
    const std::string where = target.Describe();
    if (dialog) {
        return SendThroughDialog(smtp.session, message.get(), server.user, password, mechanisms,
                                 where, output);
    }
    rc = Xamo_EmailSmtpConnect(smtp.session);
    if (rc != XAMO_SUCCESS) {
        Wipe(password);
        std::string reply = ServerReply(smtp.session);
        return FailCode("send: cannot connect to " + where +
                            (reply.empty() ? "" : " (server said: " + reply + ")"),
                        rc);
    }
    if (!server.user.empty()) {
        rc = Xamo_EmailSmtpSetAuthInfo(smtp.session, server.user.c_str(), password.c_str());
        Wipe(password);
        if (rc == XAMO_SUCCESS && mechanisms != 0) {
            rc = Xamo_EmailSetAuthMechanisms(smtp.session, mechanisms);
        }
        if (rc == XAMO_SUCCESS) {
            rc = Xamo_EmailSmtpLogin(smtp.session, 0);
        }
        // The stored copy is no longer needed.
        Xamo_EmailSmtpSetAuthInfo(smtp.session, nullptr, nullptr);
        if (rc != XAMO_SUCCESS) {
            std::string reply = rc == XAMO_NO_ALLOWED_MECHANISM ? "" : ServerReply(smtp.session);
            Xamo_EmailSmtpDisconnect(smtp.session);
            return FailCode("send: login as " + server.user + " at " + where + " failed" +
                                (reply.empty() ? "" : " (server said: " + reply + ")"),
                            rc);
        }
    }
    ProgressBar bar("sending");
    rc = Xamo_EmailSmtpSendMessage(smtp.session, message.get(), 0, SendProgress,
                                   reinterpret_cast<uintptr_t>(&bar));
    bar.Finish();
    if (rc != XAMO_SUCCESS) {
        std::string reply = ServerReply(smtp.session);
        Xamo_EmailSmtpDisconnect(smtp.session);
        return FailCode("send: sending through " + where + " failed" +
                            (reply.empty() ? "" : " (server said: " + reply + ")"),
                        rc);
    }
    rc = Xamo_EmailSmtpDisconnect(smtp.session);
    std::size_t count = compose.to.size() + compose.cc.size() + compose.bcc.size();
    std::printf("sent to %zu recipient%s through %s\n", count, count == 1 ? "" : "s",
                where.c_str());
    if (rc != XAMO_SUCCESS) {
        // The message was accepted before QUIT; a failed farewell is only worth a note.
        std::fprintf(stderr, "xamomail: send: closing the session: %s\n", ResultText(rc).c_str());
    }
    return kExitOk;
}

} // namespace xamomail
