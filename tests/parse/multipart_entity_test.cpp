/*
 * Checks how a multipart body is cut into child entities at its delimiter lines, and how an entity
 * with children is written back as text. A text passes through SetRawText, SplitHeaderBlock and
 * SplitMultipart in that order; the Entity helper does the first two, so that the tests can call
 * SplitMultipart(false) on its result. The children are then read through Children and ChildAt, or
 * put out by WriteAsText and SaveAsFile. The saving tests share a fixture that owns one temporary
 * path for each test.
 */
#include "parse/multipart_entity.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

// An entity from header lines and a body, split as received text.
MultipartEntity Entity(const std::string& headers, const std::string& body) {
    MultipartEntity entity;
    // The header lines must bring their own line ends: the "\r\n" added here is the blank line
    // that ends the header block.
    entity.SetRawText(std::string(headers + "\r\n" + body));
    entity.SplitHeaderBlock(false);
    return entity;
}

std::string BodyOf(const MimeEntity& entity) {
    // Copies the octets, so the string stays valid after the entity and its text are gone.
    return std::string(entity.Body().View());
}

// Ends with a line end, so that cases can append further fields, such as a transfer encoding.
const std::string kMixed = "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n";

TEST(SplitMultipart, ReadsPartsBetweenDelimiters) {
    // The text before the first delimiter and after the close delimiter belongs to no part, which
    // leaves two children. The line end in front of a delimiter belongs to the delimiter, so the
    // first body is "first body" without "\r\n".
    MultipartEntity entity = Entity(kMixed, "preamble line\r\n"
                                            "--xyz\r\n"
                                            "Content-Type: text/plain\r\n"
                                            "\r\n"
                                            "first body\r\n"
                                            "--xyz\r\n"
                                            "\r\n"
                                            "second body\r\n"
                                            "--xyz--\r\n"
                                            "epilogue\r\n");
    ASSERT_TRUE(entity.SplitMultipart(false));
    ASSERT_EQ(entity.ChildCount(), 2);
    const MimeEntity& first = entity.Children()[0];
    EXPECT_EQ(first.HeaderFieldCount(), 1);
    EXPECT_STREQ(first.FindHeaderValue("content-type", 0), "text/plain");
    EXPECT_EQ(BodyOf(first), "first body");
    const MimeEntity& second = entity.Children()[1];
    // This part opens with the blank line, so it has no fields and all the rest is its body.
    EXPECT_EQ(second.HeaderFieldCount(), 0);
    EXPECT_EQ(BodyOf(second), "second body");
}

struct SplitCase {
    const char* what;
    std::string headers;
    std::string body;
    // What SplitMultipart returns. True with an empty list of bodies means that the entity is a
    // multipart that can be split, but no part was found in it.
    bool result;
    // The bodies of the children in their order; empty when the split is refused.
    std::vector<std::string> bodies;
};

class SplitCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, GiveTheirParts) {
    const SplitCase& c = GetParam();
    MultipartEntity entity = Entity(c.headers, c.body);
    EXPECT_EQ(entity.SplitMultipart(false), c.result) << c.what;
    std::vector<std::string> bodies;
    // Runs after a refused split too, so those cases also check that no children were left behind.
    for (const MimeEntity& child : entity.Children()) {
        bodies.push_back(BodyOf(child));
    }
    EXPECT_EQ(bodies, c.bodies) << c.what;
}

