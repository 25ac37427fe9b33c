// Reading Content-Type, Content-Disposition and the transfer encoding of an entity, classifying
// it, and delivering its body decoded.
#include "parse/mime_entity.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace xamo {
namespace {

// Splits with headers_only false, so the body is kept beside the header fields. Every test here
// reads fields through the entity only after this split, because the constructor alone just takes
// the raw text.
MimeEntity Entity(const std::string& text) {
    MimeEntity entity(text.c_str());
    entity.SplitHeaderBlock(false);
    return entity;
}

// Keeps three outcomes apart that would otherwise all look empty: no buffer at all, a buffer
// holding null, and a buffer holding text. A parameter written as "empty=" therefore compares
// equal to "", not to "<null>" or "<absent>".
std::string Text(const TextBuffer* value) {
    return value == nullptr ? "<absent>" : value->IsNull() ? "<null>" : std::string(value->View());
}

TEST(ContentType, TypeSubtypeAndParametersTable) {
    struct Case {
        const char* body;
        bool ok;
        const char* type;
        const char* subtype;
        const char* attribute;
        const char* value;
    };
    // A failed parse keeps what it had read: "text/" returns false yet leaves type "text", while
    // "text" and "/plain" leave both parts null. Of two parameters whose names differ only in case
    // the first wins, so "x=1; X=2" gives "1". When a value holds a quoted string, only the quoted
    // part counts: junk"kept  spaces" tail gives "kept  spaces", with both inner spaces. Pieces
    // without a name or without "=" are skipped and do not stop the ones after them.
    const Case cases[] = {
        {"Text/PLAIN; charset=us-ascii", true, "Text", "PLAIN", "CHARSET", "us-ascii"},
        {"text", false, "<null>", "<null>", "charset", "<absent>"},
        {"text/", false, "text", "<null>", "x", "<absent>"},
        {"/plain", false, "<null>", "<null>", "x", "<absent>"},
        {"text/plain (a comment) ; format = flowed", true, "text", "plain", "format", "flowed"},
        {"multipart/mixed; boundary=\"a;b=c\"", true, "multipart", "mixed", "boundary", "a;b=c"},
        {"a/b; name=\"say \\\"hi\\\"\"", true, "a", "b", "name", "say \"hi\""},
        {"a/b; x=1; X=2", true, "a", "b", "x", "1"},
        {"a/b; flag; y=2", true, "a", "b", "y", "2"},
        {"a/b; empty=", true, "a", "b", "empty", ""},
        {"a/b; q=junk\"kept  spaces\" tail", true, "a", "b", "q", "kept  spaces"},
        {"a/b; u=\"unclosed value", true, "a", "b", "u", "unclosed value"},
        {"a/b;;; z = spaced ", true, "a", "b", "z", "spaced"},
        {"a/b; =v; k=w", true, "a", "b", "k", "w"},
        {"a/;x=1", false, "a", "<null>", "x", "<absent>"},
        {"\"quoted/slash\"/sub", true, "\"quoted/slash\"", "sub", "x", "<absent>"},
        {"text/plain;\r\n\tcharset=utf-8", true, "text", "plain", "charset", "utf-8"},
    };
    for (const Case& c : cases) {
        ContentTypeField field;
        // The parser takes its input from the working text of the field, so that has to be set
        // before the call. Type, subtype and parameters are then filled in the same object.
        field.working.Set(c.body);
        EXPECT_EQ(ParseContentType(field), c.ok) << c.body;
        EXPECT_EQ(Text(&field.type), c.type) << c.body;
        EXPECT_EQ(Text(&field.subtype), c.subtype) << c.body;
        EXPECT_EQ(Text(FindParameter(field, c.attribute)), c.value) << c.body;
    }
    // A field whose working text was never set is null. Parsing it fails, and looking up a null
    // name gives null.
    ContentTypeField null_field;
    EXPECT_FALSE(ParseContentType(null_field));
    EXPECT_EQ(FindParameter(null_field, nullptr), nullptr);
}

// The two numbers are the first and last position, both inclusive. For "a=b" the range 0 to 2 is
// the whole text, 0 to 3 already ends outside it, and 1 to 0 is reversed. A range of one character
// such as 0 to 0 is refused too.
TEST(ContentType, ParameterOfOneCharacterIsNeverRead) {
    MimeParameter parameter;
    EXPECT_FALSE(ParseParameter("a=b", 0, 0, parameter));
    EXPECT_FALSE(ParseParameter("a=b", 1, 0, parameter));
    EXPECT_FALSE(ParseParameter("a=b", 0, 3, parameter));
    EXPECT_FALSE(ParseParameter(nullptr, 0, 1, parameter));
    EXPECT_TRUE(ParseParameter("a=b", 0, 2, parameter));
    EXPECT_EQ(parameter.attribute.View(), "a");
    EXPECT_EQ(parameter.value.View(), "b");
}

// Each value has a ";" inside its quotes, so the reader must follow quotes to find where a
// parameter ends. No clock is read here: work that rescanned the body for each of the 200000
// parameters would show as a test that hardly finishes.
TEST(ContentType, ManyParametersReadInLinearTime) {
    std::string body = "a/b";
    for (int i = 0; i < 200000; ++i) {
        body += "; p" + std::to_string(i) + "=\"v;" + std::to_string(i) + "\"";
    }
    ContentTypeField field;
    field.working.Set(body.c_str());
    EXPECT_TRUE(ParseContentType(field));
    ASSERT_EQ(field.parameters.size(), 200000u);
    EXPECT_EQ(field.parameters.back().value.View(), "v;199999");
}

TEST(Disposition, TypeParametersAndSanitizing) {
    DispositionField field;
    // Once the C++ escapes are resolved, the field holds a doubled backslash and an escaped quote.
    // Parsing removes that second layer, which leaves one backslash between a and b and one bare
    // quote between i and j.
    field.working.Set("Attachment; filename=\"a\\\\b/c:d*e?f<g>h|i\\\"j.txt\"; size=3");
    ASSERT_TRUE(ParseDisposition(field));
    EXPECT_EQ(field.type.View(), "Attachment");
    EXPECT_EQ(Text(FindParameter(field, "FILENAME")), "a\\b/c:d*e?f<g>h|i\"j.txt");
    ASSERT_TRUE(SanitizeFilename(field));
    EXPECT_EQ(Text(FindParameter(field, "filename")), "a_b_c_d_e_f_g_h_i_j.txt");

    // Without a filename parameter there is nothing to sanitize, and the call reports false
    // although the field itself was parsed well.
    DispositionField none;
    none.working.Set("inline");
    EXPECT_TRUE(ParseDisposition(none));
    EXPECT_FALSE(SanitizeFilename(none));
    // The field starts with ";" and so has no type. Parsing fails and the type stays null, which
    // the classifier below reports as Unreadable.
    DispositionField unreadable;
    unreadable.working.Set("; filename=x");
    EXPECT_FALSE(ParseDisposition(unreadable));
    EXPECT_TRUE(unreadable.type.IsNull());
}

TEST(Classify, ContentClassTable) {
    struct Case {
        const char* header;
        ContentClass expected;
    };
    // The class depends on the type, and for multipart on the subtype as well, both without regard
    // to case. A missing subtype is tolerated once the slash is there: "text/" is Text, but "text"
    // is UnreadableType. With two Content-Type fields the first decides, so text/plain before
    // image/gif gives Text.
    const Case cases[] = {
        {"X: y", ContentClass::NoContentType},
        {"Content-Type: text", ContentClass::UnreadableType},
        {"Content-Type: ", ContentClass::UnreadableType},
        {"Content-Type: TEXT/html", ContentClass::Text},
        {"Content-Type: text/", ContentClass::Text},
        {"Content-Type: image/gif", ContentClass::Discrete},
        {"Content-Type: Audio/x", ContentClass::Discrete},
        {"Content-Type: video/x", ContentClass::Discrete},
        {"Content-Type: application/pdf", ContentClass::Discrete},
        {"Content-Type: message/rfc822", ContentClass::Message},
        {"Content-Type: multipart/mixed", ContentClass::Multipart},
        {"Content-Type: multipart/related", ContentClass::Multipart},
        {"Content-Type: multipart/", ContentClass::Multipart},
        {"Content-Type: multipart/ALTERNATIVE", ContentClass::Alternative},
        {"Content-Type: multipart/Digest; boundary=x", ContentClass::Digest},
        {"Content-Type: model/vrml", ContentClass::Other},
        {"content-type: text/plain\r\nContent-Type: image/gif", ContentClass::Text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entity(std::string(c.header) + "\r\n\r\nbody").ClassifyContent(), c.expected)
            << c.header;
    }
}

TEST(Classify, DispositionClassTable) {
    struct Case {
        const char* header;
        DispositionClass expected;
    };
    // None means that the entity has no such field. A field that is there but yields no type is
    // Unreadable, as with a body that is only a comment and is empty after cleaning. An unfamiliar
    // type such as form-data is Other.
    const Case cases[] = {
        {"X: y", DispositionClass::None},
        {"Content-Disposition: ; a=b", DispositionClass::Unreadable},
        {"Content-Disposition: (only a comment)", DispositionClass::Unreadable},
        {"Content-Disposition: INLINE", DispositionClass::Inline},
        {"Content-Disposition: attachment; filename=a.txt", DispositionClass::Attachment},
        {"Content-Disposition: form-data", DispositionClass::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entity(std::string(c.header) + "\r\n\r\nbody").ClassifyDisposition(), c.expected)
            << c.header;
    }
}

// A long field is classified from its cleaned head when that shows the first ";". Whatever
// stands at the cut (a comment or quoted string running across it, a folded line break, a run
// of spaces), the class is the one that reading the whole field gives.
TEST(Classify, LongFieldsClassifyAsTheirWholeText) {
    // Each piece changes how the text after it reads. A lone "(" opens a comment that never closes
    // and swallows the rest, including every later ";". A lone quote pairs with the one that opens
    // the name value further on. A backslash takes the meaning from the next character, so the "("
    // of the tail "(x)/y;z" no longer starts a comment.
    const std::string specials[] = {
        "(comment ; with / and \\) more) ",
        "\"quoted ; / text\" ",
        "\r\n\t",
        "      ",
        ";",
        "/",
        "(",
        "\"",
        "\\",
        "\r",
    };
    const std::string tails[] = {
        "alternative; boundary=b", "digest ; a=b", "mixed", "(x)/y;z", ";", ""};
    int checked = 0;
    // The special piece starts exactly at offset cut of the field value. Moving it one character
    // at a time makes each of its characters fall on a given offset in this range in some round,
    // not just its first one.
    for (std::size_t cut = 4080; cut < 4100; ++cut) {
        for (const std::string& special : specials) {
            for (const std::string& tail : tails) {
                // The lead that ends in a space is padded with spaces, so its raw text is
                // thousands of characters long while its cleaned text stays very short. The other
                // leads are padded with letters, which cleaning does not shorten. The two leads
                // without a slash reach the case where no content type can be read.
                for (const char* lead : {"multipart/", "multipart/ ", "inline", "inline x"}) {
                    std::string value = lead;
                    // Spaces collapse to one; letters keep the special at the cut.
                    const char filler = value.back() == ' ' ? ' ' : 'x';
                    // The test before the subtraction keeps the unsigned difference from wrapping
                    // when a lead is longer than cut. With cut 4080 and the ten characters of
                    // "multipart/" it adds 4070 fillers.
                    value.append(cut > value.size() ? cut - value.size() : 0, filler);
                    // The 5000 letters bring the value to more than 9000 characters, so a good
                    // deal of text is left beyond the cut.
                    value += special + tail + "; name=\"" + std::string(5000, 'n') + "\"";
                    // One value serves both fields, so a single entity checks both classifiers.
                    MimeEntity entity =
                        Entity("Content-Type: " + value + "\r\nContent-Disposition: " + value +
                               "\r\n\r\nbody");
                    ContentTypeField type;
                    entity.ReadContentType(type);
                    // The expected class comes from reading the whole field and then classifying a
                    // new entity that holds only the type and subtype found, without parameters. A
                    // null type is the one case that has no such entity, hence the starting value.
                    ContentClass want = ContentClass::UnreadableType;
                    if (!type.type.IsNull()) {
                        MimeEntity shortened =
                            Entity("Content-Type: " + std::string(type.type.View()) + "/" +
                                   std::string(type.subtype.View()) + "\r\n\r\nbody");
                        want = shortened.ClassifyContent();
                    }
                    EXPECT_EQ(entity.ClassifyContent(), want) << cut << " " << special << tail;
                    DispositionField disposition;
                    entity.ReadDisposition(disposition);
                    // The same comparison for the disposition: the type found by the full read is
                    // put alone into a new entity and classified there.
                    DispositionClass want_disposition =
                        disposition.type.IsNull()
                            ? DispositionClass::Unreadable
                            : Entity("Content-Disposition: " +
                                     std::string(disposition.type.View()) + "\r\n\r\nbody")
                                  .ClassifyDisposition();
                    EXPECT_EQ(entity.ClassifyDisposition(), want_disposition)
                        << cut << " " << special << tail;
                    ++checked;
                }
            }
        }
    }
    // Twenty cuts, ten specials, six tails and four leads make 4800 rounds. The count shows that
    // no loop was cut short or ran empty.
    EXPECT_EQ(checked, 20 * 10 * 6 * 4);
}

TEST(TransferEncoding, NamesAndDefault) {
    // An entity without the field counts as 7bit, so it matches that name in any case and is not
    // unknown. A null name matches nothing, not even the default.
    MimeEntity none = Entity("X: y\r\n\r\nbody");
    EXPECT_TRUE(none.HasTransferEncoding("7BIT"));
    EXPECT_FALSE(none.HasTransferEncoding("base64"));
    EXPECT_FALSE(none.HasTransferEncoding(nullptr));
    EXPECT_FALSE(none.IsUnknownEncoding());

    // The double space and the comment are cleaned away before the name is compared, so only
    // "Base64" is left to match.
    MimeEntity cleaned = Entity("Content-Transfer-Encoding:  Base64 (comment)\r\n\r\nYQ==");
    EXPECT_TRUE(cleaned.HasTransferEncoding("base64"));
    EXPECT_FALSE(cleaned.IsUnknownEncoding());

    for (const char* known : {"7bit", "8BIT", "binary", "Quoted-Printable", "base64"}) {
        EXPECT_FALSE(Entity(std::string("Content-Transfer-Encoding: ") + known + "\r\n\r\nx")
                         .IsUnknownEncoding())
            << known;
    }
    EXPECT_TRUE(Entity("Content-Transfer-Encoding: x-uuencode\r\n\r\nx").IsUnknownEncoding());
    // A field that is present but empty is unknown. The 7bit default applies only when the field
    // is absent.
    EXPECT_TRUE(Entity("Content-Transfer-Encoding: \r\n\r\nx").IsUnknownEncoding());
}

// The decoded body as text, or "<unknown>" for an unknown transfer encoding.
std::string DecodedText(const MimeEntity& entity) {
    // The view may point into scratch, so the text is copied into a string before scratch goes out
    // of scope.
    TextBuffer scratch;
    std::string_view text;
    return entity.DecodedBodyText(scratch, text) ? std::string(text) : "<unknown>";
}

TEST(DecodedBody, Base64QuotedPrintableAndIdentity) {
    MimeEntity base64 = Entity("Content-Transfer-Encoding: base64\r\n\r\nAAEC/w==\r\n");
    // The return value is the decoded size whether or not a buffer is given. "AAEC/w==" decodes to
    // the octets 0, 1, 2 and 255, and the line break after it adds nothing.
    EXPECT_EQ(base64.DecodedBody(nullptr, 0), 4u);
    unsigned char octets[4] = {9, 9, 9, 9};
    EXPECT_EQ(base64.DecodedBody(octets, 3), 4u); // too small: nothing copied
    EXPECT_EQ(octets[0], 9);
    EXPECT_EQ(base64.DecodedBody(octets, 4), 4u);
    EXPECT_EQ(octets[0], 0);
    EXPECT_EQ(octets[3], 0xff);

    // Decoding gives a, b, =, _, c, a zero octet, then "tail" and x, since the "=" at the line end
    // joins the two lines. That makes 11 octets, while the text form ends after the first five.
    MimeEntity qp =
        Entity("Content-Transfer-Encoding: quoted-printable\r\n\r\nab=3D_c=00tail=\r\nx");
    EXPECT_EQ(DecodedText(qp), "ab=_c"); // stops before the zero octet
    EXPECT_EQ(qp.DecodedBody(nullptr, 0), 11u);

    // Without an encoding field the body is not decoded, so "=3D" remains three characters and the
    // size is 8.
    MimeEntity plain = Entity("X: y\r\n\r\nas is=3D");
    EXPECT_EQ(plain.DecodedBody(nullptr, 0), 8u);
    EXPECT_EQ(DecodedText(plain), "as is=3D");

    // An unknown encoding separates the two getters: the text form refuses, while the octet form
    // delivers the three octets as they stand.
    MimeEntity unknown = Entity("Content-Transfer-Encoding: x-uue\r\n\r\nabc");
    TextBuffer scratch;
    std::string_view text;
    EXPECT_FALSE(unknown.DecodedBodyText(scratch, text));
    EXPECT_EQ(unknown.DecodedBody(nullptr, 0), 3u);

    // No blank line follows the header, so there is no body. Both getters treat that as an empty
    // result and not as a failure.
    MimeEntity bodiless = Entity("X: y\r\n");
    EXPECT_EQ(bodiless.DecodedBody(nullptr, 0), 0u);
    EXPECT_EQ(DecodedText(bodiless), "");
}

// Bodies of several decoding slices, with and without a zero octet in the decoded text: the
// size query, the copy into an exact buffer, the text measured and copied, and a save all give
// the octets of one whole decode.
std::vector<std::string> LargeEncodedBodies() {
    // The fixed seed gives the same octets on every run. Only lower case letters are drawn, so the
    // quoted-printable form needs no escape apart from the zero octet put in below.
    std::mt19937 random(3);
    std::string octets(700000, '\0');
    for (char& c : octets) {
        c = static_cast<char>('a' + random() % 26);
    }
    std::string with_nul = octets;
    with_nul[450000] = '\0';
    // Filled in the order base64, quoted-printable, then the same pair with the zero octet.
    // Callers that pick one by index depend on this order.
    std::vector<std::string> entities;
    for (const std::string& data : {octets, with_nul}) {
        std::string base64;
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // 700000 is 3 * 233333 + 1, so the last octet is left out of the full groups. The tail
        // "QQ" then decodes to one "A" and brings the size back to 700000.
        for (std::size_t i = 0; i + 3 <= data.size(); i += 3) {
            const unsigned bits = (static_cast<unsigned char>(data[i]) << 16) |
                                  (static_cast<unsigned char>(data[i + 1]) << 8) |
                                  static_cast<unsigned char>(data[i + 2]);
            // Takes the 24 bits of a group six at a time, highest first, with shifts of 18, 12, 6
            // and 0.
            for (int k = 18; k >= 0; k -= 6) {
                base64 += alphabet[(bits >> k) & 63];
            }
            // i moves in steps of 3, so this is true once in 19 groups and ends a line after 19 *
            // 4 = 76 characters.
            if (i % 57 == 54) {
                base64 += "\r\n";
            }
        }
        base64 += "QQ"; // an unpadded tail
        entities.push_back("Content-Transfer-Encoding: base64\r\n\r\n" + base64);
        std::string qp;
        for (std::size_t i = 0; i < data.size(); ++i) {
            qp += data[i] == '\0' ? std::string("=00") : std::string(1, data[i]);
            if (i % 70 == 69) {
                // Breaks alternate every 70 octets. After octet 69 comes a soft break that
                // vanishes on decoding, and after octet 139 a real one that stays in the result.
                // The decoded body is therefore longer than the data it was made from.
                qp += i % 140 == 139 ? "\r\n" : "=\r\n";
            }
        }
        // The body ends in the middle of an escape, so the handling of an incomplete "=4" must
        // also agree between decoding in slices and as a whole.
        entities.push_back("Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp + "=4");
    }
    return entities;
}

TEST(DecodedBody, LargeBodiesGiveTheOctetsOfOneWholeDecode) {
    for (const std::string& text : LargeEncodedBodies()) {
        const MimeEntity entity = Entity(text);
        TextBuffer whole;
        // The result of decoding in one go is the reference for all the checks below.
        ASSERT_TRUE(entity.DecodeBody(whole));
        const std::string expected(whole.View());

        const std::size_t size = entity.DecodedBody(nullptr, 0);
        ASSERT_EQ(size, expected.size());
        // One character more than the size that is passed, so a write past the end would replace
        // the last "#".
        std::string exact(size + 1, '#');
        EXPECT_EQ(entity.DecodedBody(&exact[0], size), size);
        EXPECT_EQ(exact.substr(0, size), expected);
        EXPECT_EQ(exact.back(), '#');
        std::string roomy(size * 2, '#'); // room for any outcome: decoded in place
        EXPECT_EQ(entity.DecodedBody(&roomy[0], roomy.size()), size);
        EXPECT_EQ(roomy.substr(0, size), expected);

        // Without a zero octet find gives npos, and substr then returns the whole string. One line
        // covers both kinds of body.
        const std::string expected_text = expected.substr(0, expected.find('\0'));
        std::size_t length = 0;
        // The length leaves out the terminator, so a copy needs room for length + 1.
        ASSERT_TRUE(entity.DecodedBodyText(nullptr, 0, length));
        ASSERT_EQ(length, expected_text.size());
        std::string small(length, '#'); // one octet short of the terminator: nothing written
        ASSERT_TRUE(entity.DecodedBodyText(&small[0], small.size(), length));
        EXPECT_EQ(small, std::string(length, '#'));
        // The capacity passed is length + 1, which is just enough for text and terminator. The
        // second spare character stays "#" if nothing is written beyond it.
        std::string copy(length + 2, '#');
        ASSERT_TRUE(entity.DecodedBodyText(&copy[0], length + 1, length));
        EXPECT_EQ(copy.substr(0, length), expected_text);
        EXPECT_EQ(copy[length], '\0');
        EXPECT_EQ(copy[length + 1], '#');
        std::string big(size * 2 + 16, '#');
        ASSERT_TRUE(entity.DecodedBodyText(&big[0], big.size(), length));
        // Reading through c_str() ends at the first zero, so only the text up to its terminator is
        // compared and whatever follows in the buffer does not matter.
        EXPECT_EQ(std::string(big.c_str()), expected_text);
    }
}

// Each change is made after a size has been asked for, and each new body has another size than the
// one before (5, 2, 4, 3). A size kept from the earlier state would show at once.
TEST(DecodedBody, SizesKeptForOneBodyAreForgottenWhenItChanges) {
    MimeEntity entity = Entity("Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=");
    EXPECT_EQ(entity.DecodedBody(nullptr, 0), 5u);
    std::size_t length = 0;
    ASSERT_TRUE(entity.DecodedBodyText(nullptr, 0, length));
    EXPECT_EQ(length, 5u);
    ASSERT_TRUE(entity.SetBody("aGk="));
    EXPECT_EQ(entity.DecodedBody(nullptr, 0), 2u);
    ASSERT_TRUE(entity.DecodedBodyText(nullptr, 0, length));
    EXPECT_EQ(length, 2u);
    entity.ClearHeaderFields(); // no encoding field any more: the body is taken as it stands
    EXPECT_EQ(entity.DecodedBody(nullptr, 0), 4u);
    ASSERT_TRUE(entity.AppendHeaderField(
        HeaderField(TextBuffer("Content-Transfer-Encoding"), TextBuffer("quoted-printable"))));
    // The body is replaced after the new field is in place, and "a=3Db" decodes to the three
    // octets "a=b".
    ASSERT_TRUE(entity.SetBody("a=3Db"));
    EXPECT_EQ(entity.DecodedBody(nullptr, 0), 3u);
}

// Gives each test its own file name in the temporary directory and removes that file afterwards,
// also when an assertion has ended the test early.
class SaveBodyToFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::TemporaryDirectory(path_));
        // The name is appended directly, so the directory text must already end in a separator for
        // the file to land inside it. The counter keeps names of different runs apart.
        path_ += "xamo_entity_save_" + std::to_string(platform::PerformanceCounter()) + ".bin";
    }
    void TearDown() override { platform::RemoveFile(path_.c_str()); }
    std::string path_;
};

