// xamomail imap: folders, search, listing, fetching, flags, moving, appending and IDLE on an
// IMAP server.
#include "commands.h"
#include "common.h"
#include "imap_sync.h"
#include "message_view.h"
#include "platform.h"
#include "progress.h"
#include "server_options.h"
#include "server_session.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace xamomail {

namespace {

const char kImapHelp[] =
    "Usage: xamomail imap --server HOST[:PORT] --user NAME\n"
    "                     (--password-env VAR | --password-file FILE |\n"
    "                      --oauth2-token-env VAR | --oauth2-token-file FILE)\n"
    "                     [--auth MECH[,MECH...]] [--folder NAME] [--compress] ACTION\n"
    "\n"
    "Talks to an IMAP server (default port 143; 993 and imaps:// mean TLS). --folder names the "
    "folder the action works on\n"
    "(default INBOX; names are UTF-8). --compress asks the server to compress the session both\n"
    "ways (COMPRESS=DEFLATE), for slow links; without it on offer the session goes on as it is.\n"
    "One ACTION:\n"
    "  --folders              every folder with its roles\n"
    "  --list                 UID, flags, size, date, from and subject of each message\n"
    "  --search               UIDs of the messages that match all of: --unseen, --seen,\n"
    "                         --flagged, --from TEXT, --to TEXT, --subject TEXT, --text TEXT,\n"
    "                         --since YYYY-MM-DD, --before YYYY-MM-DD\n"
    "  --get UID [-o FILE]    fetch a message and show it, or stream it into FILE (--force\n"
    "                         replaces FILE; --headers, --json as for show)\n"
    "  --flag UID CHANGES     add or remove flags: +seen,-flagged,+answered,+deleted,+draft\n"
    "  --move UID FOLDER      move a message into another folder\n"
    "  --append FILE --to FOLDER   store a message file in a folder (--seen flags it)\n"
    "  --idle [SECONDS]       report changes of the folder until SECONDS have passed\n"
    "                         (default 60) or Ctrl-C\n"
    "  --expunge              remove the messages flagged deleted\n"
    "  --sync STATEFILE       what changed in the folder since the state in STATEFILE: changed\n"
    "                         messages with their flags, vanished UIDs; STATEFILE is updated\n"
    "  --status               message counts, UIDNEXT and UIDVALIDITY of the folder\n"
    "  --quota                the storage and message quota the folder counts against\n"
    "  --sort KEYS            UIDs in the server's order of KEYS (\"REVERSE DATE\", ARRIVAL,\n"
    "                         CC, DATE, FROM, SIZE, SUBJECT, TO)\n"
    "  --thread [ALGORITHM]   messages in threads, REFERENCES (default) or ORDEREDSUBJECT\n"
    "  --get-part UID SECTION [-o FILE]   one section of a message (\"2\", \"1.3\", \"HEADER\",\n"
    "                         \"2.MIME\"), parts decoded unless --raw; to standard output or\n"
    "                         into FILE (--force replaces FILE)\n"
    "\n";

int32_t XAMO_CALL PrintEvent(XamoSession*, int32_t event, uint32_t number, uintptr_t) {
    switch (event) {
    case XAMO_IMAP_EVENT_EXISTS:
        std::printf("%u messages\n", number);
        break;
    case XAMO_IMAP_EVENT_EXPUNGE:
        std::printf("message %u removed\n", number);
        break;
    case XAMO_IMAP_EVENT_FETCH:
        std::printf("message %u changed\n", number);
        break;
    default:
        break;
    }
    std::fflush(stdout);
    return 1;
}

bool ParseUid(const std::string& text, uint32_t& uid) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || value < 1 || value > 0xFFFFFFFFull) {
        return false;
    }
    uid = static_cast<uint32_t>(value);
    return true;
}

struct FlagName {
    const char* name;
    uint32_t bit;
};
const FlagName kFlagNames[] = {
    {"seen", XAMO_IMAP_FLAG_SEEN},       {"answered", XAMO_IMAP_FLAG_ANSWERED},
    {"flagged", XAMO_IMAP_FLAG_FLAGGED}, {"deleted", XAMO_IMAP_FLAG_DELETED},
    {"draft", XAMO_IMAP_FLAG_DRAFT},     {"recent", XAMO_IMAP_FLAG_RECENT},
};

} // namespace

