#include "parse/line_end_normalizer.h"

#include "parse/mime_entity.h"
#include "parse/multipart_entity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace xamo {
namespace {

std::string Normalized(const std::string& text) {
    return std::string(NormalizeLineEnds(SharedText(std::string(text))).View());
}

std::string NormalizedInPlace(const std::string& text) {
    const std::size_t room = CountBareLineFeeds(text) + kInPlaceMargin;
    std::vector<char> block(room + text.size() + 1, '#');
    if (!text.empty()) {
        std::memcpy(block.data() + room, text.data(), text.size());
    }
    const std::size_t length = NormalizeLineEndsInPlace(block.data(), room, text.size());
    return std::string(block.data(), length);
}

TEST(BareLineFeeds, AreFoundAndCountedWhereverTheyStand) {
    for (std::size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u, 1000u}) {
        for (std::size_t at = 0; at < length; at += 7) {
            std::string text(length, 'a');
            text[at] = '\n';
            EXPECT_EQ(FindBareLineFeed(text), at) << length << " " << at;
            EXPECT_EQ(CountBareLineFeeds(text), 1u) << length << " " << at;
            if (at > 0) {
                text[at - 1] = '\r';
                EXPECT_EQ(FindBareLineFeed(text), std::string_view::npos) << length << " " << at;
                EXPECT_EQ(CountBareLineFeeds(text), 0u) << length << " " << at;
            }
        }
    }
    EXPECT_EQ(FindBareLineFeed("\nx", '\r'), std::string_view::npos); // the end of a CR LF
    EXPECT_EQ(CountBareLineFeeds("\n\n\r\n\n"), 3u);
    EXPECT_EQ(FindBareLineFeed(""), std::string_view::npos);
}

TEST(NormalizeLineEnds, CrLfTextIsSharedUnchanged) {
    const SharedText text(std::string("A: 1\r\n\r\nbody\rstray CR\r\n"));
    const SharedText same = NormalizeLineEnds(text);
    EXPECT_EQ(same.Data(), text.Data());
    EXPECT_TRUE(NormalizeLineEnds(SharedText()).IsNull());
}

TEST(NormalizeLineEnds, EveryBareLfOfTheLinesBecomesCrLf) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"From: a@example.com\nSubject: hi\n\nbody\n",
         "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n"},
        {"A: 1\r\nB: 2\n\nx\r\ny\n", "A: 1\r\nB: 2\r\n\r\nx\r\ny\r\n"},
        {"\n\nx", "\r\n\r\nx"},
        {"Subject: a\n b\n", "Subject: a\r\n b\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Normalized(c.text), c.expected) << c.text;
        EXPECT_EQ(NormalizedInPlace(c.text), c.expected) << c.text;
    }
}

TEST(NormalizeLineEnds, BinaryBodiesKeepTheirOctets) {
    const std::string binary("\x00\x01\nab\ncd\r\n", 10);
    const std::string text = "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                             "Content-Transfer-Encoding: binary\n\n" +
                             binary +
                             "\n--b\nContent-Type: message/rfc822\n\nSubject: in\n"
                             "Content-Transfer-Encoding: BINARY\n\n" +
                             binary + "\n--b--\nend\n";
    const std::string expected = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                 "Content-Transfer-Encoding: binary\r\n\r\n" +
                                 binary +
                                 "\r\n--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\n"
                                 "Content-Transfer-Encoding: BINARY\r\n\r\n" +
                                 binary + "\r\n--b--\r\nend\r\n";
    EXPECT_EQ(Normalized(text), expected);
    EXPECT_EQ(NormalizedInPlace(text), expected);
    // A single-part binary message keeps its body too; a base64 one does not need to.
    EXPECT_EQ(Normalized("Content-Transfer-Encoding: binary\n\n" + binary),
              "Content-Transfer-Encoding: binary\r\n\r\n" + binary);
}

TEST(DelimiterLineAt, TakesOnlyTheDelimiterAndBlanksUpToTheLineEnd) {
    struct Case {
        const char* body;
        bool bare_lf;
        int expected;
    };
    const Case cases[] = {
        {"--a\r\n", false, 1},  {"--a", false, 1},       {"--a-- \t\r\n", false, 2},
        {"--ab\r\n", false, 0}, {"--a x\r\n", false, 0}, {"--a--x\r\n", false, 0},
        {"--A \r\n", false, 1}, {"--a\n", false, 0},     {"--a\n", true, 1},
        {"--a--\n", true, 2},   {"--a\r\r\n", true, 0},  {"--a-", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MultipartEntity::DelimiterLineAt(c.body, 0, "--a", c.bare_lf), c.expected)
            << c.body << " " << c.bare_lf;
    }
}

TEST(FindHeaderBlockEnd, EndsAtTheBlankLineOrAtTheFirstLineThatIsNoField) {
    struct Case {
        const char* text;
        bool bare_lf;
        std::size_t block;
        std::size_t body;
    };
    const std::size_t none = std::string_view::npos;
    const Case cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody", false, 12, 14},
        {"A: 1\r\n folded\r\n\r\n", false, 15, none},
        {"A: 1\r\nno field here\r\n", false, 6, 6},
        {"text first\r\nA: 1\r\n", false, 0, 0},
        {"  \r\nbody", false, 0, 4},
        {"A: 1\nB: 2\n\nbody", true, 10, 11},
        {"A: 1\nB: 2\n\nbody", false, 15, none}, // one line with bare LFs in it
        {"From someone Sat Jan  1\r\nA: 1\r\n\r\nx", false, 31, 33},
        {"Name  : v\r\n\r\nx", false, 11, 13},
        {"A: 1\r\nbase64text\r\n", false, 6, 6},
    };
    for (const Case& c : cases) {
        std::size_t block = 0;
        std::size_t body = 0;
        FindHeaderBlockEnd(c.text, c.bare_lf, block, body);
        EXPECT_EQ(block, c.block) << c.text;
        EXPECT_EQ(body, c.body) << c.text;
    }
}

} // namespace
} // namespace xamo
