// The third way of composing: text and HTML bodies, inline files and typed attachments, written
// with the smallest structure that holds them and read back by this library and by Python.
#include "../compose/compose_test_support.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xamo {
namespace {

using xamo::testing::PythonAvailable;
using xamo::testing::ReadFile;
using xamo::testing::TempPath;
using xamo::testing::WriteFile;

// Builds messages through the exported functions, saves them to disk and checks the files from
// outside. RichComposing takes one row of kShapes per run, adds the parts the row names, then
// compares the saved message with what the library loads and with what a Python script reports
// through ReadModern. The fixture keeps the message handle and the list of files to delete, and
// releases both after each run. The RichComposingChecks tests manage their own handle and cover
// refused arguments, files that change between being added and being saved, and header text in
// UTF-8.
XamoMailbox Box(const char* address, const char* name) {
    return XamoMailbox{const_cast<char*>(address), const_cast<char*>(name)};
}

// Decodes two hex digits at a time, so "c3bc" gives the two bytes C3 BC. A lone "-" stands for the
// empty string: the report is split at white space, where an empty field would vanish and shift
// the ones after it. An odd last digit is ignored.
std::string Unhex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

// LF line ends and no trailing line break, for comparing texts whatever their line ends.
std::string Lines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays and shows up as a
        // difference. "a\r\nb\n\r\n" becomes "a\nb\n\n" here and "a\nb" after the loop below.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Serves both for what the test attached and for what Python found, so the two lists can be
// compared field by field. The data is the decoded content, not its transfer encoding.
struct Attachment {
    std::string type;
    std::string name;
    std::string data;
};

// How Python's email package (policy default) reads a message.
struct ModernView {
    // Starts at -1 so that a script that failed to run cannot pass for a message with zero
    // defects.
    int defects = -1;
    std::string type;
    // Stays "(none)" when the report has no body of this format, which keeps a missing body apart
    // from an empty one.
    std::string plain = "(none)";
    std::string html = "(none)";
    std::vector<Attachment> attachments;
    std::vector<std::string> missing_cids;
    int cids = 0;
    std::string subject;
    std::string from;
};

// Runs the script with its output sent to a file beside the message, then reads that report line
// by line. The first word of a line selects the field and the rest are its values; lines with
// other keys are skipped.
ModernView ReadModern(const std::string& path) {
    ModernView view;
    const std::string script =
        std::string(XAMO_TEST_DATA_DIR) + "/../compose/check_rich_message.py";
    const std::string out = path + ".view";
    // The single quotes keep a path with spaces in one shell word. On a nonzero exit the untouched
    // defaults go back, and their defect count of -1 fails the caller's comparison with 0.
    if (std::system(("python3 '" + script + "' '" + path + "' > '" + out + "'").c_str()) != 0) {
        return view;
    }
    std::istringstream lines(ReadFile(out));
    // The whole report is in memory by now, so its file can go before the parsing starts.
    std::remove(out.c_str());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "defects") {
            words >> view.defects;
        } else if (key == "type") {
            words >> view.type;
        } else if (key == "body") {
            // Any format other than "html" lands in the plain text. Line ends are normalized here,
            // so callers must pass their expected text through Lines as well if it can hold line
            // breaks.
            std::string format;
            std::string hex;
            words >> format >> hex;
            (format == "html" ? view.html : view.plain) = Lines(Unhex(hex));
        } else if (key == "attachment") {
            // Name and data arrive in hex, so spaces and line breaks inside them cannot split the
            // words. Report order is kept because the test compares by position.
            Attachment a;
            std::string name;
            std::string data;
            words >> a.type >> name >> data;
            a.name = Unhex(name);
            a.data = Unhex(data);
            view.attachments.push_back(a);
        } else if (key == "subject" || key == "from") {
            std::string hex;
            words >> hex;
            (key == "subject" ? view.subject : view.from) = Unhex(hex);
        } else if (key == "cid") {
            std::string id;
            std::string state;
            words >> id >> state;
            // Counts every reference, found or not; the ones that were not found are listed by id
            // as well, for the failure message.
            ++view.cids;
            if (state != "found") {
                view.missing_cids.push_back(id);
            }
        }
    }
    return view;
}