// A part without a following delimiter runs to the end of the body, but a last "--xyz" with
// nothing after it opens no further part. In the "--xyzzy" case the first line is no delimiter and
// the next one found is the close delimiter, so the split succeeds with no parts. In the empty
// part case the line end that closes the header block is also the one before the next delimiter,
// which gives the body "". An empty boundary makes "--" the delimiter and "----" the close
// delimiter.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCases,
    testing::Values(
        SplitCase{"delimiter in other letter case",
                  kMixed,
                  "--XYZ\r\n\r\none\r\n--Xyz--\r\n",
                  true,
                  {"one"}},
        SplitCase{"no close delimiter",
                  kMixed,
                  "--xyz\r\n\r\none\r\n--xyz\r\n\r\nlast\r\nline",
                  true,
                  {"one", "last\r\nline"}},
        SplitCase{
            "body starting with the delimiter", kMixed, "--xyz\r\n\r\nfirst", true, {"first"}},
        SplitCase{"first delimiter is a close delimiter",
                  kMixed,
                  "--xyz--\r\n--xyz\r\n\r\nlate\r\n",
                  true,
                  {}},
        SplitCase{"message/rfc822 is no multipart",
                  "Content-Type: message/rfc822\r\n",
                  "--xyz\r\n\r\na\r\n",
                  false,
                  {}},
        SplitCase{"text/plain is no multipart",
                  "Content-Type: text/plain; boundary=xyz\r\n",
                  "--xyz\r\n\r\na\r\n",
                  false,
                  {}},
        SplitCase{"base64 multipart is not split",
                  kMixed + "Content-Transfer-Encoding: base64\r\n",
                  "--xyz\r\n\r\na\r\n",
                  false,
                  {}},
        SplitCase{"no boundary parameter",
                  "Content-Type: multipart/mixed\r\n",
                  "--xyz\r\n\r\na\r\n",
                  false,
                  {}},
        SplitCase{"unquoted boundary with trailing spaces",
                  "Content-Type: multipart/mixed; boundary=\"xyz  \"\r\n",
                  "--xyz\r\n\r\na\r\n--xyz--",
                  true,
                  {"a"}},
        SplitCase{"a line that only begins with the delimiter is no delimiter line",
                  kMixed,
                  "--xyzzy\r\n\r\na\r\n--xyz--",
                  true,
                  {}},
        SplitCase{"blanks after the delimiter are ignored",
                  kMixed,
                  "--xyz   \r\n\r\na\r\n--xyz--  \r\n",
                  true,
                  {"a"}},
        SplitCase{
            "delimiter line without a line end", kMixed, "--xyz\r\n\r\na\r\n--xyz", true, {"a"}},
        SplitCase{"8bit and binary are split",
                  kMixed + "Content-Transfer-Encoding: 8bit\r\n",
                  "--xyz\r\n\r\na\r\n--xyz--",
                  true,
                  {"a"}},
        SplitCase{"empty part", kMixed, "--xyz\r\n\r\n--xyz\r\n\r\nb\r\n--xyz--", true, {"", "b"}},
        SplitCase{"short body", kMixed, "--x", true, {}},
        SplitCase{"escaped boundary after other parameters, first of two",
                  "Content-Type: multipart/mixed (c); name=\"a;b\"; BOUNDARY=\"x\\\"y\"; "
                  "boundary=other\r\n",
                  "--x\"y\r\n\r\na\r\n--x\"y--",
                  true,
                  {"a"}},
        SplitCase{"empty boundary",
                  "Content-Type: multipart/mixed; boundary=\r\n",
                  "--\r\n\r\na\r\n----",
                  true,
                  {"a"}},
        SplitCase{"unreadable subtype",
                  "Content-Type: multipart/; boundary=xyz\r\n",
                  "--xyz\r\n\r\na\r\n",
                  false,
                  {}},
        SplitCase{"long parameter before the boundary",
                  "Content-Type: multipart/mixed; name=\"" + std::string(100000, 'n') +
                      "\"; boundary=xyz\r\n",
                  "--xyz\r\n\r\na\r\n--xyz--",
                  true,
                  {"a"}}));

TEST(SplitMultipart, ResplitReadsRawTextFirst) {
    MultipartEntity entity;
    entity.SetRawText(std::string(kMixed + "\r\n--xyz\r\n\r\nonly\r\n--xyz--\r\n"));
    // With true the entity first reads its header block out of the raw text; SplitHeaderBlock was
    // not called, so without that step there would be no Content-Type to take a boundary from.
    ASSERT_TRUE(entity.SplitMultipart(true));
    ASSERT_EQ(entity.ChildCount(), 1);
    EXPECT_EQ(BodyOf(entity.Children()[0]), "only");
}

TEST(SplitMultipart, PartsShareTheMessageText) {
    MultipartEntity entity = Entity(kMixed, "--xyz\r\n\r\nshared part\r\n--xyz--\r\n");
    ASSERT_TRUE(entity.SplitMultipart(false));
    const char* body = entity.Body().Data();
    const char* part = entity.Children()[0].Body().Data();
    // Must hold before the range checks, as a null pointer has no meaningful order against the
    // body.
    ASSERT_NE(part, nullptr);
    // A part is a view into the body of its parent: its start lies within the parent's octets,
    // which a copied text would not do.
    EXPECT_GE(part, body);
    EXPECT_LT(part, body + entity.Body().Length());
}

