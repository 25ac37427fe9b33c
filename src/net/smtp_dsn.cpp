#include "net/smtp_dsn.h"

#include "codec/xtext.h"

#include <utility>

namespace xamo {

bool SmtpDsn::IsValidNotify(std::uint32_t notify) noexcept {
    const std::uint32_t asked = kNotifySuccess | kNotifyFailure | kNotifyDelay;
    return notify == kNotifyNever || (notify & ~asked) == 0;
}

bool SmtpDsn::IsValidReturn(std::int32_t ret) noexcept {
    return ret == static_cast<std::int32_t>(Return::Unset) ||
           ret == static_cast<std::int32_t>(Return::Full) ||
           ret == static_cast<std::int32_t>(Return::Headers);
}

bool SmtpDsn::IsValidEnvelopeId(const char* envid) noexcept {
    if (envid == nullptr) {
        return true;
    }
    std::size_t length = 0;
    for (const char* p = envid; *p != '\0'; ++p, ++length) {
        if (length == kMaxEnvelopeId || *p < ' ' || *p > '~') {
            return false;
        }
    }
    return true;
}

void SmtpDsn::Set(std::uint32_t notify, Return ret, const char* envid) {
    std::string copy(envid != nullptr ? envid : "");
    notify_ = notify;
    ret_ = ret;
    envelope_id_ = std::move(copy);
}

void SmtpDsn::AppendMailParameters(std::string& parameters) const {
    if (ret_ == Return::Full) {
        parameters += " RET=FULL";
    } else if (ret_ == Return::Headers) {
        parameters += " RET=HDRS";
    }
    if (!envelope_id_.empty()) {
        parameters += " ENVID=";
        AppendXtext(parameters, envelope_id_);
    }
}

void SmtpDsn::AppendRecipientParameters(std::string_view address, std::string& parameters) const {
    if (notify_ != 0) {
        parameters += " NOTIFY=";
        if (notify_ == kNotifyNever) {
            parameters += "NEVER";
        } else {
            // In a fixed order, separated by commas.
            const char* separator = "";
            const std::pair<std::uint32_t, const char*> names[] = {
                {kNotifySuccess, "SUCCESS"}, {kNotifyFailure, "FAILURE"}, {kNotifyDelay, "DELAY"}};
            for (const auto& name : names) {
                if ((notify_ & name.first) != 0) {
                    parameters.append(separator).append(name.second);
                    separator = ",";
                }
            }
        }
    }
    if (!IsRequested() || address.empty()) {
        return;
    }
    for (const char c : address) {
        if ((static_cast<unsigned char>(c) & 0x80) != 0) {
            return;
        }
    }
    parameters += " ORCPT=rfc822;";
    AppendXtext(parameters, address);
}

} // namespace xamo
