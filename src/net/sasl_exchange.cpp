#include "net/sasl_exchange.h"

#include "codec/base64.h"
#include "core/text_buffer.h"

#include <memory>

namespace xamo {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

SaslOutcome CancelWith(SaslTransport& transport, SaslOutcome outcome) {
    return transport.Cancel() ? outcome : SaslOutcome::Failed;
}

SaslOutcome CancelOutOfMemory(SaslTransport& transport) {
    transport.Cancel();
    transport.Fail(EmailResult::NoMemory);
    return SaslOutcome::Failed;
}

} // namespace

SaslOutcome RunSaslExchange(SaslMechanism& mechanism, SaslTransport& transport) {
    using Step = SaslMechanism::Step;
    const std::string command = transport.CommandStart() + mechanism.Name();
    Credential answer;
    Credential line;
    // An initial response too long for the command line is held for the empty challenge.
    bool held = false;
    bool answered = false;
    if (mechanism.ClientFirst()) {
        if (mechanism.Respond(std::string_view(), answer) != Step::Answer ||
            !EncodeSaslLine(command + " ", answer, true, line)) {
            transport.Fail(EmailResult::NoMemory);
            return SaslOutcome::Failed;
        }
        answered = true;
        if (line.Length() > transport.MaxInitialLine()) {
            held = true;
            line.Clear();
        }
    }
    if (line.IsNull() &&
        (!line.Assign(command.data(), command.size()) || !line.Append("\r\n", 2))) {
        transport.Fail(EmailResult::NoMemory);
        return SaslOutcome::Failed;
    }
    bool sent = transport.SendSecretLine(line, true);
    line.Clear();
    if (!held) {
        answer.Clear();
    }
    if (!sent) {
        return SaslOutcome::Failed;
    }
    // The server's explanation of a refusal, when the mechanism sends one as a challenge.
    TextBuffer report;
    for (;;) {
        std::string_view text;
        const SaslTransport::Turn turn = transport.ReadTurn(text);
        switch (turn) {
        case SaslTransport::Turn::Failed:
            return SaslOutcome::Failed;
        case SaslTransport::Turn::Success:
            return mechanism.ServerVerified() ? SaslOutcome::Success : SaslOutcome::Untrusted;
        case SaslTransport::Turn::Refused:
        case SaslTransport::Turn::Unavailable:
            if (!report.IsNull()) {
                transport.KeepReport(report.View());
            }
            return turn == SaslTransport::Turn::Refused ? SaslOutcome::Refused
                                                        : SaslOutcome::Unavailable;
        case SaslTransport::Turn::Challenge:
            break;
        }
        if (!held) {
            text = Trimmed(text);
            TextBuffer challenge;
            if (!text.empty() && !DecodeBase64(challenge, text.data(), text.size())) {
                return CancelOutOfMemory(transport);
            }
            if (answered && mechanism.ChallengesReportErrors()) {
                report = TextBuffer(challenge.View().data(), challenge.View().size());
            }
            const Step step = mechanism.Respond(challenge.View(), answer);
            answered = true;
            if (step == Step::Untrusted) {
                return CancelWith(transport, SaslOutcome::Untrusted);
            }
            if (step == Step::Broken) {
                return mechanism.OutOfMemory() ? CancelOutOfMemory(transport)
                                               : CancelWith(transport, SaslOutcome::Unavailable);
            }
        }
        held = false;
        const bool encoded = EncodeSaslLine("", answer, false, line);
        answer.Clear();
        if (!encoded) {
            return CancelOutOfMemory(transport);
        }
        sent = transport.SendSecretLine(line, false);
        line.Clear();
        if (!sent) {
            return SaslOutcome::Failed;
        }
    }
}

bool RunSaslLogin(AuthMechanismSet candidates, const SaslCredentials& credentials,
                  SaslTransport& transport) {
    if (candidates.IsEmpty()) {
        return transport.Fail(EmailResult::NoAllowedMechanism);
    }
    for (AuthMechanism which : AuthMechanismSet::kPreference) {
        if (!candidates.Has(which)) {
            continue;
        }
        SaslOutcome outcome;
        if (which == AuthMechanism::Login && transport.HasOwnLogin()) {
            outcome = transport.OwnLogin();
        } else {
            std::unique_ptr<SaslMechanism> mechanism = SaslMechanism::Create(which, credentials);
            if (mechanism == nullptr) {
                return transport.Fail(EmailResult::NoMemory);
            }
            outcome = RunSaslExchange(*mechanism, transport);
        }
        switch (outcome) {
        case SaslOutcome::Success:
            return true;
        case SaslOutcome::Failed:
            return false;
        case SaslOutcome::Refused:
        case SaslOutcome::Untrusted:
            return transport.Fail(EmailResult::AuthenticationFailed);
        case SaslOutcome::Unavailable:
            break;
        }
    }
    return transport.Fail(EmailResult::AuthenticationFailed);
}

} // namespace xamo
