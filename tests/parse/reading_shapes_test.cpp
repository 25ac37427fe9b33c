// Small messages of the shapes that real mail takes, each read in three forms: lines ending in
// CR LF, in a bare LF, and in both by turns (as mbox and Maildir copies have them). Every form
// must read as the CR LF form does: the same parts, header fields, bodies, names and saved
// text; and the CR LF form as Python's standard email package reads it.
#include "parse/attachment_name.h"
#include "parse/parsed_message.h"
#include "platform/platform.h"
#include "sha256.h"
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace xamo {
namespace {

// Builds small messages from pieces, renders them with CR LF, LF and alternating line ends, and
// checks that the three forms are read alike. Outline flattens a ParsedMessage into one text,
// which is compared with that of the CR LF form parsed from memory. A second test has the Python
// script read the CR LF file once and holds all three forms against that answer through
// CompareWithPython. Temporary files carry the messages to the loader and the script, and bring
// the script's output back.
const std::string kViewScript = std::string(XAMO_TEST_DATA_DIR) + "/../parse/python_shape_view.py";

// A piece of a fixture: lines whose "\n" ends take the form's line ends, or octets kept as
// they are (the body of a binary part).
struct Piece {
    bool octets;
    std::string text;
};

struct Shape {
    const char* name;
    // Joined in order with nothing in between, so a line may run across pieces, as "ab" and the
    // octets after it do in the text body with a zero.
    std::vector<Piece> pieces;
};

Piece Lines(std::string text) {
    return {false, std::move(text)};
}
Piece Octets(std::string text) {
    return {true, std::move(text)};
}

enum class Form { CrLf, Lf, Mixed };

// Octet pieces are copied whole and do not advance the line count, which runs on from one text
// piece to the next. In the mixed form even counts get CR LF and odd ones LF: "a\nb\nc\n" becomes
// "a\r\nb\nc\r\n".
std::string Render(const Shape& shape, Form form) {
    std::string out;
    int line = 0;
    for (const Piece& piece : shape.pieces) {
        if (piece.octets) {
            out += piece.text;
            continue;
        }
        for (char c : piece.text) {
            if (c != '\n') {
                out += c;
            } else if (form == Form::CrLf || (form == Form::Mixed && line++ % 2 == 0)) {
                out += "\r\n";
            } else {
                out += '\n';
            }
        }
    }
    return out;
}

// Has lone LFs, a CR LF pair and zeros, so converting line ends inside a binary part, or stopping
// at a zero, changes the octets read. The blank after \xff ends the escape; without it the e would
// be taken as a further hexadecimal digit.
const char kBinaryOctets[] = "\x00\x01\nline\r\nmore\n\x00\xff end";
// The length is given because the first octet is a zero: the array has 21 elements with its
// terminator, so 20 are taken. Must stay above kShapes, which copies it during initialisation.
const std::string kBinary(kBinaryOctets, sizeof kBinaryOctets - 1);

// Write line ends in Lines as \n alone, for Render adds the CR itself. A zero octet needs an
// explicit length, as in std::string("\0cd", 3), where a bare literal would end at the zero. Some
// shapes rest on details that an edit can spoil: boundary "ab" begins with boundary "a", so the
// line --ab also starts with --a; "--b1x is text" and "--b1-- not a close" resemble delimiter
// lines; and one part has its base64 text right below its header fields, without a blank line.
const Shape kShapes[] = {
    {"plain_lines", {Lines("From: a@example.com\nSubject: hi\n\nbody\nsecond line\n")}},
    {"folded_subject",
     {Lines("From: Ann <a@example.com>\nTo: b@example.com,\n c@example.com\nSubject: a long\n "
            "folded\n\tsubject\n\nText.\n")}},
    {"mixed_with_base64",
     {Lines(
         "From: a@example.com\nSubject: files\nMIME-Version: 1.0\nContent-Type: multipart/mixed;\n"
         " boundary=\"outer\"\n\npreamble\n--outer\nContent-Type: text/plain; charset=us-ascii\n\n"
         "Hello,\nthe file.\n--outer\nContent-Type: application/octet-stream; name=\"a.bin\"\n"
         "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a.bin\"\n"
         "\naGVsbG8gd29ybGQKaGVsbG8gd29ybGQK\naGVsbG8K\n--outer--\nepilogue\n")}},
    {"boundary_that_begins_another",
     {Lines("Subject: nested\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"a\"\n\n"
            "--a\nContent-Type: multipart/alternative; boundary=\"ab\"\n\n--ab\n"
            "Content-Type: text/plain\n\nplain text\n--ab\nContent-Type: text/html\n\n"
            "<p>html text</p>\n--ab--\n\n--a\nContent-Type: image/gif; name=x.gif\n"
            "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=x.gif\n\n"
            "R0lGODlhAQABAAAAACw=\n--a--\n")}},
    {"delimiter_lines_with_blanks_and_lookalikes",
     {Lines("Subject: blanks\nContent-Type: multipart/mixed; boundary=b1\n\n--b1 \t\n\n"
            "first\n--b1x is text\n--b1-- not a close\n--b1\t\nContent-Type: text/plain\n\n"
            "second\n--b1--  \nafter\n")}},
    {"part_header_runs_into_base64",
     {Lines("Subject: no blank line\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\n"
            "Content-Type: text/plain\n\nsee attachment\n--zz\n"
            "Content-Type: application/octet-stream; name=\"h.txt\"\n"
            "Content-Transfer-Encoding: base64\n"
            "Content-Disposition: attachment; filename=\"h.txt\"\naGVsbG8gd29ybGQK\n--zz--\n")}},
    {"file_that_starts_with_body_text", {Lines("Just a note\nwith two lines\n")}},
    {"header_then_text_without_blank_line",
     {Lines("Subject: hurried\nFrom: a@example.com\nthis line is text\nand so is this\n")}},
    {"binary_part_with_zero_octets",
     {Lines(
          "Subject: binary\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"q\"\n\n"
          "--q\nContent-Type: text/plain\n\nbefore\n--q\nContent-Type: application/octet-stream\n"
          "Content-Transfer-Encoding: binary\nContent-Disposition: attachment; filename=b.bin\n\n"),
      Octets(kBinary),
      Lines("\n--q\nContent-Type: text/plain\nContent-Disposition: attachment; filename=c.txt\n\n"
            "after\n--q\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n"
            "Content-Disposition: attachment; filename=d.png\n\niVBORw0KGgo=\n--q--\n")}},
    {"zero_octet_in_a_text_body",
     {Lines("Subject: nul\n\nab"), Octets(std::string("\0cd", 3)), Lines("\nend\n")}},
    {"forwarded_message",
     {Lines("Subject: fwd\nContent-Type: multipart/mixed; boundary=f\n\n--f\n"
            "Content-Type: text/plain\n\nsee below\n--f\nContent-Type: message/rfc822\n\n"
            "Subject: inner one\nFrom: c@example.com\n\ninner body\n--f--\n")}},
    {"quoted_printable_alternative",
     {Lines(
         "Subject: =?utf-8?q?caf=C3=A9?=\nContent-Type: multipart/alternative; boundary=alt\n\n"
         "--alt\nContent-Type: text/plain; charset=utf-8\n"
         "Content-Transfer-Encoding: quoted-printable\n\na soft=\n break and caf=C3=A9\n--alt\n"
         "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
         "<p>a soft=\n break</p>\n--alt--\n")}},
    {"empty_first_line", {Lines("\nbody after an empty first line\n")}},
};

struct PythonView {
    // Stays -1 when the script fails, which CompareWithPython rejects before any other check.
    int parts = -1;
    std::map<int, std::string> leaves;
    // Entity index to the number of parts inside it, the figure that CountEntityParts has to
    // match.
    std::map<int, int> nested;
    // Keyed by the entity's index and the part's index within that entity, both counted from 0.
    std::map<std::pair<int, int>, std::string> subleaves;
    std::map<int, std::string> inner_subjects;
    bool has_subject = false;
    std::string subject_hex;
    std::map<std::string, std::string> bodies;
    std::map<int, std::string> filenames;
    // A multiset, since two attachments may share both name and content and the number of copies
    // is compared as well.
    std::multiset<std::pair<std::string, std::string>> attachments;
};

std::string TempPath(const std::string& name) {
    std::string dir;
    platform::TemporaryDirectory(dir);
    // The directory's text must end in its separator, as none is put in here.
    return dir + "xamo_shape_" + std::to_string(platform::PerformanceCounter()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode stops Windows from writing \n as \r\n, which would turn the LF form into the CR
    // LF one.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The script prints one fact a line with a key word first: "subleaf 1 0 ab12" sets subleaves[{1,
// 0}] to "ab12", and unknown keys are ignored. A script that ends with a failure yields the
// default view.
PythonView ReadWithPython(const std::string& path) {
    PythonView view;
    const std::string out = TempPath("view.txt");
    const std::string command =
        "python3 \"" + kViewScript + "\" \"" + path + "\" > \"" + out + "\"";
    if (std::system(command.c_str()) != 0) {
        return view;
    }
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        int index = 0;
        words >> key;
        if (key == "parts") {
            words >> view.parts;
        } else if (key == "leaf") {
            words >> index;
            words >> view.leaves[index];
        } else if (key == "nested") {
            words >> index;
            words >> view.nested[index];
        } else if (key == "subleaf") {
            int sub = 0;
            words >> index >> sub;
            words >> view.subleaves[{index, sub}];
        } else if (key == "inner") {
            words >> index;
            std::string subject;
            // Takes the rest of the line, since a subject such as "inner one" has a blank in it
            // and >> would stop after "inner".
            std::getline(words >> std::ws, subject);
            view.inner_subjects[index] = subject;
        } else if (key == "subject") {
            // Set before the word is read, so a line without one still records a subject that is
            // empty.
            view.has_subject = true;
            words >> view.subject_hex;
        } else if (key == "body") {
            std::string format;
            words >> format;
            words >> view.bodies[format];
        } else if (key == "filename") {
            words >> index;
            words >> view.filenames[index];
        } else if (key == "attachment") {
            std::string name;
            std::string sha;
            // Both are read as single words, so a nameless attachment needs a word in the name's
            // place, or its digest would be read as the name; CompareWithPython expects "-".
            words >> name >> sha;
            view.attachments.insert({name, sha});
        }
    }
    in.close();
    platform::RemoveFile(out.c_str());
    return view;
}

std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // unsigned char keeps the shift from yielding a negative index for octets above 127: FF gives
    // 15 and 15, hence "ff".
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string DecodedSha(const MimeEntity& entity) {
    TextBuffer decoded;
    entity.DecodeBody(decoded);
    return testing_support::Sha256Hex(decoded.View());
}

std::string Saved(const ParsedMessage& message) {
    TextBuffer text;
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns a string.
    EXPECT_TRUE(message.WriteAsText(text));
    // Copied into a string, as the view refers to a buffer that ends with this function.
    return std::string(text.View());
}

// Everything a reader of the message is told, written out as one text to compare.
std::string Outline(ParsedMessage& message) {
    // Header fields, stored bodies and the saved text go in as hexadecimal, so a CR too many shows
    // up as 0d and no content can break the line structure of the outline.
    std::ostringstream out;
    out << "entities " << message.EntityCount() << "\n";
    // The three lists are told apart by their position alone, so an index that moves from the body
    // parts to the attachments changes the text.
    for (const auto* list :
         {&message.BodyParts(), &message.Attachments(), &message.Encapsulated()}) {
        out << "list";
        for (std::int32_t index : *list) {
            out << " " << index;
        }
        out << "\n";
    }
    for (std::int32_t i = 0; i < message.HeaderFieldCount(); ++i) {
        const HeaderField& field = message.HeaderFieldAt(i);
        out << "field " << Hex(std::string(field.name.View())) << " "
            << Hex(std::string(field.value.View())) << "\n";
    }
    for (const MimeEntity& entity : message.Children()) {
        // The stored body stands beside the digest of the decoded one, so line ends that decoding
        // drops, as between base64 lines, still count.
        out << "entity fields " << entity.HeaderFieldCount() << " body "
            << Hex(std::string(entity.Body().View())) << " decoded " << DecodedSha(entity) << "\n";
        const std::int32_t parts = CountEntityParts(entity);
        for (std::int32_t j = 0; j < parts; ++j) {
            std::unique_ptr<MimeEntity> part;
            bool no_memory = false;
            // A part that cannot be copied writes no line, so a form in which that copy alone
            // fails still differs from the reference.
            if (CopyEntityPart(entity, j, part, no_memory)) {
                out << "  part body " << Hex(std::string(part->Body().View())) << "\n";
            }
        }
    }
    bool unknown = false;
    out << "subject " << Hex(message.SubjectUtf8(unknown)) << "\n";
    out << "saved " << Hex(Saved(message)) << "\n";
    return out.str();
}

// Python's facts are looked up on our side, and parts beyond our count are passed over because the
// check of the count has already failed. A failed script run ends just this function, not the
// calling test.
void CompareWithPython(const char* shape, ParsedMessage& message, const PythonView& python) {
    ASSERT_GE(python.parts, 0) << "python could not read " << shape;
    EXPECT_EQ(message.EntityCount(), python.parts) << shape;
    const std::vector<MimeEntity>& entities = message.Children();
    for (const auto& [part, sha] : python.leaves) {
        if (part < message.EntityCount()) {
            EXPECT_EQ(DecodedSha(entities[static_cast<std::size_t>(part)]), sha)
                << shape << " part " << part;
        }
    }
    for (const auto& [part, count] : python.nested) {
        if (part >= message.EntityCount()) {
            continue;
        }
        const MimeEntity& entity = entities[static_cast<std::size_t>(part)];
        EXPECT_EQ(CountEntityParts(entity), count) << shape << " part " << part;
        // The subleaves of all entities share one map, so this loop picks those whose first key is
        // the current part. An index not below our own count is left to the count check above.
        for (const auto& [where, sha] : python.subleaves) {
            if (where.first != part || where.second >= CountEntityParts(entity)) {
                continue;
            }
            std::unique_ptr<MimeEntity> child;
            bool no_memory = false;
            // ASSERT rather than EXPECT, since child is dereferenced on the next line.
            ASSERT_TRUE(CopyEntityPart(entity, where.second, child, no_memory));
            EXPECT_EQ(DecodedSha(*child), sha) << shape << " part " << part << "." << where.second;
        }
    }
    for (const auto& [part, subject] : python.inner_subjects) {
        const std::vector<std::int32_t>& list = message.Encapsulated();
        std::string ours = "?";
        // The list holds entity indices while OpenEncapsulated wants the position: if entity 1
        // comes first in the list, k is 0. The && order opens no message but a matching one, and
        // "?" stays if none matches or it does not open.
        for (std::size_t k = 0; k < list.size(); ++k) {
            std::unique_ptr<ParsedMessage> inner;
            if (list[k] == part && message.OpenEncapsulated(static_cast<std::int32_t>(k), inner)) {
                const char* value = inner->FindHeaderValue("Subject", 0);
                // An absent field counts as empty text, just as a script line with nothing after
                // the index does.
                ours = value != nullptr ? value : "";
            }
        }
        EXPECT_EQ(ours, subject) << shape << " part " << part;
    }
    bool unknown = false;
    if (python.has_subject) {
        EXPECT_EQ(Hex(message.SubjectUtf8(unknown)), python.subject_hex) << shape;
    }
    for (const auto& [format, sha] : python.bodies) {
        MimeEntity part;
        // Not a possible digest, so a body that Python finds and we do not fails the check below,
        // as does a chosen part of the other subtype.
        std::string ours = "(none)";
        if (message.ChooseBodyPart(format == "html" ? XAMO_FORMAT_HTML : XAMO_FORMAT_PLAIN, nullptr,
                                   part) &&
            NamesEqual(BodySubtype(part), format)) {
            ours = DecodedSha(part);
        }
        EXPECT_EQ(ours, sha) << shape << " body " << format;
    }
    for (const auto& [part, name] : python.filenames) {
        std::string ours = "(none)";
        if (part < message.EntityCount()) {
            ours = Hex(AttachmentFilenameUtf8(entities[static_cast<std::size_t>(part)], unknown));
        }
        EXPECT_EQ(ours, name) << shape << " filename " << part;
    }
    std::multiset<std::pair<std::string, std::string>> ours;
    for (std::int32_t index : message.Attachments()) {
        const MimeEntity& entity = entities[static_cast<std::size_t>(index)];
        // Containers are left out: the pair below needs an entity whose own decoded octets can be
        // hashed.
        if (CountEntityParts(entity) > 0) {
            continue;
        }
        const std::string name = AttachmentFilenameUtf8(entity, unknown);
        ours.insert({name.empty() ? "-" : Hex(name), DecodedSha(entity)});
    }
    // Counts are compared, not mere presence: two equal pairs from Python and one here give 1
    // against 2.
    for (const auto& attachment : python.attachments) {
        EXPECT_EQ(ours.count(attachment), python.attachments.count(attachment))
            << shape << " attachment " << attachment.first;
    }
}

bool PythonAvailable() {
#ifdef _WIN32
    return false; // the comparison runs in the Linux builds, where python3 is on the path
#else
    // A status of 0 needs both python3 on the path and its email package.
    return std::system("python3 -c \"import email\" >/dev/null 2>&1") == 0;
#endif
}

// No skip in a SetUp here, because the line-end test runs without Python; the comparison test
// makes its own check.
class ReadingShapes : public testing::TestWithParam<Shape> {};

// Each form, loaded from a file and parsed from memory, tells the reader what the CR LF form
// tells, octet for octet, and saves the same CR LF text.
TEST_P(ReadingShapes, EveryLineEndFormReadsAsTheCrLfForm) {
    const Shape& shape = GetParam();
    ParsedMessage reference;
    reference.SetRawText(Render(shape, Form::CrLf));
    // Text set from memory is parsed by this call, whereas LoadFromFile below is used without one.
    reference.Parse(true);
    const std::string expected = Outline(reference);
    // CR LF is in the list too, because loading it from a file is a path that the reference did
    // not take.
    for (Form form : {Form::CrLf, Form::Lf, Form::Mixed}) {
        const std::string text = Render(shape, form);
        ParsedMessage from_memory;
        // Passed as a copy, because text is still needed for the file written below.
        from_memory.SetRawText(std::string(text));
        from_memory.Parse(true);
        EXPECT_EQ(Outline(from_memory), expected) << shape.name << " form " << int(form);
        const std::string path = TempPath(std::string(shape.name) + ".eml");
        WriteFile(path, text);
        ParsedMessage loaded;
        ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
        platform::RemoveFile(path.c_str());
        EXPECT_EQ(Outline(loaded), expected) << shape.name << " form " << int(form) << " loaded";
    }
}

TEST_P(ReadingShapes, CrLfFormReadsAsPythonReadsIt) {
    if (!PythonAvailable()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    const Shape& shape = GetParam();
    const std::string path = TempPath(std::string(shape.name) + ".eml");
    WriteFile(path, Render(shape, Form::CrLf));
    // One reading serves three comparisons, so the LF and mixed copies must match what Python
    // makes of the CR LF text.
    const PythonView python = ReadWithPython(path);
    for (Form form : {Form::CrLf, Form::Lf, Form::Mixed}) {
        // The suffix keeps this file apart from the one at path, which is removed after the loop.
        const std::string form_path = TempPath(std::string(shape.name) + "_form.eml");
        WriteFile(form_path, Render(shape, form));
        ParsedMessage message;
        ASSERT_TRUE(message.LoadFromFile(form_path.c_str()));
        platform::RemoveFile(form_path.c_str());
        CompareWithPython(shape.name, message, python);
    }
    platform::RemoveFile(path.c_str());
}

// The names come straight from kShapes with nothing replaced, so they must be unique and free of
// dots and blanks, which googletest refuses.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReadingShapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace xamo