// One row of the table: which parts to add and what the outermost type must then be.
struct Shape {
    // Also becomes the test's name, so it must stay unique after punctuation and spaces have
    // turned into underscores.
    const char* what;
    bool text;
    bool html;
    int images;       // related files
    bool attachments; // the three typed attachments
    const char* type; // the top-level type
};

// The expected type follows the outermost need: attachments give multipart/mixed whatever else is
// there, otherwise two bodies give multipart/alternative even with images, otherwise images give
// multipart/related, and a single body stands alone without a multipart.
const Shape kShapes[] = {
    {"text", true, false, 0, false, "text/plain"},
    {"html", false, true, 0, false, "text/html"},
    {"text and html", true, true, 0, false, "multipart/alternative"},
    {"html and two images", false, true, 2, false, "multipart/related"},
    {"text, html and two images", true, true, 2, false, "multipart/alternative"},
    {"text and attachments", true, false, 0, true, "multipart/mixed"},
    {"text, html and attachments", true, true, 0, true, "multipart/mixed"},
    {"text, html, two images and attachments", true, true, 2, true, "multipart/mixed"},
    {"attachments only", false, false, 0, true, "multipart/mixed"},
};

// The literal is broken after \x9f because a hex escape takes in every hex digit that follows, and
// the next letter is an "e".
const char kText[] = "Dear customer,\nyour invoice is attached.\nGr\xc3\xbc\xc3\x9f"
                     "e, "
                     "the \xc3\xa9quipe\n";
// Left open on purpose: the test appends one img element per image, and the closing tags after the
// last.
const char kHtmlStart[] = "<html><body><p>Your invoice is attached.</p>";

class RichComposing : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), XAMO_SUCCESS); }
    // Runs after a failed ASSERT or a skip too, so the handle and the files are released whichever
    // way the test body ends.
    void TearDown() override {
        Xamo_EmailFreeMessage(&message_);
        for (const std::string& path : files_) {
            std::remove(path.c_str());
        }
    }
    // Writes a temporary file and registers it for removal. It uses EXPECT because a fatal ASSERT
    // can only be used in a function returning void.
    std::string File(const std::string& name, const std::string& contents) {
        std::string path = TempPath(name);
        EXPECT_TRUE(WriteFile(path, contents));
        files_.push_back(path);
        return path;
    }
    XamoMessageHandle* message_ = nullptr;
    std::vector<std::string> files_;
};

