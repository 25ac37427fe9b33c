#include "net/imap_session.h"
#include "net/imap_vocabulary.h"

#include "net/imap_file_sink.h"
#include "net/imap_syntax.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace xamo {

std::unique_ptr<ImapCommand> ImapSession::UidFetchCommand(const std::vector<std::uint32_t>& uids,
                                                          std::string_view items) {
    if (!Check(Need::Folder)) {
        return nullptr;
    }
    if (std::find(uids.begin(), uids.end(), 0u) != uids.end()) {
        Fail(EmailResult::InvalidParameter);
        return nullptr;
    }
    auto command = NewCommand("UID FETCH");
    command->Word(uids.empty() ? std::string("1:*") : imap::SequenceSet(uids));
    command->Word(items);
    command->Finish();
    return command;
}

bool ImapSession::FetchInfo(const std::vector<std::uint32_t>& uids,
                            std::vector<ImapMessageInfo>& info) {
    info.clear();
    auto command = UidFetchCommand(uids, "(UID RFC822.SIZE FLAGS INTERNALDATE)");
    if (command == nullptr) {
        return false;
    }
    // One entry per UID: a later response for the same message (a flag change the server reports
    // meanwhile) updates the items it carries.
    std::vector<ImapMessageInfo> found;
    std::unordered_map<std::uint32_t, std::size_t> index;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (!response.IsData("FETCH")) {
            return true;
        }
        std::uint32_t uid = 0;
        switch (imap::FetchUid(response, uid)) {
        case imap::UidState::Absent:
            return true; // a change of another message, not an answer
        case imap::UidState::Malformed:
            return Broken(EmailResult::UnexpectedReply);
        case imap::UidState::Found:
            break;
        }
        const std::optional<ImapValue> size = imap::FetchItem(response, "RFC822.SIZE");
        const std::optional<ImapValue> flags = imap::FetchItem(response, "FLAGS");
        const std::optional<ImapValue> date = imap::FetchItem(response, "INTERNALDATE");
        std::uint32_t octets = 0;
        if (size && (size->kind != ImapValue::Kind::Atom || !imap::Number(size->text, octets))) {
            return Broken(EmailResult::UnexpectedReply);
        }
        auto known = index.find(uid);
        if (known == index.end()) {
            if (found.size() >= kMaxListedMessages) {
                return Broken(EmailResult::UnexpectedReply);
            }
            known = index.emplace(uid, found.size()).first;
            found.emplace_back();
            found.back().uid = uid;
        }
        ImapMessageInfo& entry = found[known->second];
        if (size) {
            entry.size = octets;
        }
        if (flags && flags->IsList()) {
            entry.flags = imap::MessageFlags(*flags);
        }
        if (date && date->IsString()) {
            entry.internal_date.assign(date->text.substr(0, imap::kDateSize - 1));
        }
        return true;
    });
    if (ok) {
        info = std::move(found);
    }
    return ok;
}

bool ImapSession::FetchBody(std::uint32_t uid, bool header_only, bool with_progress,
                            ImapResponseReader::LiteralSink* sink, SharedText* text) {
    const char* item = header_only ? "BODY[HEADER]" : "BODY[]";
    auto command = NewCommand("UID FETCH");
    command->Number(uid).Word(header_only ? "(UID BODY.PEEK[HEADER])" : "(UID BODY.PEEK[])");
    command->Finish();
    bool found = false;
    SharedText body;
    const bool ok = Run(
        *command,
        [&](ImapResponse& response) {
            if (found || !response.IsData("FETCH")) {
                return true;
            }
            std::optional<ImapValue> value;
            switch (imap::FetchText(response, uid, item, value)) {
            case imap::UidState::Absent:
                return true;
            case imap::UidState::Malformed:
                return Broken(EmailResult::UnexpectedReply);
            case imap::UidState::Found:
                break;
            }
            found = true;
            if (value->diverted) {
                return true;
            }
            if (sink != nullptr) {
                // Not streamed as it came (an empty message, or one sent as a quoted string):
                // written now.
                sink->Write(value->text.data(), value->text.size());
                return true;
            }
            // The message stays in the block it was read into: only a slice is handed on.
            const std::size_t offset =
                static_cast<std::size_t>(value->text.data() - response.Text().data());
            const std::size_t length = value->text.size();
            body = SharedText(response.TakeText()).Slice(offset, length);
            return true;
        },
        with_progress);
    if (!ok) {
        return false;
    }
    if (!found) {
        return Fail(EmailResult::NotFound);
    }
    if (text != nullptr) {
        *text = std::move(body);
    }
    return true;
}

