#include "imap_sync.h"

#include "common.h"
#include "platform.h"
#include "progress.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace xamomail {

namespace {

bool PartNumbersOnly(const std::string& section) {
    if (section.empty()) {
        return false;
    }
    for (char c : section) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::FILE* file = OpenUtf8File(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int SyncFolder(ServerSession& imap, const std::string& folder, const std::string& state_file) {
    std::string state;
    if (FileExists(state_file) && !ReadFile(state_file, state)) {
        return Fail("imap: cannot read the state file '" + state_file + "'");
    }
    while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) {
        state.pop_back();
    }
    // Not offered, or refused: the sync goes by CONDSTORE or by every message's flags.
    Xamo_EmailImapEnable(imap.get(), "QRESYNC");
    XamoImapSyncChanges changes{};
    std::vector<char> buffer(4096);
    int32_t size = static_cast<int32_t>(buffer.size());
    int32_t rc = Xamo_EmailImapSync(imap.get(), folder.c_str(), state.c_str(), &changes,
                                    buffer.data(), &size);
    if (rc == XAMO_SUCCESS && size >= static_cast<int32_t>(buffer.size())) {
        Xamo_EmailImapFreeSyncChanges(&changes);
        buffer.resize(static_cast<std::size_t>(size) + 1);
        size = static_cast<int32_t>(buffer.size());
        rc = Xamo_EmailImapSync(imap.get(), folder.c_str(), state.c_str(), &changes, buffer.data(),
                                &size);
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: syncing folder '" + folder + "' failed" + imap.ServerSaid(), rc);
    }
    imap.Mark();
    if (changes.start_again != 0) {
        std::printf("start again (uidvalidity %u)\n", changes.uid_validity);
    }
    for (int32_t i = 0; i < changes.changed_count; ++i) {
        const XamoImapChange& change = changes.changed[i];
        std::printf("changed %u flags %s modseq %llu\n", change.uid,
                    ImapFlagText(change.flags).c_str(),
                    static_cast<unsigned long long>(change.modseq));
    }
    for (int32_t i = 0; i < changes.vanished_count; ++i) {
        std::printf("vanished %u\n", changes.vanished[i]);
    }
    std::printf("%d changed, %d vanished, highest modseq %llu\n", changes.changed_count,
                changes.vanished_count, static_cast<unsigned long long>(changes.highest_modseq));
    Xamo_EmailImapFreeSyncChanges(&changes);
    if (!WriteWholeFile(state_file,
                        std::string(buffer.data(), static_cast<std::size_t>(size)) + "\n")) {
        return Fail("imap: cannot write the state file '" + state_file + "'");
    }
    return kExitOk;
}

int PrintFolderStatus(ServerSession& imap, const std::string& folder) {
    XamoImapStatus status{};
    const int32_t rc = Xamo_EmailImapGetFolderStatus(imap.get(), folder.c_str(), &status);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: status of folder '" + folder + "' failed" + imap.ServerSaid(), rc);
    }
    std::printf("messages %u\nunseen %u\nuidnext %u\nuidvalidity %u\n", status.messages,
                status.unseen, status.uid_next, status.uid_validity);
    if ((status.items & XAMO_IMAP_STATUS_HIGHEST_MODSEQ) != 0) {
        std::printf("highestmodseq %llu\n", static_cast<unsigned long long>(status.highest_modseq));
    }
    if ((status.items & XAMO_IMAP_STATUS_SIZE) != 0) {
        std::printf("size %llu\n", static_cast<unsigned long long>(status.size));
    }
    return kExitOk;
}

int PrintQuota(ServerSession& imap, const std::string& folder) {
    XamoImapQuota quota{};
    const int32_t rc = Xamo_EmailImapGetQuota(imap.get(), folder.c_str(), &quota);
    if (rc == XAMO_NOT_FOUND) {
        std::printf("no quota\n");
        return kExitOk;
    }
    if (rc == XAMO_OPERATION_FAILED) {
        return Fail("imap: the server offers no quotas (QUOTA)");
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: quota of folder '" + folder + "' failed" + imap.ServerSaid(), rc);
    }
    if ((quota.items & XAMO_IMAP_QUOTA_STORAGE) != 0) {
        std::printf("storage %llu of %llu KiB\n",
                    static_cast<unsigned long long>(quota.storage_used),
                    static_cast<unsigned long long>(quota.storage_limit));
    }
    if ((quota.items & XAMO_IMAP_QUOTA_MESSAGES) != 0) {
        std::printf("messages %llu of %llu\n", static_cast<unsigned long long>(quota.messages_used),
                    static_cast<unsigned long long>(quota.messages_limit));
    }
    return kExitOk;
}

int PrintSorted(ServerSession& imap, const std::string& keys) {
    uint32_t* uids = nullptr;
    int32_t count = 0;
    const int32_t rc = Xamo_EmailImapSort(imap.get(), keys.c_str(), nullptr, &uids, &count);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: sorting by '" + keys + "' failed" + imap.ServerSaid(), rc);
    }
    for (int32_t i = 0; i < count; ++i) {
        std::printf("%u\n", uids[i]);
    }
    Xamo_EmailImapFreeUids(&uids);
    return kExitOk;
}

