// SmtpSession: the envelope one command at a time or pipelined, the replies to each recipient,
// and messages sent from files.
#include "compose/composed_message.h"
#include "core/byte_search.h"
#include "net/composed_data_text.h"
#include "net/data_text.h"
#include "net/dkim_data_signer.h"
#include "net/smtp_extensions.h"
#include "net/smtp_reply_scanner.h"
#include "net/smtp_session.h"
#include "platform/platform.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace xamo {

namespace {

bool HasLineBreak(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

std::string EnvelopeCommand(const char* verb, const char* address,
                            std::string_view parameters = {}) {
    std::string command(verb);
    command += address != nullptr ? address : "";
    command += '>';
    command.append(parameters).append("\r\n");
    return command;
}

// A stored file's octets as they stand, for BDAT: each block read whole, in order. A read that
// fails or comes short (the file changed) marks the source and hands out nothing, which stops
// the send inside the chunk: the chunk never completes, so nothing cut is delivered.
class FileOctets final : public Connection::SendSource {
public:
    FileOctets(platform::File& file, char* block) noexcept : file_(file), block_(block) {}
    const char* Next(std::size_t count) override {
        std::size_t filled = 0;
        while (filled < count && !failed_) {
            std::size_t got = 0;
            if (!file_.Read(block_ + filled, count - filled, got) || got == 0) {
                failed_ = true;
                break;
            }
            filled += got;
        }
        return failed_ ? nullptr : block_;
    }
    bool Failed() const noexcept { return failed_; }

private:
    platform::File& file_;
    char* block_;
    bool failed_ = false;
};

// Commands of a pipelined envelope sent at a time; a new batch goes out once no more than this
// many replies are awaited, so that neither side's buffers can fill while the other waits.
constexpr std::size_t kBatchCommands = 256;

} // namespace

bool SmtpSession::MailParameters(std::uint64_t size, bool eight_bit, bool as_stored,
                                 std::string& parameters) {
    const SmtpExtensions offered = SmtpExtensions::FromEhloReply(capabilities_.View());
    dsn_used_ = false;
    // Refused before MAIL FROM: the server would refuse it anyway, only later.
    if (offered.size && offered.size_limit != 0 && size > offered.size_limit) {
        return Fail(EmailResult::MessageTooLarge);
    }
    // A server without 8BITMIME may strip the high bits: a text that cannot be re-encoded is
    // not sent damaged.
    if (as_stored && eight_bit && !offered.eight_bit_mime) {
        return Fail(EmailResult::EightBitNotAccepted);
    }
    // Asked of a server that does not offer DSN, the parameters are left out: it would refuse
    // them, and the message is better sent without.
    dsn_used_ = offered.dsn && dsn_.IsRequested();
    try {
        if (dsn_used_) {
            dsn_.AppendMailParameters(parameters);
        }
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    if ((options_ & kSendMailParameters) == 0) {
        return true;
    }
    try {
        if (offered.size) {
            parameters += " SIZE=" + std::to_string(size);
        }
        if (eight_bit && offered.eight_bit_mime) {
            parameters += " BODY=8BITMIME";
        }
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    return true;
}

bool SmtpSession::UsesChunking() const {
    return (options_ & kSendChunking) != 0 &&
           SmtpExtensions::FromEhloReply(capabilities_.View()).chunking;
}

bool SmtpSession::SendChunks(SendSource& source, std::uint64_t total, bool with_progress) {
    const std::uint64_t chunk = with_progress ? total : kChunkOctets;
    // With PIPELINING the chunks follow one another without waiting, so the data flows as
    // DATA's does; the replies are read afterwards, one per chunk, in order.
    const bool pipelined = offers_pipelining_;
    std::uint64_t sent = 0;
    std::uint64_t chunks = 0;
    TextBuffer refusal;
    do {
        const std::uint64_t size = total - sent < chunk ? total - sent : chunk;
        const bool last = sent + size == total;
        std::string command;
        try {
            command = "BDAT " + std::to_string(size) + (last ? " LAST\r\n" : "\r\n");
        } catch (...) {
            return Fail(EmailResult::NoMemory);
        }
        if (!SendText(command.c_str(), false, !pipelined) ||
            !SendFrom(source, static_cast<std::size_t>(size), with_progress, false)) {
            return false;
        }
        sent += size;
        ++chunks;
        if (!pipelined) {
            if (!ReadCompleteReply()) {
                return false;
            }
            if (ReplyCode() != 250) {
                refusal = Reply();
                break;
            }
        }
    } while (sent < total);
    if (pipelined) {
        std::string pending;
        for (std::uint64_t i = 0; i < chunks; ++i) {
            if (!NextBatchReply(pending)) {
                return false;
            }
            if (ReplyCode() != 250 && refusal.IsNull()) {
                refusal = Reply();
            }
        }
    }
    if (refusal.IsNull()) {
        return true;
    }
    // The server has dropped the transaction; RSET makes sure of it on every server, and the
    // refusal stays the reply the caller reads.
    if (SendText("RSET\r\n", false)) {
        ReadCompleteReply();
    }
    Reply() = std::move(refusal);
    return Fail(EmailResult::UnexpectedReply);
}

bool SmtpSession::Utf8Parameter(const char* from, const std::vector<const char*>& recipients,
                                std::string_view header, std::string& parameter) {
    bool wide =
        HasEightBitOctet(header) || (from != nullptr && HasEightBitOctet(std::string_view(from)));
    for (std::size_t i = 0; i < recipients.size() && !wide; ++i) {
        wide = recipients[i] != nullptr && HasEightBitOctet(std::string_view(recipients[i]));
    }
    if (!wide) {
        return true;
    }
    // A server without it would take the octets for damaged ASCII, or bounce them later.
    if (!SmtpExtensions::FromEhloReply(capabilities_.View()).smtp_utf8) {
        return Fail(EmailResult::SmtpUtf8NotOffered);
    }
    try {
        parameter = " SMTPUTF8";
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    return true;
}

bool SmtpSession::Envelope(const char* from, const std::vector<const char*>& recipients,
                           std::string_view parameters) {
    try {
        recipients_.clear();
        recipients_.reserve(recipients.size());
        for (const char* address : recipients) {
            RecipientResult result;
            result.address = TextBuffer(address);
            if (result.address.IsNull()) {
                return Fail(EmailResult::NoMemory);
            }
            recipients_.push_back(std::move(result));
        }
    } catch (...) {
        recipients_.clear();
        return Fail(EmailResult::NoMemory);
    }
    if ((options_ & kSendPipelining) != 0 && offers_pipelining_) {
        return PipelinedEnvelope(from, recipients, parameters);
    }
    if (!MailFrom(from, parameters)) {
        return false;
    }
    const bool partial = (options_ & kSendPartialDelivery) != 0;
    bool accepted = false;
    bool refused = false;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        std::string command;
        try {
            command =
                EnvelopeCommand("RCPT TO:<", recipients[i], RecipientParameters(recipients[i]));
        } catch (...) {
            return Fail(EmailResult::NoMemory);
        }
        if (!SendText(command.c_str(), false) || !ReadCompleteReply()) {
            return false;
        }
        recipients_[i].reply_code = ReplyCode();
        // Only a report: a copy that cannot be made leaves the reply unknown, not the send failed.
        recipients_[i].reply = Reply();
        if (ReplyCode() == 250) {
            accepted = true;
        } else if (!partial) {
            return Fail(EmailResult::UnexpectedReply);
        } else {
            refused = true;
        }
    }
    return accepted || !refused || Fail(EmailResult::UnexpectedReply);
}

bool SmtpSession::PipelinedEnvelope(const char* from, const std::vector<const char*>& recipients,
                                    std::string_view parameters) {
    // The commands go in batches without waiting; the replies come back in the order of the
    // commands and are matched to them one by one: the first to MAIL FROM, then one per RCPT TO.
    const std::size_t commands = recipients.size() + 1;
    std::size_t sent = 0;
    std::string pending;
    bool sender_accepted = false;
    bool accepted = false;
    bool refused = false;
    TextBuffer first_refusal;
    for (std::size_t replied = 0; replied < commands; ++replied) {
        while (sent < commands && sent - replied <= kBatchCommands) {
            const bool first_batch = sent == 0;
            std::string batch;
            try {
                for (std::size_t end = sent + kBatchCommands; sent < commands && sent < end;
                     ++sent) {
                    batch += sent == 0 ? EnvelopeCommand("MAIL FROM:<", from, parameters)
                                       : EnvelopeCommand("RCPT TO:<", recipients[sent - 1],
                                                         RecipientParameters(recipients[sent - 1]));
                }
            } catch (...) {
                return Fail(EmailResult::NoMemory);
            }
            // Replies to the batches before this one may be waiting: they must stay.
            if (!SendText(batch.c_str(), false, first_batch)) {
                return false;
            }
        }
        if (!NextBatchReply(pending)) {
            return false;
        }
        const std::int32_t code = ReplyCode();
        if (replied == 0) {
            sender_accepted = code == 250;
        } else {
            recipients_[replied - 1].reply_code = code;
            recipients_[replied - 1].reply = Reply();
            accepted = accepted || code == 250;
            refused = refused || code != 250;
        }
        if (code != 250 && first_refusal.IsNull()) {
            first_refusal = Reply();
        }
    }
    const bool partial = (options_ & kSendPartialDelivery) != 0;
    if (!sender_accepted || (refused && (!partial || !accepted))) {
        // The reply that decided the failure stays readable as the last one.
        Reply() = std::move(first_refusal);
        return Fail(EmailResult::UnexpectedReply);
    }
    return true;
}

bool SmtpSession::NextBatchReply(std::string& pending) {
    SmtpReplyScanner scanner;
    for (;;) {
        const SmtpReplyScanner::State state = scanner.Scan(pending);
        if (state == SmtpReplyScanner::State::Malformed) {
            // No reply: those after it cannot be matched to their commands.
            Reply() = TextBuffer(pending.data(), pending.size());
            CloseOutOfStep(EmailResult::UnexpectedReply);
            return false;
        }
        if (state == SmtpReplyScanner::State::Complete) {
            const std::size_t length = scanner.Length();
            Reply() = TextBuffer(pending.data(), length);
            if (Reply().IsNull()) {
                return Fail(EmailResult::NoMemory);
            }
            pending.erase(0, length);
            return true;
        }
        if (!ReadReply("\r\n", false, nullptr, false, SmtpReplyScanner::kMaxLength)) {
            return false;
        }
        try {
            pending += LastReplyView();
        } catch (...) {
            return Fail(EmailResult::NoMemory);
        }
    }
}

bool SmtpSession::SendMessageFile(const char* path, const char* from, const char* const* recipients,
                                  std::int32_t count, bool with_progress) {
    // No envelope command may carry a line break: it would end the command and start another.
    if (HasLineBreak(from)) {
        return Fail(EmailResult::InvalidAddress);
    }
    std::vector<const char*> addresses;
    try {
        addresses.assign(recipients, recipients + count);
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    for (const char* address : addresses) {
        if (HasLineBreak(address)) {
            return Fail(EmailResult::InvalidAddress);
        }
    }
    std::string utf8_parameter;
    if (!Utf8Parameter(from, addresses, {}, utf8_parameter)) {
        return false;
    }
    // The file is read twice: once to learn the length of the data text (what the progress
    // calls count), once while it is sent. One window and one block are all the memory it takes.
    std::unique_ptr<char[]> window(new (std::nothrow) char[DataText::kWindowSize]);
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (window == nullptr || block == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    platform::File file;
    std::size_t total = 0;
    std::size_t stuffed = 0;
    bool eight_bit = false;
    bool zero = false;
    // A signed file is hashed as it is measured: the fields at its top need its body's hash.
    DkimDataSigner dkim(dkim_signers_);
    {
        platform::File measured;
        if (!measured.Open(path, platform::File::Mode::Read)) {
            return Fail(EmailResult::FileReadFailed);
        }
        DataText measure(measured, window.get(), DataText::kWindowSize, block.get());
        total = measure.Measure(dkim_signers_.empty() ? nullptr : &dkim);
        stuffed = measure.StuffedDots();
        eight_bit = measure.HasEightBit();
        zero = measure.StopsAtZero();
        // The progress calls count in 32 bits.
        if (measure.ReadFailed() || total > UINT32_MAX) {
            return Fail(EmailResult::FileReadFailed);
        }
    }
    std::string dkim_fields;
    if (!dkim_signers_.empty() && !FinishDkim(dkim, dkim_fields)) {
        return false;
    }
    if (!file.Open(path, platform::File::Mode::Read)) {
        return Fail(EmailResult::FileReadFailed);
    }
    // BDAT carries the octets as they stand: a file that the data phase would send unchanged
    // (CR LF line ends throughout, ending with one, no zero octet) goes that way, and so, as
    // BINARYMIME (RFC 3030), does one holding a zero octet, which the data phase would cut. A
    // signed file goes by DATA, which puts the signature fields before its text.
    std::uint64_t file_size = 0;
    const bool sized = dkim_signers_.empty() && UsesChunking() && file.Size(file_size);
    const bool binary =
        sized && zero && SmtpExtensions::FromEhloReply(capabilities_.View()).binary_mime;
    const bool chunked = binary || (sized && !zero && file_size == total - stuffed - 3);
    if (binary && file_size > UINT32_MAX) {
        return Fail(EmailResult::FileReadFailed); // the progress calls count in 32 bits
    }
    std::string parameters;
    // A binary body may hold any octet: BODY=BINARYMIME says so in place of BODY=8BITMIME.
    if (!MailParameters(binary ? file_size : total - stuffed - 3 + dkim_fields.size(),
                        eight_bit && !binary, true, parameters)) {
        return false;
    }
    if (binary) {
        parameters += " BODY=BINARYMIME";
    }
    parameters += utf8_parameter;
    if (!Envelope(from, addresses, parameters)) {
        return false;
    }
    if (chunked) {
        FileOctets octets(file, block.get());
        const bool sent = SendChunks(octets, file_size, with_progress);
        if (octets.Failed()) {
            // The last chunk may not go out cut: the server then keeps nothing.
            Connection::Disconnect();
            return Fail(EmailResult::FileReadFailed);
        }
        return sent;
    }
    if (!SendText("DATA\r\n", false) || !ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 354) {
        return Fail(EmailResult::UnexpectedReply);
    }
    DataText data(file, window.get(), DataText::kWindowSize, block.get());
    data.ExpectTotal(total);
    const bool sent = SendSignedFrom(data, total, dkim_fields, with_progress);
    if (!sent || !data.Finished()) {
        if (data.ReadFailed() || (sent && !data.Finished())) {
            // Ending the data now would deliver a cut message: drop the connection instead,
            // which makes the server discard the transaction.
            Connection::Disconnect();
            return Fail(EmailResult::FileReadFailed);
        }
        return false;
    }
    if (!ReadCompleteReply()) {
        return false;
    }
    return ReplyCode() == 250 || Fail(EmailResult::UnexpectedReply);
}

bool SmtpSession::SendComposedData(ComposedDataText& data, const std::string& dkim_fields,
                                   bool with_progress) {
    if (!SendText("DATA\r\n", false) || !ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 354) {
        return Fail(EmailResult::UnexpectedReply);
    }
    if (!SendSignedFrom(data, data.Total(), dkim_fields, with_progress) || !data.Finished()) {
        if (data.ReadFailed()) {
            // A file changed or vanished: ending the data now would deliver a cut message, so
            // the connection is dropped and the server discards the transaction.
            Connection::Disconnect();
            return Fail(EmailResult::FileReadFailed);
        }
        return false;
    }
    if (!ReadCompleteReply()) {
        return false;
    }
    return ReplyCode() == 250 || Fail(EmailResult::UnexpectedReply);
}

} // namespace xamo