// Images come first because the HTML needs their Content-IDs, then the bodies, then the
// attachments. One save is then read twice, by the library and by Python.
TEST_P(RichComposing, WritesTheSmallestStructureThatReadersUnderstand) {
    const Shape& shape = GetParam();
    XamoMailbox from = Box("billing@example.com", "Billing");
    XamoMailbox to = Box("customer@example.org", nullptr);
    ASSERT_EQ(Xamo_EmailAddAuthor(message_, &from), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddRecipient(message_, &to, XAMO_RECIPIENT_TO), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Invoice 42"), XAMO_SUCCESS);

    std::string html = kHtmlStart;
    std::vector<std::string> image_ids;
    for (int i = 0; i < shape.images; ++i) {
        // Each image differs in length and fill: the first has 300 bytes of value 1 after the
        // signature, the second 301 bytes of value 2.
        std::string png = "\x89PNG\r\n\x1a\n" + std::string(300 + i, static_cast<char>(i + 1));
        std::string path = File("logo" + std::to_string(i) + ".png", png);
        // The first image brings its own Content-ID and the second passes null. Either way the id
        // is read back by index, so the HTML refers to the one the message really uses.
        ASSERT_EQ(Xamo_EmailAddRelatedFile(message_, path.c_str(),
                                           i == 0 ? "logo@example.com" : nullptr, nullptr),
                  XAMO_SUCCESS);
        char id[256];
        int32_t size = sizeof id;
        ASSERT_EQ(Xamo_EmailGetRelatedContentId(message_, i, id, &size), XAMO_SUCCESS);
        image_ids.push_back(id);
        html += "<img src=\"cid:" + image_ids.back() + "\">";
    }
    html += "</body></html>";
    if (shape.text) {
        ASSERT_EQ(Xamo_EmailSetTextBody(message_, kText), XAMO_SUCCESS);
    }
    if (shape.html) {
        ASSERT_EQ(Xamo_EmailSetHtmlBody(message_, html.c_str()), XAMO_SUCCESS);
    }
    std::vector<Attachment> attached;
    if (shape.attachments) {
        // 5009 bytes, of which the last 5000 are one run of non-ASCII bytes without a line break,
        // so the content cannot travel as plain 7-bit lines.
        const std::string pdf = "%PDF-1.4\n" + std::string(5000, '\xe2');
        // 302 bytes long with a space and a non-ASCII letter, so the name fits neither a single
        // header line nor plain ASCII and must still come back whole.
        const std::string long_name =
            std::string(280, 'n') + " \xc3\xbc" + std::string(15, 'e') + ".txt";
        std::string path = File("invoice.pdf", pdf);
        ASSERT_EQ(Xamo_EmailAddAttachmentFile(message_, path.c_str(), nullptr, nullptr, 0),
                  XAMO_SUCCESS);
        // With no name or type given, the name is expected to be the part of the path after the
        // last slash, and the type to follow from the .pdf ending.
        attached.push_back({"application/pdf", path.substr(path.rfind('/') + 1), pdf});
        // Ten bytes with CRLF line ends that must come back unchanged: attachments are compared
        // without Lines.
        const std::string csv = "a;b\r\n1;2\r\n";
        ASSERT_EQ(
            Xamo_EmailAddAttachmentData(message_, csv.data(), static_cast<int32_t>(csv.size()),
                                        "R\xc3\xa9sum\xc3\xa9 \xe2\x80\x93 2027.csv", nullptr, 0),
            XAMO_SUCCESS);
        attached.push_back({"text/csv", "R\xc3\xa9sum\xc3\xa9 \xe2\x80\x93 2027.csv", csv});
        // An empty file must still appear as a part. The name and type passed here differ from
        // what the path suggests, and the passed ones must win.
        std::string empty = File("empty.bin", "");
        ASSERT_EQ(Xamo_EmailAddAttachmentFile(message_, empty.c_str(), long_name.c_str(),
                                              "application/x-test", 0),
                  XAMO_SUCCESS);
        attached.push_back({"application/x-test", long_name, ""});
    }

    const std::string saved = TempPath("rich.eml");
    // Registered before the save, so the file is removed even if a later step ends the test.
    files_.push_back(saved);
    ASSERT_EQ(Xamo_EmailSaveMessage(message_, saved.c_str(), 0), XAMO_SUCCESS);

    // Read back by this library.
    XamoMessageHandle* parsed = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&parsed, saved.c_str()), XAMO_SUCCESS);
    // The size goes in as the capacity and comes out as the length of the text, which the resize
    // then uses to cut off the unused rest of the buffer.
    auto body = [&](uint32_t format) {
        std::string text(100000, '\0');
        int32_t size = static_cast<int32_t>(text.size());
        EXPECT_EQ(Xamo_EmailGetBody(parsed, &text[0], &size, format, nullptr), XAMO_SUCCESS);
        text.resize(static_cast<std::size_t>(size));
        return Lines(text);
    };
    if (shape.html) {
        EXPECT_EQ(body(XAMO_FORMAT_HTML), html);
    }
    if (shape.text) {
        EXPECT_EQ(body(XAMO_FORMAT_PLAIN), Lines(kText));
    }
    Xamo_EmailFreeMessage(&parsed);

    // The checks above have already run at this point; only the Python half is left out.
    if (!PythonAvailable()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    const ModernView view = ReadModern(saved);
    EXPECT_EQ(view.defects, 0) << ReadFile(saved);
    EXPECT_EQ(view.type, shape.type);
    EXPECT_EQ(view.plain, shape.text ? Lines(kText) : "(none)");
    EXPECT_EQ(view.html, shape.html ? html : "(none)");
    // The HTML refers to each image once, so two images give two references; without HTML there
    // are none.
    EXPECT_EQ(view.cids, shape.html ? shape.images : 0);
    EXPECT_TRUE(view.missing_cids.empty());
    // Python lists the related files of a message that is only HTML and images as attachments.
    std::size_t listed = 0;
    // Walks Python's list and the expected one in step. Images are passed over only in shapes
    // without attachments; in the others an image listed as an attachment counts as an error.
    for (const Attachment& a : view.attachments) {
        if (a.type == "image/png" && !shape.attachments) {
            continue;
        }
        // Guards the index below against a surplus attachment; the count after the loop catches a
        // missing one.
        ASSERT_LT(listed, attached.size()) << a.type << " " << a.name;
        EXPECT_EQ(a.type, attached[listed].type);
        EXPECT_EQ(a.name, attached[listed].name);
        EXPECT_EQ(a.data, attached[listed].data) << a.name;
        ++listed;
    }
    EXPECT_EQ(listed, attached.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, RichComposing, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             // Test names may hold only letters, digits and underscores, so "text,
                             // html and attachments" becomes "text__html_and_attachments".
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(RichComposingChecks, RefuseBadValuesInTheDocumentedOrderAndTouchNothing) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetTextBody(nullptr, "x"), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetTextBody(message, "caf\xe9"), XAMO_INVALID_PARAMETER); // not UTF-8
    EXPECT_EQ(Xamo_EmailAddRelatedFile(message, nullptr, nullptr, nullptr), XAMO_INVALID_PARAMETER);
    // The file does not exist either, so getting the header text error shows that the id is
    // checked before the file is opened. The next two calls mend one argument at a time until only
    // the missing file is left to report.
    EXPECT_EQ(Xamo_EmailAddRelatedFile(message, "/nonexistent/x.png", "a b@c", nullptr),
              XAMO_INVALID_HEADER_TEXT);
    EXPECT_EQ(Xamo_EmailAddRelatedFile(message, "/nonexistent/x.png", "a@c", "image"),
              XAMO_INVALID_SUBTYPE);
    EXPECT_EQ(Xamo_EmailAddRelatedFile(message, "/nonexistent/x.png", "a@c", nullptr),
              XAMO_FILE_READ_FAILED);
    EXPECT_EQ(Xamo_EmailAddAttachmentFile(message, nullptr, "n", nullptr, 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailAddAttachmentFile(message, "/nonexistent/x", "n", nullptr, 2),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailAddAttachmentFile(message, "/nonexistent/x", "a\r\nb", nullptr, 0),
              XAMO_INVALID_NAME);
    EXPECT_EQ(Xamo_EmailAddAttachmentData(message, "x", -1, "n", nullptr, 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailAddAttachmentData(message, nullptr, 1, "n", nullptr, 0),
              XAMO_INVALID_PARAMETER);
    // Data, length and name are valid here, which leaves the space inside the subtype as the only
    // reason to refuse.
    EXPECT_EQ(Xamo_EmailAddAttachmentData(message, "x", 1, "n", "text/pl ain", 0),
              XAMO_INVALID_SUBTYPE);
    int32_t size = 10;
    char id[10];
    // Every addition above failed, so index 0 is already out of range. The second call has a valid
    // size pointer and must leave its value at 10.
    EXPECT_EQ(Xamo_EmailGetRelatedContentId(message, 0, id, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetRelatedContentId(message, 0, id, &size), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(size, 10);

    // A failed addition leaves the body of the older style in place.
    ASSERT_EQ(Xamo_EmailSetBody(message, "old body", XAMO_FORMAT_PLAIN, nullptr, nullptr, 0),
              XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddAttachmentData(message, "x", 1, "a\tb", nullptr, 0), XAMO_INVALID_NAME);
    const std::string saved = TempPath("checks.eml");
    ASSERT_EQ(Xamo_EmailSaveMessage(message, saved.c_str(), 0), XAMO_SUCCESS);
    EXPECT_NE(ReadFile(saved).find("old body"), std::string::npos);
    // A successful one replaces it, and the older style replaces the new one in turn.
    ASSERT_EQ(Xamo_EmailSetTextBody(message, "new body"), XAMO_SUCCESS);
    // The file is there from the save above, so this save and the next ask to overwrite it.
    ASSERT_EQ(Xamo_EmailSaveMessage(message, saved.c_str(), XAMO_SAVE_OVERWRITE), XAMO_SUCCESS);
    EXPECT_EQ(ReadFile(saved).find("old body"), std::string::npos);
    EXPECT_NE(ReadFile(saved).find("new body"), std::string::npos);
    ASSERT_EQ(Xamo_EmailSetBody(message, "older body", XAMO_FORMAT_PLAIN, nullptr, nullptr, 0),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSaveMessage(message, saved.c_str(), XAMO_SAVE_OVERWRITE), XAMO_SUCCESS);
    EXPECT_EQ(ReadFile(saved).find("new body"), std::string::npos);
    std::remove(saved.c_str());
    Xamo_EmailFreeMessage(&message);
}

// Adding succeeds and the trouble surfaces at the save, first for a file that grew from 4 to 14
// bytes and then for one that is gone.
TEST(RichComposingChecks, AFileThatVanishedSinceItWasAddedFailsTheSave) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), XAMO_SUCCESS);
    const std::string path = TempPath("vanishing.pdf");
    ASSERT_TRUE(WriteFile(path, "%PDF"));
    ASSERT_EQ(Xamo_EmailAddAttachmentFile(message, path.c_str(), nullptr, nullptr, 0),
              XAMO_SUCCESS);
    ASSERT_TRUE(WriteFile(path, "%PDF-1.7 grown"));
    const std::string saved = TempPath("vanishing.eml");
    EXPECT_EQ(Xamo_EmailSaveMessage(message, saved.c_str(), 0), XAMO_FILE_READ_FAILED);
    std::remove(path.c_str());
    // Overwriting is allowed here so that an existing target cannot be what makes the save fail.
    EXPECT_EQ(Xamo_EmailSaveMessage(message, saved.c_str(), XAMO_SAVE_OVERWRITE),
              XAMO_FILE_READ_FAILED);
    std::remove(saved.c_str());
    Xamo_EmailFreeMessage(&message);
}

TEST(RichComposingChecks, Utf8HeaderTextIsWrittenAsEncodedWordsThatReadersDecode) {
    XamoMessageHandle* message = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&message), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetMessageOptions(nullptr, XAMO_MESSAGE_UTF8), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSetMessageOptions(message, 2), XAMO_INVALID_PARAMETER);
    // Without the option, header text stays 7-bit.
    XamoMailbox from = Box("j@example.com", "J\xc3\xbcrgen M\xc3\xbcller");
    EXPECT_EQ(Xamo_EmailAddAuthor(message, &from), XAMO_INVALID_NAME);
    // The option has to be set before the author is added: the same mailbox was refused just above
    // without it.
    ASSERT_EQ(Xamo_EmailSetMessageOptions(message, XAMO_MESSAGE_UTF8), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAuthor(message, &from), XAMO_SUCCESS);
    XamoMailbox bad = Box("k@example.com", "K\xfcrz");
    EXPECT_EQ(Xamo_EmailAddAuthor(message, &bad), XAMO_INVALID_NAME); // not UTF-8
    // Mixes two-byte and three-byte characters in a text too long for one line, so it has to be
    // split without damaging any character for the decoded subject to match.
    const std::string subject = "Rechnung f\xc3\xbcr M\xc3\xa4rz \xe2\x80\x93 mit einer "
                                "Betreffzeile, die l\xc3\xa4nger ist als eine Zeile \xe2\x9c\x93";
    ASSERT_EQ(Xamo_EmailSetSubject(message, subject.c_str()), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetTextBody(message, "Hallo"), XAMO_SUCCESS);
    const std::string saved = TempPath("utf8.eml");
    ASSERT_EQ(Xamo_EmailSaveMessage(message, saved.c_str(), 0), XAMO_SUCCESS);
    Xamo_EmailFreeMessage(&message);
    const std::string text = ReadFile(saved);
    // Steps through the header one line at a time and stops at the empty line before the body. For
    // "A: b\r\n\r\n" the end is 4, the next start is 6, and the CRLF found there ends the loop.
    // The limit of 78 leaves out the line break.
    for (std::size_t at = 0, end; at < text.size() && text.compare(at, 2, "\r\n") != 0;
         at = end + 2) {
        end = text.find("\r\n", at);
        EXPECT_LE(end - at, 78u) << text.substr(at, end - at);
    }
    if (PythonAvailable()) {
        const ModernView view = ReadModern(saved);
        EXPECT_EQ(view.defects, 0);
        EXPECT_EQ(view.subject, subject);
        // Also shows that neither refused mailbox was kept as an author.
        EXPECT_EQ(view.from, "J\xc3\xbcrgen M\xc3\xbcller");
    }
    std::remove(saved.c_str());
}

} // namespace
} // namespace xamo
