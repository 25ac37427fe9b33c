// Whole-file comparisons of saved drafts, the sending form's own fields, and Python's reading of
// every message written.
#include "compose/address_format.h"
#include "compose/composed_message.h"
#include "compose/message_id.h"
#include "compose_test_support.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace xamo {
namespace {

using testing::BoundaryOf;
using testing::ReadFile;
using testing::ReadWithPython;
using testing::TempPath;
using testing::WithBoundary;
using testing::WriteFile;

// Builds messages through the C interface or directly on ComposedMessage and compares the written
// text with the exact octets expected. Draft tests fill the fixture's message, call Save, and may
// then hand the saved file to Python, whose report is checked if Python ran. A multipart boundary
// differs from run to run, so expected texts carry {B} and WithBoundary puts in the boundary that
// BoundaryOf reads from the result. The plain TESTs call the formatting functions with fixed
// columns and numbers, or Serialize(0), the sending form, which has conditions and fields a draft
// lacks. This constant is the note expected between a multipart header and its first delimiter.
const std::string kNote =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

// Serialize and ClearContents are reached through Composed, while the C functions take message_
// itself; both work on the same message, so a test can mix them freely.
class Draft : public testing::ComposedMessageTest {
protected:
    // Saves the message and returns the file's whole text.
    std::string Save() {
        // The path is kept in the fixture because ReadWithPython needs the file itself, not the
        // text returned here. Each Save replaces it, so a report belongs to the latest save.
        saved_ = Scratch("draft.eml");
        // EXPECT is needed here: ASSERT returns without a value, which a function returning
        // std::string can't do.
        EXPECT_EQ(Xamo_EmailSaveMessage(message_, saved_.c_str(), 0), XAMO_SUCCESS);
        return ReadFile(saved_);
    }
    // The casts are there because XamoMailbox holds non-const pointers. A failed ASSERT leaves
    // only this helper, so the test goes on and shows the fault again in its text comparison.
    void Author(const char* address, const char* name) {
        XamoMailbox mailbox{const_cast<char*>(address), const_cast<char*>(name)};
        ASSERT_EQ(Xamo_EmailAddAuthor(message_, &mailbox), XAMO_SUCCESS);
    }
    // The kind selects the field: 1 is To, 2 is Cc and 3 is Bcc, as the group and sending tests
    // pass the plain numbers. Callers may pass a temporary string's text, so the message must not
    // rely on it after the call.
    void Recipient(const char* address, const char* name, int32_t kind) {
        XamoMailbox mailbox{const_cast<char*>(address), const_cast<char*>(name)};
        ASSERT_EQ(Xamo_EmailAddRecipient(message_, &mailbox, kind), XAMO_SUCCESS);
    }
    ComposedMessage& Composed() { return *static_cast<ComposedMessage*>(message_->object); }

    std::string saved_;
};

// A field whose value was not set is left out entirely, so only the field added by the save and
// the line ending the header remain.
TEST_F(Draft, EmptyMessageIsTheUnsentFieldAndTheEmptyLine) {
    EXPECT_EQ(Save(), "X-Unsent: 1\r\n\r\n");
    // Without the save's own field the text is a single empty line.
    ComposedMessage empty;
    // The argument 1 asks for the draft form, which accepts a message with no author and no
    // recipients. Calling Serialize directly bypasses the save and so shows which part of the text
    // comes from it.
    ASSERT_TRUE(empty.Serialize(1));
    EXPECT_EQ(empty.SerializedText().View(), "\r\n");
}

// A subject set to the empty string still gets its field, unlike one not set at all. With no body
// or attachment there is nothing to describe, so MIME-Version and the content fields must be
// missing.
TEST_F(Draft, HeaderOnlyMessageHasNoMimeFields) {
    Author("anna@example.com", nullptr);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, ""), XAMO_SUCCESS);
    EXPECT_EQ(Save(), "From: <anna@example.com>\r\nSubject: \r\nX-Unsent: 1\r\n\r\n");
}

