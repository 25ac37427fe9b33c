// DKIM signing of what an SMTP session sends.
#include "net/smtp_session.h"

#include <ctime>

namespace xamo {

namespace {

// The data text as DataText sends it, before dot-stuffing: up to the first NUL, every bare CR
// and bare LF made CR LF, and a CR LF at the end.
std::string WireText(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r') {
            out += "\r\n";
            if (p[1] == '\n') {
                ++p;
            }
        } else if (*p == '\n') {
            out += "\r\n";
        } else {
            out += *p;
        }
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        out += "\r\n";
    }
    return out;
}

} // namespace

bool SmtpSession::AddDkimSigner(std::shared_ptr<const DkimSigner> signer) noexcept {
    try {
        dkim_signers_.push_back(std::move(signer));
        return true;
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
}

bool SmtpSession::SignForSending(const char* text, std::string& signed_text) {
    try {
        const std::string wire = WireText(text);
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        std::string fields;
        for (const auto& signer : dkim_signers_) {
            std::string field;
            const EmailResult result = signer->Sign(wire, now, field);
            if (result != EmailResult::Success) {
                return Fail(result);
            }
            fields += field;
        }
        signed_text = fields + wire;
        return true;
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
}

} // namespace xamo
