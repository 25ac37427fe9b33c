// The commands of the extensions a program that keeps a folder in step uses: the UIDs of UIDPLUS
// (RFC 4315), STATUS, ID (RFC 2971), NAMESPACE (RFC 2342), QUOTA (RFC 9208), SORT (RFC 5256) and
// the counts of ESEARCH (RFC 4731).
#include "net/imap_session.h"
#include "net/imap_vocabulary.h"

#include "codec/modified_utf7.h"
#include "net/imap_search_query.h"
#include "net/imap_status_list.h"
#include "net/imap_syntax.h"
#include "net/imap_uid_set.h"

#include <algorithm>
#include <string>
#include <utility>

namespace xamo {

namespace {

// Splits "a b c" at single spaces into at most `count` words; false when there are not exactly
// that many.
bool SplitWords(std::string_view text, std::string_view* words, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t end = i + 1 == count ? text.size() : text.find(' ', pos);
        if (end == std::string_view::npos || end == pos) {
            return false;
        }
        words[i] = text.substr(pos, end - pos);
        pos = end + 1;
    }
    return words[count - 1].find(' ') == std::string_view::npos;
}

// The count, lowest and highest of a search's UIDs, as ESEARCH would give them (0 for none).
void Summarize(const std::vector<std::uint32_t>& uids, std::uint32_t& count, std::uint32_t& min,
               std::uint32_t& max) {
    count = static_cast<std::uint32_t>(uids.size());
    min = uids.empty() ? 0 : *std::min_element(uids.begin(), uids.end());
    max = uids.empty() ? 0 : *std::max_element(uids.begin(), uids.end());
}

} // namespace

bool ImapSession::NoteUidResult(const ImapResponse& response) {
    if (response.Status() != ImapStatus::Ok) {
        return true;
    }
    const bool append = EqualsNoCase(response.Code(), "APPENDUID");
    if (!append && !EqualsNoCase(response.Code(), "COPYUID")) {
        return true;
    }
    // "APPENDUID <uidvalidity> <uid-set>", "COPYUID <uidvalidity> <source-set> <target-set>"
    std::string_view words[3];
    ImapUidResult found;
    if (!SplitWords(response.CodeText(), words, append ? 2 : 3) ||
        !imap::Number(words[0], found.uid_validity) || found.uid_validity == 0) {
        return Broken(EmailResult::UnexpectedReply);
    }
    if (append) {
        if (!imap::ParseUidSet(words[1], kMaxListedMessages, found.target)) {
            return Broken(EmailResult::UnexpectedReply);
        }
    } else if (!imap::ParseUidSet(words[1], kMaxListedMessages, found.source) ||
               !imap::ParseUidSet(words[2], kMaxListedMessages, found.target) ||
               found.source.size() != found.target.size()) {
        return Broken(EmailResult::UnexpectedReply);
    }
    last_uids_ = std::move(found);
    return true;
}

bool ImapSession::ExpungeUids(const std::vector<std::uint32_t>& uids) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (!HasCapability("UIDPLUS")) {
        return Fail(EmailResult::OperationFailed);
    }
    if (uids.empty()) {
        return Fail(EmailResult::InvalidParameter);
    }
    for (std::uint32_t uid : uids) {
        if (uid == 0) {
            return Fail(EmailResult::InvalidParameter);
        }
    }
    // In order and once each, the set is as short as runs make it.
    std::vector<std::uint32_t> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    auto command = NewCommand("UID EXPUNGE");
    command->Word(imap::SequenceSet(sorted));
    command->Finish();
    return Run(*command);
}

bool ImapSession::FolderStatus(const char* folder, ImapStatusItems& status) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!imap::ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("STATUS");
    command->Folder(folder);
    command->Word(StatusItemNames());
    command->Finish();
    ImapStatusItems found;
    bool answered = false;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        // "* STATUS <folder> (<name> <number> ...)": the folder named is the one asked for, as
        // one STATUS goes at a time.
        if (!response.IsData("STATUS")) {
            return true;
        }
        if (response.Values().size() != 2 || !imap::ReadStatusList(response.Values()[1], found)) {
            return Broken(EmailResult::UnexpectedReply);
        }
        answered = true;
        return true;
    });
    if (!ok) {
        return false;
    }
    if (!answered) {
        // An OK without the STATUS asked for: the server did not do what it says.
        return Fail(EmailResult::UnexpectedReply);
    }
    status = found;
    return true;
}

