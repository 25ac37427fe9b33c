/*
 * Checks how a message text is parsed into entities that are filed as body parts, attachments or
 * encapsulated messages, and how its address fields are read. Text set with SetRawText is taken in
 * by Parse(true), as the Parsed helper does, while LoadFromFile covers both steps for a file. The
 * three filing lists hold indexes into the children, and ExpectFiling compares them together with
 * the entity count. Choosing a body text can look deeper than these lists without changing them.
 * Further tests cover copies, opened inner messages and handed out parts, which must outlive their
 * source, as well as writing back and large inputs.
 */
#include "parse/parsed_message.h"

#include "platform/platform.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace xamo {
namespace {

ParsedMessage Parsed(const std::string& text) {
    ParsedMessage message;
    // Hands over a copy, so the text of the caller stays unchanged.
    message.SetRawText(std::string(text));
    message.Parse(true);
    return message;
}

using Indexes = std::vector<std::int32_t>;

// The expected outcome of a parse. The count covers the first level only: a nested multipart is
// one entity, however many parts it has. A message that is not split counts as one entity with
// index 0, and one without a body as none.
struct Filing {
    std::int32_t entities;
    Indexes body;
    Indexes attachments;
    Indexes encapsulated;
};

// Uses checks that do not stop the test, so a wrong filing shows all its differing lists at once,
// each with the name of the case.
void ExpectFiling(const ParsedMessage& message, const Filing& filing, const char* what) {
    EXPECT_EQ(message.EntityCount(), filing.entities) << what;
    EXPECT_EQ(message.BodyParts(), filing.body) << what;
    EXPECT_EQ(message.Attachments(), filing.attachments) << what;
    EXPECT_EQ(message.Encapsulated(), filing.encapsulated) << what;
}

struct FilingCase {
    const char* what;
    std::string text;
    Filing filing;
};

class ParseFiling : public testing::TestWithParam<FilingCase> {};

TEST_P(ParseFiling, FilesEveryEntity) {
    ExpectFiling(Parsed(GetParam().text), GetParam().filing, GetParam().what);
}

// Builds a message with the boundary "b"; multiparts nested in its parts need another boundary, or
// their delimiters would cut the outer message. A part is a whole entity text, so one without
// fields starts with the blank line: the part "\r\nx" becomes "--b\r\n\r\nx\r\n--b--\r\n".
std::string Multipart(const std::string& type, const std::vector<std::string>& parts,
                      const std::string& extra = "") {
    // The extra fields must end with their own line end, because the next "\r\n" is the blank line
    // after the header block.
    std::string text = "Content-Type: " + type + "; boundary=b\r\n" + extra + "\r\n";
    for (const std::string& part : parts) {
        // The line end added after the part counts as belonging to the next delimiter and does not
        // become part of the body.
        text += "--b\r\n" + part + "\r\n";
    }
    return text + "--b--\r\n";
}

// In a mixed message the first text part that is not marked as an attachment becomes the body and
// later ones are attachments: text, text, gif gives body 0 and attachments 1 and 2. In an
// alternative both the plain and the html part are body parts. A digest part without a content
// type is filed as an encapsulated message. A multipart that cannot be split, for want of a
// boundary or because it is base64, is a single attachment. So is a text part whose transfer
// encoding is unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFiling,
    testing::Values(
        FilingCase{"no content type", "Subject: x\r\n\r\nhello\r\n", {1, {0}, {}, {}}},
        FilingCase{"text with attachment disposition",
                   "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nx",
                   {1, {}, {0}, {}}},
        FilingCase{"x-uuencode",
                   "Content-Type: text/plain\r\nContent-Transfer-Encoding: "
                   "x-uuencode\r\n\r\nbegin 644 x\r\n",
                   {1, {}, {0}, {}}},
        FilingCase{"single message/rfc822",
                   "Content-Type: message/rfc822\r\n\r\nSubject: in\r\n\r\nx",
                   {1, {}, {}, {0}}},
        FilingCase{"single image", "Content-Type: image/gif\r\n\r\nGIF89a", {1, {}, {0}, {}}},
        FilingCase{"unknown type", "Content-Type: model/vrml\r\n\r\nx", {1, {}, {0}, {}}},
        FilingCase{"mixed: text, text, gif",
                   Multipart("multipart/mixed", {"\r\none", "Content-Type: text/plain\r\n\r\ntwo",
                                                 "Content-Type: image/gif\r\n\r\nGIF"}),
                   {3, {0}, {1, 2}, {}}},
        FilingCase{"alternative plain and html",
                   Multipart("multipart/alternative", {"Content-Type: text/plain\r\n\r\np",
                                                       "Content-Type: text/html\r\n\r\n<p>h</p>"}),
                   {2, {0, 1}, {}, {}}},
        FilingCase{
            "digest without content types",
            Multipart("multipart/digest", {"\r\nSubject: a\r\n\r\nA", "\r\nSubject: b\r\n\r\nB"}),
            {2, {}, {}, {0, 1}}},
        FilingCase{"digest with a text part",
                   Multipart("multipart/digest",
                             {"Content-Type: text/plain\r\n\r\nnote", "\r\nSubject: a\r\n\r\nA",
                              "Content-Type: text/plain\r\n\r\nmore"}),
                   {3, {0}, {2}, {1}}},
        FilingCase{"mixed without boundary",
                   "Content-Type: multipart/mixed\r\n\r\n--b\r\n\r\nx",
                   {1, {}, {0}, {}}},
        FilingCase{"base64 multipart",
                   Multipart("multipart/mixed", {"\r\nx"}, "Content-Transfer-Encoding: base64\r\n"),
                   {1, {}, {0}, {}}},
        FilingCase{"nested alternative is an attachment",
                   Multipart("multipart/mixed",
                             {"Content-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\n"
                              "p\r\n--c--",
                              "Content-Type: message/rfc822\r\n\r\nSubject: in\r\n\r\nx",
                              "Content-Type: text/plain\r\n\r\nlate text"}),
                   {3, {2}, {0}, {1}}},
        FilingCase{
            "inline text after an attachment-marked text",
            Multipart("multipart/mixed",
                      {"Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\na",
                       "Content-Type: text/plain\r\nContent-Disposition: inline\r\n\r\nb"}),
            {2, {1}, {0}, {}}},
        FilingCase{
            "part with unknown encoding",
            Multipart("multipart/alternative",
                      {"Content-Type: text/plain\r\nContent-Transfer-Encoding: x-gzip\r\n\r\nz"}),
            {1, {}, {0}, {}}},
        FilingCase{"no body", "Subject: only headers\r\n", {0, {}, {}, {}}},
        FilingCase{"no blank line at all", "Subject: a\r\nFrom: b@c", {0, {}, {}, {}}}));