std::string ImapFlagText(uint32_t flags) {
    std::string text;
    for (const FlagName& flag : kFlagNames) {
        if ((flags & flag.bit) != 0) {
            text += (text.empty() ? "" : ",") + std::string(flag.name);
        }
    }
    return text.empty() ? "-" : text;
}

namespace {

// "+seen,-flagged" into the bits to add and to remove.
bool ParseFlagChanges(const std::string& text, uint32_t& add, uint32_t& remove) {
    add = 0;
    remove = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(pos, end - pos);
        if (item.size() < 2 || (item[0] != '+' && item[0] != '-')) {
            return false;
        }
        uint32_t bit = 0;
        for (const FlagName& flag : kFlagNames) {
            if (item.substr(1) == flag.name && flag.bit != XAMO_IMAP_FLAG_RECENT) {
                bit = flag.bit;
            }
        }
        if (bit == 0) {
            return false;
        }
        (item[0] == '+' ? add : remove) |= bit;
        pos = end + 1;
    }
    return true;
}

std::string FolderRoles(uint32_t attributes) {
    const FlagName roles[] = {
        {"\\Noselect", XAMO_IMAP_FOLDER_NOSELECT}, {"\\All", XAMO_IMAP_FOLDER_ALL},
        {"\\Archive", XAMO_IMAP_FOLDER_ARCHIVE},   {"\\Drafts", XAMO_IMAP_FOLDER_DRAFTS},
        {"\\Flagged", XAMO_IMAP_FOLDER_FLAGGED},   {"\\Junk", XAMO_IMAP_FOLDER_JUNK},
        {"\\Sent", XAMO_IMAP_FOLDER_SENT},         {"\\Trash", XAMO_IMAP_FOLDER_TRASH},
    };
    std::string text;
    for (const FlagName& role : roles) {
        if ((attributes & role.bit) != 0) {
            text += " " + std::string(role.name);
        }
    }
    return text;
}

std::string FirstAddress(XamoMessageHandle* message) {
    XamoMailbox* mailbox = nullptr;
    if (Xamo_EmailGetMailbox(message, XAMO_FIELD_FROM, 1, 0, &mailbox) != XAMO_SUCCESS ||
        mailbox == nullptr) {
        return "";
    }
    std::string text = mailbox->address != nullptr ? mailbox->address : "";
    Xamo_EmailFreeMailboxes(&mailbox, 1);
    return text;
}

enum class ImapAction {
    None,
    Folders,
    List,
    Search,
    Get,
    Flag,
    Move,
    Append,
    Idle,
    Expunge,
    Sync,
    Status,
    Quota,
    Sort,
    Thread,
    GetPart
};

struct ImapOptions {
    ServerOptions server;
    ImapAction action = ImapAction::None;
    std::string folder = "INBOX";
    std::string uid_text; // of --get, --flag and --move, as given
    uint32_t uid = 0;
    uint32_t add = 0, remove = 0; // --flag
    std::string destination;      // --move
    std::string append_file;      // --append
    int idle_seconds = 60;        // --idle
    std::string output;           // -o
    bool force = false, headers = false, as_json = false, raw = false;
    std::string state_file;               // --sync
    std::string sort_keys;                // --sort
    std::string algorithm = "REFERENCES"; // --thread
    std::string section;                  // --get-part
    bool compress = false;                // --compress
    // --search: the flags, and the texts (--to is also the folder of --append); --seen also
    // flags an appended message.
    uint32_t search_flags = 0;
    bool seen = false;
    std::string since, before, from, to, subject, text;
};

