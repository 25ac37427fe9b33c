// xamomail fetch: lists, fetches and deletes messages on a POP3 server.
#include "commands.h"
#include "common.h"
#include "message_view.h"
#include "platform.h"
#include "progress.h"
#include "server_options.h"
#include "server_session.h"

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

enum class FetchAction { None, List, Uidl, Get, HeadersOnly, Delete };

struct FetchOptions {
    ServerOptions server;
    FetchAction action = FetchAction::None;
    int32_t number = 0; // the message of --get, --headers-only and --delete
    std::string output; // -o
    bool force = false;
    bool headers = false;
    bool as_json = false;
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

// Reads and checks the command line. False when the command ends here, with `status` set: the
// help was shown, or a usage error printed.
bool ReadFetchOptions(Arguments& args, FetchOptions& options, int& status) {
    int actions = 0;
    std::string number_text;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kFetchHelp, stdout);
            std::fputs(kServerOptionsHelp, stdout);
            std::fputs("  --help                 show this help\n", stdout);
            status = kExitOk;
            return false;
        }
        std::string error;
        if (ReadServerOption(args, options.server, error)) {
            if (!error.empty()) {
                status = UsageError("fetch", error);
                return false;
            }
            continue;
        }
        auto act = [&](FetchAction chosen) {
            options.action = chosen;
            ++actions;
        };
        if (args.Flag("--list")) {
            act(FetchAction::List);
        } else if (args.Flag("--uidl")) {
            act(FetchAction::Uidl);
        } else if (args.Value("--get", number_text)) {
            act(FetchAction::Get);
        } else if (args.Value("--headers-only", number_text)) {
            act(FetchAction::HeadersOnly);
        } else if (args.Value("--delete", number_text)) {
            act(FetchAction::Delete);
        } else if (args.Value("--output", options.output, "-o")) {
        } else if (args.Flag("--force", "-f")) {
            options.force = true;
        } else if (args.Flag("--headers")) {
            options.headers = true;
        } else if (args.Flag("--json")) {
            options.as_json = true;
        } else {
            status = UsageError("fetch", "unknown argument '" + args.Peek() + "'");
            return false;
        }
        if (!args.error().empty()) {
            status = UsageError("fetch", args.error());
            return false;
        }
    }
    std::string problem;
    if (actions != 1) {
        problem = "give exactly one of --list, --uidl, --get N, --headers-only N, --delete N";
    } else if (options.server.server.empty()) {
        problem = "--server is required";
    } else if (options.server.user.empty()) {
        problem = "--user is required";
    } else if (!options.output.empty() && options.action != FetchAction::Get) {
        problem = "-o goes with --get only";
    } else if ((options.action == FetchAction::Get || options.action == FetchAction::HeadersOnly ||
                options.action == FetchAction::Delete) &&
               !ParseNumber(number_text, options.number)) {
        problem = "bad message number '" + number_text + "'";
    }
    if (!problem.empty()) {
        status = UsageError("fetch", problem);
        return false;
    }
    return true;
}

int ListSizes(ServerSession& pop3) {
    int32_t count = 0;
    uint32_t total = 0;
    int32_t rc = Xamo_EmailPop3GetDropListing(pop3.get(), &count, &total);
    XamoPop3SizeEntry* list = nullptr;
    int32_t entries = 0;
    if (rc == XAMO_SUCCESS) {
        rc = Xamo_EmailPop3GetMessageSizeList(pop3.get(), &list, &entries);
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode("fetch: listing failed", rc);
    }
    std::printf("%d message%s, %s\n", count, count == 1 ? "" : "s", FormatSize(total).c_str());
    for (int32_t i = 0; i < entries; ++i) {
        std::printf("%6d  %10u\n", list[i].message_number, list[i].size);
    }
    Xamo_EmailPop3FreeMessageSizeList(&list);
    return kExitOk;
}

int ListIds(ServerSession& pop3) {
    XamoPop3IdEntry* list = nullptr;
    int32_t entries = 0;
    int32_t rc = Xamo_EmailPop3GetMessageIDList(pop3.get(), &list, &entries);
    if (rc != XAMO_SUCCESS) {
        return FailCode("fetch: unique-ID listing failed", rc);
    }
    for (int32_t i = 0; i < entries; ++i) {
        std::printf("%6d  %s\n", list[i].message_number, ForTerminal(list[i].unique_id).c_str());
    }
    Xamo_EmailPop3FreeMessageIDList(&list);
    return kExitOk;
}

// Streams the message straight into the file as the server sent it, a few blocks at a time.
int SaveMessage(ServerSession& pop3, const FetchOptions& options, uint32_t size) {
    ProgressBar bar("fetching");
    ReceiveState state{&bar, static_cast<uint64_t>(size)};
    const int32_t rc =
        Xamo_EmailPop3SaveMessage(pop3.get(), options.number, options.output.c_str(),
                                  options.force ? XAMO_POP3_SAVE_OVERWRITE : 0, ReceiveProgress,
                                  reinterpret_cast<uintptr_t>(&state));
    bar.Finish();
    if (rc == XAMO_FILE_WRITE_FAILED) {
        return FailCode("fetch: cannot write '" + options.output + "'", rc);
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode("fetch: retrieving message " + std::to_string(options.number) + " failed",
                        rc);
    }
    std::printf("message %d (%s) saved to %s\n", options.number, FormatSize(size).c_str(),
                options.output.c_str());
    return kExitOk;
}

