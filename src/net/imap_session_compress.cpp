#include "net/imap_session.h"

namespace xamo {

bool ImapSession::Compress() {
    if (!Check(Need::Login)) {
        return false;
    }
    if (IsCompressed()) {
        return true;
    }
    if (!HasCapability("COMPRESS=DEFLATE")) {
        return Fail(EmailResult::OperationFailed);
    }
    auto command = NewCommand("COMPRESS");
    command->Word("DEFLATE");
    command->Finish();
    if (!Run(*command)) {
        return false; // a NO or BAD: the session goes on as it was
    }
    // Whatever came after the OK is the server's first compressed octets.
    const std::string_view after(block_.data() + block_used_, block_filled_ - block_used_);
    const bool started = StartCompression(after);
    block_used_ = 0;
    block_filled_ = 0;
    if (!started) {
        // The server compresses from its OK on: without the streams nothing more can be read.
        return Broken(LastError());
    }
    return true;
}

} // namespace xamo
