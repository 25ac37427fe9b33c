// The fixture corpus read by this parser and by Python's standard email package: the number of
// first-level parts, the decoded octets of every leaf part and the subjects of carried messages
// must agree, except where this library deliberately reads differently (listed below). Saving a
// parsed message and reading the saved file with Python must give the same answers again.
#include "core/header_field.h"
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
#include <vector>

namespace xamo {
namespace {

const std::string kDataDir = XAMO_TEST_DATA_DIR;
const std::string kViewScript = kDataDir + "/../parse/python_email_view.py";

const char* const kCorpus[] = {
    "plain_no_mime.eml",
    "html_only_qp.eml",
    "thunderbird_mixed_alternative.eml",
    "outlook_attachments.eml",
    "encoded_words.eml",
    "forward_rfc822.eml",
    "digest.eml",
    "digest_only.eml",
    "folded_headers.eml",
    "missing_boundary.eml",
    "truncated_last_part.eml",
    "base64_stray_characters.eml",
    "single_attachment.eml",
    "x_uuencode.eml",
    "gmail_alternative.eml",
    "one_part_multipart.eml",
    "mixed_alternative_japanese.eml",
    "related_alternative_german.eml",
    "forwarded_alternative.eml",
    "rfc2231_names.eml",
    "unknown_charset.eml",
    "signed_mixed_content.eml",
    "mixed_signed_with_footer.eml",
    "alternative_related_html.eml",
    "mixed_alternative_related_pdf.eml",
    "base64_blanks_and_padding.eml",
    "encoded_words_8bit.eml",
};

// Parts whose decoded octets differ on purpose, and why.
struct Difference {
    const char* file;
    int part;
    const char* reason;
};
const Difference kDifferences[] = {
    {"x_uuencode.eml", 0,
     "Python uudecodes x-uuencode; this library delivers a body in an unknown transfer encoding "
     "as it stands"},
};

// What a reader is shown (subject, body, file names) where it differs from Python on purpose.
struct ReaderDifference {
    const char* file;
    const char* what;
    const char* reason;
};
const ReaderDifference kReaderDifferences[] = {
    {"unknown_charset.eml", "subject",
     "a word in a charset nobody knows keeps its octets (and the export says so); Python puts "
     "U+FFFD in their place"},
    {"unknown_charset.eml", "filename 1", "as for the subject"},
    {"x_uuencode.eml", "body plain",
     "a body in an unknown transfer encoding is an attachment here; Python uudecodes it"},
};

const char* ReaderDifferenceReason(const std::string& file, const std::string& what) {
    for (const ReaderDifference& d : kReaderDifferences) {
        if (file == d.file && what == d.what) {
            return d.reason;
        }
    }
    return nullptr;
}

const char* DifferenceReason(const std::string& file, int part) {
    for (const Difference& d : kDifferences) {
        if (file == d.file && part == d.part) {
            return d.reason;
        }
    }
    return nullptr;
}

struct PythonView {
    int parts = -1;
    std::map<int, std::string> leaves; // part -> SHA-256 of decoded octets
    std::set<int> nested;
    std::map<int, std::string> inner_subjects;
    bool has_subject = false;
    std::string subject_hex;                   // UTF-8, hexadecimal
    std::map<std::string, std::string> bodies; // "plain" or "html" -> SHA-256 of decoded octets
    std::map<int, std::string> filenames;      // part -> UTF-8 name, hexadecimal
};

bool PythonAvailable() {
#ifdef _WIN32
    return false; // the comparison runs in the Linux builds, where python3 is on the path
#else
    return std::system("python3 -c \"import email\" >/dev/null 2>&1") == 0;
#endif
}

std::string TempPath(const std::string& name) {
    std::string dir;
    platform::TemporaryDirectory(dir);
    return dir + "xamo_corpus_" + std::to_string(platform::PerformanceCounter()) + "_" + name;
}

PythonView ReadWithPython(const std::string& path) {
    PythonView view;
    std::string out = TempPath("view.txt");
    std::string command = "python3 \"" + kViewScript + "\" \"" + path + "\" > \"" + out + "\"";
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
            view.nested.insert(index);
        } else if (key == "inner") {
            words >> index;
            std::string subject;
            std::getline(words >> std::ws, subject);
            view.inner_subjects[index] = subject;
        } else if (key == "subject") {
            view.has_subject = true;
            words >> view.subject_hex;
        } else if (key == "body") {
            std::string format;
            words >> format;
            words >> view.bodies[format];
        } else if (key == "filename") {
            words >> index;
            words >> view.filenames[index];
        }
    }
    in.close();
    platform::RemoveFile(out.c_str());
    return view;
}

std::string DecodedSha(const MimeEntity& entity) {
    TextBuffer decoded;
    entity.DecodeBody(decoded);
    return testing_support::Sha256Hex(decoded.View());
}

// The Subject of the message carried by entity `index`, or "?" when it is not an encapsulated
// message of ours.
std::string InnerSubject(ParsedMessage& message, int index) {
    const std::vector<std::int32_t>& list = message.Encapsulated();
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k] == index) {
            std::unique_ptr<ParsedMessage> inner;
            if (!message.OpenEncapsulated(static_cast<std::int32_t>(k), inner)) {
                return "?";
            }
            const char* subject = inner->FindHeaderValue("Subject", 0);
            return subject ? subject : "";
        }
    }
    return "?";
}

