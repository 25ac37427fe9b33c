#include "net/imap_session.h"

#include <string>

namespace xamo {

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
            // Nothing is sent: what the server said about it is the answer.
            KeepCapabilitiesAsReply();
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

void ImapSession::KeepCapabilitiesAsReply() {
    const std::string line = "* CAPABILITY " + CapabilityText();
    Reply() = TextBuffer(line.data(), line.size());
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
    if (candidates.IsEmpty()) {
        KeepCapabilitiesAsReply(); // nothing is sent
    }
    const SaslCredentials credentials{user_name_, password_, Host(), Port()};
    SaslWire wire(*this);
    return RunSaslLogin(candidates, credentials, wire);
}

} // namespace xamo