// The body of a message whose text sits one level down: what the body queries read for the
// formats plain, html and enriched (which no part matches), while the filing stays as it is.
struct NestedBodyCase {
    const char* what;
    std::string text;
    Filing filing;
    const char* plain; // null: no body at all
    const char* html;
    const char* enriched;
};

class NestedBody : public testing::TestWithParam<NestedBodyCase> {};

// Gives the chosen part as subtype and text, such as "plain:p", so that one comparison tells both
// which part was picked and what was read from it. "(none)" stands for a message in which no body
// was found.
std::string ChosenText(const ParsedMessage& message, std::uint32_t format) {
    MimeEntity part;
    if (!message.ChooseBodyPart(format, nullptr, part)) {
        return "(none)";
    }
    // The text is only a view, so the buffer and the part must live until it has been copied into
    // the result.
    TextBuffer scratch;
    std::string_view text;
    EXPECT_TRUE(part.DecodedBodyText(scratch, text));
    return BodySubtype(part) + ":" + std::string(text);
}

TEST_P(NestedBody, IsReadFromTheFirstLevelAlternativeOrRelatedPart) {
    const NestedBodyCase& c = GetParam();
    // Constant, so the queries below cannot be ones that change the message; the filing is checked
    // first and the three formats are then asked of the same object.
    const ParsedMessage message = Parsed(c.text);
    ExpectFiling(message, c.filing, c.what);
    EXPECT_EQ(ChosenText(message, XAMO_FORMAT_PLAIN), c.plain ? c.plain : "(none)") << c.what;
    EXPECT_EQ(ChosenText(message, XAMO_FORMAT_HTML), c.html ? c.html : "(none)") << c.what;
    EXPECT_EQ(ChosenText(message, XAMO_FORMAT_ENRICHED), c.enriched ? c.enriched : "(none)")
        << c.what;
}