// The setters are called in an order unlike the one expected in the file, for example Cc before To
// and the authors last, so the result can't pass by merely following the calls. The extra header
// comes after the subject although it was added first.
TEST_F(Draft, SinglePartTextInItsFixedFieldOrder) {
    ASSERT_EQ(Xamo_EmailAddHeader(message_, "X-Priority", "3"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Hello"), XAMO_SUCCESS);
    // An encoded word must stay outside quotation marks, since a reader does not decode it inside
    // a quoted string.
    Recipient("carol@example.net", "=?ISO-8859-1?Q?Car=F6l?=", XAMO_RECIPIENT_CC);
    Recipient("bob@example.org", nullptr, XAMO_RECIPIENT_TO);
    Recipient("hidden@example.org", "Hidden", XAMO_RECIPIENT_BCC);
    // Angle brackets and quotation marks already present in the input must not be doubled: the
    // result has one pair of each.
    XamoMailbox reply{const_cast<char*>("<reply@example.com>"), const_cast<char*>("\"Desk\"")};
    ASSERT_EQ(Xamo_EmailAddReplyTo(message_, &reply), XAMO_SUCCESS);
    XamoMailbox sender{const_cast<char*>("sec@example.com"), const_cast<char*>("  Secretary ")};
    ASSERT_EQ(Xamo_EmailSetSender(message_, &sender), XAMO_SUCCESS);
    Author("anna@example.com", "Anna Smith");
    // A name of nothing but spaces counts as no name, so the bare address in angle brackets is
    // expected instead of an empty quoted string.
    Author("ben@example.com", "   ");
    ASSERT_EQ(Xamo_EmailSetBody(message_, "Hi Bob,\r\nsee you.\r\n", XAMO_FORMAT_PLAIN, nullptr,
                                nullptr, XAMO_ENCODING_AUTO),
              XAMO_SUCCESS);
    std::string text = Save();
    EXPECT_EQ(text, "From: \"Anna Smith\" <anna@example.com>, <ben@example.com>\r\n"
                    "Sender: \"Secretary\" <sec@example.com>\r\n"
                    "To: <bob@example.org>\r\n"
                    "Cc: =?ISO-8859-1?Q?Car=F6l?= <carol@example.net>\r\n"
                    "Reply-To: \"Desk\" <reply@example.com>\r\n"
                    "Subject: Hello\r\n"
                    "X-Priority: 3\r\n"
                    "X-Unsent: 1\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=US-ASCII\r\n"
                    "Content-Transfer-Encoding: 7bit\r\n"
                    "\r\n"
                    "Hi Bob,\r\nsee you.\r\n");
    // The Bcc recipient must leave no trace in a draft either; the search covers both its address
    // and, through the exact comparison above, its name.
    EXPECT_EQ(text.find("hidden"), std::string::npos);

    // The exact comparison proves the text is what was expected; this second reading proves an
    // independent parser finds it well formed. If Python could not be run, these checks are
    // skipped and the test still stands on the first.
    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
        EXPECT_EQ(report.type, "text/plain");
        ASSERT_EQ(report.parts.size(), 1u);
        // Python hands text parts back with LF line ends.
        EXPECT_EQ(report.parts[0].data, "Hi Bob,\nsee you.\n");
    }
}

// Encoding 0 lets the library choose: an octet above 127 or a line of 100 characters leads to
// base64 here, where the short ASCII text of the previous test got 7bit. Format 9 is no known
// format and falls back to text/plain. A charset name with a space must be quoted to stay a single
// parameter value.
TEST_F(Draft, TextBodiesInEveryEncoding) {
    struct Case {
        const char* text;
        int32_t format;
        const char* subtype;
        const char* charset;
        uint32_t encoding;
        std::string fields; // Content-Type and Content-Transfer-Encoding
        std::string body;
    };
    // Declared outside the table because the second case keeps a pointer into it, which must stay
    // valid through the loop.
    const std::string long_line(100, 'x');
    const Case cases[] = {
        {"caf\xe9", XAMO_FORMAT_HTML, nullptr, "ISO-8859-1", 0,
         "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Transfer-Encoding: base64\r\n",
         "Y2Fm6Q=="},
        {long_line.c_str(), 9, nullptr, nullptr, 0,
         "Content-Type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: base64\r\n",
         ""}, // checked by its line lengths below
        {"a b\r\nend", XAMO_FORMAT_SUBTYPE, "x-custom", "my charset", 3,
         "Content-Type: text/x-custom; charset=\"my charset\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n",
         "a=20b\r\nend"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Xamo_EmailSetBody(message_, c.text, c.format, c.subtype, c.charset, c.encoding),
                  XAMO_SUCCESS);
        std::string text = Save();
        std::string head = "X-Unsent: 1\r\nMIME-Version: 1.0\r\n" + c.fields + "\r\n";
        // The header is compared as a prefix, and what follows it is the body, so each case can
        // state the two separately.
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        std::string body = text.substr(head.size());
        // Compares pointers, not texts: the case is recognized by holding this very buffer.
        if (c.text == long_line.c_str()) {
            // 100 octets of base64 in lines of 76 characters.
            EXPECT_EQ(body.size(), 136u + 2u);
            // 100 octets make 34 groups of 4 characters, 136 in all. They split into 76 and 60
            // with one CR LF between them and none at the end, hence 138.
            EXPECT_EQ(body.find("\r\n"), 76u);
        } else {
            EXPECT_EQ(body, c.body);
        }
        auto report = ReadWithPython(saved_);
        if (report.ran) {
            EXPECT_EQ(report.defects, 0) << report.defect_names;
            ASSERT_EQ(report.parts.size(), 1u);
            std::string decoded = report.parts[0].data;
            if (c.encoding == 3) {
                EXPECT_EQ(decoded, "a b\nend"); // Python ends decoded QP lines with LF
            } else {
                EXPECT_EQ(decoded, c.text);
            }
        }
        // The save leaves its X-Unsent field in the message, so the header is cleared before the
        // next case. The body needs no clearing, since the next Xamo_EmailSetBody replaces it.
        Composed().ClearContents(XAMO_CLEAR_HEADERS);
    }
}

// The body comes first, then the attachments in the order they were added. A base64 attachment
// ends with its own CR LF before the one that belongs to the delimiter, so the empty file leaves
// two empty lines after its header, while the quoted-printable one has no such ending.
TEST_F(Draft, MixedBodyAttachmentsInTheirFixedOrder) {
    // The literal is split because a hex escape takes in every hex digit that follows, and "abc"
    // would become part of \xff. The length 6 is given because the first octet is zero and would
    // otherwise end the string at once.
    const std::string binary("\x00\x01\xff"
                             "abc",
                             6);
    // Attached as quoted-printable, this must come out as "line1=0D=0Aline2=3Dend": a file's line
    // ends are data, so they are encoded instead of being written as line breaks that a reader
    // might change.
    const std::string crlf_text = "line1\r\nline2=end";
    std::string data_path = File("data.bin", binary);
    std::string notes_path = File("notes.txt", crlf_text);
    std::string empty_path = File("empty", "");
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, data_path.c_str(), 7, nullptr, nullptr),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, notes_path.c_str(), 3, "notes.txt", "Notes"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, empty_path.c_str(), 2, "my file.txt", nullptr),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "Body text", 1, nullptr, nullptr, 1), XAMO_SUCCESS);
    Author("anna@example.com", nullptr);

    std::string text = Save();
    std::string boundary = BoundaryOf(text);
    // 16 is the length of the fixed prefix; the rest depends on the tick count.
    ASSERT_EQ(boundary.compare(0, 16, "_____BodyPart_=_"), 0);
    // Without a given name the attachment is named after the file.
    const std::string data_name(FileNameOfPath(data_path.c_str()).View());
    std::string expected = "From: <anna@example.com>\r\n"
                           "X-Unsent: 1\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"{B}\"\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n"
                           "\r\n" +
                           kNote +
                           "\r\n--{B}\r\n"
                           "Content-Type: text/plain; charset=US-ASCII\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n"
                           "\r\n"
                           "Body text"
                           "\r\n--{B}\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: attachment; filename=" +
                           data_name +
                           "\r\n"
                           "\r\n"
                           "AAH/YWJj\r\n"
                           "\r\n--{B}\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n"
                           "Content-Disposition: attachment; filename=notes.txt\r\n"
                           "Content-Description: Notes\r\n"
                           "\r\n"
                           "line1=0D=0Aline2=3Dend"
                           "\r\n--{B}\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: attachment; filename=\"my file.txt\"\r\n"
                           "\r\n"
                           "\r\n"
                           "\r\n--{B}--\r\n";
    EXPECT_EQ(text, WithBoundary(expected, boundary));
    // The data stays in the message: a second serialization gives the same parts.
    ASSERT_TRUE(Composed().Serialize(1));
    // Each serialization may choose another boundary, so the second text is compared using its
    // own. X-Unsent is still expected, although Serialize doesn't add it, because the earlier save
    // put it in the message.
    EXPECT_EQ(Composed().SerializedText().View(),
              WithBoundary(expected, BoundaryOf(std::string(Composed().SerializedText().View()))));

    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
        EXPECT_EQ(report.type, "multipart/mixed");
        ASSERT_EQ(report.parts.size(), 4u);
        EXPECT_EQ(report.parts[0].type, "text/plain");
        EXPECT_EQ(report.parts[0].data, "Body text");
        EXPECT_EQ(report.parts[1].type, "application/octet-stream");
        EXPECT_EQ(report.parts[1].filename, data_name);
        EXPECT_EQ(report.parts[1].data, binary);
        EXPECT_EQ(report.parts[2].filename, "notes.txt");
        EXPECT_EQ(report.parts[2].data, crlf_text); // exactly the file's octets
        // The report gives the space in this name as an underscore; the name as written in the
        // file is covered by the text comparison.
        EXPECT_EQ(report.parts[3].filename, "my_file.txt");
        EXPECT_EQ(report.parts[3].data, "");
    }
}

