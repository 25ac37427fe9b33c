// DKIM signing and verifying together: the RFC 8463 example, round trips over a table of
// messages, and the tampered and refused signatures with the result each one must get.
#include "compose/dkim_signer.h"
#include "dkim_test_support.h"
#include "parse/dkim_verifier.h"
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

using testing::DkimDataDir;
using testing::DkimRecords;
using testing::LookupIn;
using testing::ReadDkimFile;

constexpr std::int64_t kRfcTime = 1528637909;

std::string RfcMessage() {
    return ReadDkimFile("rfc8463.eml");
}

// The RFC's message without its two signatures.
std::string RfcUnsigned() {
    const std::string message = RfcMessage();
    return message.substr(message.find("From: Joe"));
}

DkimStatus ExpectedEd25519Pass() {
    return platform::Ed25519Available() ? DkimStatus::Pass : DkimStatus::Neutral;
}

TEST(DkimRfc8463, BothSignaturesOfTheExampleVerify) {
    const std::vector<DkimResult> results =
        VerifyDkim(RfcMessage(), LookupIn(DkimRecords()), kRfcTime + 60);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, ExpectedEd25519Pass()) << results[0].reason;
    EXPECT_EQ(results[0].algorithm, "ed25519-sha256");
    EXPECT_EQ(results[0].selector, "brisbane");
    EXPECT_EQ(results[1].status, DkimStatus::Pass) << results[1].reason;
    EXPECT_EQ(results[1].domain, "football.example.com");
    EXPECT_EQ(results[1].selector, "test");
    EXPECT_EQ(results[1].identity, "@football.example.com");
    EXPECT_EQ(results[1].reason, "");
    if (!platform::Ed25519Available()) {
        EXPECT_NE(results[0].reason.find("ed25519-sha256"), std::string::npos);
    }
    EXPECT_EQ(AuthenticationResults("mx.example.org", results).substr(0, 25),
              "mx.example.org; dkim=" +
                  std::string(platform::Ed25519Available() ? "pass" : "neut"));
}

TEST(DkimRfc8463, SigningTheExampleGivesItsBodyHashAndVerifies) {
    const struct {
        const char* key;
        const char* selector;
    } keys[] = {{"rfc8463-ed25519.pem", "brisbane"}, {"rfc8463-rsa.pem", "test"}};
    for (const auto& k : keys) {
        DkimSigner signer;
        const EmailResult created =
            signer.Create("football.example.com", k.selector, (DkimDataDir() + k.key).c_str());
        if (!platform::Ed25519Available() && std::string(k.selector) == "brisbane") {
            EXPECT_EQ(created, EmailResult::AlgorithmUnsupported);
            continue;
        }
        ASSERT_EQ(created, EmailResult::Success) << k.key;
        ASSERT_TRUE(
            signer.SetHeaders("from : to : subject : date : message-id : from : subject : date"));
        signer.SetTime(kRfcTime, 0);
        std::string field;
        ASSERT_EQ(signer.Sign(RfcUnsigned(), 0, field), EmailResult::Success);
        EXPECT_NE(field.find("bh=2jUSOH9NhtVGCQWNr9BrIAPreKQjO6Sn7XIkfJVOzv8=;"), std::string::npos)
            << field;
        EXPECT_NE(field.find("t=1528637909;"), std::string::npos);
        const std::vector<DkimResult> results =
            VerifyDkim(field + RfcUnsigned(), LookupIn(DkimRecords()), kRfcTime);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status, DkimStatus::Pass) << results[0].reason << "\n" << field;
    }
}

struct SignerKey {
    const char* file;
    const char* selector;
};
const SignerKey kKeys[] = {{"rsa2048.pem", "rsa2048"}, {"ed25519.pem", "ed25519"}};

DkimSigner MakeSigner(const SignerKey& key) {
    DkimSigner signer;
    EXPECT_EQ(signer.Create("example.test", key.selector, (DkimDataDir() + key.file).c_str()),
              EmailResult::Success);
    return signer;
}

