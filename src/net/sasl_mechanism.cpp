#include "net/sasl_mechanism.h"

#include "net/sasl_cram_md5.h"
#include "net/sasl_login.h"
#include "net/sasl_oauthbearer.h"
#include "net/sasl_plain.h"
#include "net/sasl_scram_sha256.h"
#include "net/sasl_xoauth2.h"

#include "codec/base64.h"
#include "core/field_text.h"

#include <new>
#include <string>

namespace xamo {

bool EncodeSaslLine(std::string_view prefix, const Credential& answer, bool empty_as_equals,
                    Credential& line) noexcept {
    FieldText encoded;
    if (answer.Length() > 0 && !EncodeBase64(encoded, answer.Chars(), answer.Length(), true)) {
        line.Clear();
        return false;
    }
    const char* body = encoded.IsNull() ? (empty_as_equals ? "=" : "") : encoded.Chars();
    const std::size_t length =
        encoded.IsNull() ? std::char_traits<char>::length(body) : encoded.Length();
    const bool ok = line.Assign(prefix.data(), prefix.size()) && line.Append(body, length) &&
                    line.Append("\r\n", 2);
    if (!encoded.IsNull()) {
        WipeMemory(encoded.Data(), encoded.Length());
    }
    return ok;
}

std::unique_ptr<SaslMechanism> SaslMechanism::Create(AuthMechanism which,
                                                     const SaslCredentials& credentials) {
    switch (which) {
    case AuthMechanism::Login:
        return std::unique_ptr<SaslMechanism>(new (std::nothrow) SaslLogin(credentials));
    case AuthMechanism::Plain:
        return std::unique_ptr<SaslMechanism>(new (std::nothrow) SaslPlain(credentials));
    case AuthMechanism::CramMd5:
        return std::unique_ptr<SaslMechanism>(new (std::nothrow) SaslCramMd5(credentials));
    case AuthMechanism::ScramSha256:
        return std::unique_ptr<SaslMechanism>(new (std::nothrow) SaslScramSha256(credentials));
    case AuthMechanism::XOAuth2:
        return std::unique_ptr<SaslMechanism>(new (std::nothrow) SaslXOAuth2(credentials));
    case AuthMechanism::OAuthBearer:
        return std::unique_ptr<SaslMechanism>(new (std::nothrow) SaslOAuthBearer(credentials));
    }
    return nullptr;
}

bool SaslMechanism::AppendSaslName(Credential& answer, const Credential& name) noexcept {
    const char* chars = name.Chars();
    std::size_t run = 0;
    for (std::size_t i = 0; i < name.Length(); ++i) {
        const char* escape = chars[i] == '=' ? "=3D" : chars[i] == ',' ? "=2C" : nullptr;
        if (escape == nullptr) {
            continue;
        }
        if (!answer.Append(chars + run, i - run) || !answer.Append(escape, 3)) {
            return false;
        }
        run = i + 1;
    }
    return answer.Append(chars != nullptr ? chars + run : "", name.Length() - run);
}

} // namespace xamo
