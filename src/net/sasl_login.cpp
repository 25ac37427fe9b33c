#include "net/sasl_login.h"

namespace xamo {

SaslMechanism::Step SaslLogin::Respond(std::string_view, Credential& answer) {
    if (round_ >= 2) {
        return Step::Broken;
    }
    const Credential& which = round_ == 0 ? credentials_.user_name : credentials_.secret;
    ++round_;
    if (!answer.Assign(which.Chars() != nullptr ? which.Chars() : "", which.Length())) {
        return NoMemory();
    }
    return Step::Answer;
}

} // namespace xamo
