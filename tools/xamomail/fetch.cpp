// xamomail fetch: lists, fetches and deletes messages on a POP3 server.
#include "commands.h"
#include "common.h"
#include "message_view.h"
#include "platform.h"
#include "progress.h"
#include "server_options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace xamomail {

namespace {

const char kFetchHelp[] =
    "Usage: xamomail fetch --server HOST[:PORT] --user NAME\n"
    "                      (--password-env VAR | --password-file FILE |\n"
    "                       --oauth2-token-env VAR | --oauth2-token-file FILE)\n"
    "                      [--auth MECH[,MECH...]] ACTION\n"
    "\n"
    "Talks to a POP3 server (default port 110; 995 with --tls or pop3s://). One ACTION:\n"
    "  --list                 message numbers and sizes\n"
    "  --uidl                 message numbers and unique IDs\n"
    "  --get N [-o FILE]      fetch message N and show it, or save it to FILE\n"
    "                         (--force replaces FILE; --headers, --json as for show)\n"
    "  --headers-only N       fetch and print the header block of message N\n"
    "  --delete N             delete message N (done when the session ends)\n"
    "\n";

struct ReceiveState {
    ProgressBar* bar;
    uint64_t total;
};

int32_t XAMO_CALL ReceiveProgress(XamoSession*, uint32_t received, uintptr_t data) {
    ReceiveState* state = reinterpret_cast<ReceiveState*>(data);
    state->bar->Update(received, state->total);
    return 1;
}

class Pop3Guard {
public:
    ~Pop3Guard() {
        if (session != nullptr) {
            Xamo_EmailDestroyPop3Session(&session);
        }
    }
    XamoSession* session = nullptr;
};

bool ParseNumber(const std::string& text, int32_t& number) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 0x7FFFFFFF) {
        return false;
    }
    number = static_cast<int32_t>(value);
    return true;
}

} // namespace

