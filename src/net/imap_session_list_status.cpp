// Folders with their STATUS items: LIST-STATUS (RFC 5819) in one command, or LIST and a STATUS
// for each folder.
#include "net/imap_session.h"
#include "net/imap_vocabulary.h"

#include "net/imap_status_list.h"
#include "net/imap_syntax.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace xamo {

std::string ImapSession::StatusItemNames() const {
    std::string items = "(MESSAGES UNSEEN UIDNEXT UIDVALIDITY";
    if (HasCapability("CONDSTORE") || HasCapability("QRESYNC")) {
        items += " HIGHESTMODSEQ";
    }
    if (HasCapability("STATUS=SIZE")) {
        items += " SIZE";
    }
    items += ')';
    return items;
}

bool ImapSession::ListFolderStatus(std::vector<ImapFolderWithStatus>& folders) {
    folders.clear();
    if (!Check(Need::Login)) {
        return false;
    }
    std::vector<ImapFolderWithStatus> found;
    if (!HasCapability("LIST-STATUS")) {
        std::vector<ImapFolder> listed;
        if (!ListFolders(listed)) {
            return false;
        }
        for (ImapFolder& folder : listed) {
            ImapFolderWithStatus entry;
            entry.folder = std::move(folder);
            if ((entry.folder.attributes & (imap::kFolderNoselect | imap::kFolderNonexistent)) ==
                    0 &&
                !FolderStatus(entry.folder.name.c_str(), entry.status)) {
                // A folder removed since the listing answers NO, and a name the server sent
                // that is not UTF-8 cannot be sent back; anything else ends the call.
                const EmailResult code = LastError();
                if (code != EmailResult::ImapNo && code != EmailResult::NotFound &&
                    code != EmailResult::InvalidParameter) {
                    return false;
                }
                entry.status = ImapStatusItems();
            }
            found.push_back(std::move(entry));
        }
        folders = std::move(found);
        return true;
    }
    auto command = NewCommand("LIST");
    command->Word("\"\"").Word("\"*\"");
    std::string options = "RETURN (";
    if (HasCapability("SPECIAL-USE") && HasCapability("LIST-EXTENDED")) {
        options += "CHILDREN SPECIAL-USE ";
    }
    options += "STATUS " + StatusItemNames() + ")";
    command->Word(options);
    command->Finish();
    // STATUS responses may come before or after the LIST of their folder (RFC 5819 2).
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::pair<std::string, ImapStatusItems>> statuses;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (response.IsData("STATUS")) {
            const ImapValueList values = response.Values();
            ImapStatusItems items;
            if (values.size() != 2 || !values[0].IsString() || values[0].diverted ||
                !imap::ReadStatusList(values[1], items) || statuses.size() >= kMaxListedMessages) {
                return Broken(EmailResult::UnexpectedReply);
            }
            statuses.emplace_back(FolderName(values[0].text), items);
            return true;
        }
        if (!response.IsData("LIST") || response.Values().size() < 3) {
            return true;
        }
        const ImapValue& attributes = response.Values()[0];
        const ImapValue& delimiter = response.Values()[1];
        const ImapValue& name = response.Values()[2];
        if (!attributes.IsList() || !name.IsString() || found.size() >= kMaxListedMessages) {
            return true;
        }
        ImapFolderWithStatus entry;
        entry.folder.attributes = imap::FolderAttributes(attributes);
        if (delimiter.IsString() && delimiter.text.size() == 1) {
            entry.folder.delimiter = delimiter.text[0];
        }
        entry.folder.name = FolderName(name.text);
        index.emplace(entry.folder.name, found.size());
        found.push_back(std::move(entry));
        return true;
    });
    if (!ok) {
        return false;
    }
    for (auto& status : statuses) {
        const auto entry = index.find(status.first);
        if (entry != index.end()) {
            found[entry->second].status = status.second;
        }
    }
    folders = std::move(found);
    return true;
}

} // namespace xamo
