// xamomail imap: folders, search, listing, fetching, flags, moving, appending and IDLE on an
// IMAP server.
#include "commands.h"
#include "common.h"
#include "message_view.h"
#include "progress.h"
#include "server_options.h"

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
    "                     [--auth MECH[,MECH...]] [--folder NAME] ACTION\n"
    "\n"
    "Talks to an IMAP server (default port 143; 993 and imaps:// mean TLS). --folder names the "
    "folder the action works on\n"
    "(default INBOX; names are UTF-8). One ACTION:\n"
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
    "\n";

class ImapGuard {
public:
    ~ImapGuard() {
        if (session != nullptr) {
            Xamo_EmailDestroyImapSession(&session);
        }
    }
    XamoSession* session = nullptr;
};

struct ReceiveState {
    ProgressBar* bar;
    uint64_t total;
};

int32_t XAMO_CALL ReceiveProgress(XamoSession*, uint32_t received, uintptr_t data) {
    ReceiveState* state = reinterpret_cast<ReceiveState*>(data);
    state->bar->Update(received, state->total);
    return 1;
}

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

std::string FlagText(uint32_t flags) {
    std::string text;
    for (const FlagName& flag : kFlagNames) {
        if ((flags & flag.bit) != 0) {
            text += (text.empty() ? "" : ",") + std::string(flag.name);
        }
    }
    return text.empty() ? "-" : text;
}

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

} // namespace

