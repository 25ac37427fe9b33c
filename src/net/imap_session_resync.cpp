// Keeping a folder in step: ENABLE (RFC 5161) and the sync of a folder against a saved state,
// with QRESYNC, with CONDSTORE alone (RFC 7162), or with neither.
#include "net/imap_session.h"

#include "net/imap_syntax.h"
#include "net/imap_uid_set.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace xamo {

namespace {

// Sorts the UIDs and keeps each once.
void Normalize(std::vector<std::uint32_t>& uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
}

// Sorts the changes by UID, the last report of a UID winning.
void Normalize(std::vector<ImapSyncChange>& changes) {
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const ImapSyncChange& a, const ImapSyncChange& b) { return a.uid < b.uid; });
    std::vector<ImapSyncChange> kept;
    kept.reserve(changes.size());
    for (const ImapSyncChange& change : changes) {
        if (!kept.empty() && kept.back().uid == change.uid) {
            kept.back() = change;
        } else {
            kept.push_back(change);
        }
    }
    changes = std::move(kept);
}

// The UIDs of `a` that are not in `b`, both ascending.
std::vector<std::uint32_t> Without(const std::vector<std::uint32_t>& a,
                                   const std::vector<std::uint32_t>& b) {
    std::vector<std::uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

bool ImapSession::Enable(const char* extension) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (selected_) {
        return Fail(EmailResult::OperationFailed); // ENABLE comes before any SELECT
    }
    static const char* const kNames[] = {"CONDSTORE", "QRESYNC", "UTF8=ACCEPT"};
    const char* name = nullptr;
    for (const char* known : kNames) {
        if (extension != nullptr && EqualsNoCase(extension, known)) {
            name = known;
        }
    }
    if (name == nullptr) {
        return Fail(EmailResult::InvalidParameter);
    }
    const bool qresync = EqualsNoCase(extension, "QRESYNC");
    const bool utf8 = EqualsNoCase(extension, "UTF8=ACCEPT");
    if (!HasCapability("ENABLE") || !HasCapability(name)) {
        return Fail(EmailResult::OperationFailed);
    }
    auto command = NewCommand("ENABLE");
    command->Word(name);
    command->Finish();
    bool enabled = false;
    if (!Run(*command, [&](ImapResponse& response) {
            if (response.IsData("ENABLED")) {
                for (const ImapValue& value : response.Values()) {
                    enabled = enabled || value.IsAtom(extension);
                }
            }
            return true;
        })) {
        return false;
    }
    if (!enabled) {
        return Fail(EmailResult::NotFound);
    }
    qresync_ = qresync_ || qresync;
    utf8_ = utf8_ || utf8;
    return true;
}

bool ImapSession::ReadSyncFetch(const ImapResponse& response, ImapSyncChange& change) {
    change = ImapSyncChange();
    switch (imap::FetchUid(response, change.uid)) {
    case imap::UidState::Malformed:
        return Broken(EmailResult::UnexpectedReply);
    case imap::UidState::Absent:
        return true;
    case imap::UidState::Found:
        break;
    }
    const std::optional<ImapValue> flags = imap::FetchItem(response, "FLAGS");
    if (flags) {
        if (!flags->IsList()) {
            return Broken(EmailResult::UnexpectedReply);
        }
        change.flags = imap::MessageFlags(*flags);
    }
    // "MODSEQ (<mod-sequence>)"
    const std::optional<ImapValue> modseq = imap::FetchItem(response, "MODSEQ");
    if (modseq) {
        if (!modseq->IsList() || modseq->items.size() != 1 ||
            modseq->items[0].kind != ImapValue::Kind::Atom ||
            !imap::Number64(modseq->items[0].text, change.modseq)) {
            return Broken(EmailResult::UnexpectedReply);
        }
    }
    return true;
}

bool ImapSession::FetchChanges(std::uint64_t changed_since, bool modseq, ImapSyncResult& result) {
    auto command = NewCommand("UID FETCH");
    command->Word("1:*").Word(modseq ? "(UID FLAGS MODSEQ)" : "(UID FLAGS)");
    if (changed_since != 0) {
        command->Word("(CHANGEDSINCE " + std::to_string(changed_since) + ")");
    }
    command->Finish();
    return Run(*command, [&](ImapResponse& response) {
        if (!response.IsData("FETCH")) {
            return true;
        }
        ImapSyncChange change;
        if (!ReadSyncFetch(response, change)) {
            return false;
        }
        if (change.uid != 0) {
            if (result.changed.size() >= kMaxListedMessages) {
                return Broken(EmailResult::UnexpectedReply);
            }
            result.changed.push_back(change);
        }
        return true;
    });
}

