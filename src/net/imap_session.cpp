#include "net/imap_session.h"

#include "codec/modified_utf7.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace xamo {

namespace {

// Responses are read in blocks this large: a 64 MB literal then takes a few hundred reads.
constexpr std::size_t kReceiveBlock = std::size_t{256} << 10;

std::uint32_t Clamp(std::uint64_t count) {
    return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

// Removes the callbacks a call installed, whatever way the call ends.
struct ReceiveProgressInstall {
    Connection& session;
    ~ReceiveProgressInstall() { session.SetReceiveProgress(nullptr, 0); }
};
struct SendProgressInstall {
    Connection& session;
    ~SendProgressInstall() { session.SetSendProgress(nullptr, 0); }
};

struct NamedBit {
    const char* name;
    std::uint32_t bit;
};

constexpr NamedBit kMessageFlags[] = {
    {"\\Seen", XAMO_IMAP_FLAG_SEEN},       {"\\Answered", XAMO_IMAP_FLAG_ANSWERED},
    {"\\Flagged", XAMO_IMAP_FLAG_FLAGGED}, {"\\Deleted", XAMO_IMAP_FLAG_DELETED},
    {"\\Draft", XAMO_IMAP_FLAG_DRAFT},     {"\\Recent", XAMO_IMAP_FLAG_RECENT},
};

constexpr NamedBit kFolderAttributes[] = {
    {"\\Noselect", XAMO_IMAP_FOLDER_NOSELECT},
    {"\\Noinferiors", XAMO_IMAP_FOLDER_NOINFERIORS},
    {"\\HasChildren", XAMO_IMAP_FOLDER_HAS_CHILDREN},
    {"\\HasNoChildren", XAMO_IMAP_FOLDER_HAS_NO_CHILDREN},
    {"\\Marked", XAMO_IMAP_FOLDER_MARKED},
    {"\\Unmarked", XAMO_IMAP_FOLDER_UNMARKED},
    {"\\NonExistent", XAMO_IMAP_FOLDER_NONEXISTENT},
    {"\\Subscribed", XAMO_IMAP_FOLDER_SUBSCRIBED},
    {"\\All", XAMO_IMAP_FOLDER_ALL},
    {"\\Archive", XAMO_IMAP_FOLDER_ARCHIVE},
    {"\\Drafts", XAMO_IMAP_FOLDER_DRAFTS},
    {"\\Flagged", XAMO_IMAP_FOLDER_FLAGGED},
    {"\\Junk", XAMO_IMAP_FOLDER_JUNK},
    {"\\Sent", XAMO_IMAP_FOLDER_SENT},
    {"\\Trash", XAMO_IMAP_FOLDER_TRASH},
};

template <std::size_t N> std::uint32_t BitsOf(const ImapValue& list, const NamedBit (&table)[N]) {
    std::uint32_t bits = 0;
    for (const ImapValue& item : list.items) {
        for (const NamedBit& entry : table) {
            if (item.IsAtom(entry.name)) {
                bits |= entry.bit;
            }
        }
    }
    return bits;
}

// "(\Seen \Flagged)" for the storable bits of `flags`.
std::string FlagList(std::uint32_t flags) {
    std::string list = "(";
    for (const NamedBit& entry : kMessageFlags) {
        if ((flags & entry.bit) != 0 && entry.bit != XAMO_IMAP_FLAG_RECENT) {
            if (list.size() > 1) {
                list += ' ';
            }
            list += entry.name;
        }
    }
    return list + ")";
}

// "YYYY-MM-DD" as an IMAP date ("7-Mar-2026"); false when it is not a real date.
bool ImapDate(const char* iso, std::string& out) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (std::strlen(iso) != 10 || iso[4] != '-' || iso[7] != '-') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < lengths[i]; ++j) {
            const char c = iso[starts[i] + j];
            if (c < '0' || c > '9') {
                return false;
            }
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    const int year = parts[0];
    const int month = parts[1];
    const int day = parts[2];
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) {
        return false;
    }
    out = std::to_string(day) + "-" + kMonths[month - 1] + "-" + std::string(iso, 4);
    return true;
}