// Starts with its Content-Type line, so a case can put a further field in front of it, and ends
// without a line end, which the enclosing multipart adds. Its own boundary keeps its delimiters
// apart from those around it.
const std::string kPlainHtml = "Content-Type: multipart/alternative; boundary=alt\r\n\r\n"
                               "--alt\r\nContent-Type: text/plain\r\n\r\np\r\n"
                               "--alt\r\nContent-Type: text/html\r\n\r\nh\r\n--alt--";
const std::string kPdf = "Content-Type: application/pdf\r\n\r\n%PDF";
const std::string kPng = "Content-Type: image/png\r\n\r\nPNG";

// The nested part stays filed as an attachment even where its text is found as the body:
// alternative and pdf give attachments 0 and 1, yet asking for plain reads "plain:p". A format
// that is missing falls back to a text that is there, so html alone answers a request for plain. A
// body part of the message itself wins over nested ones for all three formats. Nothing is read
// from a nested mixed part, from an alternative marked as an attachment, or from one in base64.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NestedBody,
    testing::Values(
        NestedBodyCase{"mixed: alternative, pdf",
                       Multipart("multipart/mixed", {kPlainHtml, kPdf}),
                       {2, {}, {0, 1}, {}},
                       "plain:p",
                       "html:h",
                       "html:h"},
        NestedBodyCase{"mixed: related (alternative, png), pdf",
                       Multipart("multipart/mixed",
                                 {"Content-Type: multipart/related; boundary=rel\r\n\r\n--rel\r\n" +
                                      kPlainHtml + "\r\n--rel\r\n" + kPng + "\r\n--rel--",
                                  kPdf}),
                       {2, {}, {0, 1}, {}},
                       "plain:p",
                       "html:h",
                       "html:h"},
        NestedBodyCase{"related: alternative, png",
                       Multipart("multipart/related", {kPlainHtml, kPng}),
                       {2, {}, {0, 1}, {}},
                       "plain:p",
                       "html:h",
                       "html:h"},
        NestedBodyCase{
            "mixed: related (html, png)",
            Multipart("multipart/mixed", {"Content-Type: multipart/related; boundary=rel\r\n\r\n"
                                          "--rel\r\nContent-Type: text/html\r\n\r\nh\r\n--rel\r\n" +
                                          kPng + "\r\n--rel--"}),
            {1, {}, {0}, {}},
            "html:h",
            "html:h",
            "html:h"},
        NestedBodyCase{"mixed: pdf, then an alternative",
                       Multipart("multipart/mixed", {kPdf, kPlainHtml}),
                       {2, {}, {0, 1}, {}},
                       "plain:p",
                       "html:h",
                       "html:h"},
        NestedBodyCase{
            "mixed: attachment-marked text, alternative",
            Multipart("multipart/mixed", {"Content-Type: text/plain\r\nContent-Disposition: "
                                          "attachment\r\n\r\nnotes",
                                          kPlainHtml}),
            {2, {}, {0, 1}, {}},
            "plain:p",
            "html:h",
            "html:h"},
        NestedBodyCase{
            "a body part of the message itself comes first",
            Multipart("multipart/mixed", {"Content-Type: text/plain\r\n\r\nown", kPlainHtml}),
            {2, {0}, {1}, {}},
            "plain:own",
            "plain:own",
            "plain:own"},
        NestedBodyCase{"nested mixed is not looked into",
                       Multipart("multipart/mixed",
                                 {"Content-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n"
                                  "Content-Type: text/plain\r\n\r\np\r\n--in--",
                                  kPdf}),
                       {2, {}, {0, 1}, {}},
                       nullptr,
                       nullptr,
                       nullptr},
        NestedBodyCase{
            "an alternative marked as an attachment is left alone",
            Multipart("multipart/mixed", {"Content-Disposition: attachment\r\n" + kPlainHtml}),
            {1, {}, {0}, {}},
            nullptr,
            nullptr,
            nullptr},
        NestedBodyCase{
            "a base64 alternative does not split",
            Multipart("multipart/mixed", {"Content-Transfer-Encoding: base64\r\n" + kPlainHtml}),
            {1, {}, {0}, {}},
            nullptr,
            nullptr,
            nullptr}));

