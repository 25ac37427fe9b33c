// The data phase text: dot-stuffing, line break normalisation and the terminator line, made the
// same from a text in memory and from a file read through windows of any size.
#include "net/data_text.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace xamo {
namespace {

// The data text by the rules, one character at a time.
std::string Expected(const std::string& text) {
    std::string out;
    bool line_start = true;
    // The text ends at its first NUL. Without one, find gives npos and substr takes everything.
    const std::string cut = text.substr(0, text.find('\0'));
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const char c = cut[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // CR LF counts as one break, while a lone CR or LF is a break by itself: "a" CR CR LF
            // becomes "a" and two breaks.
            if (c == '\r' && i + 1 < cut.size() && cut[i + 1] == '\n') {
                ++i;
            }
            line_start = true;
            continue;
        }
        // Only a dot that opens a line is doubled, so "." gives ".." CR LF "." CR LF, while the
        // dot in "a." stays single.
        if (line_start && c == '.') {
            out += '.';
        }
        out += c;
        line_start = false;
    }
    // An unfinished last line gets its break. An empty text still counts as being at a line start,
    // so it is named separately: it gives CR LF "." CR LF.
    if (!line_start || (cut.empty())) {
        out += "\r\n";
    }
    return out + ".\r\n";
}

// Everything a source gives when it is asked for `step` octets at a time.
std::string Drain(DataText& source, std::size_t total, std::size_t step) {
    std::string out;
    while (out.size() < total) {
        // The last request is cut to what remains, because asking beyond the measured length
        // counts as a read failure: 8 octets in steps of 3 are asked for as 3, 3 and 2.
        const std::size_t count = std::min(step, total - out.size());
        const char* block = source.Next(count);
        // Null ends the loop early; the shortened result then fails the caller's comparison.
        if (block == nullptr) {
            break;
        }
        out.append(block, count);
    }
    return out;
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        "",     "a",     ".",          "..",      "a\r\n.b", "a\rb",     "a\nb", "a\r",
        "\r\n", "x\r\n", ".\r\n.\r\n", "a\r\r\n", "\n.\r.",  "end\r\n.", "\r",   "\n"};
    // The length of 9 keeps the NUL and what follows it in the string. The expected text stops
    // after "b".
    texts.push_back(std::string("a\r\n.b\0.c\r", 9));
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(23);
    const char pieces[] = {'a', '.', '\r', '\n'};
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 15. With only four characters to draw from, breaks and dots often
        // meet.
        std::string text(random() % 16, 'a');
        for (char& c : text) {
            c = pieces[random() % sizeof pieces];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(DataText, TextInMemoryIsStuffedNormalisedAndTerminated) {
    std::vector<char> block(Connection::kBlockSize);
    for (const std::string& text : Texts()) {
        SCOPED_TRACE(text);
        DataText source(text, block.data());
        // The same source is measured and then drained, so Measure has to leave a text in memory
        // ready to be read from its start.
        const std::size_t total = source.Measure();
        const std::string expected = Expected(text);
        ASSERT_EQ(total, expected.size());
        // Steps of 3 let a request end between CR and LF or between a doubled dot's two halves.
        EXPECT_EQ(Drain(source, total, 3), expected);
        EXPECT_FALSE(source.ReadFailed());
    }
}

TEST(DataText, FileReadThroughAnyWindowGivesTheSameText) {
    std::string path;
    ASSERT_TRUE(platform::TemporaryDirectory(path));
    path += "xamo_data_text_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    std::vector<char> block(Connection::kBlockSize);
    for (const std::string& text : Texts()) {
        SCOPED_TRACE(text);
        {
            // The scope closes the file before it is opened again for reading.
            platform::File file;
            ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
            ASSERT_TRUE(text.empty() || file.Write(text.data(), text.size()));
        }
        const std::string expected = Expected(text);
        // A window of 2 octets often puts a CR and its LF, or a break and the dot after it, in
        // different windows, so that state must carry over from one to the next.
        for (std::size_t window_size :
             {std::size_t{2}, std::size_t{3}, std::size_t{5}, DataText::kWindowSize}) {
            std::vector<char> window(window_size);
            platform::File measured;
            ASSERT_TRUE(measured.Open(path.c_str(), platform::File::Mode::Read));
            DataText measure(measured, window.data(), window_size, block.data());
            const std::size_t total = measure.Measure();
            ASSERT_EQ(total, expected.size()) << "window " << window_size;
            // Measuring reads the file through, so sending starts again with a newly opened file
            // and a new source.
            platform::File sent;
            ASSERT_TRUE(sent.Open(path.c_str(), platform::File::Mode::Read));
            DataText source(sent, window.data(), window_size, block.data());
            EXPECT_EQ(Drain(source, total, 4), expected) << "window " << window_size;
        }
    }
    platform::RemoveFile(path.c_str());
}

TEST(DataText, FileThatEndsBeforeItsMeasuredLengthIsAReadFailure) {
    std::string path;
    ASSERT_TRUE(platform::TemporaryDirectory(path));
    path += "xamo_data_text_short_" + std::to_string(platform::PerformanceCounter()) + ".eml";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::CreateAlways));
        ASSERT_TRUE(file.Write("abc\r\n", 5));
    }
    std::vector<char> block(Connection::kBlockSize);
    std::vector<char> window(DataText::kWindowSize);
    // 8 octets: "abc" CR LF "." CR LF; a source asked for more has changed since it was measured.
    platform::File file;
    ASSERT_TRUE(file.Open(path.c_str(), platform::File::Mode::Read));
    DataText source(file, window.data(), window.size(), block.data());
    // The request takes exactly the whole data text, and reaching the end is not a failure yet.
    EXPECT_NE(source.Next(8), nullptr);
    EXPECT_FALSE(source.ReadFailed());
    // One octet more than the file can supply gives null, and ReadFailed then tells this apart
    // from normal progress.
    EXPECT_EQ(source.Next(1), nullptr);
    EXPECT_TRUE(source.ReadFailed());
    platform::RemoveFile(path.c_str());
}

} // namespace
} // namespace xamo