// Retrieves the message, or only its header block, into `message` under a progress bar.
int Retrieve(ServerSession& pop3, int32_t number, bool header_block, uint32_t size,
             MessageGuard& message) {
    ProgressBar bar(header_block ? "fetching headers" : "fetching");
    ReceiveState state{&bar, header_block ? 0 : static_cast<uint64_t>(size)};
    const int32_t rc = Xamo_EmailPop3GetMessage(
        pop3.get(), message.Out(), number, header_block ? XAMO_POP3_HEADERS_ONLY : 0,
        ReceiveProgress, reinterpret_cast<uintptr_t>(&state));
    bar.Finish();
    if (rc != XAMO_SUCCESS) {
        return FailCode("fetch: retrieving message " + std::to_string(number) + " failed", rc);
    }
    return kExitOk;
}

int ShowMessage(ServerSession& pop3, const FetchOptions& options, uint32_t size) {
    MessageGuard message;
    const int retrieved = Retrieve(pop3, options.number, false, size, message);
    if (retrieved != kExitOk) {
        return retrieved;
    }
    MessageView view;
    const int32_t rc = ReadMessageView(message.get(), false, view);
    if (rc != XAMO_SUCCESS) {
        return FailCode("fetch: cannot read message " + std::to_string(options.number), rc);
    }
    PrintMessage(view, options.headers, options.as_json);
    return kExitOk;
}

int ShowHeaderBlock(ServerSession& pop3, int32_t number) {
    MessageGuard message;
    const int retrieved = Retrieve(pop3, number, true, 0, message);
    if (retrieved != kExitOk) {
        return retrieved;
    }
    for (const auto& field : ReadHeaders(message.get())) {
        std::printf("%s\n", ForTerminal(field.first + ": " + field.second).c_str());
    }
    return kExitOk;
}

// Only marks the message: the QUIT that ends the session deletes it.
int MarkForDelete(ServerSession& pop3, int32_t number) {
    const int32_t rc = Xamo_EmailPop3MarkForDelete(pop3.get(), number);
    if (rc != XAMO_SUCCESS) {
        return FailCode("fetch: deleting message " + std::to_string(number) + " failed", rc);
    }
    return kExitOk;
}

int RunAction(ServerSession& pop3, const FetchOptions& options, uint32_t size) {
    switch (options.action) {
    case FetchAction::List:
        return ListSizes(pop3);
    case FetchAction::Uidl:
        return ListIds(pop3);
    case FetchAction::Get:
        return options.output.empty() ? ShowMessage(pop3, options, size)
                                      : SaveMessage(pop3, options, size);
    case FetchAction::HeadersOnly:
        return ShowHeaderBlock(pop3, options.number);
    case FetchAction::Delete:
        return MarkForDelete(pop3, options.number);
    case FetchAction::None:
        break;
    }
    return kExitOk;
}

} // namespace

int RunFetch(Arguments& args) {
    FetchOptions options;
    int status = kExitOk;
    if (!ReadFetchOptions(args, options, status)) {
        return status;
    }
    ServerTarget target;
    std::string error;
    if (!ResolveServer(options.server, Protocol::Pop3, target, error)) {
        return UsageError("fetch", error);
    }
    if (!options.output.empty() && !options.force && FileExists(options.output)) {
        return Fail("fetch: '" + options.output + "' exists; use --force to replace it");
    }
    std::string password;
    bool token = false;
    if (!ReadPassword(options.server, "fetch", password, token)) {
        return kExitFailed;
    }
    // In the clear only USER and PASS, as always; over TLS whatever the server offers.
    const uint32_t mechanisms =
        LoginMechanisms(options.server, token, target.security != XAMO_SECURITY_NONE);
    ServerSession pop3(kPop3Family);
    status = pop3.Create(options.server, target, password);
    if (status == kExitOk) {
        status = pop3.ConnectAndLogIn(options.server.user, password, mechanisms);
    }
    if (status != kExitOk) {
        return status;
    }
    // Asks for the size first: it tells whether the message exists (a missing one would
    // otherwise be waited for until the time-out) and gives the progress bar its total.
    uint32_t size = 0;
    if (options.number > 0) {
        const int32_t rc = Xamo_EmailPop3GetMessageSize(pop3.get(), options.number, &size);
        if (rc != XAMO_SUCCESS) {
            Xamo_EmailPop3Disconnect(pop3.get());
            if (rc == XAMO_UNEXPECTED_REPLY) {
                return Fail("fetch: there is no message " + std::to_string(options.number) +
                            " at " + pop3.where());
            }
            return FailCode("fetch: LIST " + std::to_string(options.number) + " failed", rc);
        }
    }
    status = RunAction(pop3, options, size);
    const int32_t rc = Xamo_EmailPop3Disconnect(pop3.get());
    if (rc != XAMO_SUCCESS && status == kExitOk) {
        // For a deletion the QUIT is what makes it happen.
        status = FailCode("fetch: closing the session with " + pop3.where() + " failed", rc);
    } else if (options.action == FetchAction::Delete && status == kExitOk) {
        std::printf("message %d deleted\n", options.number);
    }
    if (std::fflush(stdout) != 0 && status == kExitOk) {
        status = Fail("fetch: cannot write the output");
    }
    return status;
}

} // namespace xamomail