// An attachment must come back octet for octet, so the samples aim at the places where an encoder
// can add or lose something: a final line break, a line of 75 characters just before one, a run
// needing several soft breaks, control octets and trailing blanks, and a lone equals sign.
TEST_F(Draft, QuotedPrintableAttachmentsDecodeToExactlyTheFile) {
    // Texts ending in CR LF, in a soft-break position, and binary octets.
    const std::string samples[] = {
        "ends with a line break\r\n",
        std::string(75, 'a') + "\r\n",
        std::string(200, 'b'),
        std::string("\x00\r\n\xff=\t ", 7),
        "=",
    };
    for (const std::string& sample : samples) {
        // Without clearing the attachments, the samples would pile up and the single part expected
        // below would no longer be the current one.
        Composed().ClearContents(XAMO_CLEAR_ATTACHMENTS | XAMO_CLEAR_HEADERS);
        std::string path = File("sample.txt", sample);
        ASSERT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 3, "sample.txt", nullptr),
                  XAMO_SUCCESS);
        std::string text = Save();
        std::string boundary = BoundaryOf(text);
        // The search starts at the attachment's file name so that it passes the empty line ending
        // the message header and the note, and finds the one ending the part's own header.
        std::size_t body = text.find("\r\n\r\n", text.find("filename=sample.txt")) + 4;
        std::size_t end = text.find("\r\n--" + boundary + "--\r\n");
        ASSERT_NE(end, std::string::npos);
        std::string encoded = text.substr(body, end - body);
        // The CR LF before the closing delimiter was cut off with it, so an empty line found here
        // would come from the encoder itself.
        EXPECT_EQ(encoded.find("\r\n\r\n"), std::string::npos);
        auto report = ReadWithPython(saved_);
        if (report.ran) {
            EXPECT_EQ(report.defects, 0) << report.defect_names;
            ASSERT_EQ(report.parts.size(), 1u);
            EXPECT_EQ(report.parts[0].data, sample);
        }
    }
}

