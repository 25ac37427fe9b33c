/*
 * Counts its calls in round_, which is never reset, so one object serves one exchange: token
 * message, then one empty answer, then Broken.
 */
#include "net/sasl_xoauth2.h"

namespace xamo {

SaslMechanism::Step SaslXOAuth2::Respond(std::string_view, Credential& answer) {
    const int round = round_++;
    if (round == 1) {
        // The error challenge: the empty answer lets the server end the exchange.
        return answer.Assign("", 0) ? Step::Answer : NoMemory();
    }
    if (round > 1) {
        return Step::Broken;
    }
    const Credential& user = credentials_.user_name;
    const Credential& token = credentials_.secret;
    // The separator literal is split after \x01 because a hex escape takes in every hex digit
    // after it, here the "a" of "auth".
    if (!answer.Assign("user=", 5) ||
        !answer.Append(user.Chars() != nullptr ? user.Chars() : "", user.Length()) ||
        !answer.Append("\x01"
                       "auth=Bearer ") ||
        !answer.Append(token.Chars() != nullptr ? token.Chars() : "", token.Length()) ||
        !answer.Append("\x01\x01", 2)) {
        return NoMemory();
    }
    return Step::Answer;
}

} // namespace xamo