int RunImap(Arguments& args) {
    ServerOptions server;
    enum class Action { None, Folders, List, Search, Get, Flag, Move, Append, Idle, Expunge };
    Action action = Action::None;
    int actions = 0;
    std::string folder = "INBOX";
    std::string uid_text, output, changes, destination, append_file, idle_text;
    bool force = false, headers = false, as_json = false, seen = false;
    XamoImapSearch criteria{};
    std::string since, before, from, to, subject, text;
    while (!args.Done()) {
        if (args.Flag("--help", "-h")) {
            std::fputs(kImapHelp, stdout);
            std::fputs(kServerOptionsHelp, stdout);
            std::fputs("  --help                 show this help\n", stdout);
            return kExitOk;
        }
        std::string error;
        if (ReadServerOption(args, server, error)) {
            if (!error.empty()) {
                return UsageError("imap", error);
            }
            continue;
        }
        auto act = [&](Action chosen) {
            action = chosen;
            ++actions;
        };
        if (args.Flag("--folders")) {
            act(Action::Folders);
        } else if (args.Flag("--list")) {
            act(Action::List);
        } else if (args.Flag("--search")) {
            act(Action::Search);
        } else if (args.Value("--get", uid_text)) {
            act(Action::Get);
        } else if (args.Value("--flag", uid_text)) {
            act(Action::Flag);
            if (args.error().empty() && !args.Done()) {
                changes = args.Take();
            }
        } else if (args.Value("--move", uid_text)) {
            act(Action::Move);
            if (args.error().empty() && !args.Done()) {
                destination = args.Take();
            }
        } else if (args.Value("--append", append_file)) {
            act(Action::Append);
        } else if (args.Flag("--idle")) {
            act(Action::Idle);
            if (!args.Done() && !args.Peek().empty() && args.Peek()[0] != '-') {
                idle_text = args.Take();
            }
        } else if (args.Flag("--expunge")) {
            act(Action::Expunge);
        } else if (args.Value("--folder", folder) || args.Value("--output", output, "-o") ||
                   args.Value("--since", since) || args.Value("--before", before) ||
                   args.Value("--from", from) || args.Value("--to", to) ||
                   args.Value("--subject", subject) || args.Value("--text", text)) {
        } else if (args.Flag("--unseen")) {
            criteria.flags |= XAMO_IMAP_SEARCH_UNSEEN;
        } else if (args.Flag("--seen")) {
            criteria.flags |= XAMO_IMAP_SEARCH_SEEN;
            seen = true;
        } else if (args.Flag("--flagged")) {
            criteria.flags |= XAMO_IMAP_SEARCH_FLAGGED;
        } else if (args.Flag("--force", "-f")) {
            force = true;
        } else if (args.Flag("--headers")) {
            headers = true;
        } else if (args.Flag("--json")) {
            as_json = true;
        } else {
            return UsageError("imap", "unknown argument '" + args.Peek() + "'");
        }
        if (!args.error().empty()) {
            return UsageError("imap", args.error());
        }
    }
    if (actions != 1) {
        return UsageError("imap", "give exactly one of --folders, --list, --search, --get UID, "
                                  "--flag UID CHANGES, --move UID FOLDER, --append FILE, --idle, "
                                  "--expunge");
    }
    if (server.server.empty() || server.user.empty()) {
        return UsageError("imap", "--server and --user are required");
    }
    uint32_t uid = 0;
    if ((action == Action::Get || action == Action::Flag || action == Action::Move) &&
        !ParseUid(uid_text, uid)) {
        return UsageError("imap", "bad UID '" + uid_text + "'");
    }
    uint32_t add = 0, remove = 0;
    if (action == Action::Flag && !ParseFlagChanges(changes, add, remove)) {
        return UsageError("imap", "bad flag changes '" + changes + "' (e.g. +seen,-flagged)");
    }
    if (action == Action::Move && destination.empty()) {
        return UsageError("imap", "--move needs UID and FOLDER");
    }
    if (action == Action::Append && to.empty()) {
        return UsageError("imap", "--append needs --to FOLDER");
    }
    if (!output.empty() && action != Action::Get) {
        return UsageError("imap", "-o goes with --get only");
    }
    int idle_seconds = 60;
    if (!idle_text.empty()) {
        char* end = nullptr;
        long value = std::strtol(idle_text.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 86400) {
            return UsageError("imap", "bad IDLE time '" + idle_text + "'");
        }
        idle_seconds = static_cast<int>(value);
    }
    if (!output.empty() && !force && FileExists(output)) {
        return Fail("imap: '" + output + "' exists; use --force to replace it");
    }
    ServerTarget target;
    std::string error;
    if (!ResolveServer(server, Protocol::Imap, target, error)) {
        return UsageError("imap", error);
    }
    std::string password;
    bool token = false;
    if (!ReadPassword(server, "imap", password, token)) {
        return kExitFailed;
    }
    // In the clear only LOGIN, as without mechanisms; over TLS whatever the server offers.
    const uint32_t mechanisms =
        LoginMechanisms(server, token, target.security != XAMO_SECURITY_NONE);

    ImapGuard imap;
    int32_t rc = Xamo_EmailCreateImapSession(&imap.session, target.host.c_str(), target.port);
    if (rc != XAMO_SUCCESS) {
        Wipe(password);
        return FailCode("imap: cannot create the session", rc);
    }
    if (server.timeout >= 0) {
        Xamo_EmailImapSetTimeout(imap.session, server.timeout);
    }
    if (!ConfigureSession(imap.session, server, target, "imap")) {
        Wipe(password);
        return kExitFailed;
    }
    const std::string where = target.Describe();
    const int connected =
        ConnectForLogin(imap.session, Xamo_EmailImapConnect, mechanisms, "imap", where, password);
    if (connected != kExitOk) {
        return connected;
    }
    auto server_said = [&] {
        std::string said = GetText([&](char* buffer, int32_t* size) {
            return Xamo_EmailImapGetLastServerResponse(imap.session, buffer, size);
        });
        return said.empty() ? std::string() : " (server: " + said + ")";
    };
    rc = Xamo_EmailImapLogin(imap.session, server.user.c_str(), password.c_str());
    Wipe(password);
    if (rc != XAMO_SUCCESS) {
        return FailCode(
            "imap: login as " + server.user + " at " + where + " failed" + server_said(), rc);
    }
    const bool needs_folder = action != Action::Folders && action != Action::Append;
    if (needs_folder) {
        rc = Xamo_EmailImapSelectFolder(imap.session, folder.c_str(), 0, nullptr);
        if (rc != XAMO_SUCCESS) {
            return FailCode("imap: cannot open folder '" + folder + "'" + server_said(), rc);
        }
    }
    int status = kExitOk;
    switch (action) {
    case Action::Folders: {
        XamoImapFolder* folders = nullptr;
        int32_t count = 0;
        rc = Xamo_EmailImapListFolders(imap.session, &folders, &count);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: listing folders failed", rc);
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            std::printf("%s%s\n", folders[i].name, FolderRoles(folders[i].attributes).c_str());
        }
        Xamo_EmailImapFreeFolders(&folders, count);
        break;
    }
    case Action::List: {
        // Two commands for the whole folder: the information, then every header block.
        XamoImapMessageInfo* list = nullptr;
        int32_t count = 0;
        rc = Xamo_EmailImapFetchInfo(imap.session, nullptr, 0, &list, &count);
        XamoImapHeader* headers = nullptr;
        int32_t fetched = 0;
        if (rc == XAMO_SUCCESS) {
            rc = Xamo_EmailImapFetchHeaders(imap.session, nullptr, 0, &headers, &fetched);
        }
        if (rc != XAMO_SUCCESS) {
            Xamo_EmailImapFreeInfo(&list);
            status = FailCode("imap: listing failed", rc);
            break;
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
                        FlagText(list[i].flags).c_str(), list[i].size, list[i].internal_date,
                        header == nullptr ? "" : FirstAddress(header).c_str(),
                        subject_text.c_str());
        }
        Xamo_EmailImapFreeHeaders(&headers, fetched);
        Xamo_EmailImapFreeInfo(&list);
        break;
    }
    case Action::Search: {
        criteria.since = since.empty() ? nullptr : since.c_str();
        criteria.before = before.empty() ? nullptr : before.c_str();
        criteria.from = from.empty() ? nullptr : from.c_str();
        criteria.to = to.empty() ? nullptr : to.c_str();
        criteria.subject = subject.empty() ? nullptr : subject.c_str();
        criteria.text = text.empty() ? nullptr : text.c_str();
        uint32_t* uids = nullptr;
        int32_t count = 0;
        rc = Xamo_EmailImapSearch(imap.session, &criteria, &uids, &count);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: search failed" + server_said(), rc);
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            std::printf("%u\n", uids[i]);
        }
        Xamo_EmailImapFreeUids(&uids);
        break;
    }
    case Action::Get: {
        uint32_t size = 0;
        XamoImapMessageInfo* info = nullptr;
        int32_t listed = 0;
        if (Xamo_EmailImapFetchInfo(imap.session, &uid, 1, &info, &listed) == XAMO_SUCCESS &&
            listed == 1) {
            size = info[0].size;
        }
        Xamo_EmailImapFreeInfo(&info);
        if (listed != 1) {
            status = Fail("imap: there is no message with UID " + uid_text + " in " + folder);
            break;
        }
        ProgressBar bar("fetching");
        ReceiveState state{&bar, size};
        if (!output.empty()) {
            rc = Xamo_EmailImapSaveMessage(imap.session, uid, output.c_str(),
                                           force ? XAMO_IMAP_OVERWRITE : 0, ReceiveProgress,
                                           reinterpret_cast<uintptr_t>(&state));
            bar.Finish();
            if (rc != XAMO_SUCCESS) {
                status = FailCode(
                    "imap: fetching UID " + uid_text + " into '" + output + "' failed", rc);
                break;
            }
            std::printf("message %u (%s) saved to %s\n", uid, FormatSize(size).c_str(),
                        output.c_str());
            break;
        }
        MessageGuard message;
        rc = Xamo_EmailImapGetMessage(imap.session, message.Out(), uid, 0, ReceiveProgress,
                                      reinterpret_cast<uintptr_t>(&state));
        bar.Finish();
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: fetching UID " + uid_text + " failed", rc);
            break;
        }
        MessageView view;
        rc = ReadMessageView(message.get(), false, view);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: cannot read message " + uid_text, rc);
            break;
        }
        PrintMessage(view, headers, as_json);
        break;
    }
    case Action::Flag:
        rc = add != 0 ? Xamo_EmailImapAddFlags(imap.session, uid, add) : XAMO_SUCCESS;
        if (rc == XAMO_SUCCESS && remove != 0) {
            rc = Xamo_EmailImapRemoveFlags(imap.session, uid, remove);
        }
        if (rc != XAMO_SUCCESS) {
            status = FailCode(
                "imap: changing the flags of UID " + uid_text + " failed" + server_said(), rc);
        }
        break;
    case Action::Move:
        rc = Xamo_EmailImapMoveMessage(imap.session, uid, destination.c_str());
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: moving UID " + uid_text + " to '" + destination + "' failed" +
                                  server_said(),
                              rc);
        } else {
            std::printf("message %u moved to %s\n", uid, destination.c_str());
        }
        break;
    case Action::Append: {
        MessageGuard message;
        rc = Xamo_EmailLoadMessage(message.Out(), append_file.c_str());
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: cannot read '" + append_file + "'", rc);
            break;
        }
        rc = Xamo_EmailImapAppendMessage(imap.session, to.c_str(), message.get(),
                                         seen ? XAMO_IMAP_FLAG_SEEN : 0, nullptr, 0);
        if (rc != XAMO_SUCCESS) {
            status = FailCode(
                "imap: storing '" + append_file + "' in '" + to + "' failed" + server_said(), rc);
        } else {
            std::printf("%s stored in %s\n", append_file.c_str(), to.c_str());
        }
        break;
    }
    case Action::Idle:
        rc = Xamo_EmailImapIdle(imap.session, idle_seconds, PrintEvent, 0);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: IDLE failed" + server_said(), rc);
        }
        break;
    case Action::Expunge:
        rc = Xamo_EmailImapExpunge(imap.session);
        if (rc != XAMO_SUCCESS) {
            status = FailCode("imap: expunge failed" + server_said(), rc);
        }
        break;
    case Action::None:
        break;
    }
    rc = Xamo_EmailImapLogout(imap.session);
    if (rc != XAMO_SUCCESS && status == kExitOk) {
        status = FailCode("imap: closing the session with " + where + " failed", rc);
    }
    if (std::fflush(stdout) != 0 && status == kExitOk) {
        status = Fail("imap: cannot write the output");
    }
    return status;
}

} // namespace xamomail
