#include "net/sasl_oauthbearer.h"

#include <cstdio>

namespace xamo {

SaslMechanism::Step SaslOAuthBearer::Respond(std::string_view, Credential& answer) {
    const int round = round_++;
    if (round == 1) {
        return answer.Assign("\x01", 1) ? Step::Answer : NoMemory();
    }
    if (round > 1) {
        return Step::Broken;
    }
    char port[16];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(credentials_.port));
    const Credential& token = credentials_.secret;
    const char* host = credentials_.host != nullptr ? credentials_.host : "";
    if (!answer.Assign("n,a=", 4) || !AppendSaslName(answer, credentials_.user_name) ||
        !answer.Append(",\x01"
                       "host=") ||
        !answer.Append(host) ||
        !answer.Append("\x01"
                       "port=") ||
        !answer.Append(port) ||
        !answer.Append("\x01"
                       "auth=Bearer ") ||
        !answer.Append(token.Chars() != nullptr ? token.Chars() : "", token.Length()) ||
        !answer.Append("\x01\x01", 2)) {
        return NoMemory();
    }
    return Step::Answer;
}

} // namespace xamo