bool ImapSession::Id(std::string_view name, std::string_view version,
                     std::vector<std::pair<std::string, std::string>>& server) {
    if (!Check(Need::Connection)) {
        return false;
    }
    if (id_known_) {
        server = server_id_;
        return true;
    }
    if (!HasCapability("ID")) {
        return Fail(EmailResult::OperationFailed);
    }
    // The library's own name and version, plain text that goes quoted as it is.
    const auto plain = [](std::string_view text) {
        return !text.empty() && ImapCommand::CanQuote(text) &&
               text.find_first_of("\"\\") == std::string_view::npos;
    };
    if (!plain(name) || !plain(version)) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("ID");
    command->Word("(\"name\" \"" + std::string(name) + "\" \"version\" \"" + std::string(version) +
                  "\")");
    command->Finish();
    std::vector<std::pair<std::string, std::string>> found;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        // "* ID NIL" or "* ID (<name> <value> ...)", each value a string or NIL.
        if (!response.IsData("ID")) {
            return true;
        }
        found.clear();
        if (response.Values().size() != 1) {
            return Broken(EmailResult::UnexpectedReply);
        }
        const ImapValue fields = response.Values()[0];
        if (fields.IsNil()) {
            return true;
        }
        if (!fields.IsList() || fields.items.size() % 2 != 0 || fields.items.size() > 60) {
            return Broken(EmailResult::UnexpectedReply);
        }
        for (std::size_t i = 0; i < fields.items.size(); i += 2) {
            const ImapValue field = fields.items[i];
            const ImapValue value = fields.items[i + 1];
            if (!field.IsString() || field.diverted || (!value.IsString() && !value.IsNil()) ||
                value.diverted) {
                return Broken(EmailResult::UnexpectedReply);
            }
            found.emplace_back(std::string(field.text),
                               value.IsNil() ? std::string() : std::string(value.text));
        }
        return true;
    });
    if (!ok) {
        return false;
    }
    server_id_ = std::move(found);
    id_known_ = true;
    server = server_id_;
    return true;
}

bool ImapSession::Namespaces(std::vector<ImapNamespace> (&kinds)[3]) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!HasCapability("NAMESPACE")) {
        return Fail(EmailResult::OperationFailed);
    }
    auto command = NewCommand("NAMESPACE");
    command->Finish();
    std::vector<ImapNamespace> found[3];
    bool answered = false;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        // "* NAMESPACE <personal> <other users'> <shared>", each NIL or a list of
        // (<prefix> <delimiter or NIL> <extensions>...).
        if (!response.IsData("NAMESPACE")) {
            return true;
        }
        if (response.Values().size() != 3) {
            return Broken(EmailResult::UnexpectedReply);
        }
        for (std::size_t kind = 0; kind < 3; ++kind) {
            found[kind].clear();
            const ImapValue list = response.Values()[kind];
            if (list.IsNil()) {
                continue;
            }
            if (!list.IsList() || list.items.empty()) {
                return Broken(EmailResult::UnexpectedReply);
            }
            for (const ImapValue entry : list.items) {
                if (!entry.IsList() || entry.items.size() < 2) {
                    return Broken(EmailResult::UnexpectedReply);
                }
                const ImapValue prefix = entry.items[0];
                const ImapValue delimiter = entry.items[1];
                if (!prefix.IsString() || prefix.diverted ||
                    !(delimiter.IsNil() ||
                      (delimiter.kind == ImapValue::Kind::Quoted && delimiter.text.size() == 1))) {
                    return Broken(EmailResult::UnexpectedReply);
                }
                ImapNamespace space;
                if (utf8_ || !DecodeModifiedUtf7(prefix.text, space.prefix)) {
                    space.prefix.assign(prefix.text);
                }
                space.delimiter = delimiter.IsNil() ? '\0' : delimiter.text[0];
                found[kind].push_back(std::move(space));
            }
        }
        answered = true;
        return true;
    });
    if (!ok) {
        return false;
    }
    if (!answered) {
        return Fail(EmailResult::UnexpectedReply);
    }
    for (std::size_t kind = 0; kind < 3; ++kind) {
        kinds[kind] = std::move(found[kind]);
    }
    return true;
}

bool ImapSession::SearchSummary(const ImapSearchCriteria& criteria, std::uint32_t& count,
                                std::uint32_t& min, std::uint32_t& max) {
    if (!HasCapability("ESEARCH")) {
        std::vector<std::uint32_t> uids;
        if (!Search(criteria, uids)) {
            return false;
        }
        Summarize(uids, count, min, max);
        return true;
    }
    auto command = SearchCommand(criteria, "RETURN (COUNT MIN MAX)");
    return command != nullptr && RunSummary(*command, count, min, max);
}

