// xamomail view: a message in the library's view dialog, and what the user chose there.
#include "commands.h"
#include "common.h"
#include "platform.h"

#include <cstdio>
#include <string>

namespace xamomail {

namespace {

const char kViewHelp[] =
    "Usage: xamomail view FILE [--reply] [--reply-all] [--forward] [--save-as]\n"
    "\n"
    "Shows the message in the library's view dialog (Windows only) and prints what the user\n"
    "chose there: \"Reply\", \"Reply to All\", \"Forward\" or \"closed\". The dialog writes no "
    "reply\n"
    "itself. The options name the commands the dialog offers; without any, all are offered.\n"
    "\n"
    "  --reply       offer Reply\n"
    "  --reply-all   offer Reply to All\n"
    "  --forward     offer Forward\n"
    "  --save-as     offer saving the message as an .eml file\n"
    "  --help        show this help\n";

} // namespace

int RunView(Arguments& args) {
    std::string file;
    uint32_t flags = 0;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kViewHelp, stdout);
            return kExitOk;
        }
        if (args.Flag("--reply")) {
            flags |= XAMO_VIEW_OFFER_REPLY;
        } else if (args.Flag("--reply-all")) {
            flags |= XAMO_VIEW_OFFER_REPLY_TO_ALL;
        } else if (args.Flag("--forward")) {
            flags |= XAMO_VIEW_OFFER_FORWARD;
        } else if (args.Flag("--save-as")) {
            flags |= XAMO_VIEW_OFFER_SAVE_AS;
        } else if (args.Peek().size() > 1 && args.Peek()[0] == '-') {
            return UsageError("view", "unknown option '" + args.Peek() + "'");
        } else if (file.empty()) {
            file = args.Take();
        } else {
            return UsageError("view", "only one FILE may be given");
        }
    }
    if (file.empty()) {
        return UsageError("view", "no FILE given");
    }
    if (flags == 0) {
        flags = XAMO_VIEW_OFFER_REPLY | XAMO_VIEW_OFFER_REPLY_TO_ALL | XAMO_VIEW_OFFER_FORWARD |
                XAMO_VIEW_OFFER_SAVE_AS;
    }
    if (!FileExists(file)) {
        return Fail("view: cannot open '" + file + "'");
    }
    MessageGuard message;
    int32_t rc = Xamo_EmailLoadMessage(message.Out(), FileNameForSystem(file).c_str());
    if (rc != XAMO_SUCCESS) {
        return FailCode("view: cannot read '" + file + "'", rc);
    }
    // The caption: the subject, or the file's name for a message without one.
    std::string title = GetText([&](char* buffer, int32_t* size) {
        return Xamo_EmailGetSubject(message.get(), buffer, size);
    });
    if (Trim(title).empty()) {
        title = BaseName(file);
    }
    rc = Xamo_EmailShowViewDialog(message.get(), nullptr, title.c_str(), flags);
    const char* outcome = nullptr;
    switch (rc) {
    case XAMO_REPLY:
        outcome = "Reply";
        break;
    case XAMO_REPLY_TO_ALL:
        outcome = "Reply to All";
        break;
    case XAMO_FORWARD:
        outcome = "Forward";
        break;
    case XAMO_VIEW_CLOSED:
        outcome = "closed";
        break;
    case XAMO_DIALOG_FAILED:
    case XAMO_DIALOG_ERROR:
        return FailDialog("view", rc);
    default:
        return FailCode("view", rc);
    }
    std::printf("%s\n", outcome);
    return std::fflush(stdout) == 0 ? kExitOk : Fail("view: cannot write the output");
}

} // namespace xamomail
