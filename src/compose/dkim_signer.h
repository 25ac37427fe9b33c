// DkimSigner: signs message texts with DKIM (RFC 6376; ed25519-sha256 per RFC 8463) under one
// domain, selector and private key. The algorithm follows the key.
#pragma once

#include "codec/dkim_canonical.h"
#include "core/email_result.h"
#include "platform/signature.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xamo {

// The hash of a body in one canonical form, and the length of that canonical text.
struct DkimBodyDigest {
    std::uint8_t digest[platform::kSha256Size] = {};
    std::uint64_t length = 0;
};

class DkimSigner {
public:
    // Reads the key from a PEM file (PKCS#8 or PKCS#1). Domain and selector must be non-empty
    // and of the characters a DNS name allows. InvalidParameter for a bad domain or selector,
    // FileReadFailed when the file cannot be read, InvalidParameter for a text that is no key
    // the platform reads, AlgorithmUnsupported for a kind of key the platform cannot sign with.
    EmailResult Create(std::string_view domain, std::string_view selector, const char* key_path);

    // The fields to sign, a colon-separated list used as it is (a name given twice signs two
    // fields, or one field and the absence of another). Empty restores the default: each of the
    // usual fields present, and From once more than it appears, so that an added From breaks
    // the signature. False when a name is not a field name.
    bool SetHeaders(std::string_view names);
    // t= (0: the time of signing) and x= (0: none), in seconds since 1970.
    void SetTime(std::int64_t timestamp, std::int64_t expiry) {
        timestamp_ = timestamp;
        expiry_ = expiry;
    }
    void SetForms(DkimCanonicalization header_form, DkimCanonicalization body_form) {
        header_form_ = header_form;
        body_form_ = body_form;
    }
    void SetBodyLength(bool written) { write_length_ = written; }

    // The DKIM-Signature field (with its closing CR LF) to put at the top of `message`.
    // OperationFailed when the platform cannot sign, NoMemory. `now` stands in for t= when no
    // timestamp was set.
    EmailResult Sign(std::string_view message, std::int64_t now, std::string& field) const;

    // The same for a message whose body was hashed apart (in this signer's BodyForm), for
    // texts too long to hold: `header` is the message's header block, up to its empty line.
    EmailResult SignHeader(std::string_view header, const DkimBodyDigest& body, std::int64_t now,
                           std::string& field) const;
    DkimCanonicalization BodyForm() const noexcept { return body_form_; }

    const std::string& Domain() const noexcept { return domain_; }
    const std::string& Selector() const noexcept { return selector_; }

private:
    // Throws std::bad_alloc.
    EmailResult SignFields(const RawMessage& raw, const DkimBodyDigest& body, std::int64_t now,
                           std::string& field) const;
    std::vector<std::string> NamesFor(const RawMessage& message) const;

    platform::SigningKey key_;
    std::string domain_;
    std::string selector_;
    std::vector<std::string> headers_; // empty: the default list
    std::int64_t timestamp_ = 0;
    std::int64_t expiry_ = 0;
    DkimCanonicalization header_form_ = DkimCanonicalization::Relaxed;
    DkimCanonicalization body_form_ = DkimCanonicalization::Relaxed;
    bool write_length_ = false;
};

} // namespace xamo
