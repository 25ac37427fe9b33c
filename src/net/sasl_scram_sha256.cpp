#include "net/sasl_scram_sha256.h"

#include "codec/base64.h"
#include "core/field_text.h"
#include "core/text_buffer.h"

#include <cstring>

namespace xamo {

namespace {

// More iterations than this would keep the caller waiting for minutes: a server asking for them
// is not followed.
constexpr std::uint32_t kMaximumIterations = 10000000;
constexpr std::size_t kNonceOctets = 24;

// The value of attribute `name` ("r", "s", "i") in a comma-separated SCRAM message, or false.
bool FindAttribute(std::string_view message, char name, std::string_view& value) {
    std::size_t pos = 0;
    while (pos <= message.size()) {
        std::size_t end = message.find(',', pos);
        if (end == std::string_view::npos) {
            end = message.size();
        }
        const std::string_view item = message.substr(pos, end - pos);
        if (item.size() >= 2 && item[0] == name && item[1] == '=') {
            value = item.substr(2);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// Octets the base64 encoder writes into a wiped-on-release form.
bool AppendBase64(Credential& answer, const void* data, std::size_t length) {
    FieldText encoded;
    if (!EncodeBase64(encoded, data, length, true)) {
        return false;
    }
    const bool ok = answer.Append(encoded.Chars(), encoded.Length());
    WipeMemory(encoded.Data(), encoded.Length());
    return ok;
}

// The keys of one exchange, wiped when it is over.
struct ScramKeys {
    std::uint8_t salted_password[platform::kSha256Size];
    std::uint8_t client_key[platform::kSha256Size];
    std::uint8_t stored_key[platform::kSha256Size];
    std::uint8_t client_signature[platform::kSha256Size];
    std::uint8_t client_proof[platform::kSha256Size];
    std::uint8_t server_key[platform::kSha256Size];
    ~ScramKeys() { WipeMemory(this, sizeof *this); }
};

} // namespace

SaslScramSha256::~SaslScramSha256() {
    WipeMemory(server_signature_, sizeof server_signature_);
}

SaslMechanism::Step SaslScramSha256::Respond(std::string_view challenge, Credential& answer) {
    switch (round_++) {
    case 0:
        return ClientFirstMessage(answer);
    case 1:
        return ClientFinalMessage(challenge, answer);
    case 2:
        return CheckServerFinal(challenge, answer);
    default:
        return Step::Broken;
    }
}

SaslMechanism::Step SaslScramSha256::ClientFirstMessage(Credential& answer) {
    if (nonce_.empty()) {
        std::uint8_t random[kNonceOctets];
        FieldText encoded;
        if (!platform::RandomBytes(random, sizeof random) ||
            !EncodeBase64(encoded, random, sizeof random, true)) {
            return NoMemory();
        }
        nonce_.assign(encoded.Chars(), encoded.Length());
    }
    Credential bare;
    if (!bare.Assign("n=", 2) || !AppendSaslName(bare, credentials_.user_name) ||
        !bare.Append(",r=", 3) || !bare.Append(nonce_.data(), nonce_.size())) {
        return NoMemory();
    }
    try {
        client_first_bare_.assign(bare.Chars(), bare.Length());
    } catch (...) {
        return NoMemory();
    }
    // No channel binding, no authorization identity.
    if (!answer.Assign("n,,", 3) || !answer.Append(bare.Chars(), bare.Length())) {
        return NoMemory();
    }
    return Step::Answer;
}

SaslMechanism::Step SaslScramSha256::ClientFinalMessage(std::string_view server_first,
                                                        Credential& answer) {
    // A mandatory extension ("m=") this client does not know ends the exchange.
    if (server_first.size() < 2 || server_first.compare(0, 2, "r=") != 0) {
        return Step::Broken;
    }
    std::string_view nonce;
    std::string_view salt_text;
    std::string_view count_text;
    if (!FindAttribute(server_first, 'r', nonce) || !FindAttribute(server_first, 's', salt_text) ||
        !FindAttribute(server_first, 'i', count_text)) {
        return Step::Broken;
    }
    // The server's nonce extends the client's.
    if (nonce.size() <= nonce_.size() || nonce.compare(0, nonce_.size(), nonce_) != 0) {
        return Step::Broken;
    }
    if (count_text.empty() || count_text.size() > 10) {
        return Step::Broken;
    }
    std::uint64_t count = 0;
    for (char c : count_text) {
        if (c < '0' || c > '9') {
            return Step::Broken;
        }
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (count < kMinimumIterations || count > kMaximumIterations) {
        return Step::Untrusted;
    }
    TextBuffer salt;
    if (salt_text.empty() || !DecodeBase64(salt, salt_text.data(), salt_text.size())) {
        return Step::Broken;
    }
    if (salt.Length() == 0) {
        return Step::Broken;
    }

    std::string without_proof;
    std::string auth_message;
    try {
        without_proof = "c=biws,r=";
        without_proof.append(nonce.data(), nonce.size());
        auth_message = client_first_bare_;
        auth_message += ',';
        auth_message.append(server_first.data(), server_first.size());
        auth_message += ',';
        auth_message += without_proof;
    } catch (...) {
        return NoMemory();
    }

    const Credential& password = credentials_.secret;
    ScramKeys keys;
    bool ok = platform::Pbkdf2HmacSha256(password.Chars(), password.Length(), salt.Chars(),
                                         salt.Length(), static_cast<std::uint32_t>(count),
                                         keys.salted_password, sizeof keys.salted_password) &&
              platform::HmacSha256(keys.salted_password, sizeof keys.salted_password, "Client Key",
                                   10, keys.client_key) &&
              platform::Sha256(keys.client_key, sizeof keys.client_key, keys.stored_key) &&
              platform::HmacSha256(keys.stored_key, sizeof keys.stored_key, auth_message.data(),
                                   auth_message.size(), keys.client_signature) &&
              platform::HmacSha256(keys.salted_password, sizeof keys.salted_password, "Server Key",
                                   10, keys.server_key) &&
              platform::HmacSha256(keys.server_key, sizeof keys.server_key, auth_message.data(),
                                   auth_message.size(), server_signature_);
    if (!ok) {
        return Step::Broken;
    }
    for (std::size_t i = 0; i < platform::kSha256Size; ++i) {
        keys.client_proof[i] =
            static_cast<std::uint8_t>(keys.client_key[i] ^ keys.client_signature[i]);
    }
    if (!answer.Assign(without_proof.data(), without_proof.size()) || !answer.Append(",p=", 3) ||
        !AppendBase64(answer, keys.client_proof, sizeof keys.client_proof)) {
        return NoMemory();
    }
    return Step::Answer;
}

SaslMechanism::Step SaslScramSha256::CheckServerFinal(std::string_view server_final,
                                                      Credential& answer) {
    std::string_view signature_text;
    // "e=..." is the server's refusal; anything but a verifier is not to be trusted either.
    if (!FindAttribute(server_final, 'v', signature_text) ||
        server_final.compare(0, 2, "v=") != 0) {
        return Step::Untrusted;
    }
    TextBuffer signature;
    if (!DecodeBase64(signature, signature_text.data(), signature_text.size()) &&
        !signature_text.empty()) {
        return NoMemory();
    }
    if (signature.Length() != platform::kSha256Size) {
        return Step::Untrusted;
    }
    // Compared in full, whatever the first difference.
    unsigned difference = 0;
    const char* received = signature.Chars();
    for (std::size_t i = 0; i < platform::kSha256Size; ++i) {
        difference |=
            static_cast<unsigned>(static_cast<std::uint8_t>(received[i]) ^ server_signature_[i]);
    }
    if (difference != 0) {
        return Step::Untrusted;
    }
    verified_ = true;
    // The exchange is over; the server waits for an empty answer before it reports success.
    return answer.Assign("", 0) ? Step::Answer : NoMemory();
}

} // namespace xamo
