// UID THREAD (RFC 5256): the messages of the selected folder in threads.
#include "net/imap_session.h"

#include "net/imap_search_query.h"
#include "net/imap_thread.h"

#include <utility>

namespace xamo {

bool ImapSession::Thread(const char* algorithm, const char* query,
                         std::vector<ImapThreadNode>& nodes) {
    nodes.clear();
    if (!Check(Need::Folder)) {
        return false;
    }
    static const char* const kAlgorithms[] = {"ORDEREDSUBJECT", "REFERENCES"};
    const char* name = nullptr;
    for (const char* known : kAlgorithms) {
        if (algorithm != nullptr && EqualsNoCase(algorithm, known)) {
            name = known;
        }
    }
    ImapSearchQuery parsed;
    if (name == nullptr || (query != nullptr && !ParseSearchQuery(query, parsed))) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (!HasCapability(std::string("THREAD=") + name)) {
        return Fail(EmailResult::OperationFailed);
    }
    auto command = NewCommand("UID THREAD");
    command->Word(name);
    command->Word("UTF-8"); // every THREAD server takes UTF-8 (RFC 5256 3)
    if (query == nullptr) {
        command->Word("ALL");
    }
    AddSearchKeys(*command, parsed);
    command->Finish();
    std::vector<ImapThreadNode> found;
    std::uint32_t threads = 0;
    const bool ok = Run(*command, [&](ImapResponse& response) {
        if (response.IsData("THREAD") &&
            !imap::ReadThreads(response.Values(), kMaxListedMessages, threads, found)) {
            return Broken(EmailResult::UnexpectedReply);
        }
        return true;
    });
    if (ok) {
        nodes = std::move(found);
    }
    return ok;
}

} // namespace xamo