// The UIDs as a sequence set, runs of consecutive UIDs written "a:b".
std::string SequenceSet(const std::vector<std::uint32_t>& uids) {
    std::string set;
    std::size_t i = 0;
    while (i < uids.size()) {
        std::size_t j = i;
        while (j + 1 < uids.size() && uids[j] != UINT32_MAX && uids[j + 1] == uids[j] + 1) {
            ++j;
        }
        if (!set.empty()) {
            set += ',';
        }
        set += std::to_string(uids[i]);
        if (j > i) {
            set += ':' + std::to_string(uids[j]);
        }
        i = j + 1;
    }
    return set;
}

// The value of a data item of a FETCH response ("UID", "BODY[]", ...), or nothing.
std::optional<ImapValue> FetchItem(const ImapResponse& response, std::string_view name) {
    if (response.Values().empty() || !response.Values()[0].IsList()) {
        return std::nullopt;
    }
    const ImapValueList items = response.Values()[0].items;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].IsAtom(name)) {
            return items[i + 1];
        }
    }
    return std::nullopt;
}

bool FetchUid(const ImapResponse& response, std::uint32_t& uid) {
    const std::optional<ImapValue> value = FetchItem(response, "UID");
    return value && value->ToNumber(uid);
}

bool HasEightBit(const char* text) {
    for (; text != nullptr && *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) > 0x7F) {
            return true;
        }
    }
    return false;
}

bool ValidFolderName(const char* folder) {
    std::string encoded;
    return folder != nullptr && *folder != '\0' && EncodeModifiedUtf7(folder, encoded);
}

// The streamed message's file: octets written as they arrive. After a write fails the rest is
// read and passed over, so the command ends in step and the session stays usable.
class FileSink final : public ImapResponseReader::LiteralSink,
                       public ImapResponseReader::LiteralRouter {
public:
    explicit FileSink(platform::File& file) : file_(file) {}
    bool Write(const char* data, std::size_t length) override {
        if (failed_ || !file_.Write(data, length)) {
            failed_ = true;
            return true;
        }
        written_ += length;
        written_any_ = true;
        return true;
    }
    // Only the one BODY[] literal the command asked for goes to the file.
    LiteralSink* Route(std::string_view so_far, std::uint64_t size) override {
        if (routed_) {
            return nullptr;
        }
        std::size_t end = so_far.size();
        if (end >= 2 && so_far.compare(end - 2, 2, "\r\n") == 0) {
            end -= 2;
        }
        const std::string announcement = " {" + std::to_string(size) + "}";
        if (end < announcement.size() ||
            so_far.compare(end - announcement.size(), announcement.size(), announcement) != 0) {
            return nullptr;
        }
        end -= announcement.size();
        const std::string_view item = "BODY[]";
        if (end < item.size() ||
            !EqualsNoCase(so_far.substr(end - item.size(), item.size()), item)) {
            return nullptr;
        }
        routed_ = true;
        expected_ = size;
        return this;
    }
    // Whether the whole message went into the file: the literal routed here, or the message
    // written by its value afterwards.
    bool Complete() const noexcept {
        return !failed_ && (routed_ ? written_ == expected_ : written_any_);
    }
    bool Failed() const noexcept { return failed_; }

private:
    platform::File& file_;
    bool routed_ = false;
    bool failed_ = false;
    std::uint64_t expected_ = 0;
    std::uint64_t written_ = 0;
    bool written_any_ = false;
};

