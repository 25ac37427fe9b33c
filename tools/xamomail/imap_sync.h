// xamomail imap: the actions for programs that keep a folder in step and read a server's views
// of it: --sync, --status, --quota, --sort, --thread and --get-part.
#ifndef XAMOMAIL_IMAP_SYNC_H
#define XAMOMAIL_IMAP_SYNC_H

#include "server_session.h"

#include <cstdint>
#include <string>

namespace xamomail {

// The flags as xamomail prints them: "seen,flagged", or "-" for none.
std::string ImapFlagText(uint32_t flags);

// Selects the folder with the state kept in `state_file` (none when the file does not exist),
// prints what changed and what vanished, and writes the new state back. QRESYNC is enabled
// first when the server offers it.
int SyncFolder(ServerSession& imap, const std::string& folder, const std::string& state_file);
// STATUS and GETQUOTAROOT of a folder, without selecting it.
int PrintFolderStatus(ServerSession& imap, const std::string& folder);
int PrintQuota(ServerSession& imap, const std::string& folder);
// The UIDs of the selected folder in the order of `keys`, or in threads of `algorithm`, each
// answer indented below the message it answers.
int PrintSorted(ServerSession& imap, const std::string& keys);
int PrintThreads(ServerSession& imap, const std::string& algorithm);
// One body section of a message: to standard output, or into `output` (replaced with `force`)
// with a progress bar. Part numbers come decoded from their transfer encoding unless `raw`.
int GetPart(ServerSession& imap, uint32_t uid, const std::string& section, bool raw,
            const std::string& output, bool force);

} // namespace xamomail

#endif