TEST_F(SaveBodyToFile, WritesDecodedOctetsAndHonoursOverwrite) {
    MimeEntity entity = Entity("Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=");
    ASSERT_TRUE(entity.SaveBodyToFile(path_.c_str(), false));
    std::string contents;
    ASSERT_TRUE(platform::ReadWholeFile(path_.c_str(), contents));
    EXPECT_EQ(contents, "hello");

    // Without permission to overwrite, an existing file makes the save fail, and its old contents
    // must survive unchanged.
    MimeEntity other = Entity("X: y\r\n\r\nreplaced");
    EXPECT_FALSE(other.SaveBodyToFile(path_.c_str(), false));
    EXPECT_EQ(other.LastError(), EmailResult::OperationFailed);
    ASSERT_TRUE(platform::ReadWholeFile(path_.c_str(), contents));
    EXPECT_EQ(contents, "hello");

    EXPECT_TRUE(other.SaveBodyToFile(path_.c_str(), true));
    ASSERT_TRUE(platform::ReadWholeFile(path_.c_str(), contents));
    EXPECT_EQ(contents, "replaced");

    // An entity without a body saves successfully as an empty file. Since the file held "replaced"
    // before, this also shows that old contents are cut off.
    MimeEntity bodiless = Entity("X: y\r\n");
    EXPECT_TRUE(bodiless.SaveBodyToFile(path_.c_str(), true));
    ASSERT_TRUE(platform::ReadWholeFile(path_.c_str(), contents));
    EXPECT_EQ(contents, "");
}

