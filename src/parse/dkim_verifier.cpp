#include "parse/dkim_verifier.h"

#include "codec/dkim_canonical.h"
#include "codec/dkim_key_record.h"
#include "codec/dkim_signature_field.h"
#include "codec/raw_header_block.h"
#include "core/header_field.h"
#include "platform/crypto.h"
#include "platform/signature.h"

#include <cstring>

namespace xamo {

namespace {

using platform::SignatureAlgorithm;

DkimResult Finish(DkimResult result, DkimStatus status, std::string reason) {
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

bool Equal(const std::uint8_t (&digest)[platform::kSha256Size], const std::string& octets) {
    return octets.size() == platform::kSha256Size &&
           std::memcmp(digest, octets.data(), octets.size()) == 0;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

DkimResult VerifyOne(const RawMessage& message, const RawHeaderField& signature_field,
                     const DkimKeyLookup& lookup, std::int64_t now) {
    DkimResult result;
    const std::string_view text = signature_field.text;
    const std::size_t colon = text.find(':');
    const std::string_view value = text.substr(colon + 1);

    DkimSignatureField field;
    std::string reason;
    const bool usable = ParseDkimSignatureField(value, field, reason);
    result.domain = field.domain;
    result.selector = field.selector;
    result.algorithm = field.algorithm;
    result.identity = field.identity;
    if (field.b_value_end > field.b_value_start) {
        const std::string b =
            std::string(value.substr(field.b_value_start, field.b_value_end - field.b_value_start));
        std::string compact;
        for (char c : b) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && compact.size() < 8) {
                compact += c;
            }
        }
        result.signature_prefix = compact;
    }
    if (!usable) {
        return Finish(std::move(result), DkimStatus::PermError, reason);
    }

    SignatureAlgorithm algorithm;
    std::string key_type;
    const std::string name = Lowered(field.algorithm);
    if (name == "rsa-sha256") {
        algorithm = SignatureAlgorithm::RsaSha256;
        key_type = "rsa";
    } else if (name == "ed25519-sha256") {
        algorithm = SignatureAlgorithm::Ed25519;
        key_type = "ed25519";
        if (!platform::Ed25519Available()) {
            return Finish(std::move(result), DkimStatus::Neutral,
                          "ed25519-sha256 is not supported on this platform");
        }
    } else if (name == "rsa-sha1") {
        return Finish(std::move(result), DkimStatus::PermError, "rsa-sha1 is not accepted");
    } else {
        return Finish(std::move(result), DkimStatus::PermError, "unknown algorithm");
    }
    if (field.has_expiry && field.expiry + kDkimClockSlack < now) {
        return Finish(std::move(result), DkimStatus::PermError, "signature expired");
    }
    if (field.has_timestamp && field.timestamp > now + kDkimClockSlack) {
        return Finish(std::move(result), DkimStatus::PermError, "signature made in the future");
    }

    // The key.
    const std::string key_name = field.selector + "._domainkey." + field.domain;
    std::string record_text;
    switch (lookup ? lookup(key_name, record_text) : KeyLookupResult::TemporaryFailure) {
    case KeyLookupResult::Found:
        break;
    case KeyLookupResult::NotFound:
        return Finish(std::move(result), DkimStatus::PermError, "no key record");
    case KeyLookupResult::TemporaryFailure:
        return Finish(std::move(result), DkimStatus::TempError, "key lookup failed");
    }
    DkimKeyRecord key;
    if (!ParseDkimKeyRecord(record_text, key, reason)) {
        return Finish(std::move(result), DkimStatus::PermError, reason);
    }
    if (key.Revoked()) {
        return Finish(std::move(result), DkimStatus::PermError, "key revoked");
    }
    if (Lowered(key.key_type) != key_type) {
        return Finish(std::move(result), DkimStatus::PermError, "key type does not match a=");
    }
    if (!key.AllowsHash("sha256")) {
        return Finish(std::move(result), DkimStatus::PermError, "key does not allow sha256");
    }
    if (!key.AllowsEmail()) {
        return Finish(std::move(result), DkimStatus::PermError, "key not for email");
    }
    if (key.strict_identity) {
        const std::string_view identity_domain =
            std::string_view(field.identity).substr(field.identity.rfind('@') + 1);
        if (Lowered(identity_domain) != Lowered(field.domain)) {
            return Finish(std::move(result), DkimStatus::PermError,
                          "i= must name d= itself (key t=s)");
        }
    }

    // The body.
    std::string body = CanonicalDkimBody(message.body, field.body_form);
    const std::size_t whole = body.size();
    if (field.has_length) {
        if (field.length > whole) {
            return Finish(std::move(result), DkimStatus::Fail, "l= longer than the body");
        }
        body.resize(static_cast<std::size_t>(field.length));
    }
    std::uint8_t digest[platform::kSha256Size];
    if (!platform::Sha256(body.data(), body.size(), digest)) {
        return Finish(std::move(result), DkimStatus::TempError, "hash failed");
    }
    if (!Equal(digest, field.body_hash)) {
        return Finish(std::move(result), DkimStatus::Fail, "body hash mismatch");
    }

    // The header fields and the signature field itself, without b= and its closing CR LF.
    std::string data =
        CanonicalDkimHeaders(message.fields, field.signed_headers, field.header_form);
    std::string self(text.substr(0, colon + 1));
    self += WithoutSignatureValue(value, field);
    std::string canonical_self = CanonicalDkimHeader(self, field.header_form);
    canonical_self.resize(canonical_self.size() - 2);
    data += canonical_self;
    if (!platform::Sha256(data.data(), data.size(), digest)) {
        return Finish(std::move(result), DkimStatus::TempError, "hash failed");
    }
    switch (platform::VerifyDigestSignature(algorithm, key.public_key, digest, field.signature,
                                            kDkimMinimumRsaBits)) {
    case platform::VerifyResult::Good:
        break;
    case platform::VerifyResult::Bad:
        return Finish(std::move(result), DkimStatus::Fail, "signature did not verify");
    case platform::VerifyResult::KeyUnusable:
        return Finish(std::move(result), DkimStatus::PermError, "unusable public key");
    case platform::VerifyResult::Unsupported:
        return Finish(std::move(result), DkimStatus::Neutral,
                      field.algorithm + " is not supported on this platform");
    case platform::VerifyResult::WeakKey:
        return Finish(std::move(result), DkimStatus::PermError, "RSA key shorter than 1024 bits");
    }
    if (field.has_length && field.length < whole) {
        return Finish(std::move(result), DkimStatus::Pass,
                      "l= covers " + std::to_string(field.length) + " of " + std::to_string(whole) +
                          " body octets");
    }
    return Finish(std::move(result), DkimStatus::Pass, std::string());
}

} // namespace

std::vector<DkimResult> VerifyDkim(std::string_view message, const DkimKeyLookup& lookup,
                                   std::int64_t now) {
    const RawMessage raw = SplitRawMessage(message);
    std::vector<DkimResult> results;
    for (const RawHeaderField& field : raw.fields) {
        if (NamesEqual(field.name, "DKIM-Signature")) {
            results.push_back(VerifyOne(raw, field, lookup, now));
        }
    }
    return results;
}

std::string DkimTextOf(const ParsedMessage& message) {
    std::string text;
    const std::int32_t count = message.HeaderFieldCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const HeaderField& field = message.HeaderFieldAt(i);
        text.append(field.name.View());
        text += ": ";
        text.append(field.value.View());
        text += "\r\n";
    }
    text += "\r\n";
    text.append(message.ReceivedBody().View());
    return text;
}