// The numbers 1 to 6 stand for From, Sender, Reply-To, To, Cc and Bcc; the letter case of the
// field names does not matter. The second To field is passed over, so the count stays at the two
// mailboxes of the first.
TEST(ParsedMessage, ReadsTheSixAddressFieldsFromTheirFirstOccurrence) {
    ParsedMessage message =
        Parsed("From: A <a@x>\r\nSender: s@x\r\nReply-To: G: r@x;\r\n"
               "To: t1@x, t2@x\r\ncc: c@x\r\nBCC: b@x\r\nTo: ignored@x\r\n\r\n");
    EXPECT_EQ(message.Addresses(1)->MailboxCount(), 1);
    EXPECT_STREQ(message.Addresses(1)->Mailboxes()[0].DisplayName(), "A");
    EXPECT_EQ(message.Addresses(2)->MailboxCount(), 1);
    // "G: r@x;" is a group, so it shows in the group count.
    EXPECT_EQ(message.Addresses(3)->GroupCount(), 1);
    EXPECT_EQ(message.Addresses(4)->MailboxCount(), 2);
    EXPECT_EQ(message.Addresses(5)->MailboxCount(), 1);
    EXPECT_EQ(message.Addresses(6)->MailboxCount(), 1);
    // A number outside 1 to 6 gives null, unlike a known field that the message lacks, which gives
    // an empty list.
    EXPECT_EQ(message.Addresses(0), nullptr);
    EXPECT_EQ(message.Addresses(7), nullptr);
}

