// xamomail send: composes one message and sends it over SMTP.
#include "commands.h"
#include "common.h"
#include "compose.h"
#include "dkim_options.h"
#include "dsn_option.h"
#include "platform.h"
#include "progress.h"
#include "server_options.h"
#include "server_session.h"

#include <cstdio>
#include <string>
#include <vector>

namespace xamomail {

namespace {

const char kSendHelp[] =
    "Usage: xamomail send --server HOST[:PORT] [--user NAME]\n"
    "                     [--password-env VAR | --password-file FILE |\n"
    "                      --oauth2-token-env VAR | --oauth2-token-file FILE]\n"
    "                     [--auth MECH[,MECH...]] [DSN-OPTIONS] [--dkim "
    "DOMAIN:SELECTOR:KEYFILE]...\n"
    "                     COMPOSE-OPTIONS\n"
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
    "  --chunking             send the message as BDAT chunks, not dot-stuffed, when the\n"
    "                         server offers CHUNKING\n"
    "  --dialog               edit and send the message in the compose dialog\n"
    "  -o, --output OUT       with --dialog: write the message to OUT when it is updated\n"
    "  --save-sent URL/FOLDER after the send, store the message as it was sent in FOLDER\n"
    "                         over IMAP, flagged \\Seen: imap://HOST[:PORT]/Sent or\n"
    "                         imaps://...; logged in with the same --user and password\n";

int32_t XAMO_CALL SendProgress(XamoSession*, uint32_t sent, uint32_t total, uintptr_t data) {
    reinterpret_cast<ProgressBar*>(data)->Update(sent, total);
    return 1;
}

struct SendOptions {
    ComposeOptions compose;
    ServerOptions server;
    DsnOptions dsn;
    bool chunking = false;              // --chunking
    bool dialog = false;                // --dialog
    std::string output;                 // -o, with --dialog
    std::string save_sent;              // --save-sent URL/FOLDER
    std::string sent_server;            // its URL
    std::string sent_folder;            // its folder
    std::vector<DkimSignerOption> dkim; // --dkim
};

// Splits --save-sent into the server URL and the folder after its first "/".
bool SplitSaveSent(SendOptions& options, std::string& error) {
    const std::string& value = options.save_sent;
    const std::size_t scheme = value.find("://");
    const std::size_t slash = value.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (slash == std::string::npos || slash + 1 >= value.size()) {
        error = "--save-sent needs URL/FOLDER, such as imap://mail.example.com/Sent";
        return false;
    }
    options.sent_server = value.substr(0, slash);
    options.sent_folder = value.substr(slash + 1);
    return true;
}

// Reads and checks the command line. False when the command ends here, with `status` set: the
// help was shown, or a usage error printed.
bool ReadSendOptions(Arguments& args, SendOptions& options, int& status) {
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kSendHelp, stdout);
            std::fputs(kDkimSendHelp, stdout);
            std::fputs(kServerOptionsHelp, stdout);
            std::fputs(kDsnOptionsHelp, stdout);
            std::fputs(kComposeOptionsHelp, stdout);
            std::fputs("  --help                 show this help\n", stdout);
            status = kExitOk;
            return false;
        }
        std::string error;
        if (ReadServerOption(args, options.server, error) ||
            ReadDsnOption(args, options.dsn, error) ||
            ReadComposeOption(args, options.compose, &error)) {
            if (!error.empty()) {
                status = UsageError("send", error);
                return false;
            }
            continue;
        }
        if (args.Flag("--dialog")) {
            options.dialog = true;
            continue;
        }
        if (args.Flag("--chunking")) {
            options.chunking = true;
            continue;
        }
        std::string dkim;
        if (args.Value("--dkim", dkim)) {
            DkimSignerOption signer;
            if (!args.error().empty() || !ParseDkimSigner(dkim, signer, error)) {
                status = UsageError("send", args.error().empty() ? error : args.error());
                return false;
            }
            options.dkim.push_back(signer);
            continue;
        }
        if (args.Value("--output", options.output, "-o") ||
            args.Value("--save-sent", options.save_sent)) {
            if (!args.error().empty()) {
                status = UsageError("send", args.error());
                return false;
            }
            continue;
        }
        status = UsageError("send", "unknown argument '" + args.Peek() + "'");
        return false;
    }
    const ComposeOptions& compose = options.compose;
    std::string problem;
    if (!options.output.empty() && !options.dialog) {
        problem = "-o is used only with --dialog";
    } else if (!options.save_sent.empty() && options.dialog) {
        problem = "--save-sent is not used with --dialog";
    } else if (!options.save_sent.empty() && !SplitSaveSent(options, problem)) {
        // problem set
    } else if (options.server.server.empty()) {
        problem = "--server is required";
    } else if (compose.from.empty()) {
        problem = "--from is required";
    } else if (!options.dialog && compose.to.empty() && compose.cc.empty() && compose.bcc.empty()) {
        // The dialog lets the user enter the recipients.
        problem = "no recipients (--to, --cc or --bcc)";
    }
    if (!problem.empty()) {
        status = UsageError("send", problem);
        return false;
    }
    return true;
}

