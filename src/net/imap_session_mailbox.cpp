#include "net/imap_session.h"
#include "net/imap_vocabulary.h"

#include "codec/modified_utf7.h"
#include "net/crlf_source.h"
#include "net/imap_syntax.h"

#include <string>
#include <utility>

namespace xamo {

std::string ImapSession::FolderName(std::string_view text) const {
    std::string name;
    if (EqualsNoCase(text, "INBOX")) {
        name = "INBOX";
    } else if (utf8_ || !DecodeModifiedUtf7(text, name)) {
        name.assign(text);
    }
    return name;
}

bool ImapSession::ListFolders(std::vector<ImapFolder>& folders) {
    folders.clear();
    if (!Check(Need::Login)) {
        return false;
    }
    auto command = NewCommand("LIST");
    command->Word("\"\"").Word("\"*\"");
    if (HasCapability("SPECIAL-USE") && HasCapability("LIST-EXTENDED")) {
        command->Word("RETURN (CHILDREN SPECIAL-USE)");
    }
    command->Finish();
    std::vector<ImapFolder> found;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (!response.IsData("LIST") || response.Values().size() < 3) {
            return true;
        }
        const ImapValue& attributes = response.Values()[0];
        const ImapValue& delimiter = response.Values()[1];
        const ImapValue& name = response.Values()[2];
        if (!attributes.IsList() || !name.IsString()) {
            return true;
        }
        ImapFolder folder;
        folder.attributes = imap::FolderAttributes(attributes);
        if (delimiter.IsString() && delimiter.text.size() == 1) {
            folder.delimiter = delimiter.text[0];
        }
        folder.name = FolderName(name.text);
        found.push_back(std::move(folder));
        return true;
    });
    if (ok) {
        folders = std::move(found);
    }
    return ok;
}

bool ImapSession::Select(const char* folder, bool read_only, ImapFolderStatus& status) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!imap::ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand(read_only ? "EXAMINE" : "SELECT");
    command->Folder(folder);
    command->Finish();
    selected_ = false;
    ForgetSaved();
    ImapFolderStatus found;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (response.HasNumber() && response.IsData("EXISTS")) {
            found.messages = response.Number();
        } else if (response.HasNumber() && response.IsData("RECENT")) {
            found.recent = response.Number();
        } else if (response.Status() == ImapStatus::Ok && !response.Code().empty()) {
            std::uint32_t* field = nullptr;
            if (EqualsNoCase(response.Code(), "UIDVALIDITY")) {
                field = &found.uid_validity;
            } else if (EqualsNoCase(response.Code(), "UIDNEXT")) {
                field = &found.uid_next;
            } else if (EqualsNoCase(response.Code(), "UNSEEN")) {
                field = &found.first_unseen;
            }
            if (field != nullptr && !imap::Number(response.CodeText(), *field)) {
                return Broken(EmailResult::UnexpectedReply);
            }
        }
        return true;
    });
    if (!ok) {
        return false;
    }
    found.read_only = EqualsNoCase(response_.Code(), "READ-ONLY");
    selected_ = true;
    status = found;
    return true;
}