void Compare(const std::string& file, ParsedMessage& message, const PythonView& python) {
    ASSERT_GE(python.parts, 0) << "python could not read " << file;
    EXPECT_EQ(message.EntityCount(), python.parts) << file;
    for (const auto& [part, sha] : python.leaves) {
        if (part >= message.EntityCount()) {
            continue;
        }
        std::string ours = DecodedSha(message.Children()[static_cast<std::size_t>(part)]);
        if (const char* reason = DifferenceReason(file, part)) {
            EXPECT_NE(ours, sha) << file << " part " << part
                                 << " was expected to differ: " << reason;
        } else {
            EXPECT_EQ(ours, sha) << file << " part " << part;
        }
    }
    for (const auto& [part, subject] : python.inner_subjects) {
        EXPECT_EQ(InnerSubject(message, part), subject) << file << " part " << part;
    }
}

std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// One fact of the reader's view: equal to Python's, or different for the listed reason.
void ExpectReaderFact(const std::string& file, const std::string& what, const std::string& ours,
                      const std::string& python) {
    if (const char* reason = ReaderDifferenceReason(file, what)) {
        EXPECT_NE(ours, python) << file << " " << what << " was expected to differ: " << reason;
    } else {
        EXPECT_EQ(ours, python) << file << " " << what;
    }
}

void CompareReaderView(const std::string& file, const ParsedMessage& message,
                       const PythonView& python) {
    ASSERT_GE(python.parts, 0) << "python could not read " << file;
    bool unknown = false;
    if (python.has_subject) {
        ExpectReaderFact(file, "subject", Hex(message.SubjectUtf8(unknown)), python.subject_hex);
    }
    for (const auto& [format, sha] : python.bodies) {
        MimeEntity part;
        std::string ours = "(none)";
        if (message.ChooseBodyPart(format == "html" ? XAMO_FORMAT_HTML : XAMO_FORMAT_PLAIN, nullptr,
                                   part) &&
            NamesEqual(BodySubtype(part), format)) {
            ours = DecodedSha(part);
        }
        ExpectReaderFact(file, "body " + format, ours, sha);
    }
    for (const auto& [part, name] : python.filenames) {
        std::string ours = "(none)";
        if (part < message.EntityCount()) {
            ours = Hex(AttachmentFilenameUtf8(message.Children()[static_cast<std::size_t>(part)],
                                              unknown));
        }
        ExpectReaderFact(file, "filename " + std::to_string(part), ours, name);
    }
}

class PythonCorpus : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!PythonAvailable()) {
            GTEST_SKIP() << "python3 is not available here";
        }
    }
};

TEST_P(PythonCorpus, AgreesWithPythonEmailPackage) {
    std::string path = kDataDir + "/messages/" + GetParam();
    ParsedMessage message;
    ASSERT_TRUE(message.LoadFromFile(path.c_str())) << path;
    Compare(GetParam(), message, ReadWithPython(path));
}

TEST_P(PythonCorpus, SubjectBodyAndFileNamesAreThoseOfPythonsReader) {
    std::string path = kDataDir + "/messages/" + GetParam();
    ParsedMessage message;
    ASSERT_TRUE(message.LoadFromFile(path.c_str())) << path;
    CompareReaderView(GetParam(), message, ReadWithPython(path));
}

TEST_P(PythonCorpus, SavedCopyReadsTheSameInPython) {
    std::string path = kDataDir + "/messages/" + GetParam();
    ParsedMessage message;
    ASSERT_TRUE(message.LoadFromFile(path.c_str()));
    std::string saved = TempPath(GetParam());
    ASSERT_TRUE(message.SaveAsFile(saved.c_str(), false));
    PythonView python = ReadWithPython(saved);
    platform::RemoveFile(saved.c_str());
    Compare(GetParam(), message, python);
}

// The file with its CR LF pairs made LF: on every line (as saved on Linux and macOS), or on every
// other one (as mbox and Maildir copies mix them).
std::string WithLfLines(const std::string& text, bool every_line) {
    std::string out;
    bool turn = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            if (every_line || turn) {
                continue; // the LF follows alone
            }
            turn = !turn;
        } else if (text[i] == '\n') {
            turn = !turn;
        }
        out += text[i];
    }
    return out;
}

TEST_P(PythonCorpus, LfAndMixedLineEndsReadAsTheCrLfFileDoes) {
    const std::string path = kDataDir + "/messages/" + GetParam();
    std::string original;
    ASSERT_TRUE(platform::ReadWholeFile(path.c_str(), original));
    const PythonView python = ReadWithPython(path);
    for (bool every_line : {true, false}) {
        SCOPED_TRACE(every_line ? "LF" : "mixed");
        const std::string copy = TempPath(std::string(every_line ? "lf_" : "mixed_") + GetParam());
        {
            platform::File file;
            ASSERT_TRUE(file.Open(copy.c_str(), platform::File::Mode::CreateAlways));
            const std::string text = WithLfLines(original, every_line);
            ASSERT_TRUE(file.Write(text.data(), text.size()));
        }
        ParsedMessage message;
        ASSERT_TRUE(message.LoadFromFile(copy.c_str()));
        platform::RemoveFile(copy.c_str());
        Compare(GetParam(), message, python);
        CompareReaderView(GetParam(), message, python);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PythonCorpus, testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace xamo
