#include "parse/arc_verifier.h"

#include "codec/dkim_canonical.h"
#include "codec/dkim_key_record.h"
#include "codec/dkim_signature_field.h"
#include "codec/dkim_tag_list.h"
#include "codec/raw_header_block.h"
#include "core/header_field.h"
#include "platform/crypto.h"
#include "platform/signature.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace xamo {

namespace {

constexpr std::int32_t kLargestInstance = 50;

struct ArcSet {
    const RawHeaderField* seal = nullptr;
    const RawHeaderField* signature = nullptr;
    const RawHeaderField* results = nullptr;
};

ArcResult Failed(std::int32_t instance, std::string reason) {
    ArcResult result;
    result.status = ArcStatus::Fail;
    result.instance = instance;
    result.reason = std::move(reason);
    return result;
}

std::string_view ValueOf(const RawHeaderField& field) {
    return field.text.substr(field.text.find(':') + 1);
}

// The instance (i=) a field names: its value's tag list for the seal and the signature, the
// leading "i=N;" for the results field. 0 when there is none that can be read.
std::int32_t InstanceOf(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size() &&
           (value[at] == ' ' || value[at] == '\t' || value[at] == '\r' || value[at] == '\n')) {
        ++at;
    }
    if (value.compare(at, 2, "i=") != 0) {
        // The seal and the signature may put i= anywhere in their tag lists.
        std::vector<DkimTag> tags;
        if (!ParseDkimTagList(value, tags)) {
            return 0;
        }
        const DkimTag* i = FindDkimTag(tags, "i");
        value = i != nullptr ? std::string_view(i->value) : std::string_view();
        at = 0;
    } else {
        at += 2;
    }
    std::int32_t number = 0;
    std::size_t digits = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9' && digits < 3) {
        number = number * 10 + (value[at] - '0');
        ++at;
        ++digits;
    }
    return digits == 0 ? 0 : number;
}

// Fetches and checks the key of d= and s=, and verifies `signature` over `digest`. Empty when
// it verifies, else the reason.
std::string CheckSignature(const std::string& algorithm_name, const std::string& domain,
                           const std::string& selector, const std::string& signature,
                           const std::uint8_t (&digest)[platform::kSha256Size],
                           const DkimKeyLookup& lookup) {
    platform::SignatureAlgorithm algorithm;
    std::string key_type;
    if (algorithm_name == "rsa-sha256") {
        algorithm = platform::SignatureAlgorithm::RsaSha256;
        key_type = "rsa";
    } else if (algorithm_name == "ed25519-sha256") {
        algorithm = platform::SignatureAlgorithm::Ed25519;
        key_type = "ed25519";
    } else {
        return "unsupported algorithm " + algorithm_name;
    }
    std::string text;
    switch (lookup ? lookup(selector + "._domainkey." + domain, text)
                   : KeyLookupResult::TemporaryFailure) {
    case KeyLookupResult::Found:
        break;
    case KeyLookupResult::NotFound:
        return "no key record";
    case KeyLookupResult::TemporaryFailure:
        return "key lookup failed";
    }
    DkimKeyRecord key;
    std::string reason;
    if (!ParseDkimKeyRecord(text, key, reason)) {
        return reason;
    }
    if (key.Revoked()) {
        return "key revoked";
    }
    if (key.key_type != key_type || !key.AllowsHash("sha256")) {
        return "key does not fit a=";
    }
    switch (platform::VerifyDigestSignature(algorithm, key.public_key, digest, signature,
                                            kDkimMinimumRsaBits)) {
    case platform::VerifyResult::Good:
        return std::string();
    case platform::VerifyResult::Bad:
        return "signature did not verify";
    case platform::VerifyResult::Unsupported:
        return algorithm_name + " is not supported on this platform";
    case platform::VerifyResult::WeakKey:
        return "RSA key shorter than 1024 bits";
    case platform::VerifyResult::KeyUnusable:
        break;
    }
    return "unusable public key";
}