// Only the counts are asserted. The sizes make a split that scans the rest of the body anew for
// each part or line show up as a slow run.
TEST(SplitMultipart, ManyPartsAndNestedLookingLinesTakeLinearTime) {
    std::string body;
    for (int i = 0; i < 2000; ++i) {
        body += "--xyz\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    }
    body += "--xyz--\r\n";
    MultipartEntity many = Entity(kMixed, body);
    ASSERT_TRUE(many.SplitMultipart(false));
    EXPECT_EQ(many.ChildCount(), 2000);

    std::string nested;
    for (int i = 0; i < 100000; ++i) {
        nested += "--xy\r\n"; // looks like the delimiter, never is
    }
    // One real delimiter opens a single part, and the 100000 lines after it all become its body.
    // Each of them agrees with "--xyz" for four characters and then has "\r" where "z" is needed.
    MultipartEntity lookalike = Entity(kMixed, "--xyz\r\n\r\n" + nested);
    ASSERT_TRUE(lookalike.SplitMultipart(false));
    EXPECT_EQ(lookalike.ChildCount(), 1);
}

// The result is 0 for no match, 1 for a delimiter and 2 for a close delimiter; letter case does
// not count. The second argument is the offset at which the match has to start. Closing takes two
// hyphens, so "--abc-" still gives 1.
TEST(MatchDelimiter, TellsOpenAndCloseDelimiters) {
    EXPECT_EQ(MultipartEntity::MatchDelimiter("--abc\r\n", 0, "--abc"), 1);
    EXPECT_EQ(MultipartEntity::MatchDelimiter("--ABC--", 0, "--abc"), 2);
    EXPECT_EQ(MultipartEntity::MatchDelimiter("--abc-", 0, "--abc"), 1);
    EXPECT_EQ(MultipartEntity::MatchDelimiter("--abd", 0, "--abc"), 0);
    EXPECT_EQ(MultipartEntity::MatchDelimiter("--ab", 0, "--abc"), 0);
    // The text has six characters, so offset 9 lies past its end; that has to give 0 without
    // reading there.
    EXPECT_EQ(MultipartEntity::MatchDelimiter("x--abc", 9, "--abc"), 0);
    EXPECT_EQ(MultipartEntity::MatchDelimiter(std::string_view(), 0, "--abc"), 0);
}

TEST(ChildAt, OutOfRangeSetsInvalidParameter) {
    MultipartEntity entity = Entity(kMixed, "--xyz\r\n\r\na\r\n--xyz--");
    ASSERT_TRUE(entity.SplitMultipart(false));
    EXPECT_NE(entity.ChildAt(0), nullptr);
    // Checked before the failing call, so that the InvalidParameter seen below must come from
    // ChildAt(1), the first index past the only child.
    EXPECT_EQ(entity.LastError(), EmailResult::Success);
    EXPECT_EQ(entity.ChildAt(1), nullptr);
    EXPECT_EQ(entity.LastError(), EmailResult::InvalidParameter);
    EXPECT_EQ(entity.ChildAt(-1), nullptr);
}

// Returns a copy because the buffer ends with the call. The check inside does not stop the test,
// so a failed write still hands back what the buffer holds.
std::string Written(const MultipartEntity& entity) {
    TextBuffer out;
    EXPECT_TRUE(entity.WriteAsText(out));
    return std::string(out.View());
}

// The text that WriteAsText puts between the header block and the first delimiter of a multipart,
// compared octet by octet. Its last line end and the one before the delimiter together make an
// empty line.
const char kNote[] = "Note: This message is in MIME format. If you are reading this note,\r\n"
                     "then your mail reader doesn't understand messages in this format, and\r\n"
                     "so, some or all of this message may not be readable.\r\n";

TEST(WriteAsText, WritesSplitPartsBetweenDelimitersAndSplitsBackTheSame) {
    MultipartEntity entity =
        Entity("Subject: two\r\n" + kMixed,
               "old preamble\r\n--xyz\r\nContent-Type: text/plain\r\n\r\none\r\n"
               "--xyz\r\n\r\ntwo\r\n--xyz--\r\nepilogue\r\n");
    ASSERT_TRUE(entity.SplitMultipart(false));
    std::string text = Written(entity);
    // The old preamble gives way to the note and the epilogue is dropped. Each delimiter brings
    // the line end before it, so the bodies "one" and "two" gain nothing and a second split finds
    // them unchanged.
    EXPECT_EQ(text, "Subject: two\r\n" + kMixed + "\r\n" + kNote +
                        "\r\n--xyz\r\nContent-Type: text/plain\r\n\r\none"
                        "\r\n--xyz\r\n\r\ntwo"
                        "\r\n--xyz--\r\n");
    MultipartEntity again;
    again.SetRawText(std::string(text));
    ASSERT_TRUE(again.SplitMultipart(true));
    ASSERT_EQ(again.ChildCount(), 2);
    EXPECT_EQ(BodyOf(again.Children()[0]), "one");
    EXPECT_STREQ(again.Children()[0].FindHeaderValue("Content-Type", 0), "text/plain");
    EXPECT_EQ(BodyOf(again.Children()[1]), "two");
}

TEST(WriteAsText, SplitMultipartWithOnePartKeepsItsPartHeadersAndDelimiters) {
    // Writing only the child's body here would leave a multipart Content-Type over a body
    // without delimiters and lose the part's own fields.
    MultipartEntity entity =
        Entity(kMixed, "--xyz\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
                       "base64\r\n\r\niVBORw0K\r\n--xyz--\r\n");
    ASSERT_TRUE(entity.SplitMultipart(false));
    ASSERT_EQ(entity.ChildCount(), 1);
    std::string text = Written(entity);
    // The base64 body goes out as it came in, without being decoded.
    EXPECT_EQ(text, kMixed + "\r\n" + kNote +
                        "\r\n--xyz\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
                        "base64\r\n\r\niVBORw0K\r\n--xyz--\r\n");
}

// Unlike the split multipart above, this child was appended and not found between delimiters. The
// header block is therefore written once, followed by the child's body, with neither note nor
// delimiters.
TEST(WriteAsText, OneChildStandingForTheEntityGivesItsBody) {
    MultipartEntity entity = Entity("Subject: hi\r\n", "body text\r\n");
    // The cast makes the argument the MimeEntity base of the entity, so the child has the same
    // header fields and body as its parent.
    ASSERT_TRUE(entity.AppendChild(static_cast<const MimeEntity&>(entity)));
    EXPECT_EQ(Written(entity), "Subject: hi\r\n\r\nbody text\r\n");
}

// The body is written through the children, so "ignored" does not appear without one. The folded
// field keeps its line break, and the blank line is written even though nothing follows.
TEST(WriteAsText, NoChildrenGivesTheHeaderBlock) {
    MultipartEntity entity = Entity("Subject: hi\r\nX-Folded: a\r\n b\r\n", "ignored");
    EXPECT_EQ(Written(entity), "Subject: hi\r\nX-Folded: a\r\n b\r\n\r\n");
}

class SaveAsFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string dir;
        ASSERT_TRUE(platform::TemporaryDirectory(dir));
        // The name is joined to the directory without a separator, so the directory has to end
        // with one. The counter value keeps runs from meeting each other's files.
        path_ = dir + "xamo_save_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    }
    void TearDown() override { platform::RemoveFile(path_.c_str()); }
    std::string Read() {
        std::string contents;
        platform::ReadWholeFile(path_.c_str(), contents);
        return contents;
    }
    std::string path_;
};

