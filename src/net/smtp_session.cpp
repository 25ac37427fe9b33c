#include "net/smtp_session.h"

#include "codec/base64.h"
#include "compose/composed_message.h"
#include "core/byte_search.h"
#include "core/field_text.h"
#include "core/mailbox.h"
#include "core/text_buffer.h"
#include "net/composed_data_text.h"
#include "net/data_text.h"
#include "net/sasl_exchange.h"
#include "net/smtp_extensions.h"
#include "net/smtp_reply_scanner.h"

#include <cctype>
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

// Whether a reply to EHLO names an extension: a line "250-NAME ..." or "250 NAME ...", the
// name compared without regard to case.
bool NamesExtension(std::string_view reply, std::string_view name) {
    std::size_t line = 0;
    while (line + 4 <= reply.size()) {
        std::size_t end = reply.find("\r\n", line);
        if (end == std::string_view::npos) {
            end = reply.size();
        }
        const std::string_view keyword = reply.substr(line + 4, end - line - 4);
        if (keyword.size() >= name.size() &&
            (keyword.size() == name.size() || keyword[name.size()] == ' ')) {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                same = (keyword[i] | 0x20) == (name[i] | 0x20);
            }
            if (same) {
                return true;
            }
        }
        line = end + 2;
    }
    return false;
}

// Calls `name_list` with the parameters of every AUTH line of an EHLO reply (its first line
// names the server; each further one is a keyword, in any letter case, and its parameters, or
// "=" and the names from older servers).
template <typename NameList> void ForEachAuthLine(std::string_view reply, NameList name_list) {
    std::size_t line = reply.find("\r\n");
    while (line != std::string_view::npos && line + 2 < reply.size()) {
        const std::size_t start = line + 2;
        line = reply.find("\r\n", start);
        const std::size_t end = line == std::string_view::npos ? reply.size() : line;
        if (end < start + 8) {
            continue;
        }
        bool auth = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = reply[start + 4 + i];
            auth = auth && (c == "AUTH"[i] || c == "auth"[i]);
        }
        const char after = reply[start + 8];
        if (auth && (after == ' ' || after == '=')) {
            name_list(reply.substr(start + 9, end - start - 9));
        }
    }
}

// Releases a message's serialized text when the send is over, whatever way it ends.
struct SerializedTextRelease {
    ComposedMessage& message;
    ~SerializedTextRelease() { message.ClearSerializedText(); }
};

} // namespace

SmtpSession::SmtpSession() noexcept : Connection(SessionKind::Smtp) {
    SetPort(kDefaultPort);
}

SmtpSession::~SmtpSession() = default;

bool SmtpSession::Connect() {
    // Before STARTTLS only the greeting's answer, EHLO, STARTTLS and QUIT go out in the clear.
    Negotiation negotiation(*this);
    capabilities_.Release();
    if (!Connection::Connect() || !ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 220) {
        // Take leave politely; the refused greeting stays the reason reported.
        Disconnect();
        return Fail(EmailResult::UnexpectedReply);
    }
    return true;
}

bool SmtpSession::Disconnect() {
    if (!SendText("QUIT\r\n", false) || !ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 221) {
        return Fail(EmailResult::UnexpectedReply);
    }
    return Connection::Disconnect();
}

bool SmtpSession::ConnectAndGreet() {
    return Connect() && Greet();
}

bool SmtpSession::Greet() {
    if (!WantsStartTls() || IsSecure()) {
        return GreetInClear();
    }
    bool ok;
    {
        Negotiation negotiation(*this);
        ok = GreetAndStartTls();
    }
    if (!ok && RequiresTls() && IsConnected() && !IsSecure()) {
        // Never left open unprotected, where a later command could carry a credential.
        Abandon(LastError());
    }
    return ok;
}

bool SmtpSession::GreetAndStartTls() {
    std::string command;
    offers_pipelining_ = false;
    if (!SendEhlo(command)) {
        return false;
    }
    if (LastReply() == nullptr) {
        return false; // the reply could not be read: its failure stands
    }
    if (ReplyCode() != 250) {
        // A server without EHLO has no STARTTLS either.
        if (RequiresTls()) {
            return Fail(EmailResult::TlsNotOffered);
        }
        extended_ = true;
        return FallBackToHelo(command);
    }
    extended_ = true;
    offers_pipelining_ = NamesExtension(LastReplyView(), "PIPELINING");
    if (!OffersStartTls()) {
        return RequiresTls() ? Fail(EmailResult::TlsNotOffered) : true;
    }
    if (!SendText("STARTTLS\r\n", false) || !ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 220) {
        return RequiresTls() ? Fail(EmailResult::TlsNotOffered) : true;
    }
    // Everything learnt before the handshake may have been forged: greet again afterwards.
    extended_ = false;
    offers_pipelining_ = false;
    if (!StartTls(ReplyEndsText()) || !SendEhlo(command)) {
        return false;
    }
    if (ReplyCode() != 250) {
        return LastReply() == nullptr ? false : Fail(EmailResult::UnexpectedReply);
    }
    extended_ = true;
    offers_pipelining_ = NamesExtension(LastReplyView(), "PIPELINING");
    return true;
}