bool ImapSession::Sync(const char* folder, const ImapSyncState* saved, ImapSyncResult& result) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!imap::ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    const bool condstore = HasCapability("CONDSTORE") || HasCapability("QRESYNC");
    // QRESYNC needs a mod-sequence to start from; a folder that had none is compared in full.
    const bool resync = qresync_ && saved != nullptr && saved->highest_modseq != 0;
    auto command = NewCommand("SELECT");
    command->Folder(folder);
    if (resync) {
        std::string parameters = "(QRESYNC (" + std::to_string(saved->uid_validity) + " " +
                                 std::to_string(saved->highest_modseq);
        // The known UIDs let the server name only those that vanished; they are optional, and
        // left out where they would make a line longer than servers like. A server reports
        // changes only of the UIDs named, so the last run goes on to the highest UID there can
        // be (known-uids may not hold "*"): the messages that came since are named too, and come
        // as changes.
        std::string known = imap::SequenceSet(saved->uids);
        if (!known.empty()) {
            const std::size_t run = known.rfind(',') + 1; // npos + 1 is 0
            const std::size_t colon = known.find(':', run);
            known.erase(colon == std::string::npos ? known.size() : colon);
            known += ":4294967295";
        }
        if (!known.empty() && known.size() <= 8000) {
            parameters += " " + known;
        }
        command->Word(parameters + "))");
    } else if (condstore) {
        command->Word("(CONDSTORE)");
    }
    command->Finish();
    selected_ = false;
    ForgetSaved();
    std::uint32_t exists = 0;
    ImapSyncResult found;
    std::vector<std::uint32_t> vanished;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (response.HasNumber() && response.IsData("EXISTS")) {
            exists = response.Number();
        } else if (response.Status() == ImapStatus::Ok && !response.Code().empty()) {
            if (EqualsNoCase(response.Code(), "UIDVALIDITY")) {
                if (!imap::Number(response.CodeText(), found.state.uid_validity) ||
                    found.state.uid_validity == 0) {
                    return Broken(EmailResult::UnexpectedReply);
                }
            } else if (EqualsNoCase(response.Code(), "HIGHESTMODSEQ")) {
                if (!imap::Number64(response.CodeText(), found.state.highest_modseq)) {
                    return Broken(EmailResult::UnexpectedReply);
                }
            } else if (EqualsNoCase(response.Code(), "NOMODSEQ")) {
                found.state.highest_modseq = 0;
            }
        } else if (resync && response.IsData("FETCH")) {
            ImapSyncChange change;
            if (!ReadSyncFetch(response, change)) {
                return false;
            }
            if (change.uid != 0) {
                if (found.changed.size() >= kMaxListedMessages) {
                    return Broken(EmailResult::UnexpectedReply);
                }
                found.changed.push_back(change);
            }
        } else if (resync && response.IsData("VANISHED")) {
            // "* VANISHED (EARLIER) <uid-set>"
            const ImapValueList values = response.Values();
            if (values.empty()) {
                return Broken(EmailResult::UnexpectedReply);
            }
            const std::size_t last = values.size() - 1;
            if (values.size() > 2 ||
                (values.size() == 2 && !(values[0].IsList() && values[0].items.size() == 1 &&
                                         values[0].items[0].IsAtom("EARLIER"))) ||
                values[last].kind != ImapValue::Kind::Atom ||
                !imap::ParseUidSet(values[last].text, kMaxListedMessages - vanished.size(),
                                   vanished)) {
                return Broken(EmailResult::UnexpectedReply);
            }
        }
        return true;
    });
    if (!ok) {
        return false;
    }
    if (found.state.uid_validity == 0) {
        // UIDs without their UIDVALIDITY cannot be compared with anything saved.
        return Fail(EmailResult::UnexpectedReply);
    }
    selected_ = true;
    const bool same = saved != nullptr && saved->uid_validity == found.state.uid_validity;
    found.start_again = !same;
    if (same && resync) {
        // Everything came with the SELECT: what changed, and what vanished of the saved UIDs.
        Normalize(found.changed);
        Normalize(vanished);
        std::vector<std::uint32_t> held;
        std::set_intersection(vanished.begin(), vanished.end(), saved->uids.begin(),
                              saved->uids.end(), std::back_inserter(held));
        found.vanished = std::move(held);
        std::vector<std::uint32_t> uids = Without(saved->uids, found.vanished);
        for (const ImapSyncChange& change : found.changed) {
            uids.push_back(change.uid);
        }
        Normalize(uids);
        found.state.uids = std::move(uids);
    } else {
        found.changed.clear();
        const bool since =
            same && condstore && saved->highest_modseq != 0 && found.state.highest_modseq != 0;
        if (exists != 0 && !FetchChanges(since ? saved->highest_modseq : 0, condstore, found)) {
            return false;
        }
        Normalize(found.changed);
        if (since) {
            // Only the changes came: the UIDs still there tell what vanished.
            std::vector<std::uint32_t> uids;
            if (exists != 0 && !Search(ImapSearchCriteria(), uids)) {
                return false;
            }
            Normalize(uids);
            found.vanished = Without(saved->uids, uids);
            found.state.uids = std::move(uids);
        } else {
            for (const ImapSyncChange& change : found.changed) {
                found.state.uids.push_back(change.uid);
            }
            if (same) {
                found.vanished = Without(saved->uids, found.state.uids);
            }
        }
    }
    result = std::move(found);
    return true;
}

} // namespace xamo