// Installs a router for one call.
struct RouterInstall {
    ImapResponseReader& reader;
    ~RouterInstall() { reader.SetRouter(nullptr); }
};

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
    return std::make_unique<ImapCommand>(tag, verb, LiteralForm());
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
                if (!reader_.TakeResponse(response_)) {
                    // An untagged response this client cannot read (a server's own extension)
                    // is passed over: its end is known, so the stream stays in step. Any other
                    // might be the completion waited for, and a malformed one leaves nothing after
                    // it in step.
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
            if (code == EmailResult::Timeout && timed_out != nullptr && reader_.Received() == 0) {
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

template <class Untagged> bool ImapSession::Send(ImapCommand& command, Untagged& untagged) {
    for (std::size_t index = 0; index < command.Pieces().size(); ++index) {
        const ImapCommand::Piece& piece = command.Pieces()[index];
        TraceCommand(command, index);
        Connection::TextSource source(piece.text.data());
        if (!SendKeepingInput(source, piece.text.size(), false)) {
            return Broken(LastError());
        }
        if (!piece.await_continuation) {
            continue;
        }
        for (;;) {
            if (!ReadResponse(false)) {
                return false;
            }
            if (response_.IsContinuation()) {
                break;
            }
            if (response_.IsTagged()) {
                if (response_.Tag() != command.Tag()) {
                    continue;
                }
                // Refused before the literal was sent: the command has ended.
                return Complete() && Fail(EmailResult::UnexpectedReply);
            }
            if (!untagged(response_)) {
                return false;
            }
        }
    }
    return true;
}

template <class Untagged>
bool ImapSession::Run(ImapCommand& command, Untagged&& untagged, bool with_progress) {
    command_received_ = 0;
    if (!Send(command, untagged)) {
        return false;
    }
    return Finish(command.Tag(), untagged, with_progress);
}

template <class Untagged>
bool ImapSession::Finish(std::string_view tag, Untagged& untagged, bool with_progress) {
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

bool ImapSession::Login(const char* user_name, const char* password) {
    if (!Check(Need::Connection)) {
        return false;
    }
    if (logged_in_ || user_name == nullptr || password == nullptr) {
        return Fail(EmailResult::OperationFailed);
    }
    if (!user_name_.Set(user_name) || !password_.Set(password)) {
        return Fail(EmailResult::NoMemory);
    }
    capabilities_known_ = false;
    if (!allowed_.IsEmpty()) {
        if (!LoginWithMechanisms()) {
            return false;
        }
    } else {
        if (HasCapability("LOGINDISABLED")) {
            return Fail(EmailResult::AuthenticationFailed);
        }
        switch (LoginCommand()) {
        case SaslOutcome::Success:
            break;
        case SaslOutcome::Refused:
            return Fail(EmailResult::AuthenticationFailed);
        default:
            return false;
        }
    }
    logged_in_ = true;
    if (!capabilities_known_) {
        // The server's extensions may differ once logged in.
        auto ask = NewCommand("CAPABILITY");
        ask->Finish();
        return Run(*ask);
    }
    return true;
}

SaslOutcome ImapSession::LoginCommand() {
    auto command = NewCommand("LOGIN");
    command->MarkSecret();
    command->String(user_name_.Chars());
    command->String(password_.Chars());
    command->Finish();
    if (Run(*command)) {
        return SaslOutcome::Success;
    }
    switch (LastError()) {
    case EmailResult::ImapNo:
    case EmailResult::NotFound:
        return SaslOutcome::Refused;
    case EmailResult::ImapBad:
        return SaslOutcome::Unavailable;
    default:
        return SaslOutcome::Failed;
    }
}

AuthMechanismSet ImapSession::OfferedMechanisms() const {
    AuthMechanismSet sasl;
    for (const std::string& capability : capabilities_) {
        if (capability.size() > 5 &&
            EqualsNoCase(std::string_view(capability).substr(0, 5), "AUTH=")) {
            sasl.AddNames(std::string_view(capability).substr(5));
        }
    }
    // LOGIN stands for the LOGIN command here: SASL's LOGIN is passed over.
    AuthMechanismSet offered(sasl.Bits() & ~static_cast<std::uint32_t>(AuthMechanism::Login));
    if (!HasCapability("LOGINDISABLED")) {
        offered.Add(AuthMechanism::Login);
    }
    return offered;
}

// IMAP's side of a SASL exchange (RFC 9051 6.2.2, RFC 4959): AUTHENTICATE with its own tag, "+"
// continuation requests as challenges, the tagged completion as the end.
class ImapSession::SaslWire final : public SaslTransport {
public:
    explicit SaslWire(ImapSession& session) noexcept : session_(session) {}

    std::string CommandStart() override {
        tag_ = "A" + std::to_string(session_.next_tag_++);
        start_ = tag_ + " AUTHENTICATE ";
        return start_;
    }
    // RFC 4959 sets no limit; servers take lines of at least 8192 octets (RFC 7162 section 4).
    std::size_t MaxInitialLine() const noexcept override {
        return session_.HasCapability("SASL-IR") ? 8192 : 0;
    }
    bool SendSecretLine(const Credential& line, bool command) override {
        if (session_.Trace().IsOn()) {
            // The command shows up to the mechanism's name; everything else is masked.
            std::string shown = ProtocolTrace::kMask;
            if (command) {
                const std::string_view text(line.Chars(), line.Length());
                const std::size_t name_end = text.find_first_of(" \r", start_.size());
                shown = std::string(text.substr(0, name_end));
                if (text[name_end] == ' ') {
                    shown += std::string(" ") + ProtocolTrace::kMask;
                }
            }
            session_.Trace().Sent(session_.Handle(), shown + "\r\n");
        }
        Connection::TextSource source(line.Chars());
        if (!session_.SendKeepingInput(source, line.Length(), false)) {
            return session_.Broken(session_.LastError());
        }
        return true;
    }
    Turn ReadTurn(std::string_view& challenge) override {
        for (;;) {
            if (!session_.ReadResponse(false)) {
                return Turn::Failed;
            }
            const ImapResponse& response = session_.response_;
            if (response.IsContinuation()) {
                challenge = response.HumanText();
                return Turn::Challenge;
            }
            if (!response.IsTagged() || response.Tag() != tag_) {
                continue; // noted by the reader (capabilities, BYE); nothing else waits for it
            }
            if (session_.Complete()) {
                return Turn::Success;
            }
            const std::string_view code = response.Code();
            if (response.Status() == ImapStatus::No &&
                (EqualsNoCase(code, "AUTHENTICATIONFAILED") ||
                 EqualsNoCase(code, "AUTHORIZATIONFAILED") || EqualsNoCase(code, "EXPIRED"))) {
                return Turn::Refused;
            }
            return Turn::Unavailable;
        }
    }
    bool Cancel() override {
        session_.Trace().Sent(session_.Handle(), "*\r\n");
        Connection::TextSource source("*\r\n");
        if (!session_.SendKeepingInput(source, 3, false)) {
            return session_.Broken(session_.LastError());
        }
        std::string_view ignored;
        for (;;) {
            switch (ReadTurn(ignored)) {
            case Turn::Failed:
                return false;
            case Turn::Challenge:
                continue; // a server that goes on asking is read past until it ends
            default:
                return true;
            }
        }
    }
    void KeepReport(std::string_view report) override {
        // Kept after the tagged completion, which stays first.
        session_.Reply().Append(report);
        session_.Reply().Append("\r\n", 2);
    }
    bool Fail(EmailResult code) override { return session_.Fail(code); }
    bool HasOwnLogin() const noexcept override { return true; }
    SaslOutcome OwnLogin() override { return session_.LoginCommand(); }

private:
    ImapSession& session_;
    std::string tag_;
    std::string start_;
};

bool ImapSession::LoginWithMechanisms() {
    const AuthMechanismSet candidates = allowed_.Both(OfferedMechanisms());
    const SaslCredentials credentials{user_name_, password_, Host(), Port()};
    SaslWire wire(*this);
    return RunSaslLogin(candidates, credentials, wire);
}

bool ImapSession::ListFolders(std::vector<ImapFolder>& folders) {
    folders.clear();
    if (!Check(Need::Login)) {
        return false;
    }
    auto command = NewCommand("LIST");
    command->Word("\"\"").Word("\"*\"");
    if (HasCapability("SPECIAL-USE") && HasCapability("LIST-EXTENDED")) {
        command->Word("RETURN (CHILDREN SPECIAL-USE)");
    }
    command->Finish();
    std::vector<ImapFolder> found;
    const bool ok = Run(*command, [&found](ImapResponse& response) {
        if (!response.IsData("LIST") || response.Values().size() < 3) {
            return true;
        }
        const ImapValue& attributes = response.Values()[0];
        const ImapValue& delimiter = response.Values()[1];
        const ImapValue& name = response.Values()[2];
        if (!attributes.IsList() || !name.IsString()) {
            return true;
        }
        ImapFolder folder;
        folder.attributes = BitsOf(attributes, kFolderAttributes);
        if (delimiter.IsString() && delimiter.text.size() == 1) {
            folder.delimiter = delimiter.text[0];
        }
        if (EqualsNoCase(name.text, "INBOX")) {
            folder.name = "INBOX";
        } else if (!DecodeModifiedUtf7(name.text, folder.name)) {
            folder.name.assign(name.text);
        }
        found.push_back(std::move(folder));
        return true;
    });
    if (ok) {
        folders = std::move(found);
    }
    return ok;
}

bool ImapSession::Select(const char* folder, bool read_only, ImapFolderStatus& status) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand(read_only ? "EXAMINE" : "SELECT");
    command->Folder(folder);
    command->Finish();
    selected_ = false;
    ImapFolderStatus found;
    const bool ok = Run(*command, [&found](ImapResponse& response) {
        if (response.HasNumber() && response.IsData("EXISTS")) {
            found.messages = response.Number();
        } else if (response.HasNumber() && response.IsData("RECENT")) {
            found.recent = response.Number();
        } else if (response.Status() == ImapStatus::Ok && !response.Code().empty()) {
            ImapValue number;
            number.kind = ImapValue::Kind::Atom;
            number.text = response.CodeText();
            std::uint32_t value = 0;
            if (number.ToNumber(value)) {
                if (EqualsNoCase(response.Code(), "UIDVALIDITY")) {
                    found.uid_validity = value;
                } else if (EqualsNoCase(response.Code(), "UIDNEXT")) {
                    found.uid_next = value;
                } else if (EqualsNoCase(response.Code(), "UNSEEN")) {
                    found.first_unseen = value;
                }
            }
        }
        return true;
    });
    if (!ok) {
        return false;
    }
    found.read_only = EqualsNoCase(response_.Code(), "READ-ONLY");
    selected_ = true;
    status = found;
    return true;
}

bool ImapSession::Search(const ImapSearchCriteria& criteria, std::vector<std::uint32_t>& uids) {
    uids.clear();
    if (!Check(Need::Folder)) {
        return false;
    }
    std::string since;
    std::string before;
    if ((criteria.flags & ~static_cast<std::uint32_t>(XAMO_IMAP_SEARCH_ALL_FLAGS)) != 0 ||
        (criteria.since != nullptr && !ImapDate(criteria.since, since)) ||
        (criteria.before != nullptr && !ImapDate(criteria.before, before))) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("UID SEARCH");
    const char* const strings[] = {criteria.from, criteria.to, criteria.subject, criteria.text};
    for (const char* text : strings) {
        if (HasEightBit(text)) {
            command->Word("CHARSET UTF-8");
            break;
        }
    }
    static const NamedBit kConditions[] = {
        {"SEEN", XAMO_IMAP_SEARCH_SEEN},         {"UNSEEN", XAMO_IMAP_SEARCH_UNSEEN},
        {"FLAGGED", XAMO_IMAP_SEARCH_FLAGGED},   {"UNFLAGGED", XAMO_IMAP_SEARCH_UNFLAGGED},
        {"ANSWERED", XAMO_IMAP_SEARCH_ANSWERED}, {"UNANSWERED", XAMO_IMAP_SEARCH_UNANSWERED},
        {"DELETED", XAMO_IMAP_SEARCH_DELETED},   {"UNDELETED", XAMO_IMAP_SEARCH_UNDELETED},
    };
    bool any = false;
    for (const NamedBit& condition : kConditions) {
        if ((criteria.flags & condition.bit) != 0) {
            command->Word(condition.name);
            any = true;
        }
    }
    if (!since.empty()) {
        command->Word("SINCE").Word(since);
        any = true;
    }
    if (!before.empty()) {
        command->Word("BEFORE").Word(before);
        any = true;
    }
    const char* const keys[] = {"FROM", "TO", "SUBJECT", "TEXT"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (strings[i] != nullptr) {
            command->Word(keys[i]);
            command->String(strings[i]);
            any = true;
        }
    }
    if (!any) {
        command->Word("ALL");
    }
    command->Finish();
    std::vector<std::uint32_t> found;
    const bool ok = Run(*command, [&found](ImapResponse& response) {
        if (response.IsData("SEARCH")) {
            for (const ImapValue& value : response.Values()) {
                std::uint32_t uid = 0;
                if (value.ToNumber(uid)) {
                    found.push_back(uid);
                }
            }
        }
        return true;
    });
    if (ok) {
        uids = std::move(found);
    }
    return ok;
}

std::unique_ptr<ImapCommand> ImapSession::UidFetchCommand(const std::vector<std::uint32_t>& uids,
                                                          std::string_view items) {
    if (!Check(Need::Folder)) {
        return nullptr;
    }
    if (std::find(uids.begin(), uids.end(), 0u) != uids.end()) {
        Fail(EmailResult::InvalidParameter);
        return nullptr;
    }
    auto command = NewCommand("UID FETCH");
    command->Word(uids.empty() ? std::string("1:*") : SequenceSet(uids));
    command->Word(items);
    command->Finish();
    return command;
}

bool ImapSession::FetchInfo(const std::vector<std::uint32_t>& uids,
                            std::vector<ImapMessageInfo>& info) {
    info.clear();
    auto command = UidFetchCommand(uids, "(UID RFC822.SIZE FLAGS INTERNALDATE)");
    if (command == nullptr) {
        return false;
    }
    std::vector<ImapMessageInfo> found;
    const bool ok = Run(*command, [&found](ImapResponse& response) {
        ImapMessageInfo entry;
        if (!response.IsData("FETCH") || !FetchUid(response, entry.uid)) {
            return true;
        }
        const std::optional<ImapValue> size = FetchItem(response, "RFC822.SIZE");
        const std::optional<ImapValue> flags = FetchItem(response, "FLAGS");
        const std::optional<ImapValue> date = FetchItem(response, "INTERNALDATE");
        if (size) {
            size->ToNumber(entry.size);
        }
        if (flags && flags->IsList()) {
            entry.flags = BitsOf(*flags, kMessageFlags);
        }
        if (date && date->IsString()) {
            entry.internal_date.assign(date->text.substr(0, XAMO_IMAP_DATE_SIZE - 1));
        }
        found.push_back(std::move(entry));
        return true;
    });
    if (ok) {
        info = std::move(found);
    }
    return ok;
}

bool ImapSession::FetchBody(std::uint32_t uid, bool header_only, bool with_progress,
                            ImapResponseReader::LiteralSink* sink, SharedText* text) {
    const char* item = header_only ? "BODY[HEADER]" : "BODY[]";
    auto command = NewCommand("UID FETCH");
    command->Number(uid).Word(header_only ? "(UID BODY.PEEK[HEADER])" : "(UID BODY.PEEK[])");
    command->Finish();
    bool found = false;
    SharedText body;
    const bool ok = Run(
        *command,
        [&](ImapResponse& response) {
            std::uint32_t got = 0;
            if (found || !response.IsData("FETCH") || !FetchUid(response, got) || got != uid) {
                return true;
            }
            const std::optional<ImapValue> value = FetchItem(response, item);
            if (!value) {
                return true;
            }
            found = true;
            if (value->diverted) {
                return true;
            }
            if (sink != nullptr) {
                // Not streamed as it came (an empty message, or one sent as a quoted string):
                // written now.
                sink->Write(value->text.data(), value->text.size());
                return true;
            }
            if (value->IsNil()) {
                body = SharedText(std::string());
                return true;
            }
            // The message stays in the block it was read into: only a slice is handed on.
            const std::size_t offset =
                static_cast<std::size_t>(value->text.data() - response.Text().data());
            const std::size_t length = value->text.size();
            body = SharedText(response.TakeText()).Slice(offset, length);
            return true;
        },
        with_progress);
    if (!ok) {
        return false;
    }
    if (!found) {
        return Fail(EmailResult::NotFound);
    }
    if (text != nullptr) {
        *text = std::move(body);
    }
    return true;
}

bool ImapSession::FetchMessage(std::uint32_t uid, bool header_only, bool with_progress,
                               SharedText& text) {
    text.Release();
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    return FetchBody(uid, header_only, with_progress, nullptr, &text);
}

bool ImapSession::GetMessage(std::uint32_t uid, bool header_only, ReceiveProgressCallback progress,
                             std::uintptr_t progress_data,
                             std::unique_ptr<ParsedMessage>& message) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    std::unique_ptr<ParsedMessage> parsed(new (std::nothrow) ParsedMessage());
    if (parsed == nullptr) {
        return Fail(EmailResult::NoMemory);
    }
    SharedText text;
    {
        ReceiveProgressInstall install{*this};
        if (progress != nullptr) {
            SetReceiveProgress(progress, progress_data);
        }
        if (!FetchMessage(uid, header_only, progress != nullptr, text)) {
            return false;
        }
    }
    // Messages are texts: like a loaded file, one counts up to its first NUL octet.
    parsed->SetRawText(std::move(text));
    parsed->Parse(true);
    message = std::move(parsed);
    return true;
}

bool ImapSession::FetchHeaders(
    const std::vector<std::uint32_t>& uids,
    std::vector<std::pair<std::uint32_t, std::unique_ptr<ParsedMessage>>>& out) {
    out.clear();
    auto command = UidFetchCommand(uids, "(UID BODY.PEEK[HEADER])");
    if (command == nullptr) {
        return false;
    }
    std::vector<std::pair<std::uint32_t, std::unique_ptr<ParsedMessage>>> found;
    const bool ok = Run(*command, [&found](ImapResponse& response) {
        std::uint32_t uid = 0;
        if (!response.IsData("FETCH") || !FetchUid(response, uid)) {
            return true;
        }
        const std::optional<ImapValue> value = FetchItem(response, "BODY[HEADER]");
        if (!value || !(value->IsString() || value->IsNil())) {
            return true;
        }
        auto parsed = std::make_unique<ParsedMessage>();
        if (value->IsString()) {
            const std::size_t offset =
                static_cast<std::size_t>(value->text.data() - response.Text().data());
            const std::size_t length = value->text.size();
            parsed->SetRawText(SharedText(response.TakeText()).Slice(offset, length));
        } else {
            parsed->SetRawText(SharedText(std::string()));
        }
        parsed->Parse(true);
        found.emplace_back(uid, std::move(parsed));
        return true;
    });
    if (ok) {
        out = std::move(found);
    }
    return ok;
}

bool ImapSession::SaveMessage(std::uint32_t uid, const char* path, bool overwrite,
                              ReceiveProgressCallback progress, std::uintptr_t progress_data) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || path == nullptr || *path == '\0') {
        return Fail(EmailResult::InvalidParameter);
    }
    platform::File file;
    if (!file.Open(path, overwrite ? platform::File::Mode::CreateAlways
                                   : platform::File::Mode::CreateNew)) {
        return Fail(EmailResult::FileWriteFailed);
    }
    FileSink sink(file);
    bool ok = false;
    {
        RouterInstall router{reader_};
        reader_.SetRouter(&sink);
        ReceiveProgressInstall install{*this};
        if (progress != nullptr) {
            SetReceiveProgress(progress, progress_data);
        }
        ok = FetchBody(uid, false, progress != nullptr, &sink, nullptr);
    }
    if (ok && !sink.Complete()) {
        ok = Fail(sink.Failed() ? EmailResult::FileWriteFailed : EmailResult::NotFound);
    }
    if (ok) {
        file.Close();
    } else {
        // No partial file is left (a device such as /dev/null stays).
        platform::DiscardWrittenFile(file, path);
    }
    return ok;
}

