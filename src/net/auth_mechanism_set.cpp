/*
 * Turns a server's list of names into set bits: AddNames cuts the list into words and compares
 * each with the entries of kPreference, taking the spelling from NameOf. A mechanism is therefore
 * recognised only when it stands in that table and NameOf has a name for it.
 */
#include "net/auth_mechanism_set.h"

namespace xamo {

const AuthMechanism AuthMechanismSet::kPreference[kCount] = {
    AuthMechanism::ScramSha256, AuthMechanism::OAuthBearer, AuthMechanism::XOAuth2,
    AuthMechanism::CramMd5,     AuthMechanism::Plain,       AuthMechanism::Login,
};

namespace {

// Folds just a to z by hand, so the result does not depend on the locale; digits and hyphens must
// match exactly.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = (x >= 'a' && x <= 'z') ? static_cast<char>(x - 'a' + 'A') : x;
        y = (y >= 'a' && y <= 'z') ? static_cast<char>(y - 'a' + 'A') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

const char* AuthMechanismSet::NameOf(AuthMechanism mechanism) noexcept {
    switch (mechanism) {
    case AuthMechanism::Login:
        return "LOGIN";
    case AuthMechanism::Plain:
        return "PLAIN";
    case AuthMechanism::CramMd5:
        return "CRAM-MD5";
    case AuthMechanism::ScramSha256:
        return "SCRAM-SHA-256";
    case AuthMechanism::XOAuth2:
        return "XOAUTH2";
    case AuthMechanism::OAuthBearer:
        return "OAUTHBEARER";
    }
    return "";
}

void AuthMechanismSet::AddNames(std::string_view names) noexcept {
    std::size_t pos = 0;
    while (pos < names.size()) {
        while (pos < names.size() && (names[pos] == ' ' || names[pos] == '\t')) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < names.size() && names[end] != ' ' && names[end] != '\t') {
            ++end;
        }
        // Blanks at the end of the list leave an empty word here. It equals no name in the table,
        // and pos then reaches the end, which stops the loop.
        const std::string_view name = names.substr(pos, end - pos);
        for (AuthMechanism mechanism : kPreference) {
            if (SameLetters(name, NameOf(mechanism))) {
                Add(mechanism);
            }
        }
        pos = end;
    }
}

} // namespace xamo