const char* DkimStatusWord(DkimStatus status) noexcept {
    switch (status) {
    case DkimStatus::Pass:
        return "pass";
    case DkimStatus::Fail:
        return "fail";
    case DkimStatus::Neutral:
        return "neutral";
    case DkimStatus::TempError:
        return "temperror";
    case DkimStatus::PermError:
        return "permerror";
    }
    return "permerror";
}

namespace {

// A property value as RFC 8601 allows it: a token as it is, anything else quoted.
std::string PropertyValue(std::string_view value) {
    bool plain = !value.empty();
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || std::strchr("()<>,;:\\\"[]?=", c) != nullptr) {
            // "@" and "/" and "+" stay plain: RFC 8601 allows them in pvalue.
            plain = false;
        }
    }
    if (plain) {
        return std::string(value);
    }
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace

std::string AuthenticationResults(std::string_view authserv_id,
                                  const std::vector<DkimResult>& results) {
    std::string out(authserv_id);
    if (results.empty()) {
        out += "; dkim=none";
        return out;
    }
    for (const DkimResult& result : results) {
        out += "; dkim=";
        out += DkimStatusWord(result.status);
        if (!result.reason.empty()) {
            out += " reason=" + PropertyValue(result.reason);
        }
        if (!result.domain.empty()) {
            out += " header.d=" + PropertyValue(result.domain);
        }
        if (!result.identity.empty()) {
            out += " header.i=" + PropertyValue(result.identity);
        }
        if (!result.selector.empty()) {
            out += " header.s=" + PropertyValue(result.selector);
        }
        if (!result.algorithm.empty()) {
            out += " header.a=" + PropertyValue(result.algorithm);
        }
        if (!result.signature_prefix.empty()) {
            out += " header.b=" + PropertyValue(result.signature_prefix);
        }
    }
    return out;
}

} // namespace xamo
