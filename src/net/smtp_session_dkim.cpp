// DKIM signing of what an SMTP session sends. The signatures cover the message as it is sent,
// before dot-stuffing, and go at its top, so the body is hashed in a pass of its own before the
// data phase: over the data text itself (its added dots and terminator undone), so that what is
// signed is exactly what is sent, whichever form the text comes in.
#include "compose/composed_message.h"
#include "compose/dkim_stream_signer.h"
#include "net/data_text.h"
#include "net/smtp_session.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>

namespace xamo {

namespace {

// Undoes dot-stuffing on the blocks of a data text and gives the message text on; the
// terminator line (the last three octets) is not passed on.
class Unstuffer {
public:
    Unstuffer(DkimStreamSigner& signer, std::size_t total) noexcept
        : signer_(signer), left_(total >= 3 ? total - 3 : 0) {}

    bool Add(const char* data, std::size_t size) noexcept {
        if (size > left_) {
            size = left_;
        }
        left_ -= size;
        const char* const end = data + size;
        while (data != end) {
            if (line_start_ && *data == '.') {
                ++data; // the dot added in front of a line that begins with one
                line_start_ = false;
                continue;
            }
            const void* lf = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
            const char* stop = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
            line_start_ = lf != nullptr;
            if (!signer_.Add(std::string_view(data, static_cast<std::size_t>(stop - data)))) {
                return false;
            }
            data = stop;
        }
        return true;
    }

private:
    DkimStreamSigner& signer_;
    std::size_t left_;
    bool line_start_ = true;
};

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
    // Seam: a signed message must not contain 8-bit parts that a relay could make 7-bit after
    // it was signed (breaking the body hash). When the serializer can make 8-bit parts 7-bit,
    // this is where a session with signers asks for that form, whatever the server offers.
    if (!message.Serialize(0, true)) {
        return Fail(message.LastError());
    }
    return true;
}

bool SmtpSession::SignDataText(Connection::SendSource& data, std::size_t total,
                               std::string& fields) {
    DkimStreamSigner signer(dkim_signers_);
    Unstuffer unstuffer(signer, total);
    for (std::size_t left = total; left > 0;) {
        const std::size_t count = left < kBlockSize ? left : kBlockSize;
        const char* block = data.Next(count);
        if (block == nullptr) {
            return Fail(EmailResult::FileReadFailed);
        }
        if (!unstuffer.Add(block, count)) {
            return Fail(signer.LastError());
        }
        left -= count;
    }
    if (!signer.Finish(static_cast<std::int64_t>(std::time(nullptr)), fields)) {
        return Fail(signer.LastError());
    }
    return true;
}

bool SmtpSession::SignText(const char* text, std::string& fields) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (block == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    DataText data(std::string_view(text), block.get());
    const std::size_t total = data.Measure();
    return SignDataText(data, total, fields);
}

bool SmtpSession::SignFile(const char* path, std::size_t total, std::string& fields) {
    std::unique_ptr<char[]> window(new (std::nothrow) char[DataText::kWindowSize]);
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (window == nullptr || block == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        return Fail(EmailResult::FileReadFailed);
    }
    DataText data(file, window.get(), DataText::kWindowSize, block.get());
    data.ExpectTotal(total);
    return SignDataText(data, total, fields);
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
