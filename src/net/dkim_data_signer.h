// DkimDataSigner: the DKIM-Signature fields for the message an SMTP data text carries, computed
// from that data text, so that what is signed is exactly what is sent: from the pieces a
// DataText's Measure walks (its added dots and terminator already left out), or from the blocks
// of any data text, its dot-stuffing undone and its terminator line dropped.
#pragma once

#include "compose/dkim_stream_signer.h"
#include "net/data_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xamo {

class DkimDataSigner final : public DataText::TextObserver {
public:
    // The signers stay the caller's and must outlive this object.
    explicit DkimDataSigner(const DkimStreamSigner::Signers& signers) noexcept : signer_(signers) {}

    void Take(std::string_view piece) noexcept override {
        failed_ = failed_ || !signer_.Add(piece);
    }

    // For a data text of `total` octets given block by block, in order, from its start.
    void Expect(std::size_t total) noexcept { left_ = total >= 3 ? total - 3 : 0; }
    void AddDataBlock(const char* data, std::size_t size) noexcept;

    // The fields of every signer in order; false with LastError when a piece could not be
    // hashed or a signature made.
    bool Finish(std::int64_t now, std::string& fields) noexcept {
        return !failed_ && signer_.Finish(now, fields);
    }
    EmailResult LastError() const noexcept { return signer_.LastError(); }

private:
    DkimStreamSigner signer_;
    bool failed_ = false;
    std::size_t left_ = 0;   // octets of the data text before its terminator line
    bool line_start_ = true; // the next octet of a data block begins a line
};

} // namespace xamo
