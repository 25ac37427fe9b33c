// SmtpSession: the envelope one command at a time or pipelined, the replies to each recipient,
// and messages sent from files.
#include "compose/composed_message.h"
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

// Commands of a pipelined envelope sent at a time; a new batch goes out once no more than this
// many replies are awaited, so that neither side's buffers can fill while the other waits.
constexpr std::size_t kBatchCommands = 256;

} // namespace

bool SmtpSession::MailParameters(std::uint64_t size, bool eight_bit, bool as_stored,
                                 std::string& parameters) {
    const SmtpExtensions offered = SmtpExtensions::FromEhloReply(capabilities_.View());
    // Refused before MAIL FROM: the server would refuse it anyway, only later.
    if (offered.size && offered.size_limit != 0 && size > offered.size_limit) {
        return Fail(EmailResult::MessageTooLarge);
    }
    // A server without 8BITMIME may strip the high bits: a text that cannot be re-encoded is
    // not sent damaged.
    if (as_stored && eight_bit && !offered.eight_bit_mime) {
        return Fail(EmailResult::EightBitNotAccepted);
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
            command = EnvelopeCommand("RCPT TO:<", recipients[i]);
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
                                       : EnvelopeCommand("RCPT TO:<", recipients[sent - 1]);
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
    std::string parameters;
    if (!MailParameters(total - stuffed - 3 + dkim_fields.size(), eight_bit, true, parameters) ||
        !Envelope(from, addresses, parameters)) {
        return false;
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