// Reads and checks the command line. False when the command ends here, with `status` set: the
// help was shown, or a usage error printed.
bool ReadImapOptions(Arguments& args, ImapOptions& options, int& status) {
    int actions = 0;
    std::string changes, idle_text;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kImapHelp, stdout);
            std::fputs(kServerOptionsHelp, stdout);
            std::fputs("  --help                 show this help\n", stdout);
            status = kExitOk;
            return false;
        }
        std::string error;
        if (ReadServerOption(args, options.server, error)) {
            if (!error.empty()) {
                status = UsageError("imap", error);
                return false;
            }
            continue;
        }
        auto act = [&](ImapAction chosen) {
            options.action = chosen;
            ++actions;
        };
        if (args.Flag("--folders")) {
            act(ImapAction::Folders);
        } else if (args.Flag("--list")) {
            act(ImapAction::List);
        } else if (args.Flag("--search")) {
            act(ImapAction::Search);
        } else if (args.Value("--get", options.uid_text)) {
            act(ImapAction::Get);
        } else if (args.Value("--flag", options.uid_text)) {
            act(ImapAction::Flag);
            if (args.error().empty() && !args.Done()) {
                changes = args.Take();
            }
        } else if (args.Value("--move", options.uid_text)) {
            act(ImapAction::Move);
            if (args.error().empty() && !args.Done()) {
                options.destination = args.Take();
            }
        } else if (args.Value("--append", options.append_file)) {
            act(ImapAction::Append);
        } else if (args.Flag("--idle")) {
            act(ImapAction::Idle);
            if (!args.Done() && !args.Peek().empty() && args.Peek()[0] != '-') {
                idle_text = args.Take();
            }
        } else if (args.Flag("--expunge")) {
            act(ImapAction::Expunge);
        } else if (args.Value("--sync", options.state_file)) {
            act(ImapAction::Sync);
        } else if (args.Flag("--status")) {
            act(ImapAction::Status);
        } else if (args.Flag("--quota")) {
            act(ImapAction::Quota);
        } else if (args.Value("--sort", options.sort_keys)) {
            act(ImapAction::Sort);
        } else if (args.Flag("--thread")) {
            act(ImapAction::Thread);
            if (!args.Done() && !args.Peek().empty() && args.Peek()[0] != '-') {
                options.algorithm = args.Take();
            }
        } else if (args.Value("--get-part", options.uid_text)) {
            act(ImapAction::GetPart);
            if (args.error().empty() && !args.Done()) {
                options.section = args.Take();
            } else if (args.error().empty()) {
                options.section = "\n"; // missing: refused below
            }
        } else if (args.Flag("--raw")) {
            options.raw = true;
        } else if (args.Value("--folder", options.folder) ||
                   args.Value("--output", options.output, "-o") ||
                   args.Value("--since", options.since) || args.Value("--before", options.before) ||
                   args.Value("--from", options.from) || args.Value("--to", options.to) ||
                   args.Value("--subject", options.subject) || args.Value("--text", options.text)) {
        } else if (args.Flag("--unseen")) {
            options.search_flags |= XAMO_IMAP_SEARCH_UNSEEN;
        } else if (args.Flag("--seen")) {
            options.search_flags |= XAMO_IMAP_SEARCH_SEEN;
            options.seen = true;
        } else if (args.Flag("--flagged")) {
            options.search_flags |= XAMO_IMAP_SEARCH_FLAGGED;
        } else if (args.Flag("--force", "-f")) {
            options.force = true;
        } else if (args.Flag("--headers")) {
            options.headers = true;
        } else if (args.Flag("--json")) {
            options.as_json = true;
        } else if (args.Flag("--compress")) {
            options.compress = true;
        } else {
            status = UsageError("imap", "unknown argument '" + args.Peek() + "'");
            return false;
        }
        if (!args.error().empty()) {
            status = UsageError("imap", args.error());
            return false;
        }
    }
    const ImapAction action = options.action;
    std::string problem;
    if (actions != 1) {
        problem = "give exactly one of --folders, --list, --search, --get UID, --flag UID "
                  "CHANGES, --move UID FOLDER, --append FILE, --idle, --expunge, --sync FILE, "
                  "--status, --quota, --sort KEYS, --thread, --get-part UID SECTION";
    } else if (options.server.server.empty() || options.server.user.empty()) {
        problem = "--server and --user are required";
    } else if ((action == ImapAction::Get || action == ImapAction::Flag ||
                action == ImapAction::Move || action == ImapAction::GetPart) &&
               !ParseUid(options.uid_text, options.uid)) {
        problem = "bad UID '" + options.uid_text + "'";
    } else if (action == ImapAction::Flag &&
               !ParseFlagChanges(changes, options.add, options.remove)) {
        problem = "bad flag changes '" + changes + "' (e.g. +seen,-flagged)";
    } else if (action == ImapAction::Move && options.destination.empty()) {
        problem = "--move needs UID and FOLDER";
    } else if (action == ImapAction::Append && options.to.empty()) {
        problem = "--append needs --to FOLDER";
    } else if (action == ImapAction::GetPart && options.section == "\n") {
        problem = "--get-part needs UID and SECTION";
    } else if (!options.output.empty() && action != ImapAction::Get &&
               action != ImapAction::GetPart) {
        problem = "-o goes with --get and --get-part only";
    } else if (options.raw && action != ImapAction::GetPart) {
        problem = "--raw goes with --get-part only";
    } else if (!idle_text.empty()) {
        char* end = nullptr;
        long value = std::strtol(idle_text.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 86400) {
            problem = "bad IDLE time '" + idle_text + "'";
        }
        options.idle_seconds = static_cast<int>(value);
    }
    if (!problem.empty()) {
        status = UsageError("imap", problem);
        return false;
    }
    return true;
}