bool SmtpSession::SendEhlo(std::string& command) {
    std::string local;
    std::string official;
    if (!platform::LocalHostName(local) || !platform::OfficialHostName(local.c_str(), official)) {
        return Fail(EmailResult::SocketError);
    }
    command = "EHLO " + official + "\r\n";
    if (!SendText(command.c_str(), false)) {
        return false;
    }
    // A server that rejects EHLO, or drops the line, is judged by the caller; a reply that timed
    // out or was no reply has closed the connection, and that failure stands.
    if (!ReadCompleteReply() && !IsConnected()) {
        return false;
    }
    // Each EHLO replaces what the one before taught, also after STARTTLS. A copy that cannot be
    // made only hides the mechanisms the server offers.
    capabilities_.Release();
    if (ReplyCode() == 250) {
        capabilities_ = TextBuffer(LastReplyView().data(), LastReplyView().size());
    }
    return true;
}

bool SmtpSession::OffersStartTls() const {
    // Each line of the EHLO reply after the first names one extension: "250-STARTTLS".
    const std::string_view reply = LastReplyView();
    std::size_t line = reply.find("\r\n");
    while (line != std::string_view::npos && line + 2 < reply.size()) {
        line += 2;
        std::string_view keyword = reply.substr(line + 4 < reply.size() ? line + 4 : reply.size());
        keyword = keyword.substr(0, keyword.find("\r\n"));
        keyword = keyword.substr(0, keyword.find(' '));
        if (keyword.size() == 8) {
            bool same = true;
            for (std::size_t i = 0; i < 8 && same; ++i) {
                same = std::toupper(static_cast<unsigned char>(keyword[i])) == "STARTTLS"[i];
            }
            if (same) {
                return true;
            }
        }
        line = reply.find("\r\n", line);
    }
    return false;
}

bool SmtpSession::ReplyEndsText() const {
    // The complete reply must be all that was read: nothing may follow its last line.
    const std::string_view reply = LastReplyView();
    SmtpReplyScanner scanner;
    return scanner.Scan(reply) == SmtpReplyScanner::State::Complete &&
           scanner.Length() == reply.size();
}

bool SmtpSession::GreetInClear() {
    std::string command;
    if (!SendEhlo(command)) {
        return false;
    }
    // A server that rejects EHLO, or drops the line, is tried again with HELO.
    extended_ = true;
    offers_pipelining_ = false;
    if (ReplyCode() == 250) {
        offers_pipelining_ = NamesExtension(LastReplyView(), "PIPELINING");
        return true;
    }
    return FallBackToHelo(command);
}

bool SmtpSession::FallBackToHelo(std::string& command) {
    command[0] = 'H';
    command[1] = 'E';
    if (!SendText(command.c_str(), false)) {
        if (!Connect() || !SendText(command.c_str(), false)) {
            return false;
        }
    }
    if (!ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 250) {
        return Fail(EmailResult::UnexpectedReply);
    }
    extended_ = false;
    return true;
}

bool SmtpSession::SetAuthInfo(const char* user_name, const char* password) {
    if (!user_name_.Set(user_name) || !password_.Set(password)) {
        return Fail(EmailResult::NoMemory);
    }
    return true;
}

bool SmtpSession::SendAnswer(const Credential& answer) {
    // One base64 line, never broken: the mechanism reads a single line per answer.
    FieldText encoded;
    if (!answer.IsNull() && answer.Length() > 0 &&
        !EncodeBase64(encoded, answer.Chars(), answer.Length(), true)) {
        return Fail(EmailResult::NoMemory);
    }
    const std::size_t length = encoded.Length();
    FieldText line;
    char* block = line.Allocate(length + 2);
    if (block == nullptr) {
        WipeMemory(encoded.Data(), length);
        return Fail(EmailResult::NoMemory);
    }
    if (length > 0) {
        std::memcpy(block, encoded.Chars(), length);
        WipeMemory(encoded.Data(), length);
    }
    block[length] = '\r';
    block[length + 1] = '\n';
    bool sent = SendText(block, false);
    WipeMemory(block, length + 2);
    return sent;
}

