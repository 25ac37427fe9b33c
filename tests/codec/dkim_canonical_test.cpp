#include "codec/dkim_canonical.h"
#include "codec/dkim_key_record.h"
#include "codec/dkim_signature_field.h"
#include "codec/dkim_tag_list.h"
#include "codec/raw_header_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

using Form = DkimCanonicalization;

struct HeaderCase {
    const char* field;
    Form form;
    const char* expected;
};

TEST(DkimCanonicalHeader, FollowsBothForms) {
    const HeaderCase cases[] = {
        // The example of RFC 6376, section 3.4.5.
        {"A: X", Form::Relaxed, "a:X\r\n"},
        {"B : Y\t\r\n\tZ  ", Form::Relaxed, "b:Y Z\r\n"},
        {"A: X", Form::Simple, "A: X\r\n"},
        {"B : Y\t\r\n\tZ  ", Form::Simple, "B : Y\t\r\n\tZ  \r\n"},
        {"Subject:", Form::Relaxed, "subject:\r\n"},
        {"Subject:   \r\n ", Form::Relaxed, "subject:\r\n"},
        {"SUBJECT:\tone \t two\r\n  three", Form::Relaxed, "subject:one two three\r\n"},
        {"X-Case: KeEp", Form::Relaxed, "x-case:KeEp\r\n"},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(CanonicalDkimHeader(c.field, c.form), c.expected) << c.field;
    }
}

struct BodyCase {
    const char* body;
    Form form;
    const char* expected;
};

TEST(DkimCanonicalBody, FollowsBothForms) {
    const BodyCase cases[] = {
        {" C \r\nD \t E\r\n\r\n\r\n", Form::Relaxed, " C\r\nD E\r\n"},
        {" C \r\nD \t E\r\n\r\n\r\n", Form::Simple, " C \r\nD \t E\r\n"},
        {"", Form::Simple, "\r\n"},
        {"", Form::Relaxed, ""},
        {"\r\n\r\n", Form::Simple, "\r\n"},
        {"\r\n  \r\n", Form::Relaxed, ""},
        {"no end", Form::Simple, "no end\r\n"},
        {"no end  ", Form::Relaxed, "no end\r\n"},
        {"a\r\n\r\nb\r\n\r\n", Form::Simple, "a\r\n\r\nb\r\n"},
        {"a\r\n \t\r\nb\r\n", Form::Relaxed, "a\r\n\r\nb\r\n"},
        {"  \r\n", Form::Simple, "  \r\n"},
        {"\tlead\r\n", Form::Relaxed, " lead\r\n"},
        {" one space\r\nas written\r\n", Form::Relaxed, " one space\r\nas written\r\n"},
        {"tab\tinside\r\n", Form::Relaxed, "tab inside\r\n"},
    };
    for (const BodyCase& c : cases) {
        EXPECT_EQ(CanonicalDkimBody(c.body, c.form), c.expected) << c.body;
    }
}

TEST(DkimTagList, ReadsTagsAndRefusesMalformedOnes) {
    std::vector<DkimTag> tags;
    ASSERT_TRUE(ParseDkimTagList(" v=1; a = rsa-sha256 ;\r\n b=ab\r\n cd ;", tags));
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].name, "v");
    EXPECT_EQ(tags[1].value, "rsa-sha256");
    EXPECT_EQ(tags[2].value, "ab\r\n cd");
    EXPECT_EQ(WithoutWhitespace(tags[2].value), "abcd");
    EXPECT_TRUE(ParseDkimTagList("", tags));
    EXPECT_TRUE(tags.empty());
    EXPECT_TRUE(ParseDkimTagList("p=", tags));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].value, "");

    const char* const refused[] = {"v=1; v=1", "novalue", "=x", "1a=x", "a-b=x", "a=\x01"};
    for (const char* text : refused) {
        EXPECT_FALSE(ParseDkimTagList(text, tags)) << text;
    }
    EXPECT_EQ(SplitDkimList(" from : to:subject "),
              (std::vector<std::string>{"from", "to", "subject"}));
}

const char* const kField = "v=1; a=rsa-sha256; c=relaxed/simple; d=example.com; s=sel;\r\n"
                           " h=From:To; bh=YWJj; b=ZGVm\r\n Zw==; t=100; x=200; l=5";

TEST(DkimSignatureField, ReadsEveryTag) {
    DkimSignatureField field;
    std::string reason;
    ASSERT_TRUE(ParseDkimSignatureField(kField, field, reason)) << reason;
    EXPECT_EQ(field.algorithm, "rsa-sha256");
    EXPECT_EQ(field.header_form, Form::Relaxed);
    EXPECT_EQ(field.body_form, Form::Simple);
    EXPECT_EQ(field.domain, "example.com");
    EXPECT_EQ(field.selector, "sel");
    EXPECT_EQ(field.signed_headers, (std::vector<std::string>{"From", "To"}));
    EXPECT_EQ(field.body_hash, "abc");
    EXPECT_EQ(field.signature, "defg");
    EXPECT_EQ(field.identity, "@example.com");
    EXPECT_TRUE(field.has_length);
    EXPECT_EQ(field.length, 5u);
    EXPECT_EQ(field.timestamp, 100);
    EXPECT_EQ(field.expiry, 200);
    EXPECT_EQ(WithoutSignatureValue(kField, field),
              "v=1; a=rsa-sha256; c=relaxed/simple; d=example.com; s=sel;\r\n"
              " h=From:To; bh=YWJj; b=; t=100; x=200; l=5");
}