TEST_F(SaveAsFileTest, WritesTheTextAndHonoursOverwrite) {
    MultipartEntity entity = Entity(kMixed, "--xyz\r\n\r\na\r\n--xyz\r\n\r\nb\r\n--xyz--");
    ASSERT_TRUE(entity.SplitMultipart(false));
    ASSERT_TRUE(entity.SaveAsFile(path_.c_str(), false));
    EXPECT_EQ(Read(), Written(entity));

    MultipartEntity other = Entity("Subject: other\r\n", "x");
    // The file exists by now, so a save without overwriting has to fail and leave the earlier
    // contents as they were.
    EXPECT_FALSE(other.SaveAsFile(path_.c_str(), false));
    EXPECT_EQ(other.LastError(), EmailResult::OperationFailed);
    EXPECT_EQ(Read(), Written(entity));
    EXPECT_TRUE(other.SaveAsFile(path_.c_str(), true));
    // This entity was never split and has no children, so its body "x" is not written. The new
    // text is shorter than the old one, which shows that no tail of the old file remains.
    EXPECT_EQ(Read(), "Subject: other\r\n\r\n");
}

TEST_F(SaveAsFileTest, NullPathAndUnwritablePlaceFail) {
    MultipartEntity entity;
    EXPECT_FALSE(entity.SaveAsFile(nullptr, true));
    EXPECT_EQ(entity.LastError(), EmailResult::InvalidParameter);
    // Lies below directories that were never created, so even overwriting cannot open it. This
    // gives OperationFailed, whereas a null path is refused as InvalidParameter.
    std::string missing = path_ + ".dir/none/x.eml";
    EXPECT_FALSE(entity.SaveAsFile(missing.c_str(), true));
    EXPECT_EQ(entity.LastError(), EmailResult::OperationFailed);
}

} // namespace
} // namespace xamo