// The compose dialog sends through the session itself; it logs in exactly when the session
// holds a user name.
int SendThroughDialog(ServerSession& smtp, XamoMessageHandle* message, const std::string& user,
                      std::string& password, uint32_t mechanisms, const std::string& output,
                      const DsnOptions& dsn) {
    XamoSession* session = smtp.get();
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
        std::printf("sent through %s\n", smtp.where().c_str());
        NoteDsnNotUsed(session, dsn);
        return kExitOk;
    case XAMO_MESSAGE_UPDATED:
        if (!output.empty()) {
            int32_t saved = Xamo_EmailSaveMessage(message, FileNameForSystem(output).c_str(),
                                                  XAMO_SAVE_OVERWRITE);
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
    default:
        return FailCode("send: sending through " + smtp.where() + " failed" + smtp.ServerSaid(),
                        rc);
    }
}

// Stores the message as it was sent in the Sent folder named by --save-sent.
int SaveSent(const SendOptions& options, XamoMessageHandle* message, std::string& password,
             bool token) {
    ServerOptions server = options.server;
    server.server = options.sent_server;
    server.tls = false;
    server.starttls = false;
    ServerTarget target;
    std::string error;
    if (!ResolveServer(server, Protocol::Imap, target, error)) {
        Wipe(password);
        return Fail("send: --save-sent: " + error);
    }
    ServerSession imap(kImapFamily);
    int status = imap.Create(server, target, password);
    if (status != kExitOk) {
        return status;
    }
    const uint32_t mechanisms =
        LoginMechanisms(server, token, target.security != XAMO_SECURITY_NONE);
    status = imap.ConnectAndLogIn(server.user, password, mechanisms);
    if (status != kExitOk) {
        return status;
    }
    const int32_t rc = Xamo_EmailImapAppendMessage(imap.get(), options.sent_folder.c_str(), message,
                                                   XAMO_IMAP_FLAG_SEEN, nullptr, 0);
    if (rc != XAMO_SUCCESS) {
        const std::string said = imap.ServerSaid();
        Xamo_EmailImapLogout(imap.get());
        return FailCode(
            "send: storing the sent message in '" + options.sent_folder + "' failed" + said, rc);
    }
    Xamo_EmailImapLogout(imap.get());
    std::printf("stored in %s\n", options.sent_folder.c_str());
    return kExitOk;
}

// Sends over a connected (and, when asked, logged-in) session, then says goodbye.
int SendComposed(ServerSession& smtp, XamoMessageHandle* message, std::size_t recipients,
                 const DsnOptions& dsn) {
    ProgressBar bar("sending");
    int32_t rc = Xamo_EmailSmtpSendMessage(smtp.get(), message, 0, SendProgress,
                                           reinterpret_cast<uintptr_t>(&bar));
    bar.Finish();
    if (rc != XAMO_SUCCESS) {
        const std::string said = smtp.ServerSaid();
        Xamo_EmailSmtpDisconnect(smtp.get());
        return FailCode("send: sending through " + smtp.where() + " failed" + said, rc);
    }
    rc = Xamo_EmailSmtpDisconnect(smtp.get());
    std::printf("sent to %zu recipient%s through %s\n", recipients, recipients == 1 ? "" : "s",
                smtp.where().c_str());
    NoteDsnNotUsed(smtp.get(), dsn);
    if (rc != XAMO_SUCCESS) {
        // The message was accepted before QUIT; a failed farewell is only worth a note.
        std::fprintf(stderr, "xamomail: send: closing the session: %s\n", ResultText(rc).c_str());
    }
    return kExitOk;
}

} // namespace

int RunSend(Arguments& args) {
    SendOptions options;
    int status = kExitOk;
    if (!ReadSendOptions(args, options, status)) {
        return status;
    }
    const ServerOptions& server = options.server;
    ServerTarget target;
    std::string error;
    if (!ResolveServer(server, Protocol::Smtp, target, error)) {
        return UsageError("send", error);
    }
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
    options.compose.for_dialog = options.dialog;
    if (!BuildMessage(options.compose, "send", message)) {
        Wipe(password);
        return kExitFailed;
    }
    ServerSession smtp(kSmtpFamily);
    status = smtp.Create(server, target, password);
    if (status == kExitOk) {
        status = ApplyDsn(smtp.get(), options.dsn);
        if (status == kExitOk && options.chunking) {
            Xamo_EmailSmtpSetSendOptions(smtp.get(), XAMO_SMTP_CHUNKING);
        }
        if (status != kExitOk) {
            Wipe(password);
        }
    }
    if (status != kExitOk) {
        return status;
    }
    DkimSigners signers;
    status = signers.AddTo(smtp.get(), options.dkim);
    if (status != kExitOk) {
        Wipe(password);
        return status;
    }
    if (options.dialog) {
        return SendThroughDialog(smtp, message.get(), server.user, password, mechanisms,
                                 options.output, options.dsn);
    }
    // The login of the Sent folder takes its own copy: each login wipes the one it used.
    std::string sent_password = options.save_sent.empty() ? std::string() : password;
    status = smtp.ConnectAndLogIn(server.user, password, mechanisms);
    if (status != kExitOk) {
        Wipe(sent_password);
        return status;
    }
    const ComposeOptions& compose = options.compose;
    status = SendComposed(smtp, message.get(),
                          compose.to.size() + compose.cc.size() + compose.bcc.size(), options.dsn);
    if (status != kExitOk || options.save_sent.empty()) {
        Wipe(sent_password);
        return status;
    }
    return SaveSent(options, message.get(), sent_password, token);
}

} // namespace xamomail