int RunFetch(Arguments& args) {
    ServerOptions server;
    enum class Action { None, List, Uidl, Get, HeadersOnly, Delete } action = Action::None;
    int actions = 0;
    std::string number_text;
    std::string output;
    bool force = false;
    bool headers = false;
    bool as_json = false;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kFetchHelp, stdout);
            std::fputs(kServerOptionsHelp, stdout);
            std::fputs("  --help                 show this help\n", stdout);
            return kExitOk;
        }
        std::string error;
        if (ReadServerOption(args, server, error)) {
            if (!error.empty()) {
                return UsageError("fetch", error);
            }
            continue;
        }
        if (args.Flag("--list")) {
            action = Action::List;
            ++actions;
        } else if (args.Flag("--uidl")) {
            action = Action::Uidl;
            ++actions;
        } else if (args.Value("--get", number_text)) {
            action = Action::Get;
            ++actions;
        } else if (args.Value("--headers-only", number_text)) {
            action = Action::HeadersOnly;
            ++actions;
        } else if (args.Value("--delete", number_text)) {
            action = Action::Delete;
            ++actions;
        } else if (args.Value("--output", output, "-o")) {
        } else if (args.Flag("--force", "-f")) {
            force = true;
        } else if (args.Flag("--headers")) {
            headers = true;
        } else if (args.Flag("--json")) {
            as_json = true;
        } else {
            return UsageError("fetch", "unknown argument '" + args.Peek() + "'");
        }
        if (!args.error().empty()) {
            return UsageError("fetch", args.error());
        }
    }
    if (actions != 1) {
        return UsageError("fetch", "give exactly one of --list, --uidl, --get N, "
                                   "--headers-only N, --delete N");
    }
    if (server.server.empty()) {
        return UsageError("fetch", "--server is required");
    }
    if (server.user.empty()) {
        return UsageError("fetch", "--user is required");
    }
    if (!output.empty() && action != Action::Get) {
        return UsageError("fetch", "-o goes with --get only");
    }
    int32_t number = 0;
    if ((action == Action::Get || action == Action::HeadersOnly || action == Action::Delete) &&
        !ParseNumber(number_text, number)) {
        return UsageError("fetch", "bad message number '" + number_text + "'");
    }
    ServerTarget target;
    std::string error;
    if (!ResolveServer(server, Protocol::Pop3, target, error)) {
        return UsageError("fetch", error);
    }
    const std::string& host = target.host;
    const int port = target.port;
    if (!output.empty() && !force && FileExists(output)) {
        return Fail("fetch: '" + output + "' exists; use --force to replace it");
    }
    std::string password;
    bool token = false;
    if (!ReadPassword(server, "fetch", password, token)) {
        return kExitFailed;
    }
    // In the clear only USER and PASS, as always; over TLS whatever the server offers.
    const uint32_t mechanisms =
        LoginMechanisms(server, token, target.security != XAMO_SECURITY_NONE);

    Pop3Guard pop3;
    int32_t rc = Xamo_EmailCreatePop3Session(&pop3.session, host.c_str(), port);
    if (rc != XAMO_SUCCESS) {
        Wipe(password);
        return FailCode("fetch: cannot create the session", rc);
    }
    if (server.timeout >= 0) {
        Xamo_EmailPop3SetTimeout(pop3.session, server.timeout);
    }
    if (!ConfigureSession(pop3.session, server, target, "fetch")) {
        Wipe(password);
        return kExitFailed;
    }
    const std::string where = target.Describe();
    const int connected =
        ConnectForLogin(pop3.session, Xamo_EmailPop3Connect, mechanisms, "fetch", where, password);
    if (connected != kExitOk) {
        return connected;
    }
    rc = Xamo_EmailPop3Login(pop3.session, server.user.c_str(), password.c_str(), 0);
    Wipe(password);
    if (rc != XAMO_SUCCESS) {
        Xamo_EmailPop3Disconnect(pop3.session);
        return FailCode("fetch: login as " + server.user + " at " + where + " failed", rc);
    }
    // Asks for the size first: it tells whether the message exists (a missing one would
    // otherwise be waited for until the time-out) and gives the progress bar its total.
    uint32_t size = 0;
    if (number > 0) {
        rc = Xamo_EmailPop3GetMessageSize(pop3.session, number, &size);
        if (rc != XAMO_SUCCESS) {
            Xamo_EmailPop3Disconnect(pop3.session);
            if (rc == XAMO_UNEXPECTED_REPLY) {
                return Fail("fetch: there is no message " + std::to_string(number) + " at " +
                            where);
            }
            return FailCode("fetch: LIST " + std::to_string(number) + " failed", rc);
        }
    }
    int status = kExitOk;
    switch (action) {
    case Action::List: {
        int32_t count = 0;
        uint32_t total = 0;
        rc = Xamo_EmailPop3GetDropListing(pop3.session, &count, &total);
        XamoPop3SizeEntry* list = nullptr;
        int32_t entries = 0;
        if (rc == XAMO_SUCCESS) {
            rc = Xamo_EmailPop3GetMessageSizeList(pop3.session, &list, &entries);
        }
        if (rc != XAMO_SUCCESS) {
            status = FailCode("fetch: listing failed", rc);
            break;
        }
        std::printf("%d message%s, %s\n", count, count == 1 ? "" : "s", FormatSize(total).c_str());
        for (int32_t i = 0; i < entries; ++i) {
            std::printf("%6d  %10u\n", list[i].message_number, list[i].size);
        }
        Xamo_EmailPop3FreeMessageSizeList(&list);
        break;
    }
    case Action::Uidl: {
        XamoPop3IdEntry* list = nullptr;
        int32_t entries = 0;
        rc = Xamo_EmailPop3GetMessageIDList(pop3.session, &list, &entries);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("fetch: unique-ID listing failed", rc);
            break;
        }
        for (int32_t i = 0; i < entries; ++i) {
            std::printf("%6d  %s\n", list[i].message_number,
                        ForTerminal(list[i].unique_id).c_str());
        }
        Xamo_EmailPop3FreeMessageIDList(&list);
        break;
    }
    case Action::Get:
    case Action::HeadersOnly: {
        bool header_block = action == Action::HeadersOnly;
        if (!header_block && !output.empty()) {
            // Straight into the file as the server sent it, a few blocks at a time.
            ProgressBar bar("fetching");
            ReceiveState state{&bar, static_cast<uint64_t>(size)};
            rc = Xamo_EmailPop3SaveMessage(pop3.session, number, output.c_str(),
                                           force ? XAMO_POP3_SAVE_OVERWRITE : 0, ReceiveProgress,
                                           reinterpret_cast<uintptr_t>(&state));
            bar.Finish();
            if (rc == XAMO_FILE_WRITE_FAILED) {
                status = FailCode("fetch: cannot write '" + output + "'", rc);
                break;
            }
            if (rc != XAMO_SUCCESS) {
                status =
                    FailCode("fetch: retrieving message " + std::to_string(number) + " failed", rc);
                break;
            }
            std::printf("message %d (%s) saved to %s\n", number, FormatSize(size).c_str(),
                        output.c_str());
            break;
        }
        ProgressBar bar(header_block ? "fetching headers" : "fetching");
        ReceiveState state{&bar, header_block ? 0 : static_cast<uint64_t>(size)};
        MessageGuard message;
        rc = Xamo_EmailPop3GetMessage(pop3.session, message.Out(), number,
                                      header_block ? XAMO_POP3_HEADERS_ONLY : 0, ReceiveProgress,
                                      reinterpret_cast<uintptr_t>(&state));
        bar.Finish();
        if (rc != XAMO_SUCCESS) {
            status =
                FailCode("fetch: retrieving message " + std::to_string(number) + " failed", rc);
            break;
        }
        if (header_block) {
            for (const auto& field : ReadHeaders(message.get())) {
                std::printf("%s\n", ForTerminal(field.first + ": " + field.second).c_str());
            }
        } else {
            MessageView view;
            rc = ReadMessageView(message.get(), false, view);
            if (rc != XAMO_SUCCESS) {
                status = FailCode("fetch: cannot read message " + std::to_string(number), rc);
                break;
            }
            PrintMessage(view, headers, as_json);
        }
        break;
    }
    case Action::Delete:
        rc = Xamo_EmailPop3MarkForDelete(pop3.session, number);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("fetch: deleting message " + std::to_string(number) + " failed", rc);
        }
        break;
    case Action::None:
        break;
    }
    rc = Xamo_EmailPop3Disconnect(pop3.session);
    if (rc != XAMO_SUCCESS && status == kExitOk) {
        // For a deletion the QUIT is what makes it happen.
        status = FailCode("fetch: closing the session with " + where + " failed", rc);
    } else if (action == Action::Delete && status == kExitOk) {
        std::printf("message %d deleted\n", number);
    }
    if (std::fflush(stdout) != 0 && status == kExitOk) {
        status = Fail("fetch: cannot write the output");
    }
    return status;
}

} // namespace xamomail