TEST_F(Draft, TheBoundaryIsNeverOneTheContentAlreadyHolds) {
    // Texts written unchanged that hold the delimiter of every boundary the tick counts of the
    // next seconds give: the boundary must be another one, or those lines would split the
    // message into parts of their own.
    std::string text;
    const auto now = static_cast<std::uint32_t>(platform::TickCountMilliseconds());
    // The test is for inequality because the count is unsigned and may wrap: from 4294967000 the
    // end is 2704, and a less-than comparison would stop before the first turn.
    for (std::uint32_t ticks = now; ticks != now + 3000; ++ticks) {
        text += "--" + BoundaryFrom(ticks) + "\r\n";
    }
    std::string path = File("a.bin", "data");
    // Shape 0 carries the text as the body beside an attachment, shape 1 as a MIME entity. Only
    // the header is cleared in between, so the two parts expected for shape 1 also require the
    // entities to take the place of the earlier body and attachment.
    for (int shape = 0; shape < 2; ++shape) {
        Composed().ClearContents(XAMO_CLEAR_HEADERS);
        if (shape == 0) {
            ASSERT_EQ(Xamo_EmailSetBody(message_, text.c_str(), 1, nullptr, nullptr, 1),
                      XAMO_SUCCESS);
            ASSERT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, "a.bin", nullptr),
                      XAMO_SUCCESS);
        } else {
            // Encoding 7 leaves the entity's text as given, so the delimiter lines reach the
            // output unchanged and the boundary choice must take entities into account too.
            XamoMimeEntityInfo own{text.c_str(), 0, nullptr, nullptr, 7, "a.txt", nullptr};
            XamoMimeEntityInfo plain{"data", 1, nullptr, nullptr, 1, "a.bin", nullptr};
            ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &own, 0), XAMO_SUCCESS);
            ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &plain, 0), XAMO_SUCCESS);
        }
        std::string saved = Save();
        std::string boundary = BoundaryOf(saved);
        ASSERT_EQ(boundary.compare(0, 16, "_____BodyPart_=_"), 0);
        EXPECT_EQ(text.find(boundary), std::string::npos) << shape;
        auto report = ReadWithPython(saved_);
        if (report.ran) {
            EXPECT_EQ(report.defects, 0) << report.defect_names;
            ASSERT_EQ(report.parts.size(), 2u);
            EXPECT_EQ(report.parts[1].filename, "a.bin");
            EXPECT_EQ(report.parts[1].data, "data");
        }
    }

    // A multipart message this library wrote a moment ago, enclosed at once: within the same
    // tick count both would otherwise get the same boundary.
    for (int round = 0; round < 5; ++round) {
        // The inner message is saved and loaded again because only a parsed message can be passed
        // on for enclosing here. Two entities make it multipart, which gives it a boundary of its
        // own to collide with.
        XamoMessageHandle* inner = nullptr;
        ASSERT_EQ(Xamo_EmailAllocateMessage(&inner), XAMO_SUCCESS);
        XamoMimeEntityInfo part{"inner part", 1, nullptr, nullptr, 0, nullptr, nullptr};
        ASSERT_EQ(Xamo_EmailAddMimeEntity(inner, &part, 0), XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailAddMimeEntity(inner, &part, 0), XAMO_SUCCESS);
        std::string inner_path = TempPath("inner.eml");
        files_.push_back(inner_path);
        ASSERT_EQ(Xamo_EmailSaveMessage(inner, inner_path.c_str(), 0), XAMO_SUCCESS);
        Xamo_EmailFreeMessage(&inner);
        XamoMessageHandle* parsed = nullptr;
        ASSERT_EQ(Xamo_EmailLoadMessage(&parsed, inner_path.c_str()), XAMO_SUCCESS);
        Composed().ClearContents(XAMO_CLEAR_HEADERS | XAMO_CLEAR_ENCAPSULATED);
        ASSERT_EQ(Xamo_EmailSetBody(message_, "see enclosed", 1, nullptr, nullptr, 1),
                  XAMO_SUCCESS);
        ASSERT_EQ(Xamo_EmailAddEncapsulatedMessage(message_, parsed, 0), XAMO_SUCCESS);
        // Freed before the save, so the enclosed message's text must by then belong to the outer
        // one.
        Xamo_EmailFreeMessage(&parsed);
        std::string saved = Save();
        // With equal boundaries, the inner delimiters would end the outer parts, and a reader
        // would see more than the two parts expected below.
        EXPECT_NE(BoundaryOf(saved), BoundaryOf(ReadFile(inner_path)));
        auto report = ReadWithPython(saved_);
        if (report.ran) {
            EXPECT_EQ(report.defects, 0) << report.defect_names;
            ASSERT_EQ(report.parts.size(), 2u);
            EXPECT_EQ(report.parts[1].type, "message/rfc822");
        }
    }
}

