#include "net/sasl_cram_md5.h"

#include "platform/crypto.h"

namespace xamo {

SaslMechanism::Step SaslCramMd5::Respond(std::string_view challenge, Credential& answer) {
    if (sent_ || challenge.empty()) {
        return Step::Broken;
    }
    sent_ = true;
    const Credential& password = credentials_.secret;
    std::uint8_t mac[platform::kMd5Size];
    if (!platform::HmacMd5(password.Chars(), password.Length(), challenge.data(), challenge.size(),
                           mac)) {
        WipeMemory(mac, sizeof mac);
        return Step::Broken;
    }
    static const char kDigits[] = "0123456789abcdef";
    char hex[2 * platform::kMd5Size];
    for (std::size_t i = 0; i < platform::kMd5Size; ++i) {
        hex[2 * i] = kDigits[mac[i] >> 4];
        hex[2 * i + 1] = kDigits[mac[i] & 15];
    }
    WipeMemory(mac, sizeof mac);
    const Credential& user = credentials_.user_name;
    const bool ok = answer.Assign(user.Chars() != nullptr ? user.Chars() : "", user.Length()) &&
                    answer.Append(" ", 1) && answer.Append(hex, sizeof hex);
    WipeMemory(hex, sizeof hex);
    return ok ? Step::Answer : NoMemory();
}

} // namespace xamo