bool ImapSession::Search(const ImapSearchCriteria& criteria, std::vector<std::uint32_t>& uids) {
    uids.clear();
    auto command = SearchCommand(criteria, "");
    if (command == nullptr) {
        return false;
    }
    std::vector<std::uint32_t> found;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (response.IsData("SEARCH")) {
            for (const ImapValue& value : response.Values()) {
                if (value.kind != ImapValue::Kind::Atom) {
                    continue; // an extension's list, such as CONDSTORE's (MODSEQ n)
                }
                std::uint32_t uid = 0;
                if (!imap::Number(value.text, uid) || uid == 0) {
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

std::unique_ptr<ImapCommand> ImapSession::SearchCommand(const ImapSearchCriteria& criteria,
                                                        std::string_view options) {
    if (!Check(Need::Folder)) {
        return nullptr;
    }
    std::string since;
    std::string before;
    if ((criteria.flags & ~static_cast<std::uint32_t>(imap::kSearchAllFlags)) != 0 ||
        (criteria.since != nullptr && !imap::Date(criteria.since, since)) ||
        (criteria.before != nullptr && !imap::Date(criteria.before, before))) {
        Fail(EmailResult::InvalidParameter);
        return nullptr;
    }
    auto command = NewCommand("UID SEARCH");
    if (!options.empty()) {
        command->Word(options);
    }
    const char* const strings[] = {criteria.from, criteria.to, criteria.subject, criteria.text};
    for (const char* text : strings) {
        if (imap::HasEightBit(text) && !utf8_) {
            command->Word("CHARSET UTF-8");
            break;
        }
    }
    static const imap::NamedBit kConditions[] = {
        {"SEEN", imap::kSearchSeen},         {"UNSEEN", imap::kSearchUnseen},
        {"FLAGGED", imap::kSearchFlagged},   {"UNFLAGGED", imap::kSearchUnflagged},
        {"ANSWERED", imap::kSearchAnswered}, {"UNANSWERED", imap::kSearchUnanswered},
        {"DELETED", imap::kSearchDeleted},   {"UNDELETED", imap::kSearchUndeleted},
    };
    bool any = false;
    for (const imap::NamedBit& condition : kConditions) {
        if ((criteria.flags & condition.bit) != 0) {
            command->Word(condition.name);
            any = true;
        }
    }
    if (!since.empty()) {
        command->Word("SINCE").Word(since);
        any = true;
    }
    if (!before.empty()) {
        command->Word("BEFORE").Word(before);
        any = true;
    }
    const char* const keys[] = {"FROM", "TO", "SUBJECT", "TEXT"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (strings[i] != nullptr) {
            command->Word(keys[i]);
            command->String(strings[i]);
            any = true;
        }
    }
    if (!any) {
        command->Word("ALL");
    }
    command->Finish();
    return command;
}

bool ImapSession::StoreFlags(std::uint32_t uid, std::uint32_t flags, bool add) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || flags == 0 || (flags & ~static_cast<std::uint32_t>(imap::kFlagsStorable))) {
        return Fail(EmailResult::InvalidParameter);
    }
    bool reported = false;
    if (!StoreCommand(uid, flags, add, false, &reported)) {
        return false;
    }
    // A UID that does not exist is ignored with a plain OK (RFC 9051 6.4.9). The new flags come
    // back in a FETCH; a server that sent none is asked whether the message is there.
    return reported || ConfirmExists(uid);
}

bool ImapSession::StoreCommand(std::uint32_t uid, std::uint32_t flags, bool add, bool silent,
                               bool* reported) {
    const char* item =
        add ? (silent ? "+FLAGS.SILENT" : "+FLAGS") : (silent ? "-FLAGS.SILENT" : "-FLAGS");
    auto command = NewCommand("UID STORE");
    command->Number(uid).Word(item).Word(imap::FlagList(flags));
    command->Finish();
    return Run(*command, [&](ImapResponse& response) {
        return !response.IsData("FETCH") || NoteFetchOf(uid, response, reported);
    });
}

bool ImapSession::ConfirmExists(std::uint32_t uid) {
    auto command = NewCommand("UID FETCH");
    command->Number(uid).Word("(UID)");
    command->Finish();
    bool found = false;
    if (!Run(*command, [&](ImapResponse& response) {
            return !response.IsData("FETCH") || NoteFetchOf(uid, response, &found);
        })) {
        return false;
    }
    return found || Fail(EmailResult::NotFound);
}

bool ImapSession::NoteFetchOf(std::uint32_t uid, const ImapResponse& response, bool* seen) {
    std::uint32_t got = 0;
    switch (imap::FetchUid(response, got)) {
    case imap::UidState::Malformed:
        return Broken(EmailResult::UnexpectedReply);
    case imap::UidState::Found:
        if (got == uid && seen != nullptr) {
            *seen = true;
        }
        return true;
    case imap::UidState::Absent:
        break;
    }
    return true;
}

bool ImapSession::Copy(std::uint32_t uid, const char* folder) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || !imap::ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    bool copied = false;
    if (!CopyCommand(uid, folder, copied)) {
        return false;
    }
    // A UID that does not exist is ignored with a plain OK (RFC 9051 6.4.9); with UIDPLUS the
    // server names what it copied (COPYUID, RFC 4315), without it nothing tells.
    return copied || !HasCapability("UIDPLUS") || Fail(EmailResult::NotFound);
}

bool ImapSession::CopyCommand(std::uint32_t uid, const char* folder, bool& copied) {
    copied = false;
    last_uids_ = ImapUidResult();
    auto command = NewCommand("UID COPY");
    command->Number(uid);
    command->Folder(folder);
    command->Finish();
    if (!Run(*command, [&](ImapResponse& response) {
            copied = copied || ReportsCopy(response);
            return NoteUidResult(response);
        })) {
        return false;
    }
    copied = copied || ReportsCopy(response_);
    return NoteUidResult(response_);
}

bool ImapSession::ReportsCopy(const ImapResponse& response) noexcept {
    return response.Status() == ImapStatus::Ok && EqualsNoCase(response.Code(), "COPYUID");
}

bool ImapSession::ReportsExpunge(const ImapResponse& response) noexcept {
    return (response.HasNumber() && response.IsData("EXPUNGE")) || response.IsData("VANISHED");
}

bool ImapSession::Move(std::uint32_t uid, const char* folder) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || !imap::ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    // A moved message leaves the folder (EXPUNGE, or VANISHED with QRESYNC) and, with UIDPLUS,
    // is named in a COPYUID (RFC 6851 4.3, RFC 4315); a UID that does not exist is ignored with
    // a plain OK. Without UIDPLUS an expunge may be another message's, so nothing tells.
    const bool told = HasCapability("UIDPLUS");
    if (HasCapability("MOVE")) {
        auto command = NewCommand("UID MOVE");
        command->Number(uid);
        command->Folder(folder);
        command->Finish();
        bool moved = false;
        last_uids_ = ImapUidResult();
        if (!Run(*command, [&](ImapResponse& response) {
                moved = moved || ReportsCopy(response) || ReportsExpunge(response);
                return NoteUidResult(response);
            })) {
            return false;
        }
        if (!NoteUidResult(response_)) {
            return false;
        }
        moved = moved || ReportsCopy(response_);
        return moved || !told || Fail(EmailResult::NotFound);
    }
    bool copied = false;
    if (!CopyCommand(uid, folder, copied) ||
        !StoreCommand(uid, imap::kFlagDeleted, true, true, nullptr)) {
        return false;
    }
    if (told) {
        auto command = NewCommand("UID EXPUNGE");
        command->Number(uid);
        command->Finish();
        bool expunged = false;
        if (!Run(*command, [&](ImapResponse& response) {
                expunged = expunged || ReportsExpunge(response);
                return true;
            })) {
            return false;
        }
        return copied || expunged || Fail(EmailResult::NotFound);
    }
    return Expunge();
}