// The last argument 1 on the second entity makes the container multipart/alternative; the other
// tests pass 0 and get multipart/mixed. The plain version is added first because readers prefer
// the last alternative they can show.
TEST_F(Draft, AlternativeEntities) {
    XamoMimeEntityInfo plain{"Plain version", XAMO_FORMAT_PLAIN, nullptr, nullptr, 0, nullptr,
                             nullptr};
    XamoMimeEntityInfo html{"<p>Hi there</p>", XAMO_FORMAT_HTML, nullptr, "UTF-8", 3,
                            nullptr,           nullptr};
    ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &plain, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &html, 1), XAMO_SUCCESS);
    std::string text = Save();
    std::string expected = "X-Unsent: 1\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/alternative; boundary=\"{B}\"\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n"
                           "\r\n" +
                           kNote +
                           "\r\n--{B}\r\n"
                           "Content-Type: text/plain; charset=US-ASCII\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n"
                           "\r\n"
                           "Plain version"
                           "\r\n--{B}\r\n"
                           "Content-Type: text/html; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n"
                           "\r\n"
                           "<p>Hi=20there</p>"
                           "\r\n--{B}--\r\n";
    EXPECT_EQ(text, WithBoundary(expected, BoundaryOf(text)));
    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
        EXPECT_EQ(report.type, "multipart/alternative");
        ASSERT_EQ(report.parts.size(), 2u);
        EXPECT_EQ(report.parts[0].type, "text/plain");
        EXPECT_EQ(report.parts[1].type, "text/html");
        EXPECT_EQ(report.parts[1].data, "<p>Hi there</p>");
    }
}