TEST(DkimSignatureField, RefusesUnusableFields) {
    struct Case {
        const char* value;
        const char* reason;
    };
    const Case cases[] = {
        {"a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s", "missing v= tag"},
        {"v=2; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s", "unsupported version"},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=to; s=s", "From field not signed"},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s; i=@evil.b", "i= not within d="},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s; i=x@ba.b", "i= not within d="},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s; t=10; x=9", "x= before t="},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s; c=fancy",
         "unknown canonicalization"},
        {"v=1; a=rsa-sha256; b=Y!==; bh=YQ==; d=a.b; h=from; s=s", "malformed b= tag"},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s; l=-1", "malformed l= tag"},
        {"v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=a.b; h=from; s=s; q=http",
         "unsupported query method"},
        {"v=1; v=1", "malformed tag list"},
    };
    for (const Case& c : cases) {
        DkimSignatureField field;
        std::string reason;
        EXPECT_FALSE(ParseDkimSignatureField(c.value, field, reason)) << c.value;
        EXPECT_EQ(reason, c.reason) << c.value;
    }
    DkimSignatureField field;
    std::string reason;
    EXPECT_TRUE(ParseDkimSignatureField(
        "v=1; a=rsa-sha256; b=YQ==; bh=YQ==; d=A.b; h=FROM; s=s; i=joe@mail.a.B", field, reason))
        << reason;
}

TEST(DkimKeyRecord, ReadsTagsAndRefusesBadRecords) {
    DkimKeyRecord record;
    std::string reason;
    ASSERT_TRUE(
        ParseDkimKeyRecord("v=DKIM1; k=ed25519; h=sha256; t=y:s; s=email; p=YWJj", record, reason));
    EXPECT_EQ(record.key_type, "ed25519");
    EXPECT_TRUE(record.AllowsHash("sha256"));
    EXPECT_FALSE(record.AllowsHash("sha1"));
    EXPECT_TRUE(record.testing);
    EXPECT_TRUE(record.strict_identity);
    EXPECT_TRUE(record.AllowsEmail());
    EXPECT_EQ(record.public_key, "abc");

    ASSERT_TRUE(ParseDkimKeyRecord("p=", record, reason));
    EXPECT_TRUE(record.Revoked());
    EXPECT_EQ(record.key_type, "rsa");
    EXPECT_TRUE(record.AllowsHash("sha1"));
    ASSERT_TRUE(ParseDkimKeyRecord("s=other; p=YWJj", record, reason));
    EXPECT_FALSE(record.AllowsEmail());

    const char* const refused[] = {"k=rsa", "p=YWJj; v=DKIM1", "v=DKIM2; p=YWJj", "p=Y!Jj",
                                   "p=a;p=b"};
    for (const char* text : refused) {
        EXPECT_FALSE(ParseDkimKeyRecord(text, record, reason)) << text;
    }
}

TEST(DkimSubdomain, MatchesWholeLabelsOnly) {
    EXPECT_TRUE(IsSameOrSubdomain("example.com", "example.com"));
    EXPECT_TRUE(IsSameOrSubdomain("mail.EXAMPLE.com", "example.com"));
    EXPECT_FALSE(IsSameOrSubdomain("badexample.com", "example.com"));
    EXPECT_FALSE(IsSameOrSubdomain("com", "example.com"));
    EXPECT_FALSE(IsSameOrSubdomain("example.com", ""));
}

TEST(RawHeaderBlock, CutsFieldsAsWrittenAndTheBody) {
    const RawMessage message =
        SplitRawMessage("A: 1\r\nB : two\r\n\tlines\r\nno colon\r\nC:\r\n\r\nbody\r\n\r\n");
    ASSERT_EQ(message.fields.size(), 3u);
    EXPECT_EQ(message.fields[0].name, "A");
    EXPECT_EQ(message.fields[1].name, "B");
    EXPECT_EQ(message.fields[1].text, "B : two\r\n\tlines");
    EXPECT_EQ(message.fields[2].text, "C:");
    EXPECT_EQ(message.body, "body\r\n\r\n");
    EXPECT_EQ(SplitRawMessage("A: 1\r\n").body, "");
    EXPECT_EQ(SplitRawMessage("A: 1\r\n").fields.size(), 1u);
    EXPECT_EQ(SplitRawMessage("A: 1").fields[0].text, "A: 1");
    EXPECT_EQ(SplitRawMessage("\r\nonly body").body, "only body");
    EXPECT_EQ(SplitRawMessage("A: 1\r\n\r\n").body, "");
}

TEST(DkimCanonicalHeaders, TakesFieldsFromTheBottomUp) {
    const RawMessage message = SplitRawMessage("X: 1\r\nY: a\r\nX: 2\r\n\r\n");
    EXPECT_EQ(CanonicalDkimHeaders(message.fields, {"x", "X", "x", "y", "z"}, Form::Relaxed),
              "x:2\r\nx:1\r\ny:a\r\n");
}

} // namespace
} // namespace xamo
