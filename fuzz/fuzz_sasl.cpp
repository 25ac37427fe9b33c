// Plays arbitrary server challenges to every login mechanism: the first octet picks the
// mechanism, the rest are challenges separated by NUL octets. No challenge may crash one or
// make it read or write out of bounds.
#include "net/auth_mechanism_set.h"
#include "net/sasl_mechanism.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace xamo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A huge iteration count only makes the run slow; the count's limits have their own tests.
    const std::size_t count = input.find("i=");
    if (count != std::string_view::npos &&
        input.substr(count + 2).find_first_not_of("0123456789") > 5) {
        return 0;
    }
    Credential user;
    Credential secret;
    user.Set("user,=name");
    secret.Set("pencil");
    const SaslCredentials credentials{user, secret, "mail.example.com", 587};
    const AuthMechanism which = AuthMechanismSet::kPreference[data[0] % AuthMechanismSet::kCount];
    auto mechanism = SaslMechanism::Create(which, credentials);
    if (mechanism == nullptr) {
        return 0;
    }
    std::size_t start = 0;
    bool ended = false;
    while (!ended && start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        Credential answer;
        ended = mechanism->Respond(input.substr(start, end - start), answer) !=
                SaslMechanism::Step::Answer;
        start = end + 1;
    }
    return 0;
}