int PrintThreads(ServerSession& imap, const std::string& algorithm) {
    XamoImapThreadNode* nodes = nullptr;
    int32_t count = 0;
    const int32_t rc = Xamo_EmailImapThread(imap.get(), algorithm.c_str(), nullptr, &nodes, &count);
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: threading by " + algorithm + " failed" + imap.ServerSaid(), rc);
    }
    // Parents come before their answers: each depth is its parent's plus one.
    std::map<uint32_t, int> depth;
    for (int32_t i = 0; i < count; ++i) {
        const auto parent = depth.find(nodes[i].parent);
        const int level = nodes[i].parent == 0 || parent == depth.end() ? 0 : parent->second + 1;
        depth[nodes[i].uid] = level;
        if (nodes[i].parent == 0 && (i == 0 || nodes[i - 1].thread != nodes[i].thread)) {
            std::printf("thread %u\n", nodes[i].thread + 1);
        }
        std::printf("%*s%u\n", 2 + 2 * level, "", nodes[i].uid);
    }
    Xamo_EmailImapFreeThreads(&nodes);
    return kExitOk;
}

int GetPart(ServerSession& imap, uint32_t uid, const std::string& section, bool raw,
            const std::string& output, bool force) {
    const uint32_t decoded = !raw && PartNumbersOnly(section) ? XAMO_IMAP_PART_DECODED : 0;
    const std::string what = "section '" + section + "' of UID " + std::to_string(uid);
    if (!output.empty()) {
        ProgressBar bar("fetching");
        ReceiveState state{&bar, 0};
        const int32_t rc = Xamo_EmailImapSavePart(
            imap.get(), uid, section.c_str(), decoded | (force ? XAMO_IMAP_PART_OVERWRITE : 0),
            output.c_str(), ReceiveProgress, reinterpret_cast<uintptr_t>(&state));
        bar.Finish();
        if (rc != XAMO_SUCCESS) {
            return FailCode(
                "imap: fetching " + what + " into '" + output + "' failed" + imap.ServerSaid(), rc);
        }
        uint64_t size = 0;
        FileSize(output, size);
        std::printf("%s (%s) saved to %s\n", what.c_str(), FormatSize(size).c_str(),
                    output.c_str());
        return kExitOk;
    }
    std::vector<char> buffer(64 * 1024);
    int32_t size = static_cast<int32_t>(buffer.size());
    int32_t rc = Xamo_EmailImapFetchPart(imap.get(), uid, section.c_str(), decoded, 0, 0,
                                         buffer.data(), &size);
    if (rc == XAMO_SUCCESS && static_cast<std::size_t>(size) > buffer.size()) {
        buffer.resize(static_cast<std::size_t>(size));
        rc = Xamo_EmailImapFetchPart(imap.get(), uid, section.c_str(), decoded, 0, 0, buffer.data(),
                                     &size);
    }
    if (rc != XAMO_SUCCESS) {
        return FailCode("imap: fetching " + what + " failed" + imap.ServerSaid(), rc);
    }
    SetStdoutBinary();
    std::fwrite(buffer.data(), 1, static_cast<std::size_t>(size), stdout);
    return kExitOk;
}

} // namespace xamomail