bool SmtpSession::Login() {
    if (!extended_) {
        return Fail(EmailResult::OperationFailed);
    }
    if (!allowed_.IsEmpty()) {
        return LoginWithMechanisms();
    }
    // A server that lists no AUTH mechanism takes none: the credentials are never sent, least
    // of all in the clear to one that would accept them unasked.
    if (!ListsAuth()) {
        return Fail(EmailResult::NoAllowedMechanism);
    }
    if (!SendText("AUTH LOGIN\r\n", false) || !ReadCompleteReply()) {
        return false;
    }
    // The LOGIN mechanism asks for the user name first and the password second; the prompt
    // texts differ from server to server and are not what decides the answer.
    const Credential* answers[2] = {&user_name_, &password_};
    for (const Credential* answer : answers) {
        if (ReplyCode() != 334) {
            return Fail(EmailResult::UnexpectedReply);
        }
        if (ReplyText(nullptr, 0) < 0) {
            return Fail(EmailResult::OperationFailed);
        }
        if (!SendAnswer(*answer) || !ReadCompleteReply()) {
            return false;
        }
    }
    if (ReplyCode() != 235) {
        return Fail(EmailResult::AuthenticationFailed);
    }
    return true;
}

AuthMechanismSet SmtpSession::OfferedMechanisms() const noexcept {
    AuthMechanismSet offered;
    ForEachAuthLine(capabilities_.View(),
                    [&offered](std::string_view names) { offered.AddNames(names); });
    return offered;
}

bool SmtpSession::ListsAuth() const noexcept {
    bool listed = false;
    ForEachAuthLine(capabilities_.View(), [&listed](std::string_view names) {
        listed = listed || names.find_first_not_of(' ') != std::string_view::npos;
    });
    return listed;
}

// SMTP's side of a SASL exchange (RFC 4954): AUTH, 334 challenges, 235 on success, 535 for
// refused credentials.
class SmtpSession::SaslWire final : public SaslTransport {
public:
    explicit SaslWire(SmtpSession& session) noexcept : session_(session) {}

    std::string CommandStart() override { return "AUTH "; }
    // An initial response goes with AUTH only while the command fits in an SMTP command line
    // (RFC 4954 section 4).
    std::size_t MaxInitialLine() const noexcept override { return 512; }
    bool SendSecretLine(const Credential& line, bool) override {
        // The trace masks everything after the mechanism's name and every line until the end.
        return session_.SendText(line.Chars(), false);
    }
    Turn ReadTurn(std::string_view& challenge) override {
        if (!session_.ReadCompleteReply()) {
            return Turn::Failed;
        }
        switch (session_.ReplyCode()) {
        case 334: {
            const std::string_view reply = session_.LastReplyView();
            challenge = reply.substr(4, reply.find("\r\n") - 4);
            return Turn::Challenge;
        }
        case 235:
            return Turn::Success;
        case 535:
            return Turn::Refused;
        default:
            return Turn::Unavailable;
        }
    }
    bool Cancel() override {
        return session_.SendText("*\r\n", false) && session_.ReadCompleteReply();
    }
    void KeepReport(std::string_view report) override {
        // Kept after the final reply, whose code stays first.
        session_.Reply().Append(report);
        session_.Reply().Append("\r\n", 2);
    }
    bool Fail(EmailResult code) override { return session_.Fail(code); }

private:
    SmtpSession& session_;
};

bool SmtpSession::LoginWithMechanisms() {
    if (user_name_.IsNull() || password_.IsNull()) {
        return Fail(EmailResult::OperationFailed);
    }
    const AuthMechanismSet candidates = allowed_.Both(OfferedMechanisms());
    const SaslCredentials credentials{user_name_, password_, Host(), Port()};
    SaslWire wire(*this);
    return RunSaslLogin(candidates, credentials, wire);
}

bool SmtpSession::SendCommand(const char* command) {
    const std::size_t length = std::strlen(command);
    bool sent;
    if (length >= 2 && command[length - 2] == '\r' && command[length - 1] == '\n') {
        sent = SendText(command, false);
    } else {
        TextBuffer line(command, length);
        if (line.IsNull() || !line.Append("\r\n")) {
            return Fail(EmailResult::NoMemory);
        }
        sent = SendText(line.Chars(), false);
    }
    return sent && ReadReply("\r\n", false);
}