// Fields given by the caller compete with those the library derives. An entity with encoding 7 and
// no text format keeps its own type and encoding, while a file name makes the library's
// Content-Disposition win. For a text entity the library's Content-Type wins, whatever the case of
// the caller's name.
TEST_F(Draft, EntityShapesAndTheirOwnFields) {
    // An image the caller encoded, with its own type and encoding fields.
    XamoMimeEntityInfo image{"iVBORw0KGgo=", 0, nullptr, nullptr, 7, "pic.png", "A picture"};
    ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &image, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "Content-Type", "image/png"),
              XAMO_SUCCESS);
    // The spaces around the name must be trimmed, or the field would neither be recognized as the
    // encoding nor be a valid header line.
    ASSERT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, " Content-Transfer-Encoding ", "base64"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "Content-Disposition", "inline"),
              XAMO_SUCCESS);
    // A text whose own Content-Type gives way to the library's.
    XamoMimeEntityInfo text_part{"Hello", XAMO_FORMAT_PLAIN, nullptr, nullptr, 2, nullptr, nullptr};
    ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &text_part, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 1, "content-type", "text/x-bogus"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 1, "X-Custom", nullptr), XAMO_SUCCESS);
    // Neither text nor typed: application/octet-stream.
    XamoMimeEntityInfo raw{"raw", 0, nullptr, nullptr, 1, nullptr, nullptr};
    ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &raw, 0), XAMO_SUCCESS);
    // Binary quoted-printable for a part that is not text: CR LF encoded too.
    XamoMimeEntityInfo binary_qp{"a\r\nb", 0, nullptr, nullptr, 3, nullptr, nullptr};
    ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &binary_qp, 0), XAMO_SUCCESS);

    std::string text = Save();
    std::string expected = "X-Unsent: 1\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"{B}\"\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n"
                           "\r\n" +
                           kNote +
                           "\r\n--{B}\r\n"
                           "Content-Disposition: attachment; filename=pic.png\r\n"
                           "Content-Description: A picture\r\n"
                           "Content-Type: image/png\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "\r\n"
                           "iVBORw0KGgo="
                           "\r\n--{B}\r\n"
                           "Content-Type: text/plain; charset=US-ASCII\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "X-Custom: \r\n"
                           "\r\n"
                           "SGVsbG8="
                           "\r\n--{B}\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n"
                           "\r\n"
                           "raw"
                           "\r\n--{B}\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n"
                           "\r\n"
                           "a=0D=0Ab"
                           "\r\n--{B}--\r\n";
    // Three fields were added to entity 0, but its "inline" disposition gave way to the attachment
    // one, which leaves two. The lookups then show that names match without regard to case, that
    // the result is a position from 0, and that both a removed field and an entity number out of
    // range give -1.
    EXPECT_EQ(text, WithBoundary(expected, BoundaryOf(text)));
    // The replaced fields are gone from the entities, so the text stays the same.
    EXPECT_EQ(Composed().EntityAt(0)->header_fields.size(), 2u);
    EXPECT_EQ(Composed().FindEntityHeader(0, "CONTENT-TYPE"), 0);
    EXPECT_EQ(Composed().FindEntityHeader(1, "Content-Type"), -1);
    EXPECT_EQ(Composed().FindEntityHeader(9, "Content-Type"), -1);
    ASSERT_TRUE(Composed().Serialize(1));
    std::string again(Composed().SerializedText().View());
    EXPECT_EQ(again, WithBoundary(expected, BoundaryOf(again)));

    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
        ASSERT_EQ(report.parts.size(), 4u);
        EXPECT_EQ(report.parts[0].type, "image/png");
        EXPECT_EQ(report.parts[0].filename, "pic.png");
        EXPECT_EQ(report.parts[0].data, std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(report.parts[1].data, "Hello");
        EXPECT_EQ(report.parts[2].type, "application/octet-stream");
        EXPECT_EQ(report.parts[3].data, "a\r\nb");
    }
}