int ListFolders(ServerSession& imap) {
    XamoImapFolder* folders = nullptr;
    int32_t count = 0;
    const int32_t rc = Xamo_EmailImapListFolders(imap.get(), &folders, &count);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: listing folders failed", rc);
    }
    for (int32_t i = 0; i < count; ++i) {
        std::printf("%s%s\n", folders[i].name, FolderRoles(folders[i].attributes).c_str());
    }
    Xamo_EmailImapFreeFolders(&folders, count);
    return kExitOk;
}

// Two commands for the whole folder: the information, then every header block.
int ListMessages(ServerSession& imap) {
    XamoImapMessageInfo* list = nullptr;
    int32_t count = 0;
    int32_t rc = Xamo_EmailImapFetchInfo(imap.get(), nullptr, 0, &list, &count);
    XamoImapHeader* headers = nullptr;
    int32_t fetched = 0;
    if (rc == XAMO_SUCCESS) {
        rc = Xamo_EmailImapFetchHeaders(imap.get(), nullptr, 0, &headers, &fetched);
    }
    if (rc != XAMO_SUCCESS) {
        Xamo_EmailImapFreeInfo(&list);
        return FailCode("imap: listing failed", rc);
    }
    std::map<uint32_t, XamoMessageHandle*> by_uid;
    for (int32_t i = 0; i < fetched; ++i) {
        by_uid[headers[i].uid] = headers[i].message;
    }
    for (int32_t i = 0; i < count; ++i) {
        const auto found = by_uid.find(list[i].uid);
        XamoMessageHandle* header = found != by_uid.end() ? found->second : nullptr;
        const std::string subject_text =
            header == nullptr ? std::string() : GetText([&](char* buffer, int32_t* size) {
                return Xamo_EmailGetSubject(header, buffer, size);
            });
        std::printf("%8u  %-16s %10u  %s  %s  %s\n", list[i].uid,
                    ImapFlagText(list[i].flags).c_str(), list[i].size, list[i].internal_date,
                    header == nullptr ? "" : FirstAddress(header).c_str(), subject_text.c_str());
    }
    Xamo_EmailImapFreeHeaders(&headers, fetched);
    Xamo_EmailImapFreeInfo(&list);
    return kExitOk;
}

int Search(ServerSession& imap, const ImapOptions& options) {
    auto text_or_null = [](const std::string& text) {
        return text.empty() ? nullptr : text.c_str();
    };
    XamoImapSearch criteria{};
    criteria.flags = options.search_flags;
    criteria.since = text_or_null(options.since);
    criteria.before = text_or_null(options.before);
    criteria.from = text_or_null(options.from);
    criteria.to = text_or_null(options.to);
    criteria.subject = text_or_null(options.subject);
    criteria.text = text_or_null(options.text);
    uint32_t* uids = nullptr;
    int32_t count = 0;
    const int32_t rc = Xamo_EmailImapSearch(imap.get(), &criteria, &uids, &count);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: search failed" + imap.ServerSaid(), rc);
    }
    for (int32_t i = 0; i < count; ++i) {
        std::printf("%u\n", uids[i]);
    }
    Xamo_EmailImapFreeUids(&uids);
    return kExitOk;
}