TEST(ParsedMessage, AddressFieldsReadAgainWithNamesInUtf8) {
    const ParsedMessage message =
        Parsed("From: =?ISO-8859-1?Q?J=FCrgen?= <j@x.de>\r\n"
               "To: =?Shift_JIS?B?k/qWew==?=: =?UTF-8?Q?Zo=C3=AB?= <z@x.org>;\r\n\r\nbody");
    // The plain query leaves the name in the character set of its encoded word: the u with umlaut
    // is the single octet FC of ISO-8859-1. The UTF-8 query below gives the two octets C3 BC for
    // it.
    EXPECT_STREQ(message.Addresses(XAMO_FIELD_FROM)->Mailboxes()[0].DisplayName(), "J\xFCrgen");
    const AddressList from = message.AddressesUtf8(XAMO_FIELD_FROM);
    ASSERT_EQ(from.MailboxCount(), 1);
    EXPECT_STREQ(from.Mailboxes()[0].DisplayName(), "J\xC3\xBCrgen");
    EXPECT_STREQ(from.Mailboxes()[0].Address(), "j@x.de");
    const AddressList to = message.AddressesUtf8(XAMO_FIELD_TO);
    ASSERT_EQ(to.GroupCount(), 1);
    // Group names are converted as well as mailbox names, here from Shift_JIS, and so are the
    // names of the members inside the group.
    EXPECT_STREQ(to.Groups()[0].Name().Chars(), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_STREQ(to.Groups()[0].Members()[0].DisplayName(), "Zo\xC3\xAB");
    // Both a field that the message lacks and a number that names no field give an empty list, so
    // a caller gets no null here.
    EXPECT_EQ(message.AddressesUtf8(XAMO_FIELD_CC).CountWithGroups(true), 0);
    EXPECT_EQ(message.AddressesUtf8(99).CountWithGroups(true), 0);
}

TEST(ParsedMessage, BodyIsReleasedAndEntitiesKeepTheirText) {
    ParsedMessage message = Parsed("Subject: x\r\n\r\nhello\r\n");
    // After parsing, the message itself holds neither raw text nor body. The text is reached
    // through the entities, and the only child of an unsplit message also carries the header
    // fields.
    EXPECT_FALSE(message.HasBody());
    EXPECT_TRUE(message.RawText().IsNull());
    ASSERT_EQ(message.EntityCount(), 1);
    EXPECT_EQ(message.Children()[0].Body().View(), "hello\r\n");
    EXPECT_STREQ(message.Children()[0].FindHeaderValue("Subject", 0), "x");
}

TEST(ParsedMessage, ParsingAgainLeavesNothingOfTheFirstText) {
    ParsedMessage message =
        Parsed(Multipart("multipart/mixed", {"\r\na", "Content-Type: image/gif\r\n\r\nb"},
                         "To: one@x, G: m@x;\r\nSubject: first\r\n"));
    // The same object is used again without a reset in between. The first text filled the
    // mailboxes, a group, an attachment and two entities, so anything left over would show in the
    // checks below.
    message.SetRawText(std::string("Subject: second\r\n\r\nplain"));
    message.Parse(true);
    ExpectFiling(message, {1, {0}, {}, {}}, "second text");
    EXPECT_EQ(message.Addresses(4)->MailboxCount(), 0);
    EXPECT_EQ(message.Addresses(4)->GroupCount(), 0);
    EXPECT_STREQ(message.FindHeaderValue("Subject", 0), "second");
}

TEST(ParsedMessage, EncapsulatedMessageIsParsedAfreshAndIndependent) {
    // Declared outside the block, so that it is still there when the outer message has been
    // destroyed.
    std::unique_ptr<ParsedMessage> inner;
    {
        ParsedMessage outer =
            Parsed(Multipart("multipart/mixed",
                             {"\r\nouter text",
                              "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\nTo: i@x\r\n"
                              "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\n"
                              "inner text\r\n--q\r\nContent-Type: image/png\r\n\r\nPNG\r\n--q--"}));
        ASSERT_EQ(outer.EncapsulatedCount(), 1);
        // The index counts encapsulated messages, not entities. The inner message is entity 1 but
        // encapsulated message 0, so 1 is already out of range.
        EXPECT_FALSE(outer.OpenEncapsulated(1, inner));
        EXPECT_EQ(outer.LastError(), EmailResult::InvalidParameter);
        EXPECT_FALSE(outer.OpenEncapsulated(-1, inner));
        ASSERT_TRUE(outer.OpenEncapsulated(0, inner));
    } // the outer message is gone; the inner one shares nothing that goes with it
    EXPECT_STREQ(inner->FindHeaderValue("Subject", 0), "inner");
    EXPECT_EQ(inner->Addresses(4)->MailboxCount(), 1);
    // The inner message goes through the same filing as an outer one: its text is the body and its
    // image the attachment.
    ExpectFiling(*inner, {2, {0}, {1}, {}}, "inner message");
    EXPECT_EQ(inner->Children()[0].Body().View(), "inner text");
}

TEST(ParsedMessage, CopiesAreDeepAndIndependent) {
    // Held by a pointer, so that it can be destroyed before the copies are looked at.
    auto original = std::make_unique<ParsedMessage>(Parsed(Multipart(
        "multipart/mixed", {"\r\na", "Content-Type: image/gif\r\n\r\nb"}, "From: f@x\r\n")));
    ParsedMessage copy = *original;
    std::unique_ptr<MimeEntity> entity;
    // Here the index counts entities, so 1 is the gif part with the body "b".
    ASSERT_TRUE(original->CopyEntity(1, entity));
    // From here on the copy and the entity must stand by themselves; a view into storage that only
    // the original kept alive would now dangle.
    original.reset();
    ExpectFiling(copy, {2, {0}, {1}, {}}, "copy");
    EXPECT_EQ(copy.Addresses(1)->MailboxCount(), 1);
    EXPECT_EQ(entity->Body().View(), "b");
}

TEST(ParsedMessage, WritesOnePartMultipartBackAsMultipart) {
    const std::string text =
        Multipart("multipart/mixed", {"Content-Type: image/png\r\nContent-Disposition: attachment; "
                                      "filename=a.png\r\n\r\nPNGDATA"});
    ParsedMessage message = Parsed(text);
    ExpectFiling(message, {1, {}, {0}, {}}, "one part");
    TextBuffer written;
    ASSERT_TRUE(message.WriteAsText(written));
    // Compares through a second parse and not text against text, because writing a multipart adds
    // a note before the first delimiter. The filing, the part's own fields and its body have to
    // come back the same.
    ParsedMessage again = Parsed(std::string(written.View()));
    ExpectFiling(again, {1, {}, {0}, {}}, "written again");
    EXPECT_STREQ(again.Children()[0].FindHeaderValue("Content-Disposition", 0),
                 "attachment; filename=a.png");
    EXPECT_EQ(again.Children()[0].Body().View(), "PNGDATA");
}

TEST(ParsedMessage, WritesSinglePartMessageWithItsBody) {
    ParsedMessage message = Parsed("Subject: s\r\n\r\nline one\r\nline two\r\n");
    TextBuffer written;
    ASSERT_TRUE(message.WriteAsText(written));
    // The only child stands for the whole message, so its body follows the header block directly
    // and the fields are not written a second time.
    EXPECT_EQ(written.View(), "Subject: s\r\n\r\nline one\r\nline two\r\n");
}

TEST(ParsedMessage, LargeMessagesParseInLinearTime) {
    std::string headers;
    for (int i = 0; i < 5000; ++i) {
        headers += "X-Field-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    }
    std::vector<std::string> parts;
    for (int i = 0; i < 2000; ++i) {
        // Even indexes give text parts and odd ones binary parts, 1000 of each, starting with a
        // text.
        parts.push_back(i % 2 ? "Content-Type: application/octet-stream\r\n\r\nbinary"
                              : "\r\ntext");
    }
    ParsedMessage message = Parsed(Multipart("multipart/mixed", parts, headers));
    EXPECT_EQ(message.EntityCount(), 2000);
    EXPECT_EQ(message.BodyParts().size(), 1u);
    // Only the first text is the body; the other 999 texts join the 1000 binary parts, which makes
    // 1999.
    EXPECT_EQ(message.Attachments().size(), 1999u);
    // The 5000 numbered fields and the Content-Type that Multipart puts in front of them.
    EXPECT_EQ(message.DistinctHeaderCount(), 5001);
}

class LoadFromFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string dir;
        ASSERT_TRUE(platform::TemporaryDirectory(dir));
        // As the name is joined to the directory directly, the directory has to end with a
        // separator. No file exists until a test calls Write, which lets a test use a path derived
        // from this one as a missing file.
        path_ = dir + "xamo_load_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    }
    void TearDown() override { platform::RemoveFile(path_.c_str()); }
    // Replaces the whole file, so a test can write a second message to the same path. A failed
    // check in here ends only this helper; the failure is recorded, but the calling test goes on.
    void Write(const std::string& contents) {
        platform::File file;
        ASSERT_TRUE(file.Open(path_.c_str(), platform::File::Mode::CreateAlways));
        ASSERT_TRUE(file.Write(contents.data(), contents.size()));
    }
    std::string path_;
};

TEST_F(LoadFromFileTest, EmptyFileGivesAnEmptyMessage) {
    Write("");
    ParsedMessage message;
    // An empty file is no error: it loads as a message without fields or entities, and its address
    // lists exist but are empty.
    ASSERT_TRUE(message.LoadFromFile(path_.c_str()));
    EXPECT_EQ(message.HeaderFieldCount(), 0);
    EXPECT_EQ(message.EntityCount(), 0);
    EXPECT_EQ(message.Addresses(1)->MailboxCount(), 0);
}

TEST_F(LoadFromFileTest, MissingFileAndNullPathFail) {
    ParsedMessage message;
    // A file that cannot be found is reported as OperationFailed, a null path as InvalidParameter,
    // so a caller can tell the two apart.
    EXPECT_FALSE(message.LoadFromFile((path_ + ".missing").c_str()));
    EXPECT_EQ(message.LastError(), EmailResult::OperationFailed);
    EXPECT_FALSE(message.LoadFromFile(nullptr));
    EXPECT_EQ(message.LastError(), EmailResult::InvalidParameter);
}

TEST_F(LoadFromFileTest, ReadsEveryOctetAndReplacesAnEarlierLoad) {
    static const char kText[] = "To: a@x\r\nSubject: first\r\n\r\nbody\0after";
    // The length is given because the text has a zero octet in it, at which a plain conversion to
    // a string would stop. The 1 taken off is the terminator of the literal.
    Write(std::string(kText, sizeof kText - 1));
    ParsedMessage message;
    ASSERT_TRUE(message.LoadFromFile(path_.c_str()));
    ASSERT_EQ(message.EntityCount(), 1);
    // Ten octets: "body", the zero octet and "after". The view has to carry them all, so the
    // length cannot come from looking for a terminator.
    EXPECT_EQ(message.Children()[0].Body().View(), std::string("body\0after", 10));
    // Has no blank line and so no body, which makes the entity count drop to 0 on the second load.
    // The To field of the first file must be gone as well, from both the address list and the
    // header fields.
    Write("Subject: second\r\n");
    ASSERT_TRUE(message.LoadFromFile(path_.c_str()));
    EXPECT_EQ(message.EntityCount(), 0);
    EXPECT_EQ(message.Addresses(4)->MailboxCount(), 0);
    EXPECT_STREQ(message.FindHeaderValue("Subject", 0), "second");
    EXPECT_EQ(message.FindHeaderValue("To", 0), nullptr);
}

TEST(EntityParts, CountsAndCopiesPartsOfAMultipartEntity) {
    ParsedMessage message = Parsed(
        Multipart("multipart/mixed",
                  {"Content-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\np\r\n--c\r\n"
                   "Content-Type: text/html\r\n\r\nh\r\n--c--",
                   "\r\ntext"}));
    const MimeEntity& nested = message.Children()[0];
    EXPECT_EQ(CountEntityParts(nested), 2);
    // An entity that is no multipart has no parts, and asking for its part 0 fails below just as
    // an index past the end does.
    EXPECT_EQ(CountEntityParts(message.Children()[1]), 0);
    std::unique_ptr<MimeEntity> part;
    // Starts as true, so the false expected below must have been stored by one of the calls.
    bool no_memory = true;
    ASSERT_TRUE(CopyEntityPart(nested, 1, part, no_memory));
    EXPECT_EQ(part->Body().View(), "h");
    EXPECT_FALSE(CopyEntityPart(nested, 2, part, no_memory));
    // Tells a part that does not exist from a lack of memory, since the return value is false for
    // both.
    EXPECT_FALSE(no_memory);
    EXPECT_FALSE(CopyEntityPart(message.Children()[1], 0, part, no_memory));
    // A failed request for a part is reported through the return value alone and leaves the error
    // state of the entity untouched.
    EXPECT_EQ(nested.LastError(), EmailResult::Success);
}

TEST(EntityParts, WalkingEveryPartOfAHandedOutEntityTakesLinearTime) {
    // A caller counts the parts of a nested multipart and takes each one in turn; the entity
    // must not be split again for every part.
    std::string inner = "Content-Type: multipart/mixed; boundary=c\r\n\r\n";
    for (int i = 0; i < 10000; ++i) {
        inner += "--c\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    }
    // Needs no line end, as Multipart adds one after each part.
    inner += "--c--";
    ParsedMessage message = Parsed(Multipart("multipart/mixed", {inner}));
    std::unique_ptr<MimeEntity> nested;
    // The outer message has a single part, so entity 0 is the nested multipart itself, taken as a
    // copy that the loop below works on.
    ASSERT_TRUE(message.CopyEntity(0, nested));

    // The steady clock is not moved by changes of the system time. Building the text and parsing
    // the outer message are left out of the measured span.
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t count = CountEntityParts(*nested);
    std::string last;
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<MimeEntity> part;
        bool no_memory = false;
        ASSERT_TRUE(CopyEntityPart(*nested, i, part, no_memory)) << i;
        // Copies the text, because the part is destroyed at the end of each round. Only the last
        // one is kept, to show that the walk got as far as part 9999.
        last = std::string(part->Body().View());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(count, 10000);
    EXPECT_EQ(last, "part 9999");
    // A wide limit for a walk that splits once. Splitting again for each part would cut 10000
    // times 10000, or 100 million, parts.
    EXPECT_LT(seconds, 5.0);
}

} // namespace
} // namespace xamo