// Each address takes 22 columns in its brackets and 2 for the separator. Starting at column 4
// after "To: ", three end at 74 and the separator brings the line to 76; a fourth would end at 98,
// so the line folds and the next starts at 4 again. The separator's space stays before the fold.
TEST_F(Draft, AddressListsFoldAt78Columns) {
    for (int i = 0; i < 12; ++i) {
        std::string address = "abcdefg" + std::string(1, static_cast<char>('a' + i)) +
                              "@example.com"; // 20 characters
        Recipient(address.c_str(), nullptr, XAMO_RECIPIENT_TO);
    }
    XamoMailbox members[] = {{const_cast<char*>("m1@example.com"), nullptr},
                             {const_cast<char*>("m2@example.com"), const_cast<char*>("Em Two")}};
    // The last argument says whether members are listed: 0 leaves just the name with ":;". The
    // third group is of kind 3, so it must not appear at all, even though its members are to be
    // listed.
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, " Team ", members, 2, 1, 1), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Quiet", members, 2, 2, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "Blind", members, 2, 3, 1), XAMO_SUCCESS);
    std::string text = Save();
    EXPECT_EQ(text,
              "To: <abcdefga@example.com>, <abcdefgb@example.com>, <abcdefgc@example.com>, \r\n"
              "    <abcdefgd@example.com>, <abcdefge@example.com>, <abcdefgf@example.com>, \r\n"
              "    <abcdefgg@example.com>, <abcdefgh@example.com>, <abcdefgi@example.com>, \r\n"
              "    <abcdefgj@example.com>, <abcdefgk@example.com>, <abcdefgl@example.com>, \r\n"
              "    \"Team\": <m1@example.com>, \"Em Two\" <m2@example.com>;\r\n"
              "Cc: \"Quiet\":;\r\n"
              "X-Unsent: 1\r\n"
              "\r\n");
    auto report = ReadWithPython(saved_);
    if (report.ran) {
        EXPECT_EQ(report.defects, 0) << report.defect_names;
    }
}

// The column is both input and output, so that one call can continue the line of the call before.
// Name and address are separate pieces, each folded only if it would pass the limit, and the last
// argument is the indent after a fold.
TEST(AddressFormat, FoldsBeforeAnyPieceThatWouldEndBeyondColumn78) {
    std::string out;
    std::int32_t column = 70;
    // The quoted name and its space take 7 columns, 70 to 77, and fit. The address needs 7 more
    // and would end at 84, so it moves to the next line and ends at 4 + 7 = 11.
    FormatMailbox(out, Mailbox("a@b.c", "Name"), column, 4);
    EXPECT_EQ(out, "\"Name\" \r\n    <a@b.c>"); // the fold falls between name and address
    EXPECT_EQ(column, 11);

    out.clear();
    column = 60;
    FormatMailbox(out, Mailbox("a@b.c", "A rather long display name"), column, 6);
    EXPECT_EQ(out, "\r\n      \"A rather long display name\" <a@b.c>");
    // The quoted name with its space is 29 columns and would reach 89 from column 60, so it folds
    // first. After the indent of 6 both pieces fit on one line, ending at 42.
    EXPECT_EQ(column, 6 + 29 + 7);

    out.clear();
    column = 80; // beyond the line already: the fold comes before the bare address
    FormatMailbox(out, Mailbox("a@b.c", nullptr), column, 4);
    EXPECT_EQ(out, "\r\n    <a@b.c>");

    out.clear();
    column = 4;
    std::string huge(100, 'x');
    FormatMailbox(out, Mailbox((huge + "@b.c").c_str(), nullptr), column, 4);
    EXPECT_EQ(out, "\r\n    <" + huge + "@b.c>"); // written whole, never cut

    ComposedGroup group;
    group.name = TextBuffer("=?UTF-8?B?w6k=?=");
    group.members.emplace_back("x@y.z", nullptr);
    group.list_members = 1;
    out.clear();
    column = 4;
    FormatGroup(out, group, column, 4);
    EXPECT_EQ(out, "=?UTF-8?B?w6k=?=: <x@y.z>;");
    out.clear();
    column = 77;
    group.name = TextBuffer("G");
    // The members are kept from the case above. Even the quoted name alone would end at 80, so the
    // fold comes before the whole group, which then fits on one line.
    FormatGroup(out, group, column, 4);
    EXPECT_EQ(out, "\r\n    \"G\": <x@y.z>;");
}

