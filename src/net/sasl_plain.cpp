#include "net/sasl_plain.h"

namespace xamo {

SaslMechanism::Step SaslPlain::Respond(std::string_view, Credential& answer) {
    // One message only: a second challenge is out of turn.
    if (sent_) {
        return Step::Broken;
    }
    sent_ = true;
    const Credential& user = credentials_.user_name;
    const Credential& password = credentials_.secret;
    if (!answer.Assign("", 0) || !answer.Append("\0", 1) ||
        !answer.Append(user.Chars() != nullptr ? user.Chars() : "", user.Length()) ||
        !answer.Append("\0", 1) ||
        !answer.Append(password.Chars() != nullptr ? password.Chars() : "", password.Length())) {
        return NoMemory();
    }
    return Step::Answer;
}

} // namespace xamo
