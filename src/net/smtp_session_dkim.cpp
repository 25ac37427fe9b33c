// DKIM signing of what an SMTP session sends. The signatures cover the message as it is sent,
// before dot-stuffing, and go at its top, so the body is hashed in a pass of its own before the
// data phase: over the data text itself (its added dots and terminator undone), so that what is
// signed is exactly what is sent, whichever form the text comes in.
#include "compose/composed_message.h"
#include "net/data_text.h"
#include "net/dkim_data_signer.h"
#include "net/smtp_session.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>

namespace xamo {

namespace {

// A data text with the signature fields in front of it. The fields hold neither a bare line
// break nor a line that begins with ".", so they go out as they are.
class SignedSource final : public Connection::SendSource {
public:
    SignedSource(std::string_view fields, Connection::SendSource& data, char* block) noexcept
        : fields_(fields), data_(data), block_(block) {}

    const char* Next(std::size_t count) override {
        if (at_ == fields_.size()) {
            return data_.Next(count);
        }
        const std::size_t head = fields_.size() - at_;
        if (count <= head) {
            const char* out = fields_.data() + at_;
            at_ += count;
            return out;
        }
        std::memcpy(block_, fields_.data() + at_, head);
        at_ = fields_.size();
        const char* rest = data_.Next(count - head);
        if (rest == nullptr) {
            return nullptr;
        }
        std::memcpy(block_ + head, rest, count - head);
        return block_;
    }

private:
    std::string_view fields_;
    Connection::SendSource& data_;
    char* block_;
    std::size_t at_ = 0;
};

} // namespace

bool SmtpSession::AddDkimSigner(std::shared_ptr<const DkimSigner> signer) noexcept {
    try {
        dkim_signers_.push_back(std::move(signer));
        return true;
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
}

bool SmtpSession::SerializeForSending(ComposedMessage& message) {
    // Files stay deferred either way: a signed message is hashed in a pass of its own over the
    // data text, its files read and encoded as they will be sent.
    // A signed message goes with its 8-bit parts made 7-bit, whatever the server offers: a
    // relay that downgrades them after the signing would break the body hash. 8-bit octets that
    // no re-encoding reaches (a UTF-8 header field) are signed as they are.
    if (!dkim_signers_.empty() &&
        message.Serialize(0, true, ComposedMessage::EightBitForm::SevenBit)) {
        return true;
    }
    if ((!dkim_signers_.empty() && message.LastError() != EmailResult::EightBitNotAccepted) ||
        !message.Serialize(0, true)) {
        return Fail(message.LastError());
    }
    return true;
}

bool SmtpSession::SignDataText(Connection::SendSource& data, std::size_t total,
                               std::string& fields) {
    DkimDataSigner signer(dkim_signers_);
    signer.Expect(total);
    for (std::size_t left = total; left > 0;) {
        const std::size_t count = left < kBlockSize ? left : kBlockSize;
        const char* block = data.Next(count);
        if (block == nullptr) {
            return Fail(EmailResult::FileReadFailed);
        }
        signer.AddDataBlock(block, count);
        left -= count;
    }
    return FinishDkim(signer, fields);
}

bool SmtpSession::SignText(const char* text, std::string& fields) {
    DkimDataSigner signer(dkim_signers_);
    DataText data(std::string_view(text), nullptr);
    data.Measure(&signer);
    return FinishDkim(signer, fields);
}

bool SmtpSession::FinishDkim(DkimDataSigner& signer, std::string& fields) {
    if (!signer.Finish(static_cast<std::int64_t>(std::time(nullptr)), fields)) {
        return Fail(signer.LastError());
    }
    return true;
}

bool SmtpSession::SendSignedFrom(Connection::SendSource& data, std::size_t total,
                                 const std::string& fields, bool with_progress) {
    if (fields.empty()) {
        return SendFrom(data, total, with_progress);
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (block == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    SignedSource source(fields, data, block.get());
    return SendFrom(source, total + fields.size(), with_progress);
}

} // namespace xamo
