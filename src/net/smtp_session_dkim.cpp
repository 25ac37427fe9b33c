// DKIM signing of what an SMTP session sends.
#include "net/smtp_session.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

namespace xamo {

namespace {

// The data text as DataText sends it, before dot-stuffing: up to the first NUL, every bare CR
// and bare LF made CR LF, and a CR LF at the end.
std::string WireText(const char* text) {
    const std::string_view view(text);
    // The usual text has only CR LF pairs: counted with memchr and copied whole.
    std::size_t pairs = 0;
    std::size_t returns = 0;
    for (const char* p = view.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', view.size() - (p - view.data())))) !=
         nullptr;
         ++p) {
        if (p == view.data() || p[-1] != '\r') {
            pairs = SIZE_MAX;
            break;
        }
        ++pairs;
    }
    if (pairs != SIZE_MAX) {
        for (const char* p = view.data();
             (p = static_cast<const char*>(
                  std::memchr(p, '\r', view.size() - (p - view.data())))) != nullptr;
             ++p) {
            ++returns;
        }
    }
    if (pairs == returns && view.size() >= 2 && view.compare(view.size() - 2, 2, "\r\n") == 0) {
        return std::string(view);
    }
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
        signed_text = std::move(wire);
        signed_text.insert(0, fields);
        return true;
    } catch (...) {
        return Fail(EmailResult::NoMemory);
    }
}

} // namespace xamo