// Streams the message into the file.
int SaveMessage(ServerSession& imap, const ImapOptions& options, uint32_t size) {
    ProgressBar bar("fetching");
    ReceiveState state{&bar, size};
    const int32_t rc = Xamo_EmailImapSaveMessage(
        imap.get(), options.uid, options.output.c_str(), options.force ? XAMO_IMAP_OVERWRITE : 0,
        ReceiveProgress, reinterpret_cast<uintptr_t>(&state));
    bar.Finish();
    if (rc != XAMO_SUCCESS) {
        return FailCode(
            "imap: fetching UID " + options.uid_text + " into '" + options.output + "' failed", rc);
    }
    std::printf("message %u (%s) saved to %s\n", options.uid, FormatSize(size).c_str(),
                options.output.c_str());
    return kExitOk;
}

int ShowMessage(ServerSession& imap, const ImapOptions& options, uint32_t size) {
    ProgressBar bar("fetching");
    ReceiveState state{&bar, size};
    MessageGuard message;
    int32_t rc = Xamo_EmailImapGetMessage(imap.get(), message.Out(), options.uid, 0,
                                          ReceiveProgress, reinterpret_cast<uintptr_t>(&state));
    bar.Finish();
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: fetching UID " + options.uid_text + " failed", rc);
    }
    MessageView view;
    rc = ReadMessageView(message.get(), false, view);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: cannot read message " + options.uid_text, rc);
    }
    PrintMessage(view, options.headers, options.as_json);
    return kExitOk;
}

// Asks for the size first: it tells whether the message exists and gives the progress bar its
// total.
int FetchMessage(ServerSession& imap, const ImapOptions& options) {
    uint32_t size = 0;
    XamoImapMessageInfo* info = nullptr;
    int32_t listed = 0;
    if (Xamo_EmailImapFetchInfo(imap.get(), &options.uid, 1, &info, &listed) == XAMO_SUCCESS &&
        listed == 1) {
        size = info[0].size;
    }
    Xamo_EmailImapFreeInfo(&info);
    if (listed != 1) {
        return Fail("imap: there is no message with UID " + options.uid_text + " in " +
                    options.folder);
    }
    return options.output.empty() ? ShowMessage(imap, options, size)
                                  : SaveMessage(imap, options, size);
}

int ChangeFlags(ServerSession& imap, const ImapOptions& options) {
    int32_t rc = XAMO_SUCCESS;
    if (options.add != 0) {
        rc = Xamo_EmailImapAddFlags(imap.get(), options.uid, options.add);
        if (rc == XAMO_SUCCESS) {
            imap.Mark();
        }
    }
    if (rc == XAMO_SUCCESS && options.remove != 0) {
        rc = Xamo_EmailImapRemoveFlags(imap.get(), options.uid, options.remove);
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: changing the flags of UID " + options.uid_text + " failed" +
                            imap.ServerSaid(),
                        rc);
    }
    return kExitOk;
}

int Move(ServerSession& imap, const ImapOptions& options) {
    const int32_t rc =
        Xamo_EmailImapMoveMessage(imap.get(), options.uid, options.destination.c_str());
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: moving UID " + options.uid_text + " to '" + options.destination +
                            "' failed" + imap.ServerSaid(),
                        rc);
    }
    std::printf("message %u moved to %s\n", options.uid, options.destination.c_str());
    return kExitOk;
}

int Append(ServerSession& imap, const ImapOptions& options) {
    MessageGuard message;
    int32_t rc =
        Xamo_EmailLoadMessage(message.Out(), FileNameForSystem(options.append_file).c_str());
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: cannot read '" + options.append_file + "'", rc);
    }
    rc = Xamo_EmailImapAppendMessage(imap.get(), options.to.c_str(), message.get(),
                                     options.seen ? XAMO_IMAP_FLAG_SEEN : 0, nullptr, 0);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: storing '" + options.append_file + "' in '" + options.to +
                            "' failed" + imap.ServerSaid(),
                        rc);
    }
    std::printf("%s stored in %s\n", options.append_file.c_str(), options.to.c_str());
    return kExitOk;
}

int Idle(ServerSession& imap, int seconds) {
    const int32_t rc = Xamo_EmailImapIdle(imap.get(), seconds, PrintEvent, 0);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: IDLE failed" + imap.ServerSaid(), rc);
    }
    return kExitOk;
}

int Expunge(ServerSession& imap) {
    const int32_t rc = Xamo_EmailImapExpunge(imap.get());
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: expunge failed" + imap.ServerSaid(), rc);
    }
    return kExitOk;
}