bool SmtpSession::CopyLastReply(char* buffer, std::uint32_t& size) const {
    const char* reply = LastReply();
    if (reply == nullptr) {
        if (buffer == nullptr) {
            size = 1;
        } else {
            buffer[0] = '\0';
            size = 0;
        }
        return true;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(LastReplyView().size());
    if (buffer == nullptr) {
        size = length + 1;
        return true;
    }
    const std::uint32_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, reply, copied);
    buffer[copied] = '\0';
    size = copied;
    return true;
}

bool SmtpSession::ReadCompleteReply() {
    if (!ReadReply("\r\n", false, nullptr, false, SmtpReplyScanner::kMaxLength)) {
        return false;
    }
    // A text that is no reply, or whose lines disagree, cannot be matched to the command: the
    // connection is closed rather than read on out of step.
    if (Reply().Length() < 5) {
        CloseOutOfStep(EmailResult::UnexpectedReply);
        return false;
    }
    // Further lines are added to what has come so far; a CR LF split between two reads
    // still ends its line.
    SmtpReplyScanner scanner;
    for (;;) {
        switch (scanner.Scan(Reply().View())) {
        case SmtpReplyScanner::State::Complete:
            return true;
        case SmtpReplyScanner::State::Malformed:
            CloseOutOfStep(EmailResult::UnexpectedReply);
            return false;
        case SmtpReplyScanner::State::Incomplete:
            break;
        }
        if (!ReadReply("\r\n", false, nullptr, true, SmtpReplyScanner::kMaxLength)) {
            return false;
        }
    }
}

std::int32_t SmtpSession::ReplyCode() const noexcept {
    const std::string_view reply = LastReplyView();
    if (LastReply() == nullptr || reply.size() < 5) {
        return -1;
    }
    return SmtpReplyScanner::LeadingCode(reply);
}

std::int32_t SmtpSession::ReplyText(char* buffer, std::size_t size) const noexcept {
    const std::string_view reply = LastReplyView();
    if (LastReply() == nullptr || reply.size() < 5) {
        return -1;
    }
    const std::size_t count = reply.size() >= 6 ? reply.size() - 6 : 0;
    if (buffer == nullptr || size < count + 1) {
        return static_cast<std::int32_t>(count + 1);
    }
    std::memcpy(buffer, reply.data() + 4, count);
    buffer[count] = '\0';
    return static_cast<std::int32_t>(count);
}

bool SmtpSession::MailFrom(const char* address, std::string_view parameters) {
    std::string command = address != nullptr ? "MAIL FROM:<" + std::string(address) + ">"
                                             : std::string("MAIL FROM:<>");
    command.append(parameters).append("\r\n");
    if (!SendText(command.c_str(), false) || !ReadCompleteReply()) {
        return false;
    }
    return ReplyCode() == 250 || Fail(EmailResult::UnexpectedReply);
}

std::string SmtpSession::RecipientParameters(const char* address) const {
    std::string parameters;
    if (dsn_used_) {
        dsn_.AppendRecipientParameters(address != nullptr ? address : "", parameters);
    }
    return parameters;
}