bool ImapSession::RunSummary(ImapCommand& command, std::uint32_t& count, std::uint32_t& min,
                             std::uint32_t& max) {
    const std::string tag(command.Tag());
    std::uint32_t found[3] = {0, 0, 0}; // a server that found nothing sends just its tag
    const bool ok = Run(command, [&](ImapResponse& response) {
        // "* ESEARCH [(TAG "<tag>")] [UID] <name> <value> ..."
        if (!response.IsData("ESEARCH")) {
            return true;
        }
        const ImapValueList values = response.Values();
        std::size_t i = 0;
        if (i < values.size() && values[i].IsList()) {
            const ImapValueList correlator = values[i].items;
            if (correlator.size() != 2 || !correlator[0].IsAtom("TAG") ||
                !correlator[1].IsString()) {
                return Broken(EmailResult::UnexpectedReply);
            }
            if (correlator[1].text != tag) {
                return true; // another command's
            }
            ++i;
        }
        if (i < values.size() && values[i].IsAtom("UID")) {
            ++i;
        }
        if ((values.size() - i) % 2 != 0) {
            return Broken(EmailResult::UnexpectedReply);
        }
        std::uint32_t items[3] = {0, 0, 0};
        for (; i < values.size(); i += 2) {
            const ImapValue name = values[i];
            const ImapValue value = values[i + 1];
            static const char* const kNames[] = {"COUNT", "MIN", "MAX"};
            for (std::size_t k = 0; k < 3; ++k) {
                if (name.IsAtom(kNames[k]) &&
                    (value.kind != ImapValue::Kind::Atom || !imap::Number(value.text, items[k]) ||
                     (k != 0 && items[k] == 0))) {
                    return Broken(EmailResult::UnexpectedReply);
                }
            }
        }
        if ((items[0] == 0) != (items[1] == 0 && items[2] == 0) || items[1] > items[2]) {
            return Broken(EmailResult::UnexpectedReply); // MIN and MAX belong to a match
        }
        std::copy(items, items + 3, found);
        return true;
    });
    if (!ok) {
        return false;
    }
    count = found[0];
    min = found[1];
    max = found[2];
    return true;
}

bool ImapSession::RunSearch(ImapCommand& command, std::vector<std::uint32_t>& uids) {
    std::vector<std::uint32_t> found;
    const bool ok = Run(command, [&](ImapResponse& response) {
        if (response.IsData("SEARCH")) {
            for (const ImapValue& value : response.Values()) {
                if (value.kind != ImapValue::Kind::Atom) {
                    continue; // an extension's list, such as CONDSTORE's (MODSEQ n)
                }
                std::uint32_t uid = 0;
                if (!imap::Number(value.text, uid) || uid == 0 ||
                    found.size() >= kMaxListedMessages) {
                    return Broken(EmailResult::UnexpectedReply);
                }
                found.push_back(uid);
            }
        }
        return true;
    });
    if (ok) {
        uids = std::move(found);
    }
    return ok;
}

std::unique_ptr<ImapCommand> ImapSession::QueryCommand(const char* query,
                                                       std::string_view options) {
    if (!Check(Need::Folder)) {
        return nullptr;
    }
    ImapSearchQuery parsed;
    if (query == nullptr || !ParseSearchQuery(query, parsed)) {
        Fail(EmailResult::InvalidParameter);
        return nullptr;
    }
    auto command = NewCommand("UID SEARCH");
    if (!options.empty()) {
        command->Word(options);
    }
    if (parsed.eight_bit && !utf8_) {
        command->Word("CHARSET UTF-8");
    }
    AddSearchKeys(*command, parsed);
    command->Finish();
    return command;
}

bool ImapSession::SearchQuery(const char* query, std::vector<std::uint32_t>& uids) {
    uids.clear();
    auto command = QueryCommand(query, "");
    return command != nullptr && RunSearch(*command, uids);
}

bool ImapSession::SearchQuerySummary(const char* query, std::uint32_t& count, std::uint32_t& min,
                                     std::uint32_t& max) {
    if (!HasCapability("ESEARCH")) {
        std::vector<std::uint32_t> uids;
        if (!SearchQuery(query, uids)) {
            return false;
        }
        Summarize(uids, count, min, max);
        return true;
    }
    auto command = QueryCommand(query, "RETURN (COUNT MIN MAX)");
    return command != nullptr && RunSummary(*command, count, min, max);
}