bool ImapSession::Expunge() {
    if (!Check(Need::Folder)) {
        return false;
    }
    auto command = NewCommand("EXPUNGE");
    command->Finish();
    return Run(*command);
}

bool ImapSession::Append(const char* folder, std::string_view message, std::uint32_t flags,
                         bool with_progress) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!imap::ValidFolderName(folder) ||
        (flags & ~static_cast<std::uint32_t>(imap::kFlagsStorable)) != 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("APPEND");
    command->Folder(folder);
    if (flags != 0) {
        command->Word(imap::FlagList(flags));
    }
    // A message whose lines end in LF alone (as files are saved on Linux or macOS) goes with CR LF
    // line ends: the line ends IMAP requires of a message.
    const std::size_t size = CrLfSource::Measure(message);
    const bool convert = size != message.size();
    command->AnnounceLiteral(size);
    command->Finish();
    auto ignore = [](ImapResponse&) { return true; };
    command_received_ = 0;
    last_uids_ = ImapUidResult();
    if (!Send(*command, ignore)) {
        return false;
    }
    Trace().SentMessageText(Handle(), size);
    Connection::TextSource as_is(message.data());
    CrLfSource converted(message);
    Connection::SendSource& source = convert ? static_cast<Connection::SendSource&>(converted)
                                             : static_cast<Connection::SendSource&>(as_is);
    Connection::TextSource end("\r\n");
    if (!SendKeepingInput(source, size, with_progress) || !SendKeepingInput(end, 2, false)) {
        return IsConnected() ? Broken(LastError()) : false;
    }
    return Finish(command->Tag(), ignore, false) && NoteUidResult(response_);
}

} // namespace xamo