bool ImapSession::StoreFlags(std::uint32_t uid, std::uint32_t flags, bool add) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || flags == 0 || (flags & ~static_cast<std::uint32_t>(XAMO_IMAP_FLAGS_STORABLE))) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("UID STORE");
    command->Number(uid).Word(add ? "+FLAGS.SILENT" : "-FLAGS.SILENT").Word(FlagList(flags));
    command->Finish();
    return Run(*command);
}

bool ImapSession::Copy(std::uint32_t uid, const char* folder) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || !ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("UID COPY");
    command->Number(uid);
    command->Folder(folder);
    command->Finish();
    return Run(*command);
}

bool ImapSession::Move(std::uint32_t uid, const char* folder) {
    if (!Check(Need::Folder)) {
        return false;
    }
    if (uid == 0 || !ValidFolderName(folder)) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (HasCapability("MOVE")) {
        auto command = NewCommand("UID MOVE");
        command->Number(uid);
        command->Folder(folder);
        command->Finish();
        return Run(*command);
    }
    if (!Copy(uid, folder) || !StoreFlags(uid, XAMO_IMAP_FLAG_DELETED, true)) {
        return false;
    }
    if (HasCapability("UIDPLUS")) {
        auto command = NewCommand("UID EXPUNGE");
        command->Number(uid);
        command->Finish();
        return Run(*command);
    }
    return Expunge();
}

