// xamomail: reads, writes, sends and fetches mail with the XamoEmail library.
#include "commands.h"
#include "common.h"
#include "interrupt.h"
#include "oauth2_login.h"
#include "platform.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace xamomail {

namespace {

const char kUsage[] =
    "Usage: xamomail COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  show FILE            show a message: addresses, date, subject, body, parts\n"
    "  view FILE            show a message in the view dialog (Windows)\n"
    "  extract FILE         save the attachments of a message into a folder\n"
    "  compose -o OUT ...   write a new message to a file\n"
    "  send --server ...    compose a message and send it over SMTP\n"
    "  send --dialog ...    edit it in the compose dialog first, then send (Windows)\n"
    "  fetch --server ...   list, fetch or delete messages on a POP3 server\n"
    "  imap --server ...    folders, search, fetch, flags, move, append and IDLE over IMAP\n"
    "  encode-header TEXT   encode a header text as RFC 2047 encoded words\n"
    "  login --provider ... sign in with OAuth 2.0 and keep the tokens for --oauth2-store\n"
    "\n"
    "'xamomail COMMAND --help' describes each command. Exit status: 0 on success, 1 when\n"
    "the command failed, 2 for a usage error.\n";

} // namespace

namespace {

const char kEncodeHeaderHelp[] =
    "Usage: xamomail encode-header TEXT [--charset NAME] [--q]\n"
    "\n"
    "Prints TEXT as RFC 2047 encoded words (\"B\" encoding unless --q), each on its own\n"
    "folded line. The octets are labelled with the charset, not converted.\n"
    "\n"
    "  --charset NAME   charset name (default: UTF-8)\n"
    "  --q              use the \"Q\" encoding\n"
    "  --help           show this help\n";

} // namespace

int RunEncodeHeader(Arguments& args) {
    std::string text;
    bool have_text = false;
    std::string charset = "UTF-8"; // the arguments are UTF-8
    bool q = false;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kEncodeHeaderHelp, stdout);
            return kExitOk;
        }
        if (args.Value("--charset", charset)) {
            if (!args.error().empty()) {
                return UsageError("encode-header", args.error());
            }
        } else if (args.Flag("--q", "-q")) {
            q = true;
        } else if (args.Flag("--b", "-b")) {
            q = false;
        } else if (args.Flag("--")) {
            if (!args.Done() && !have_text) {
                text = args.Take();
                have_text = true;
            }
        } else if (args.Peek().size() > 1 && args.Peek()[0] == '-' && args.Peek()[1] == '-') {
            return UsageError("encode-header", "unknown option '" + args.Peek() + "'");
        } else if (!have_text) {
            text = args.Take();
            have_text = true;
        } else {
            return UsageError("encode-header", "only one TEXT may be given");
        }
    }
    if (!have_text) {
        return UsageError("encode-header", "no TEXT given");
    }
    int32_t encoding = q ? XAMO_ENCODING_QUOTED_PRINTABLE : XAMO_ENCODING_BASE64;
    uint32_t size = 0;
    int32_t rc =
        Xamo_EmailEncodeHeaderText(text.c_str(), charset.c_str(), encoding, nullptr, &size);
    if (rc != XAMO_SUCCESS) {
        return FailCode("encode-header", rc);
    }
    std::string buffer(size, '\0');
    uint32_t capacity = size;
    rc = Xamo_EmailEncodeHeaderText(text.c_str(), charset.c_str(), encoding, &buffer[0], &capacity);
    if (rc != XAMO_SUCCESS) {
        return FailCode("encode-header", rc);
    }
    buffer.resize(capacity < size ? capacity : 0);
    std::string out = CrlfToNewline(buffer);
    std::printf("%s\n", out.c_str());
    return std::fflush(stdout) == 0 ? kExitOk : Fail("encode-header: cannot write the output");
}

} // namespace xamomail

int main(int argc, char** raw_argv) {
    using namespace xamomail;
    // Every text and path from here on is UTF-8, on Windows too.
    std::vector<std::string> utf8 = Utf8Arguments(argc, raw_argv);
    std::vector<char*> pointers;
    for (std::string& argument : utf8) {
        pointers.push_back(&argument[0]);
    }
    pointers.push_back(nullptr);
    char** argv = pointers.data();
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    Arguments args(argc, argv, 2);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("xamomail 0.1.0\n");
        return kExitOk;
    }
    if (command == "show") {
        return RunShow(args);
    }
    if (command == "view") {
        return RunView(args);
    }
    if (command == "extract") {
        return RunExtract(args);
    }
    if (command == "compose") {
        return RunCompose(args);
    }
    // Ctrl-C during a session's call ends the command early: the program says so in its status.
    if (command == "send") {
        const int status = RunSend(args);
        return Interrupted() ? kExitInterrupted : status;
    }
    if (command == "fetch") {
        const int status = RunFetch(args);
        return Interrupted() ? kExitInterrupted : status;
    }
    if (command == "imap") {
        const int status = RunImap(args);
        return Interrupted() ? kExitInterrupted : status;
    }
    if (command == "login") {
        return RunLogin(args);
    }
    if (command == "encode-header") {
        return RunEncodeHeader(args);
    }
    std::fprintf(stderr, "xamomail: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return kExitUsage;
}