// --compress: a server that does not offer it or refuses leaves the session as it was.
int Compress(ServerSession& imap) {
    const int32_t rc = Xamo_EmailImapCompress(imap.get());
    if (rc == XAMO_OPERATION_FAILED || rc == XAMO_IMAP_NO || rc == XAMO_IMAP_BAD) {
        const std::string why = rc == XAMO_OPERATION_FAILED
                                    ? " does not offer COMPRESS=DEFLATE"
                                    : " refused COMPRESS" + imap.ServerSaid();
        std::fprintf(stderr, "imap: %s%s; going on uncompressed\n", imap.where().c_str(),
                     why.c_str());
        return kExitOk;
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode(
            "imap: starting compression with " + imap.where() + " failed" + imap.ServerSaid(), rc);
    }
    return kExitOk;
}

int RunAction(ServerSession& imap, const ImapOptions& options) {
    switch (options.action) {
    case ImapAction::Folders:
        return ListFolders(imap);
    case ImapAction::List:
        return ListMessages(imap);
    case ImapAction::Search:
        return Search(imap, options);
    case ImapAction::Get:
        return FetchMessage(imap, options);
    case ImapAction::Flag:
        return ChangeFlags(imap, options);
    case ImapAction::Move:
        return Move(imap, options);
    case ImapAction::Append:
        return Append(imap, options);
    case ImapAction::Idle:
        return Idle(imap, options.idle_seconds);
    case ImapAction::Expunge:
        return Expunge(imap);
    case ImapAction::Sync:
        return SyncFolder(imap, options.folder, options.state_file);
    case ImapAction::Status:
        return PrintFolderStatus(imap, options.folder);
    case ImapAction::Quota:
        return PrintQuota(imap, options.folder);
    case ImapAction::Sort:
        return PrintSorted(imap, options.sort_keys);
    case ImapAction::Thread:
        return PrintThreads(imap, options.algorithm);
    case ImapAction::GetPart:
        return GetPart(imap, options.uid, options.section, options.raw, options.output,
                       options.force);
    case ImapAction::None:
        break;
    }
    return kExitOk;
}

} // namespace

int RunImap(Arguments& args) {
    ImapOptions options;
    int status = kExitOk;
    if (!ReadImapOptions(args, options, status)) {
        return status;
    }
    if (!options.output.empty() && !options.force && FileExists(options.output)) {
        return Fail("imap: '" + options.output + "' exists; use --force to replace it");
    }
    ServerTarget target;
    std::string error;
    if (!ResolveServer(options.server, Protocol::Imap, target, error)) {
        return UsageError("imap", error);
    }
    std::string password;
    bool token = false;
    if (!ReadPassword(options.server, "imap", password, token)) {
        return kExitFailed;
    }
    // In the clear only LOGIN, as without mechanisms; over TLS whatever the server offers.
    const uint32_t mechanisms =
        LoginMechanisms(options.server, token, target.security != XAMO_SECURITY_NONE);
    ServerSession imap(kImapFamily);
    status = imap.Create(options.server, target, password);
    if (status == kExitOk) {
        status = imap.ConnectAndLogIn(options.server.user, password, mechanisms);
    }
    if (status != kExitOk) {
        return status;
    }
    if (options.compress && (status = Compress(imap)) != kExitOk) {
        return status;
    }
    // These name a folder without selecting it, or select it themselves (--sync).
    const bool selects =
        options.action != ImapAction::Folders && options.action != ImapAction::Append &&
        options.action != ImapAction::Sync && options.action != ImapAction::Status &&
        options.action != ImapAction::Quota;
    if (selects) {
        const int32_t rc =
            Xamo_EmailImapSelectFolder(imap.get(), options.folder.c_str(), 0, nullptr);
        if (rc != XAMO_SUCCESS) {
            return FailCode("imap: cannot open folder '" + options.folder + "'" + imap.ServerSaid(),
                            rc);
        }
        imap.Mark();
    }
    status = RunAction(imap, options);
    const int32_t rc = Xamo_EmailImapLogout(imap.get());
    if (rc != XAMO_SUCCESS && status == kExitOk) {
        status = FailCode("imap: closing the session with " + imap.where() + " failed", rc);
    }
    if (std::fflush(stdout) != 0 && status == kExitOk) {
        status = Fail("imap: cannot write the output");
    }
    return status;
}

} // namespace xamomail