bool ImapSession::FetchMessage(std::uint32_t uid, bool header_only, bool with_progress,
                               SharedText& text) {
    text.Release();
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    return FetchBody(uid, header_only, with_progress, nullptr, &text);
}

bool ImapSession::GetMessage(std::uint32_t uid, bool header_only, ReceiveProgressCallback progress,
                             std::uintptr_t progress_data,
                             std::unique_ptr<ParsedMessage>& message) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    std::unique_ptr<ParsedMessage> parsed(new (std::nothrow) ParsedMessage());
    if (parsed == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    SharedText text;
    {
        ProgressInstall install(*this, progress, progress_data);
        if (!FetchMessage(uid, header_only, progress != nullptr, text)) {
            return false;
        }
    }
    // Messages are texts: like a loaded file, one counts up to its first NUL octet.
    parsed->SetRawText(std::move(text));
    parsed->Parse(true);
    message = std::move(parsed);
    return true;
}

bool ImapSession::FetchHeaders(
    const std::vector<std::uint32_t>& uids,
    std::vector<std::pair<std::uint32_t, std::unique_ptr<ParsedMessage>>>& out) {
    out.clear();
    auto command = UidFetchCommand(uids, "(UID BODY.PEEK[HEADER])");
    if (command == nullptr) {
        return false;
    }
    std::vector<std::pair<std::uint32_t, std::unique_ptr<ParsedMessage>>> found;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (!response.IsData("FETCH")) {
            return true;
        }
        std::uint32_t uid = 0;
        const imap::UidState state = imap::FetchUid(response, uid);
        if (state == imap::UidState::Malformed) {
            return Broken(EmailResult::UnexpectedReply);
        }
        if (state == imap::UidState::Absent) {
            return true;
        }
        const std::optional<ImapValue> value = imap::FetchItem(response, "BODY[HEADER]");
        if (!value || !(value->IsString() || value->IsNil())) {
            return true;
        }
        auto parsed = std::make_unique<ParsedMessage>();
        if (value->IsString()) {
            const std::size_t offset =
                static_cast<std::size_t>(value->text.data() - response.Text().data());
            const std::size_t length = value->text.size();
            parsed->SetRawText(SharedText(response.TakeText()).Slice(offset, length));
        } else {
            parsed->SetRawText(SharedText(std::string()));
        }
        parsed->Parse(true);
        found.emplace_back(uid, std::move(parsed));
        return true;
    });
    if (ok) {
        out = std::move(found);
    }
    return ok;
}

bool ImapSession::SaveMessage(std::uint32_t uid, const char* path, bool overwrite,
                              ReceiveProgressCallback progress, std::uintptr_t progress_data) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || path == nullptr || *path == '\0') {
        return Fail(EmailResult::InvalidParameter);
    }
    platform::File file;
    if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                   : platform::File::Mode::CreateNew)) {
        return Fail(EmailResult::FileWriteFailed);
    }
    ImapFileSink sink(file, "BODY[]");
    bool ok = false;
    {
        RouterInstall router{reader_};
        reader_.SetRouter(&sink);
        ProgressInstall install(*this, progress, progress_data);
        ok = FetchBody(uid, false, progress != nullptr, &sink, nullptr);
    }
    if (ok && !sink.Complete()) {
        ok = Fail(sink.Failed() ? EmailResult::FileWriteFailed : EmailResult::NotFound);
    }
    if (ok) {
        file.Close();
    } else {
        // No partial file is left (a device such as /dev/null stays).
        platform::DiscardWrittenFile(file, path);
    }
    return ok;
}

} // namespace xamo