// The field with its b= value removed, for hashing.
std::string WithoutB(const RawHeaderField& field, const std::vector<DkimTag>& tags) {
    const std::string_view text = field.text;
    const std::size_t colon = text.find(':');
    const DkimTag* b = FindDkimTag(tags, "b");
    std::string out(text.substr(0, colon + 1));
    const std::string_view value = text.substr(colon + 1);
    out.append(value.substr(0, b->value_start));
    out.append(value.substr(b->value_end));
    return out;
}

// The ARC-Message-Signature of one instance, verified as a DKIM signature is.
std::string CheckMessageSignature(const RawMessage& message, const RawHeaderField& field,
                                  const DkimKeyLookup& lookup) {
    std::vector<DkimTag> tags;
    const std::string_view value = ValueOf(field);
    if (!ParseDkimTagList(value, tags)) {
        return "malformed ARC-Message-Signature";
    }
    for (const char* name : {"a", "b", "bh", "d", "h", "s"}) {
        if (FindDkimTag(tags, name) == nullptr) {
            return std::string("ARC-Message-Signature without ") + name + "=";
        }
    }
    DkimCanonicalization header_form = DkimCanonicalization::Simple;
    DkimCanonicalization body_form = DkimCanonicalization::Simple;
    if (const DkimTag* c = FindDkimTag(tags, "c")) {
        const std::string& forms = c->value;
        const std::size_t slash = forms.find('/');
        const std::string header = forms.substr(0, slash);
        const std::string body = slash == std::string::npos ? "simple" : forms.substr(slash + 1);
        if ((header != "simple" && header != "relaxed") ||
            (body != "simple" && body != "relaxed")) {
            return "unknown canonicalization";
        }
        header_form =
            header == "relaxed" ? DkimCanonicalization::Relaxed : DkimCanonicalization::Simple;
        body_form =
            body == "relaxed" ? DkimCanonicalization::Relaxed : DkimCanonicalization::Simple;
    }
    std::string body_hash;
    std::string signature;
    if (!DecodeDkimBase64(FindDkimTag(tags, "bh")->value, body_hash) ||
        !DecodeDkimBase64(FindDkimTag(tags, "b")->value, signature)) {
        return "malformed ARC-Message-Signature";
    }
    std::string body = CanonicalDkimBody(message.body, body_form);
    std::uint8_t digest[platform::kSha256Size];
    if (!platform::Sha256(body.data(), body.size(), digest)) {
        return "hash failed";
    }
    if (body_hash.size() != platform::kSha256Size ||
        std::memcmp(digest, body_hash.data(), body_hash.size()) != 0) {
        return "body hash mismatch";
    }
    std::string data = CanonicalDkimHeaders(
        message.fields, SplitDkimList(FindDkimTag(tags, "h")->value), header_form);
    std::string self = CanonicalDkimHeader(WithoutB(field, tags), header_form);
    self.resize(self.size() - 2);
    data += self;
    if (!platform::Sha256(data.data(), data.size(), digest)) {
        return "hash failed";
    }
    return CheckSignature(FindDkimTag(tags, "a")->value, FindDkimTag(tags, "d")->value,
                          FindDkimTag(tags, "s")->value, signature, digest, lookup);
}

} // namespace