const char* const kMessages[] = {
    "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: plain\r\n\r\nHello.\r\n",
    // folded fields and blanks that relaxed canonicalization evens out
    "From: Ann\r\n <ann@example.test>\r\nSubject:  folded \t\r\n\tsubject  \r\n"
    "Date: Sat, 2 Jan 2027 03:00:00 +0000\r\n\r\nline  with   blanks \t\r\n",
    // empty lines at the end, and a body without any
    "From: ann@example.test\r\nSubject: trailing\r\n\r\nbody\r\n\r\n\r\n\r\n",
    "From: ann@example.test\r\nSubject: empty\r\n\r\n",
    "From: ann@example.test\r\nSubject: no final line break\r\n\r\nlast line",
    // a long line, and a body in quoted-printable as 8-bit text is sent
    "From: ann@example.test\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\nK=C3=A4se "
    "0123456789012345678901234567890123456789012345678901234567890123456789=\r\n"
    "end\r\n",
};

TEST(DkimRoundTrip, WhatIsSignedVerifiesInEveryForm) {
    const DkimCanonicalization forms[] = {DkimCanonicalization::Simple,
                                          DkimCanonicalization::Relaxed};
    for (const SignerKey& key : kKeys) {
        if (std::string(key.selector) == "ed25519" && !platform::Ed25519Available()) {
            continue;
        }
        for (DkimCanonicalization header : forms) {
            for (DkimCanonicalization body : forms) {
                for (const char* message : kMessages) {
                    DkimSigner signer = MakeSigner(key);
                    signer.SetForms(header, body);
                    std::string field;
                    ASSERT_EQ(signer.Sign(message, 1800000000, field), EmailResult::Success);
                    const auto results =
                        VerifyDkim(field + message, LookupIn(DkimRecords()), 1800000000);
                    ASSERT_EQ(results.size(), 1u);
                    EXPECT_EQ(results[0].status, DkimStatus::Pass) << results[0].reason << "\n"
                                                                   << field << message;
                }
            }
        }
    }
}

struct Tamper {
    const char* name;
    std::string message;                        // the signed message, changed
    std::map<std::string, std::string> records; // the key records, changed
    std::int64_t now;
    DkimStatus status;
    const char* reason;
};

TEST(DkimTamper, ChangedMessagesAndRefusedSignaturesGetTheirResults) {
    const std::string message =
        "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: orders\r\n\r\nline one\r\n";
    const std::int64_t now = 1800000000;
    DkimSigner signer = MakeSigner(kKeys[0]);
    std::string field;
    ASSERT_EQ(signer.Sign(message, now, field), EmailResult::Success);
    const std::string signed_message = field + message;

    DkimSigner counted = MakeSigner(kKeys[0]);
    counted.SetBodyLength(true);
    std::string counted_field;
    ASSERT_EQ(counted.Sign(message, now, counted_field), EmailResult::Success);

    DkimSigner expiring = MakeSigner(kKeys[0]);
    expiring.SetTime(now - 7200, now - 3600);
    std::string expiring_field;
    ASSERT_EQ(expiring.Sign(message, now, expiring_field), EmailResult::Success);

    DkimSigner future = MakeSigner(kKeys[0]);
    future.SetTime(now + 86400, 0);
    std::string future_field;
    ASSERT_EQ(future.Sign(message, now, future_field), EmailResult::Success);

    DkimSigner weak;
    ASSERT_EQ(weak.Create("example.test", "rsa512", (DkimDataDir() + "rsa512.pem").c_str()),
              EmailResult::AlgorithmUnsupported);

    auto records = DkimRecords();
    auto with = [&](const std::string& record) {
        auto changed = records;
        changed["rsa2048._domainkey.example.test"] = record;
        return changed;
    };
    const std::string p = records["rsa2048._domainkey.example.test"].substr(
        records["rsa2048._domainkey.example.test"].find("p="));
    std::string sha1 = signed_message;
    sha1.replace(sha1.find("a=rsa-sha256"), 12, "a=rsa-sha1");
    std::string weak_key = signed_message;
    weak_key.replace(weak_key.find("s=rsa2048"), 9, "s=rsa512");
    std::string outside = signed_message;
    outside.insert(outside.find("d=example.test;"), "i=ann@example.other; ");
    std::string subdomain = signed_message;
    subdomain.insert(subdomain.find("d=example.test;"), "i=ann@mail.example.test; ");

    const Tamper cases[] = {
        {"untouched", signed_message, records, now, DkimStatus::Pass, ""},
        {"header changed",
         field + "From: ann@example.test\r\nTo: bob@example.test\r\n"
                 "Subject: Orders\r\n\r\nline one\r\n",
         records, now, DkimStatus::Fail, "signature did not verify"},
        {"body changed", field + message + "line two\r\n", records, now, DkimStatus::Fail,
         "body hash mismatch"},
        {"added From", "From: eve@example.test\r\n" + signed_message, records, now,
         DkimStatus::Fail, "signature did not verify"},
        {"content beyond l=", counted_field + message + "appended\r\n", records, now,
         DkimStatus::Pass, "l= covers 10 of 20 body octets"},
        {"expired x=", expiring_field + message, records, now, DkimStatus::PermError,
         "signature expired"},
        {"t= in the future", future_field + message, records, now, DkimStatus::PermError,
         "signature made in the future"},
        {"revoked key", signed_message, with("v=DKIM1; k=rsa; p="), now, DkimStatus::PermError,
         "key revoked"},
        {"no key", signed_message, {}, now, DkimStatus::PermError, "no key record"},
        {"sha-1", sha1, records, now, DkimStatus::PermError, "rsa-sha1 is not accepted"},
        {"512-bit key", weak_key, records, now, DkimStatus::PermError,
         "RSA key shorter than 1024 bits"},
        {"key for sha1 only", signed_message, with("v=DKIM1; h=sha1; " + p), now,
         DkimStatus::PermError, "key does not allow sha256"},
        {"key of another type", signed_message, with("v=DKIM1; k=ed25519; " + p), now,
         DkimStatus::PermError, "key type does not match a="},
        {"key for another service", signed_message, with("v=DKIM1; s=other; " + p), now,
         DkimStatus::PermError, "key not for email"},
        {"i= outside d=", outside, records, now, DkimStatus::PermError, "i= not within d="},
        {"i= in a subdomain with key t=s", subdomain, with("v=DKIM1; t=s; " + p), now,
         DkimStatus::PermError, "i= must name d= itself (key t=s)"},
        {"malformed key record", signed_message, with("v=DKIM1; p=#"), now, DkimStatus::PermError,
         "malformed p= tag"},
    };
    for (const Tamper& c : cases) {
        const auto results = VerifyDkim(c.message, LookupIn(c.records), c.now);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0].status, c.status) << c.name << ": " << results[0].reason;
        EXPECT_EQ(results[0].reason, c.reason) << c.name;
    }

    // A lookup that fails for now.
    const auto failing = VerifyDkim(
        signed_message,
        [](const std::string&, std::string&) { return KeyLookupResult::TemporaryFailure; }, now);
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_EQ(failing[0].status, DkimStatus::TempError);
    // Without any signature.
    EXPECT_TRUE(VerifyDkim(message, LookupIn(records), now).empty());
    EXPECT_EQ(AuthenticationResults("mx.example.org", {}), "mx.example.org; dkim=none");
}