bool ImapSession::Expunge() {
    if (!Check(Need::Folder)) {
        return false;
    }
    auto command = NewCommand("EXPUNGE");
    command->Finish();
    return Run(*command);
}

bool ImapSession::Append(const char* folder, std::string_view message, std::uint32_t flags,
                         bool with_progress) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (!ValidFolderName(folder) ||
        (flags & ~static_cast<std::uint32_t>(XAMO_IMAP_FLAGS_STORABLE)) != 0) {
        return Fail(EmailResult::InvalidParameter);
    }
    auto command = NewCommand("APPEND");
    command->Folder(folder);
    if (flags != 0) {
        command->Word(FlagList(flags));
    }
    command->AnnounceLiteral(message.size());
    command->Finish();
    auto ignore = [](ImapResponse&) { return true; };
    command_received_ = 0;
    if (!Send(*command, ignore)) {
        return false;
    }
    Trace().SentMessageText(Handle(), message.size());
    Connection::TextSource source(message.data());
    Connection::TextSource end("\r\n");
    if (!SendKeepingInput(source, message.size(), with_progress) ||
        !SendKeepingInput(end, 2, false)) {
        return IsConnected() ? Broken(LastError()) : false;
    }
    return Finish(command->Tag(), ignore, false);
}

bool ImapSession::Noop() {
    if (!Check(Need::Connection)) {
        return false;
    }
    auto command = NewCommand("NOOP");
    command->Finish();
    return Run(*command);
}