TEST_F(SaveBodyToFile, LargeBodiesAreWrittenSliceBySlice) {
    for (const std::string& text : LargeEncodedBodies()) {
        const MimeEntity entity = Entity(text);
        TextBuffer whole;
        ASSERT_TRUE(entity.DecodeBody(whole));
        // The entity is const, so the save runs on a copy. The four bodies go to the same path one
        // after another, which is why overwriting is allowed.
        MimeEntity saver = entity;
        ASSERT_TRUE(saver.SaveBodyToFile(path_.c_str(), true));
        std::string contents;
        ASSERT_TRUE(platform::ReadWholeFile(path_.c_str(), contents));
        // Strings are compared by length and not up to a terminator, so the octets after a zero
        // are checked too.
        EXPECT_EQ(contents, std::string(whole.View()));
    }
}

// A device that is always full: every write fails as on a full disk. The failure is reported,
// and a target that is not an ordinary file is never removed.
TEST_F(SaveBodyToFile, FullDiskFailsAndLeavesNoPartialFile) {
    const char* full = "/dev/full";
#ifdef _WIN32
    // (Under wine the path would reach the host's device; Windows has none.)
    GTEST_SKIP() << "no full device on Windows";
#endif
    if (!platform::FileExists(full)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    MimeEntity entity = Entity(LargeEncodedBodies()[0]);
    // Overwriting has to be allowed here, because the device already exists and the call would
    // otherwise be refused before any write.
    EXPECT_FALSE(entity.SaveBodyToFile(full, true));
    EXPECT_EQ(entity.LastError(), EmailResult::OperationFailed);
    EXPECT_TRUE(platform::FileExists(full));
}

TEST_F(SaveBodyToFile, UnwritablePathFails) {
    MimeEntity entity = Entity("X: y\r\n\r\nbody");
    // The directory in this path is never created, so the file cannot be opened even with
    // overwriting allowed.
    const std::string missing = path_ + ".dir" + platform::PathSeparator() + "file";
    EXPECT_FALSE(entity.SaveBodyToFile(missing.c_str(), true));
    EXPECT_EQ(entity.LastError(), EmailResult::OperationFailed);
    // A null path is reported as a wrong argument, distinct from the failure of a file operation
    // above.
    EXPECT_FALSE(entity.SaveBodyToFile(nullptr, true));
    EXPECT_EQ(entity.LastError(), EmailResult::InvalidParameter);
}

} // namespace
} // namespace xamo
