// Replies and forwards made from parsed messages: recipients, subject, threading fields and the
// quoted or forwarded content, checked in the written text and by reading it back.
#include "../compose/compose_test_support.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace xamo {
namespace {

using xamo::testing::ReadFile;
using xamo::testing::TempPath;
using xamo::testing::WriteFile;

// The written text of a composed message, saved as a draft.
std::string Written(XamoMessageHandle* composed) {
    const std::string path = TempPath("response.eml");
    EXPECT_EQ(Xamo_EmailSaveMessage(composed, path.c_str(), 0), XAMO_SUCCESS);
    std::string text = ReadFile(path);
    std::remove(path.c_str());
    return text;
}

// The unfolded body of a field of a written message, or "(none)".
std::string Field(const std::string& text, const std::string& name) {
    const std::size_t head_end = text.find("\r\n\r\n");
    std::size_t at = 0;
    while (at < head_end) {
        const std::size_t end = text.find("\r\n", at);
        if (text.compare(at, name.size() + 1, name + ":") == 0) {
            std::string value = text.substr(at + name.size() + 1, end - at - name.size() - 1);
            std::size_t next = end + 2;
            while (next < head_end && (text[next] == ' ' || text[next] == '\t')) {
                const std::size_t line_end = text.find("\r\n", next);
                value += text.substr(next, line_end - next);
                next = line_end + 2;
            }
            const std::size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        at = end + 2;
    }
    return "(none)";
}

XamoMessageHandle* Load(const std::string& text) {
    const std::string path = TempPath("original.eml");
    EXPECT_TRUE(WriteFile(path, text));
    XamoMessageHandle* parsed = nullptr;
    EXPECT_EQ(Xamo_EmailLoadMessage(&parsed, path.c_str()), XAMO_SUCCESS);
    std::remove(path.c_str());
    return parsed;
}

struct ReplyCase {
    const char* what;
    const char* header; // the original's header fields, CR LF each
    uint32_t flags;
    const char* to;
    const char* cc;
    const char* subject;
    const char* in_reply_to;
    const char* references;
};

const ReplyCase kReplies[] = {
    {"from only",
     "From: Alice <alice@example.com>\r\nTo: me@example.org\r\nSubject: Lunch\r\n"
     "Message-ID: <1@example.com>\r\n",
     0, "\"Alice\" <alice@example.com>", "(none)", "Re: Lunch", "<1@example.com>",
     "<1@example.com>"},
    {"reply-to wins",
     "From: Alice <alice@example.com>\r\nReply-To: list@example.com\r\n"
     "To: me@example.org\r\nSubject: Re: Lunch\r\nMessage-ID: <2@example.com>\r\n"
     "References: <0@example.com>\r\n <1@example.com>\r\n",
     0, "<list@example.com>", "(none)", "Re: Lunch", "<2@example.com>",
     "<0@example.com> <1@example.com> <2@example.com>"},
    {"reply all",
     "From: alice@example.com\r\nTo: me@example.org, Bob <bob@example.com>\r\n"
     "Cc: ALICE@example.com, carol@example.com, bob@example.com\r\n"
     "Subject: RE: Re: plans\r\nMessage-ID: <3@example.com>\r\n"
     "In-Reply-To: <2@example.com>\r\n",
     XAMO_REPLY_ALL, "<alice@example.com>", "\"Bob\" <bob@example.com>, <carol@example.com>",
     "RE: Re: plans", "<3@example.com>", "<2@example.com> <3@example.com>"},
    {"encoded display name",
     "From: =?utf-8?Q?J=C3=BCrgen?= <j@example.com>\r\n"
     "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\r\n",
     0, "=?utf-8?Q?J=C3=BCrgen?= <j@example.com>", "(none)",
     "Re: =?utf-8?B?R3LDvMOfZQ==?=", "(none)", "(none)"},
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, AddressTheRightPeopleAndKeepTheThread) {
    const ReplyCase& c = GetParam();
    XamoMessageHandle* parsed = Load(std::string(c.header) + "\r\nHello\r\n");
    XamoMessageHandle* reply = nullptr;
    ASSERT_EQ(Xamo_EmailCreateReply(parsed, "me@example.org", c.flags, &reply), XAMO_SUCCESS);
    const std::string text = Written(reply);
    EXPECT_EQ(Field(text, "To"), c.to) << text;
    EXPECT_EQ(Field(text, "Cc"), c.cc) << text;
    EXPECT_EQ(Field(text, "Subject"), c.subject) << text;
    EXPECT_EQ(Field(text, "In-Reply-To"), c.in_reply_to) << text;
    EXPECT_EQ(Field(text, "References"), c.references) << text;
    Xamo_EmailFreeMessage(&reply);
    Xamo_EmailFreeMessage(&parsed);
}

INSTANTIATE_TEST_SUITE_P(Originals, Replies, ::testing::ValuesIn(kReplies),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

std::string BodyOf(XamoMessageHandle* composed) {
    const std::string path = TempPath("body.eml");
    EXPECT_EQ(Xamo_EmailSaveMessage(composed, path.c_str(), 0), XAMO_SUCCESS);
    XamoMessageHandle* parsed = nullptr;
    EXPECT_EQ(Xamo_EmailLoadMessage(&parsed, path.c_str()), XAMO_SUCCESS);
    std::remove(path.c_str());
    std::string body(10000, '\0');
    int32_t size = static_cast<int32_t>(body.size());
    EXPECT_EQ(Xamo_EmailGetBody(parsed, &body[0], &size, XAMO_FORMAT_PLAIN, nullptr), XAMO_SUCCESS);
    body.resize(static_cast<std::size_t>(size));
    Xamo_EmailFreeMessage(&parsed);
    return body;
}

TEST(Responses, AQuotedReplyQuotesThePlainBodyOrTheTextOfTheHtml) {
    const char* head = "From: Alice <alice@example.com>\r\nDate: Tue, 1 Jul 2003 10:52:37 +0200\r\n"
                       "Subject: Lunch\r\n";
    XamoMessageHandle* plain = Load(std::string(head) + "\r\nNoon?\r\n> earlier\r\n");
    XamoMessageHandle* reply = nullptr;
    ASSERT_EQ(Xamo_EmailCreateReply(plain, nullptr, XAMO_REPLY_QUOTE, &reply), XAMO_SUCCESS);
    EXPECT_EQ(BodyOf(reply), "\r\n\r\nOn Tue, 1 Jul 2003 10:52:37 +0200, Alice wrote:\r\n"
                             "> Noon?\r\n>> earlier\r\n>\r\n");
    Xamo_EmailFreeMessage(&reply);
    Xamo_EmailFreeMessage(&plain);

    XamoMessageHandle* html =
        Load(std::string(head) + "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n"
                                 "<html><head><style>p{}</style></head><body><p>Noon &amp; "
                                 "soup?</p><p>Bye<br>A</p></body></html>\r\n");
    ASSERT_EQ(Xamo_EmailCreateReply(html, nullptr, XAMO_REPLY_QUOTE, &reply), XAMO_SUCCESS);
    EXPECT_EQ(BodyOf(reply), "\r\n\r\nOn Tue, 1 Jul 2003 10:52:37 +0200, Alice wrote:\r\n"
                             "> Noon & soup?\r\n> Bye\r\n> A\r\n");
    Xamo_EmailFreeMessage(&reply);
    Xamo_EmailFreeMessage(&html);
}

TEST(Responses, AForwardEnclosesTheOriginalOrRepeatsItInline) {
    const std::string original =
        "From: Alice <alice@example.com>\r\nTo: bob@example.com\r\nSubject: Report\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"r.pdf\"\r\n\r\nJVBERi0=\r\n--b--\r\n";
    XamoMessageHandle* parsed = Load(original);
    XamoMessageHandle* forward = nullptr;
    ASSERT_EQ(Xamo_EmailCreateForward(parsed, 0, &forward), XAMO_SUCCESS);
    std::string text = Written(forward);
    EXPECT_EQ(Field(text, "Subject"), "Fwd: Report");
    EXPECT_EQ(Field(text, "To"), "(none)");
    EXPECT_NE(text.find("Content-Type: message/rfc822; name=\"Report.eml\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nSubject: Report\r\n"), std::string::npos); // enclosed unencoded
    Xamo_EmailFreeMessage(&forward);

    ASSERT_EQ(Xamo_EmailCreateForward(parsed, XAMO_FORWARD_INLINE, &forward), XAMO_SUCCESS);
    const std::string body = BodyOf(forward);
    EXPECT_NE(body.find("From: Alice <alice@example.com>\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("Subject: Report\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("See the file."), std::string::npos) << body;
    text = Written(forward);
    EXPECT_NE(text.find("Content-Type: application/pdf; name=\"r.pdf\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("JVBERi0="), std::string::npos);
    Xamo_EmailFreeMessage(&forward);

    EXPECT_EQ(Xamo_EmailCreateForward(nullptr, 0, &forward), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailCreateForward(parsed, 0, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailCreateForward(parsed, 2, &forward), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailCreateReply(parsed, nullptr, 4, &forward), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(forward, nullptr);
    Xamo_EmailFreeMessage(&parsed);
}

} // namespace
} // namespace xamo