TEST(DkimSigner, RefusesBadNamesListsAndKeys) {
    DkimSigner signer;
    const std::string key = DkimDataDir() + "rsa2048.pem";
    EXPECT_EQ(signer.Create("", "s", key.c_str()), EmailResult::InvalidParameter);
    EXPECT_EQ(signer.Create("example.test", "a b", key.c_str()), EmailResult::InvalidParameter);
    EXPECT_EQ(signer.Create("example.test", "s", (DkimDataDir() + "missing.pem").c_str()),
              EmailResult::FileReadFailed);
    EXPECT_EQ(signer.Create("example.test", "s", (DkimDataDir() + "keys.txt").c_str()),
              EmailResult::InvalidParameter);
    ASSERT_EQ(signer.Create("example.test", "rsa2048", key.c_str()), EmailResult::Success);
    EXPECT_FALSE(signer.SetHeaders("To:Subject"));
    EXPECT_FALSE(signer.SetHeaders("From:Sub ject"));
    EXPECT_TRUE(signer.SetHeaders("From:To"));
    std::string field;
    ASSERT_EQ(signer.Sign("From: a@example.test\r\nTo: b@example.test\r\n\r\nx\r\n", 5, field),
              EmailResult::Success);
    EXPECT_NE(field.find("h=From:To;"), std::string::npos) << field;
    EXPECT_TRUE(signer.SetHeaders(""));
    ASSERT_EQ(signer.Sign("From: a@example.test\r\nTo: b@example.test\r\n\r\nx\r\n", 5, field),
              EmailResult::Success);
    EXPECT_NE(field.find("h=From:From:To;"), std::string::npos) << field;
    // Every line of the field stays within 78 octets.
    std::size_t start = 0;
    while (start < field.size()) {
        const std::size_t end = field.find("\r\n", start);
        EXPECT_LE(end - start, 78u) << field;
        start = end + 2;
    }
}

} // namespace
} // namespace xamo