ArcResult VerifyArc(std::string_view message_text, const DkimKeyLookup& lookup) {
    const RawMessage message = SplitRawMessage(message_text);
    std::vector<ArcSet> sets;
    std::int32_t highest = 0;
    for (const RawHeaderField& field : message.fields) {
        const bool seal = NamesEqual(field.name, "ARC-Seal");
        const bool signature = NamesEqual(field.name, "ARC-Message-Signature");
        const bool results = NamesEqual(field.name, "ARC-Authentication-Results");
        if (!seal && !signature && !results) {
            continue;
        }
        const std::int32_t instance = InstanceOf(ValueOf(field));
        if (instance < 1 || instance > kLargestInstance) {
            return Failed(instance, "ARC field without a usable i=");
        }
        if (static_cast<std::size_t>(instance) > sets.size()) {
            sets.resize(static_cast<std::size_t>(instance));
        }
        ArcSet& set = sets[static_cast<std::size_t>(instance - 1)];
        const RawHeaderField** slot =
            seal ? &set.seal : (signature ? &set.signature : &set.results);
        if (*slot != nullptr) {
            return Failed(instance, "two ARC fields of one kind for one instance");
        }
        *slot = &field;
        highest = std::max(highest, instance);
    }
    if (highest == 0) {
        return ArcResult();
    }
    std::vector<std::vector<DkimTag>> seal_tags(sets.size());
    for (std::int32_t i = 1; i <= highest; ++i) {
        const ArcSet& set = sets[static_cast<std::size_t>(i - 1)];
        if (set.seal == nullptr || set.signature == nullptr || set.results == nullptr) {
            return Failed(i, "incomplete ARC set");
        }
        std::vector<DkimTag>& tags = seal_tags[static_cast<std::size_t>(i - 1)];
        if (!ParseDkimTagList(ValueOf(*set.seal), tags)) {
            return Failed(i, "malformed ARC-Seal");
        }
        for (const char* name : {"a", "b", "cv", "d", "s"}) {
            if (FindDkimTag(tags, name) == nullptr) {
                return Failed(i, std::string("ARC-Seal without ") + name + "=");
            }
        }
        const std::string& cv = FindDkimTag(tags, "cv")->value;
        if (i == highest && cv == "fail") {
            return Failed(i, "the chain was already broken (cv=fail)");
        }
        if (cv != (i == 1 ? "none" : "pass")) {
            return Failed(i, "unexpected cv=" + cv);
        }
    }
    // The newest message signature.
    const std::string reason = CheckMessageSignature(
        message, *sets[static_cast<std::size_t>(highest - 1)].signature, lookup);
    if (!reason.empty()) {
        return Failed(highest, "ARC-Message-Signature: " + reason);
    }
    // Each seal over the sets up to its own, oldest first, so that the instance reported is
    // the first one broken.
    for (std::int32_t k = 1; k <= highest; ++k) {
        std::string data;
        for (std::int32_t i = 1; i <= k; ++i) {
            const ArcSet& set = sets[static_cast<std::size_t>(i - 1)];
            data += CanonicalDkimHeader(set.results->text, DkimCanonicalization::Relaxed);
            data += CanonicalDkimHeader(set.signature->text, DkimCanonicalization::Relaxed);
            const std::vector<DkimTag>& tags = seal_tags[static_cast<std::size_t>(i - 1)];
            if (i < k) {
                data += CanonicalDkimHeader(set.seal->text, DkimCanonicalization::Relaxed);
            } else {
                std::string self =
                    CanonicalDkimHeader(WithoutB(*set.seal, tags), DkimCanonicalization::Relaxed);
                self.resize(self.size() - 2);
                data += self;
            }
        }
        const std::vector<DkimTag>& tags = seal_tags[static_cast<std::size_t>(k - 1)];
        std::string signature;
        if (!DecodeDkimBase64(FindDkimTag(tags, "b")->value, signature)) {
            return Failed(k, "malformed ARC-Seal");
        }
        std::uint8_t digest[platform::kSha256Size];
        if (!platform::Sha256(data.data(), data.size(), digest)) {
            return Failed(k, "hash failed");
        }
        const std::string seal_reason =
            CheckSignature(FindDkimTag(tags, "a")->value, FindDkimTag(tags, "d")->value,
                           FindDkimTag(tags, "s")->value, signature, digest, lookup);
        if (!seal_reason.empty()) {
            return Failed(k, "ARC-Seal: " + seal_reason);
        }
    }
    ArcResult result;
    result.status = ArcStatus::Pass;
    result.instance = highest;
    return result;
}

} // namespace xamo