bool SmtpSession::SendData(const char* text, bool with_progress) {
    std::string dkim_fields;
    if (text != nullptr && !dkim_signers_.empty() && !SignText(text, dkim_fields)) {
        return false;
    }
    if (!SendText("DATA\r\n", false) || !ReadCompleteReply()) {
        return false;
    }
    if (ReplyCode() != 354) {
        return Fail(EmailResult::UnexpectedReply);
    }
    if (text == nullptr) {
        if (!SendText(".\r\n", false) || !ReadCompleteReply()) {
            return false;
        }
        return ReplyCode() == 250 || Fail(EmailResult::UnexpectedReply);
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (block == nullptr) {
        // Close the data phase so the server is not left waiting for text.
        if (SendText(".\r\n", false)) {
            ReadCompleteReply();
        }
        return Fail(EmailResult::NoMemory);
    }
    DataText data(std::string_view(text), block.get());
    if (!SendSignedFrom(data, data.Measure(), dkim_fields, with_progress)) {
        return false;
    }
    block.reset();
    if (!ReadCompleteReply()) {
        return false;
    }
    return ReplyCode() == 250 || Fail(EmailResult::UnexpectedReply);
}

bool SmtpSession::Transaction(ComposedMessage& message, bool with_progress) {
    const Mailbox* author = message.AuthorCount() != 0 ? message.AuthorAt(0) : nullptr;
    const char* reverse_path = author != nullptr ? author->Address() : nullptr;
    const std::int32_t count = message.EnvelopeRecipientCount();
    // No envelope command may carry a line break: it would end the command and start another.
    if (HasLineBreak(reverse_path)) {
        return Fail(EmailResult::InvalidAddress);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const Mailbox* recipient = message.EnvelopeRecipientAt(i);
        if (recipient != nullptr && HasLineBreak(recipient->Address())) {
            return Fail(EmailResult::InvalidAddress);
        }
    }
    std::vector<const char*> addresses;
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            const Mailbox* recipient = message.EnvelopeRecipientAt(i);
            if (recipient != nullptr) {
                addresses.push_back(recipient->Address());
            }
        }
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
    const SmtpExtensions offered = SmtpExtensions::FromEhloReply(capabilities_.View());
    const std::string_view whole = message.SerializedText().View();
    const std::string_view header = whole.substr(0, whole.find("\r\n\r\n"));
    std::string utf8_parameter;
    if (!Utf8Parameter(reverse_path, addresses, header, utf8_parameter)) {
        return false;
    }
    if (!offered.eight_bit_mime && HasEightBitOctet(whole)) {
        // A server without 8BITMIME may strip the high bits: the 8-bit parts go re-encoded.
        if (!message.Serialize(0, true, ComposedMessage::EightBitForm::SevenBit)) {
            return Fail(message.LastError());
        }
    }
    const char* text = message.SerializedText().Chars();
    std::string parameters;
    if (!message.DeferredFiles().empty()) {
        // Made before MAIL FROM: its length is the message's size, and a lack of memory then
        // leaves no transaction open.
        ComposedDataText data;
        if (!data.Prepare(message)) {
            return Fail(EmailResult::NoMemory);
        }
        std::string dkim_fields;
        if (!dkim_signers_.empty()) {
            ComposedDataText walked;
            if (!walked.Prepare(message)) {
                return Fail(EmailResult::NoMemory);
            }
            if (!SignDataText(walked, walked.Total(), dkim_fields)) {
                return false;
            }
        }
        const bool eight_bit = text != nullptr && HasEightBitOctet(text);
        if (!MailParameters(data.Total() - 3 + dkim_fields.size(), eight_bit, false, parameters)) {
            return false;
        }
        parameters += utf8_parameter;
        return Envelope(reverse_path, addresses, parameters) &&
               SendComposedData(data, dkim_fields, with_progress);
    }
    // The text is measured only for a server whose extensions ask for its size or 8-bit octets.
    std::uint64_t size = 0;
    bool eight_bit = false;
    // BDAT carries the text as it stands: only a text that the data phase would send unchanged
    // (CR LF line ends throughout, ending with one) goes that way.
    const bool may_chunk = text != nullptr && dkim_signers_.empty() && UsesChunking();
    bool chunked = false;
    if (offered.size || offered.eight_bit_mime || may_chunk) {
        DataText measure(std::string_view(text != nullptr ? text : ""), nullptr);
        size = measure.Measure() - 3 - measure.StuffedDots();
        eight_bit = measure.HasEightBit();
        chunked = may_chunk && size == message.SerializedText().Length();
    }
    if (!MailParameters(size, eight_bit, false, parameters)) {
        return false;
    }
    parameters += utf8_parameter;
    if (chunked) {
        TextSource source(text);
        return Envelope(reverse_path, addresses, parameters) &&
               SendChunks(source, size, with_progress);
    }
    return Envelope(reverse_path, addresses, parameters) && SendData(text, with_progress);
}

bool SmtpSession::SendMessage(ComposedMessage& message, bool with_progress) {
    if (!SerializeForSending(message)) {
        return false;
    }
    SerializedTextRelease release{message};
    if (!Transaction(message, with_progress)) {
        return false;
    }
    message.KeepSentForm();
    return true;
}

bool SmtpSession::ConnectAndSend(ComposedMessage& message, bool login, bool with_progress) {
    if (!SerializeForSending(message)) {
        return false;
    }
    SerializedTextRelease release{message};
    if (!Connect()) {
        return false;
    }
    bool ok = Greet() && (!login || Login()) && Transaction(message, with_progress);
    if (ok) {
        message.KeepSentForm();
    }
    // QUIT whatever happened; its own failure may replace the reason, not the outcome. A
    // connection that a TLS failure closed has nothing to say goodbye on: its reason stays; so
    // has one closed after a time-out, a reply out of step or a cancel.
    const bool dropped = !IsConnected() && (LastError() == EmailResult::Timeout ||
                                            LastError() == EmailResult::UnexpectedReply ||
                                            LastError() == EmailResult::Aborted);
    if (IsConnected() || (SecurityMode() == Security::None && !dropped)) {
        Disconnect();
    }
    return ok;
}

} // namespace xamo
