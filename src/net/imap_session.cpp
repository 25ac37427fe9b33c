#include "net/imap_session.h"

#include "net/imap_syntax.h"

#include <algorithm>
#include <utility>

namespace xamo {

namespace {

// Responses are read in blocks this large: a 64 MB literal then takes a few hundred reads.
constexpr std::size_t kReceiveBlock = std::size_t{256} << 10;

std::uint32_t Clamp(std::uint64_t count) {
    return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

} // namespace

ImapSession::ImapSession() noexcept : Connection(SessionKind::Imap) {
    SetPort(kDefaultPort);
}

ImapSession::~ImapSession() = default;

void ImapSession::ForgetState() noexcept {
    logged_in_ = false;
    selected_ = false;
    bye_ = false;
    capabilities_.clear();
    capabilities_known_ = false;
    id_known_ = false;
    qresync_ = false;
    utf8_ = false;
    ForgetSaved();
    server_id_.clear();
    reader_.Reset();
    block_used_ = 0;
    block_filled_ = 0;
}

bool ImapSession::Broken(EmailResult code) {
    if (IsConnected()) {
        Connection::Disconnect();
    }
    ForgetState();
    return Fail(code);
}

bool ImapSession::Check(Need need) {
    if (!IsConnected() || (need != Need::Connection && !logged_in_) ||
        (need == Need::Folder && !selected_)) {
        return Fail(EmailResult::OperationFailed);
    }
    return true;
}

ImapCommand::LiteralForm ImapSession::LiteralForm() const noexcept {
    if (HasCapability("LITERAL+")) {
        return ImapCommand::LiteralForm::NonSynchronizing;
    }
    if (HasCapability("LITERAL-")) {
        return ImapCommand::LiteralForm::SmallOnly;
    }
    return ImapCommand::LiteralForm::Synchronizing;
}

std::unique_ptr<ImapCommand> ImapSession::NewCommand(std::string_view verb) {
    const std::string tag = "A" + std::to_string(next_tag_++);
    auto command = std::make_unique<ImapCommand>(tag, verb, LiteralForm());
    command->SetUtf8(utf8_);
    return command;
}

bool ImapSession::HasCapability(std::string_view name) const noexcept {
    for (const std::string& capability : capabilities_) {
        if (EqualsNoCase(capability, name)) {
            return true;
        }
    }
    return false;
}

std::string ImapSession::CapabilityText() const {
    std::string text;
    for (const std::string& capability : capabilities_) {
        if (!text.empty()) {
            text += ' ';
        }
        text += capability;
    }
    return text;
}

void ImapSession::SetCapabilities(std::string_view text) {
    capabilities_.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) {
            capabilities_.emplace_back(text.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    capabilities_known_ = true;
}

void ImapSession::Notice(const ImapResponse& response) {
    if (EqualsNoCase(response.Code(), "CAPABILITY")) {
        SetCapabilities(response.CodeText());
    }
    if (response.GetKind() != ImapResponse::Kind::Untagged) {
        return;
    }
    if (response.Status() == ImapStatus::Bye) {
        bye_ = true;
        const std::string_view line = response.FirstLine();
        Reply() = TextBuffer(line.data(), line.size());
    } else if (response.IsData("CAPABILITY")) {
        std::string text;
        for (const ImapValue& value : response.Values()) {
            if (value.IsString()) {
                if (!text.empty()) {
                    text += ' ';
                }
                text.append(value.text);
            }
        }
        SetCapabilities(text);
    }
}

bool ImapSession::ReadResponse(bool with_progress, std::int32_t seconds, bool* timed_out) {
    if (block_.empty()) {
        block_.resize(kReceiveBlock);
    }
    for (;;) {
        if (block_used_ < block_filled_) {
            block_used_ += reader_.Feed(block_.data() + block_used_, block_filled_ - block_used_);
            switch (reader_.GetState()) {
            case ImapResponseReader::State::Incomplete:
                break;
            case ImapResponseReader::State::Complete: {
                TraceResponse();
                command_received_ += reader_.Received();
                const bool parsed = reader_.TakeResponse(response_);
                if (imap::HasMalformedNumber(response_.Text())) {
                    // A message number that does not fit or has a sign: no server sends it, and
                    // whatever it stands for cannot be trusted.
                    return Broken(EmailResult::UnexpectedReply);
                }
                if (!parsed) {
                    // An untagged response this client cannot read (a server's own extension)
                    // is passed over: its end is known, so the stream stays in step. Any other
                    // might be the completion waited for, and a malformed one leaves nothing
                    // after it in step.
                    if (response_.Text().compare(0, 2, "* ") == 0 &&
                        reader_.GetState() == ImapResponseReader::State::Incomplete) {
                        continue;
                    }
                    return Broken(EmailResult::UnexpectedReply);
                }
                Notice(response_);
                if (with_progress && !ReportReceived(Clamp(command_received_))) {
                    return Broken(EmailResult::Aborted);
                }
                return true;
            }
            case ImapResponseReader::State::TooLarge:
            case ImapResponseReader::State::Malformed:
                return Broken(EmailResult::UnexpectedReply);
            case ImapResponseReader::State::SinkFailed:
                return Broken(EmailResult::OperationFailed);
            case ImapResponseReader::State::NoMemory:
                return Broken(EmailResult::NoMemory);
            }
        }
        if (with_progress && !ReportReceived(Clamp(command_received_ + reader_.Received()))) {
            return Broken(EmailResult::Aborted);
        }
        std::size_t got = 0;
        if (!ReceiveSome(block_.data(), block_.size(), got, seconds)) {
            EmailResult code = LastError();
            if (code == EmailResult::Timeout && timed_out != nullptr && reader_.Received() == 0 &&
                IsConnected()) {
                *timed_out = true;
                return false;
            }
            if (code == EmailResult::ConnectionClosed && bye_) {
                code = EmailResult::ServerBye;
            }
            return Broken(code);
        }
        block_used_ = 0;
        block_filled_ = got;
    }
}

void ImapSession::TraceResponse() {
    if (!Trace().IsOn()) {
        return;
    }
    const std::string_view text = reader_.CompleteText();
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos || line_end + 1 == text.size()) {
        Trace().Received(Handle(), text);
        return;
    }
    // Literals (message texts, header blocks) are reported by their size, not line by line.
    Trace().Received(Handle(), text.substr(0, line_end + 1));
    Trace().Note(Handle(), "(rest of the response, " +
                               std::to_string(reader_.Received() - line_end - 1) + " octets)");
}

void ImapSession::TraceCommand(const ImapCommand& command, std::size_t piece) {
    if (!Trace().IsOn()) {
        return;
    }
    if (command.IsSecret()) {
        // The verb shows; every value after it (user name, password, answers) is masked.
        if (piece == 0) {
            Trace().Sent(Handle(), std::string(command.Tag()) + " " + std::string(command.Verb()) +
                                       " " + ProtocolTrace::kMask + "\r\n");
        }
        return;
    }
    Trace().Sent(Handle(), command.Pieces()[piece].text);
}

bool ImapSession::Complete() {
    const std::string_view line = response_.FirstLine();
    Reply() = TextBuffer(line.data(), line.size());
    switch (response_.Status()) {
    case ImapStatus::Ok:
        return true;
    case ImapStatus::No:
        if (EqualsNoCase(response_.Code(), "TRYCREATE") ||
            EqualsNoCase(response_.Code(), "NONEXISTENT")) {
            return Fail(EmailResult::NotFound);
        }
        return Fail(EmailResult::ImapNo);
    default:
        return Fail(EmailResult::ImapBad);
    }
}

bool ImapSession::Send(ImapCommand& command, Untagged untagged) {
    for (std::size_t index = 0; index < command.Pieces().size(); ++index) {
        const ImapCommand::Piece& piece = command.Pieces()[index];
        TraceCommand(command, index);
        Connection::TextSource source(piece.text.data());
        if (!SendKeepingInput(source, piece.text.size(), false)) {
            return Broken(LastError());
        }
        if (piece.await_continuation && !AwaitContinuation(command.Tag(), untagged)) {
            return false;
        }
    }
    return true;
}

bool ImapSession::AwaitContinuation(std::string_view tag, Untagged untagged) {
    for (;;) {
        if (!ReadResponse(false)) {
            return false;
        }
        if (response_.IsContinuation()) {
            return true;
        }
        if (response_.IsTagged()) {
            if (response_.Tag() != tag) {
                continue;
            }
            // Refused before the rest was sent: the command has ended.
            return Complete() && Fail(EmailResult::UnexpectedReply);
        }
        if (!untagged(response_)) {
            return false;
        }
    }
}

bool ImapSession::Run(ImapCommand& command, Untagged untagged, bool with_progress) {
    command_received_ = 0;
    if (!Send(command, untagged)) {
        return false;
    }
    return Finish(command.Tag(), untagged, with_progress);
}

bool ImapSession::Finish(std::string_view tag, Untagged untagged, bool with_progress) {
    for (;;) {
        if (!ReadResponse(with_progress)) {
            return false;
        }
        if (response_.IsTagged()) {
            if (response_.Tag() == tag) {
                return Complete();
            }
            continue; // not ours: nothing waits for it
        }
        if (response_.IsContinuation()) {
            return Broken(EmailResult::UnexpectedReply);
        }
        if (response_.Status() == ImapStatus::Bye) {
            continue; // the close that follows ends the command
        }
        if (!untagged(response_)) {
            return false;
        }
    }
}

bool ImapSession::Run(ImapCommand& command) {
    return Run(command, [](ImapResponse&) { return true; });
}

bool ImapSession::Greet() {
    if (!ReadResponse(false)) {
        return false;
    }
    const std::string_view line = response_.FirstLine();
    Reply() = TextBuffer(line.data(), line.size());
    if (response_.Status() == ImapStatus::Bye) {
        return Broken(EmailResult::ServerBye);
    }
    if (response_.GetKind() != ImapResponse::Kind::Untagged ||
        (response_.Status() != ImapStatus::Ok && response_.Status() != ImapStatus::Preauth)) {
        return Broken(EmailResult::UnexpectedReply);
    }
    logged_in_ = response_.Status() == ImapStatus::Preauth;
    return capabilities_known_ || AskCapabilities();
}

bool ImapSession::AskCapabilities() {
    auto command = NewCommand("CAPABILITY");
    command->Finish();
    return Run(*command);
}

bool ImapSession::StartTlsCommand() {
    // A session logged in by its greeting (PREAUTH) cannot start TLS any more (RFC 9051 6.2.1).
    if (!logged_in_ && HasCapability("STARTTLS")) {
        auto command = NewCommand("STARTTLS");
        command->Finish();
        if (Run(*command)) {
            // Octets after the OK came before the handshake, unprotected: StartTls refuses them.
            const bool clean = block_used_ == block_filled_ && reader_.Received() == 0;
            block_used_ = 0;
            block_filled_ = 0;
            if (!StartTls(clean)) {
                ForgetState();
                return false;
            }
            // What the server said before TLS may have been changed on the way: ask again.
            capabilities_.clear();
            capabilities_known_ = false;
            return AskCapabilities();
        }
        if (!IsConnected()) {
            return false;
        }
    }
    return RequiresTls() ? Fail(EmailResult::TlsNotOffered) : true;
}

bool ImapSession::Connect() {
    ForgetState();
    if (!WantsStartTls()) {
        return Connection::Connect() && Greet();
    }
    bool ok;
    {
        // Before STARTTLS only the greeting's CAPABILITY and STARTTLS go out in the clear.
        Negotiation negotiation(*this);
        ok = Connection::Connect() && Greet() && StartTlsCommand();
    }
    if (!ok && RequiresTls() && IsConnected() && !IsSecure()) {
        // Never left open unprotected, where a later command could carry a credential.
        Abandon(LastError());
        ForgetState();
    }
    return ok;
}

bool ImapSession::Disconnect() {
    if (!IsConnected()) {
        return true;
    }
    auto command = NewCommand("LOGOUT");
    command->Finish();
    bool ok = Run(*command);
    if (!ok && LastError() == EmailResult::ServerBye) {
        ok = true; // the server closed after its BYE without the tagged OK
    }
    if (IsConnected() && !Connection::Disconnect()) {
        return false;
    }
    ForgetState();
    return ok;
}

bool ImapSession::Noop() {
    if (!Check(Need::Connection)) {
        return false;
    }
    auto command = NewCommand("NOOP");
    command->Finish();
    return Run(*command);
}

} // namespace xamo
