// A search saved for the commands after it (SEARCHRES, RFC 5182): the server keeps the result as
// "$", or, from a server without SEARCHRES, the session keeps the UIDs and sends them itself.
#include "net/imap_session.h"
#include "net/imap_vocabulary.h"

#include "net/imap_syntax.h"

#include <utility>

namespace xamo {

void ImapSession::ForgetSaved() noexcept {
    saved_ = Saved::None;
    saved_uids_.clear();
}

bool ImapSession::SearchSave(const char* query) {
    const bool by_server = HasCapability("SEARCHRES");
    auto command = QueryCommand(query, by_server ? "RETURN (SAVE)" : "");
    if (command == nullptr) {
        return false;
    }
    // A failed search leaves "$" empty on the server (RFC 5182 2.1): nothing is saved either way.
    ForgetSaved();
    if (by_server) {
        if (!Run(*command)) {
            return false;
        }
        saved_ = Saved::ByServer;
        return true;
    }
    std::vector<std::uint32_t> uids;
    if (!RunSearch(*command, uids)) {
        return false;
    }
    saved_uids_ = std::move(uids);
    saved_ = Saved::Here;
    return true;
}

bool ImapSession::SavedApply(ImapSavedAction action, const char* folder, std::uint32_t flags) {
    if (!Check(Need::Folder)) {
        return false;
    }
    const bool to_folder = action == ImapSavedAction::Copy || action == ImapSavedAction::Move;
    if (to_folder ? !imap::ValidFolderName(folder)
                  : (flags == 0 || (flags & ~static_cast<std::uint32_t>(imap::kFlagsStorable)))) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (saved_ == Saved::None || (action == ImapSavedAction::Move && !HasCapability("MOVE"))) {
        return Fail(EmailResult::OperationFailed);
    }
    if (saved_ == Saved::Here && saved_uids_.empty()) {
        return true; // the search found nothing: nothing to do
    }
    static const char* const kVerbs[] = {"UID COPY", "UID MOVE", "UID STORE", "UID STORE"};
    auto command = NewCommand(kVerbs[static_cast<int>(action)]);
    command->Word(saved_ == Saved::ByServer ? std::string("$") : imap::SequenceSet(saved_uids_));
    if (to_folder) {
        command->Folder(folder);
        last_uids_ = ImapUidResult();
    } else {
        command->Word(action == ImapSavedAction::AddFlags ? "+FLAGS.SILENT" : "-FLAGS.SILENT");
        command->Word(imap::FlagList(flags));
    }
    command->Finish();
    if (!Run(*command, [&](ImapResponse& response) { return NoteUidResult(response); })) {
        return false;
    }
    return !to_folder || NoteUidResult(response_);
}

} // namespace xamo
