// DkimStreamSigner: the DKIM-Signature fields of several signers for a message given piece by
// piece, for messages too long to hold at once (a send streamed from a file). The header block
// is kept (up to its empty line); the body is canonicalized and hashed as it comes, once for each
// body form the signers use, and then dropped.
#pragma once

#include "codec/dkim_body_canonicalizer.h"
#include "compose/dkim_signer.h"
#include "core/email_result.h"
#include "platform/crypto.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

class DkimStreamSigner {
public:
    using Signers = std::vector<std::shared_ptr<const DkimSigner>>;

    // The signers stay the caller's and must outlive this object.
    explicit DkimStreamSigner(const Signers& signers) noexcept : signers_(signers) {}

    // The next octets of the message text (CR LF line ends). False with the reason
    // (OperationFailed when the platform cannot hash, NoMemory).
    bool Add(std::string_view piece) noexcept;
    // The fields of every signer in order, each with its closing CR LF, to put at the top of the
    // message; `now` stands in for t= where no timestamp was set. Once only.
    bool Finish(std::int64_t now, std::string& fields) noexcept;
    EmailResult LastError() const noexcept { return error_; }

private:
    struct BodyHash {
        explicit BodyHash(DkimCanonicalization form) noexcept : form(form), canonicalizer(form) {}
        DkimCanonicalization form;
        DkimBodyCanonicalizer canonicalizer;
        platform::Sha256Hash hash;
    };

    // Throws std::bad_alloc.
    bool AddBody(std::string_view piece);
    bool Fail(EmailResult error) noexcept {
        error_ = error;
        return false;
    }

    const Signers& signers_;
    std::string header_;
    bool in_body_ = false;
    std::vector<BodyHash> bodies_;
    std::string canonical_; // one piece's canonical text, hashed and cleared
    EmailResult error_ = EmailResult::Success;
};

} // namespace xamo