bool ImapSession::Idle(std::int32_t seconds, ImapIdleCallback callback, std::uintptr_t data) {
    if (!Check(Need::Login)) {
        return false;
    }
    if (seconds < 1 || callback == nullptr) {
        return Fail(EmailResult::InvalidParameter);
    }
    if (!HasCapability("IDLE")) {
        return Fail(EmailResult::OperationFailed);
    }
    bool go_on = true;
    // Hands a change to the callback; after it asked to stop, changes are only noted.
    auto dispatch = [&](ImapResponse& response) {
        if (!response.HasNumber() || !go_on) {
            return true;
        }
        std::int32_t event = 0;
        if (response.IsData("EXISTS")) {
            event = XAMO_IMAP_EVENT_EXISTS;
        } else if (response.IsData("EXPUNGE")) {
            event = XAMO_IMAP_EVENT_EXPUNGE;
        } else if (response.IsData("FETCH")) {
            event = XAMO_IMAP_EVENT_FETCH;
        }
        if (event != 0 && callback(Handle(), event, response.Number(), data) == 0) {
            go_on = false;
        }
        return true;
    };
    const std::uint64_t end = platform::TickCountMilliseconds() + std::uint64_t(seconds) * 1000;
    while (go_on && platform::TickCountMilliseconds() < end) {
        auto command = NewCommand("IDLE");
        command->Finish();
        command_received_ = 0;
        TraceCommand(*command, 0);
        Connection::TextSource source(command->Pieces()[0].text.data());
        if (!SendKeepingInput(source, command->Pieces()[0].text.size(), false)) {
            return Broken(LastError());
        }
        // Wait for the continuation request; changes may come before it.
        for (;;) {
            if (!ReadResponse(false)) {
                return false;
            }
            if (response_.IsContinuation()) {
                break;
            }
            if (response_.IsTagged() && response_.Tag() == command->Tag()) {
                return Complete() && Fail(EmailResult::UnexpectedReply);
            }
            dispatch(response_);
        }
        const std::uint64_t renew =
            platform::TickCountMilliseconds() + std::uint64_t(idle_renewal_) * 1000;
        bool ended_by_server = false;
        for (;;) {
            const std::uint64_t now = platform::TickCountMilliseconds();
            const std::uint64_t until = std::min(end, renew);
            if (!go_on || now >= until) {
                break;
            }
            const std::int32_t wait = static_cast<std::int32_t>((until - now + 999) / 1000);
            bool timed_out = false;
            if (!ReadResponse(false, wait, &timed_out)) {
                if (timed_out) {
                    continue;
                }
                return false;
            }
            if (response_.IsTagged() && response_.Tag() == command->Tag()) {
                // The server ended the IDLE itself; start another if time is left.
                if (!Complete()) {
                    return false;
                }
                ended_by_server = true;
                break;
            }
            if (response_.Status() == ImapStatus::None) {
                dispatch(response_);
            }
        }
        if (ended_by_server) {
            continue;
        }
        Trace().Sent(Handle(), "DONE\r\n");
        Connection::TextSource done("DONE\r\n");
        if (!SendKeepingInput(done, 6, false)) {
            return Broken(LastError());
        }
        if (!Finish(command->Tag(), dispatch, false)) {
            return false;
        }
    }
    return true;
}

} // namespace xamo