bool ImapSession::Quota(const char* folder, ImapQuota& quota) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!imap::ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (!HasCapability("QUOTA")) {
        return Fail(EmailResult::OperationFailed);
    }
    auto command = NewCommand("GETQUOTAROOT");
    command->Folder(folder);
    command->Finish();
    bool rooted = false;
    std::string root;
    std::vector<std::pair<std::string, ImapQuota>> quotas;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        // "* QUOTAROOT <folder> <root>...", "* QUOTA <root> (<resource> <usage> <limit> ...)"
        if (response.IsData("QUOTAROOT")) {
            const ImapValueList values = response.Values();
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (!values[i].IsString() || values[i].diverted) {
                    return Broken(EmailResult::UnexpectedReply);
                }
            }
            if (values.size() >= 2 && !rooted) {
                root.assign(values[1].text);
                rooted = true;
            }
            return true;
        }
        if (!response.IsData("QUOTA")) {
            return true;
        }
        const ImapValueList values = response.Values();
        if (values.size() != 2 || !values[0].IsString() || values[0].diverted ||
            !values[1].IsList() || values[1].items.size() % 3 != 0 || quotas.size() >= 100) {
            return Broken(EmailResult::UnexpectedReply);
        }
        ImapQuota found;
        const ImapValueList resources = values[1].items;
        for (std::size_t i = 0; i < resources.size(); i += 3) {
            std::uint64_t numbers[2] = {0, 0};
            for (std::size_t k = 0; k < 2; ++k) {
                const ImapValue number = resources[i + 1 + k];
                if (number.kind != ImapValue::Kind::Atom ||
                    !imap::Number64(number.text, numbers[k])) {
                    return Broken(EmailResult::UnexpectedReply);
                }
            }
            if (resources[i].IsAtom("STORAGE")) {
                found.storage_used = numbers[0];
                found.storage_limit = numbers[1];
                found.items |= imap::kQuotaStorage;
            } else if (resources[i].IsAtom("MESSAGE")) {
                found.messages_used = numbers[0];
                found.messages_limit = numbers[1];
                found.items |= imap::kQuotaMessages;
            } else if (resources[i].kind != ImapValue::Kind::Atom) {
                return Broken(EmailResult::UnexpectedReply);
            }
        }
        quotas.emplace_back(std::string(values[0].text), found);
        return true;
    });
    if (!ok) {
        return false;
    }
    for (const auto& entry : quotas) {
        if (rooted && entry.first == root) {
            quota = entry.second;
            return true;
        }
    }
    return Fail(EmailResult::NotFound);
}

bool ImapSession::Sort(const char* order, const char* query, std::vector<std::uint32_t>& uids) {
    uids.clear();
    if (!Check(Need::Folder)) {
        return false;
    }
    // The order, checked word by word and rebuilt from the library's own words.
    static const char* const kKeys[] = {"ARRIVAL", "CC", "DATE", "FROM", "SIZE", "SUBJECT", "TO"};
    std::string keys;
    bool reverse = false;
    if (order != nullptr) {
        const std::string_view text(order);
        std::size_t pos = 0;
        while (pos <= text.size()) {
            std::size_t end = text.find(' ', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            const std::string_view word = text.substr(pos, end - pos);
            pos = end + 1;
            if (word.empty()) {
                continue;
            }
            if (EqualsNoCase(word, "REVERSE") && !reverse) {
                reverse = true;
                continue;
            }
            const char* key = nullptr;
            for (const char* name : kKeys) {
                if (EqualsNoCase(word, name)) {
                    key = name;
                }
            }
            if (key == nullptr || keys.size() > 200) {
                return Fail(EmailResult::InvalidParameter);
            }
            keys += keys.empty() ? "" : " ";
            keys += reverse ? "REVERSE " : "";
            keys += key;
            reverse = false;
        }
    }
    ImapSearchQuery parsed;
    if (keys.empty() || reverse || (query != nullptr && !ParseSearchQuery(query, parsed))) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (!HasCapability("SORT")) {
        return Fail(EmailResult::OperationFailed);
    }
    auto command = NewCommand("UID SORT");
    command->Word("(" + keys + ")");
    command->Word("UTF-8"); // every SORT server takes UTF-8 (RFC 5256 3)
    if (query == nullptr) {
        command->Word("ALL");
    }
    AddSearchKeys(*command, parsed);
    command->Finish();
    std::vector<std::uint32_t> found;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (response.IsData("SORT")) {
            for (const ImapValue& value : response.Values()) {
                std::uint32_t uid = 0;
                if (value.kind != ImapValue::Kind::Atom || !imap::Number(value.text, uid) ||
                    uid == 0 || found.size() >= kMaxListedMessages) {
                    return Broken(EmailResult::UnexpectedReply);
                }
                found.push_back(uid);
            }
        }
        return true;
    });
    if (ok) {
        uids = std::move(found);
    }
    return ok;
}

} // namespace xamo