// The checks run in a fixed order and report the first thing lacking: author, then sender, then
// recipients. The sender is demanded here because there are two authors; the next test sends with
// one author and no sender. A refused call must leave no text behind, so nothing half-written can
// be sent.
TEST(SendingForm, RefusesIncompleteMessagesInOrder) {
    ComposedMessage message;
    EXPECT_FALSE(message.Serialize(0));
    EXPECT_EQ(message.LastError(), EmailResult::NoAuthor);
    ASSERT_TRUE(message.AddAuthor("a@x.org", nullptr));
    ASSERT_TRUE(message.AddAuthor("b@x.org", nullptr));
    EXPECT_FALSE(message.Serialize(0));
    EXPECT_EQ(message.LastError(), EmailResult::NoSender);
    EXPECT_TRUE(message.SerializedText().IsNull());
    ASSERT_TRUE(message.SetSender("s@x.org", nullptr));
    EXPECT_FALSE(message.Serialize(0));
    EXPECT_EQ(message.LastError(), EmailResult::NoRecipients);
    EXPECT_TRUE(message.Serialize(1)); // a draft needs none of them
    ASSERT_TRUE(message.AddRecipient("hidden@x.org", nullptr, 3));
    ASSERT_TRUE(message.Serialize(0)); // a bcc recipient is enough
    std::string text(message.SerializedText().View());
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // The CR LF ties the search to the start of a line, so only a real To field would match.
    EXPECT_EQ(text.find("\r\nTo:"), std::string::npos);
    EXPECT_EQ(text.find("Bcc"), std::string::npos);
}

TEST(SendingForm, WritesDateAndMessageIdAfterTheSubject) {
    ComposedMessage message;
    ASSERT_TRUE(message.AddAuthor("a@x.org", nullptr));
    ASSERT_TRUE(message.AddRecipient("b@x.org", nullptr, 1));
    ASSERT_TRUE(message.SetSubject("S"));
    ASSERT_TRUE(message.AddHeader("X-Extra", "e"));
    ASSERT_TRUE(message.Serialize(0));
    std::string text(message.SerializedText().View());
    // Date, host name and counters vary, so the shape is matched instead of the text. The fold
    // after "Message-ID:" is optional because a long host name can push the id past the line.
    // regex_match covers the whole text, so X-Unsent and MIME fields would make it fail.
    std::regex shape("From: <a@x\\.org>\r\nTo: <b@x\\.org>\r\nSubject: S\r\n"
                     "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? "
                     "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                     "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\r\n"
                     "Message-ID: (\r\n )?<[A-Za-z]{3}[0-9]{1,2}[A-Za-z]{3}[0-9]{4}[0-9]{6}\\."
                     "[0-9]{3}[-+][0-9]{4}[0-9]+@[^>\r\n]+>\r\n"
                     "X-Extra: e\r\n\r\n");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

// Fixed inputs make the varying parts exact. The id is the date without its comma, spaces and
// colons, followed by the number, then the host; with an empty date and host the number stands on
// both sides of the @.
TEST(SendingForm, MessageIdAndBoundaryShapes) {
    std::string id = MessageIdFrom("Tue, 1 Jul 2003 10:52:37.250 +0200", 12345, "host.example");
    EXPECT_EQ(id, "<Tue1Jul2003105237.250+020012345@host.example>");
    EXPECT_EQ(MessageIdFrom("", 77, ""), "<77@77>");
    // "Message-ID: " takes 12 columns, so an id of 66 characters ends exactly at 78 and stays on
    // the line, while one of 67 would end at 79 and goes to the next.
    const std::string id66 = "<" + std::string(64, 'i') + ">";
    EXPECT_EQ(MessageIdField(id66), "Message-ID: " + id66 + "\r\n");
    const std::string id67 = "<" + std::string(65, 'i') + ">";
    EXPECT_EQ(MessageIdField(id67), "Message-ID: \r\n " + id67 + "\r\n");
    // The boundary is the prefix followed by the decimal tick count written twice.
    EXPECT_EQ(BoundaryFrom(4242), "_____BodyPart_=_42424242");
    EXPECT_EQ(MakeBoundary().compare(0, 16, "_____BodyPart_=_"), 0);
}

} // namespace
} // namespace xamo
