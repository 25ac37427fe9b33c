#include "codec/header_text.h"

#include "codec/charset_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

std::string Encode(const char* text, const char* charset, char encoding, int first_limit = 55) {
    FieldText out;
    EXPECT_TRUE(EncodeHeaderText(out, text, charset, encoding, first_limit));
    return std::string(out.View());
}

std::string Decode(const char* text) {
    TextBuffer out;
    EXPECT_TRUE(DecodeHeaderText(out, text));
    return std::string(out.View());
}

// The words of an encoded text, which are joined by CR LF and one space.
std::vector<std::string> Words(const std::string& encoded) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = encoded.find("\r\n ", start)) != std::string::npos;
         start = end + 3) {
        words.push_back(encoded.substr(start, end - start));
    }
    words.push_back(encoded.substr(start));
    return words;
}

// The encoded text of a word "=?charset?X?text?=".
std::string Payload(const std::string& word) {
    std::size_t open = word.find('?', word.find('?', 2) + 1) + 1;
    return word.substr(open, word.size() - 2 - open);
}

// Folded words unfold to words separated by single spaces, which the decoder drops.
std::string Unfold(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.erase(at, 2);
    }
    return text;
}

TEST(HeaderText, EncodesShortTextsAsOneWord) {
    EXPECT_EQ(Encode("Hello", "UTF-8", 'B'), "=?UTF-8?B?SGVsbG8=?=");
    EXPECT_EQ(Encode("a b_c=d", "UTF-8", 'Q'), "=?UTF-8?Q?a=20b=5Fc=3Dd?=");
    EXPECT_EQ(Encode("plain", "us-ascii", 'Q'), "=?us-ascii?Q?plain?=");
}

TEST(HeaderText, NullOrEmptyTextGivesNullOutput) {
    FieldText out("old");
    EXPECT_TRUE(EncodeHeaderText(out, nullptr, "UTF-8", 'B', 55));
    EXPECT_TRUE(out.IsNull());
    EXPECT_TRUE(EncodeHeaderText(out, "", "UTF-8", 'Q', 55));
    EXPECT_TRUE(out.IsNull());
}

TEST(HeaderText, Base64WordsTake36ThenAtMost56Characters) {
    std::string text(200, '\xe9');
    std::string encoded = Encode(text.c_str(), "ISO-8859-1", 'B');
    auto words = Words(encoded);
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(Payload(words[0]).size(), 36u);
    for (std::size_t i = 1; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i].rfind("=?ISO-8859-1?B?", 0), 0u);
        EXPECT_LE(words[i].size(), 75u);
        if (i + 1 < words.size()) {
            EXPECT_EQ(Payload(words[i]).size(), 56u);
        }
    }
    EXPECT_EQ(Decode(Unfold(encoded).c_str()), text);
}

TEST(HeaderText, QWordsNeverSplitAnEscape) {
    std::string text(100, '\xfc');
    for (int limit : {55, 56, 57, 20}) {
        SCOPED_TRACE(limit);
        std::string encoded = Encode(text.c_str(), "ISO-8859-1", 'Q', limit);
        for (const std::string& word : Words(encoded)) {
            EXPECT_LE(word.size(), 75u);
            EXPECT_EQ(Payload(word).size() % 3, 0u) << word;
        }
        EXPECT_EQ(Decode(Unfold(encoded).c_str()), text);
    }
    // Plain characters fill a word up to its room; an escape that would not fit moves on.
    std::string mixed = Encode("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xe9\xe9", "ISO-8859-1", 'Q');
    auto words = Words(mixed);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(Payload(words[0]), std::string(35, 'a') + "=E9");
    EXPECT_EQ(Payload(words[1]), "=E9");
}

TEST(HeaderText, FirstWordLimitOutsideTheRoomGivesTheFullRoom) {
    std::string text(100, 'x');
    for (int limit : {0, -5, 10, 200}) {
        SCOPED_TRACE(limit);
        auto words = Words(Encode(text.c_str(), "ISO-8859-1", 'B', limit));
        EXPECT_EQ(Payload(words[0]).size(), 56u);
        words = Words(Encode(text.c_str(), "ISO-8859-1", 'Q', limit));
        EXPECT_EQ(Payload(words[0]).size(), 58u);
    }
    // The compose dialog's limit of 66 still fits the default charset.
    auto words = Words(Encode(text.c_str(), "ISO-8859-1", 'B', 66));
    EXPECT_EQ(Payload(words[0]).size(), 48u);
}

TEST(HeaderText, InvalidCharsetNamesFallBackToIso88591) {
    EXPECT_EQ(Encode("x", "  UTF-8 ", 'Q'), "=?UTF-8?Q?x?=");
    for (const char* name : {"UTF 8", "a/b", "", "   ", "a?b", "a.b", "a=b", "\x80", "a\tb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Encode("x", name, 'Q'), "=?ISO-8859-1?Q?x?=");
    }
    EXPECT_EQ(Encode("x", nullptr, 'B'), "=?ISO-8859-1?B?eA==?=");

    // A name of 66 characters leaves a room of 2: too small for either encoding.
    std::string long_name(66, 'c');
    std::string text(100, 'x');
    for (char encoding : {'B', 'Q'}) {
        auto words = Words(Encode(text.c_str(), long_name.c_str(), encoding));
        EXPECT_EQ(words[0].rfind("=?ISO-8859-1?", 0), 0u);
        EXPECT_EQ(Payload(words[1]).size(), encoding == 'B' ? 56u : 58u);
    }
    // A name of 64 characters leaves exactly the smallest room of a base64 word.
    std::string name64(64, 'c');
    auto words = Words(Encode("abcdef", name64.c_str(), 'B'));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "=?" + name64 + "?B?YWJj?=");
    EXPECT_EQ(words[0].size(), 75u);
}

TEST(HeaderText, DecodingKeepsTextWithoutEncodedWords) {
    for (const char* text : {"plain subject", "  spaced  ", "a=?b", "=?", "?=", "=?=?=?", "="}) {
        EXPECT_EQ(Decode(text), text);
    }
    TextBuffer out("old");
    EXPECT_TRUE(DecodeHeaderText(out, nullptr));
    EXPECT_TRUE(out.IsNull());
}

TEST(HeaderText, DecodesWordsAndDropsBlanksBetweenThem) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"=?ISO-8859-1?Q?Caf=E9?=", "Caf\xe9"},
        {"=?utf-8?b?SGVsbG8=?=", "Hello"},
        {"=?a?B?SGVs?= \t=?a?Q?lo?=", "Hello"},                 // blanks between words go
        {"Re: =?a?Q?x?= and =?a?Q?y?= end", "Re: x and y end"}, // other text stays
        {"=?a?Q?x?=  \t", "x"},                                 // trailing blanks go
        {"=?a?Q?x?= !", "x !"},
        {"=?a?Q?=41bc?=", "Abc"}, // escape right after "?Q?"
        {"=?a?Q?a_b?=", "a b"},
        {"=?a?Q?\?=", ""}, // empty encoded text
        {"x =?a?Q?\?= y", "x  y"},
        {"=?a?Q?x=00y?=", "x"},       // stops at a zero octet
        {"=? utf 8 ? q ?x?=", "x"},   // trimmed charset and encoding
        {"=?a?Q?x?==?a?Q?y?=", "xy"}, // adjacent words
        {"=?a?Q?what?=ever?=", "whatever?="},
        {"=?a?Q?x?=\r\n =?a?Q?y?=", "xy"},              // folding between words goes too
        {"=?a?Q?x?=\r\n\t=?a?Q?y?=\r\n z", "xy\r\n z"}, // folding before text stays
        {"a\r\n =?a?Q?x?=", "a\r\n x"},
        {"=?iso-8859-1?Q?Fr\xf6sche?=", "Fr\xf6sche"}, // an unescaped 8-bit octet stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Decode(c.text), c.decoded);
    }
}

TEST(HeaderText, KeepsInvalidEncodedWordsAsText) {
    const char* kept[] = {
        "=?a?X?abc?=",    // unknown encoding
        "=??Q?abc?=",     // empty charset
        "=? ?Q?abc?=",    // charset of spaces only
        "=?a/b?Q?abc?=",  // especial in the charset
        "=?a\tb?Q?abc?=", // control octet in the charset
        "=?a?QQ?abc?=",   // two encoding letters
        "=?a??abc?=",     // no encoding letter
        "=?a?Q?abc",      // no closing delimiter
        "=?a?Q?=",        // the close must follow the third "?"
        "=?a?Q",
    };
    for (const char* text : kept) {
        EXPECT_EQ(Decode(text), text);
    }
    // A blank after a word is kept when an invalid word follows it.
    EXPECT_EQ(Decode("=?a?Q?x?= =?a?X?y?="), "x =?a?X?y?=");
    EXPECT_EQ(Decode("=?a?X?y?= =?a?Q?x?="), "=?a?X?y?= x");
}

TEST(HeaderText, EncodedWordsDecodeBackToTheText) {
    std::string text;
    for (int c = 1; c < 256; ++c) {
        text += static_cast<char>(c);
    }
    for (char encoding : {'B', 'Q'}) {
        for (const char* charset : {"UTF-8", "ISO-8859-15", static_cast<const char*>(nullptr)}) {
            std::string encoded = Encode(text.c_str(), charset, encoding);
            EXPECT_EQ(Decode(Unfold(encoded).c_str()), text) << encoding;
            EXPECT_EQ(Decode(encoded.c_str()), text) << encoding << " folded";
        }
    }
}

struct Utf8Case {
    const char* what;
    const char* text;
    const char* utf8;
    bool charset_unknown;
};

class HeaderTextToUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(HeaderTextToUtf8, ConvertsEveryWordFromItsCharset) {
    std::string out = "stale";
    bool unknown = true;
    ASSERT_TRUE(DecodeHeaderTextToUtf8(out, GetParam().text, unknown)) << GetParam().what;
    EXPECT_EQ(out, GetParam().utf8) << GetParam().what;
    EXPECT_EQ(unknown, GetParam().charset_unknown) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTextToUtf8,
    testing::Values(
        Utf8Case{"latin-1 word", "=?ISO-8859-1?Q?Gr=FC=DFe?= aus Bern",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e aus Bern",
                 false},
        Utf8Case{"a character cut between two words",
                 "=?UTF-8?B?5pel?= =?UTF-8?B?5pys?=", "\xE6\x97\xA5\xE6\x9C\xAC", false},
        Utf8Case{"words in two charsets", "=?iso-8859-1?q?=E9?= =?Shift_JIS?B?k/qWew==?=",
                 "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC", false},
        Utf8Case{"a language suffix", "=?UTF-8*de?Q?=C3=BC?=", "\xC3\xBC", false},
        Utf8Case{"8-bit UTF-8 text outside words", "caf\xC3\xA9 =?UTF-8?Q?ok?=", "caf\xC3\xA9 ok",
                 false},
        Utf8Case{"8-bit text that is not UTF-8", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC", false},
        Utf8Case{"an unknown charset keeps its octets", "=?x-xamo-unknown?Q?caf=E9?= menu",
                 "caf\xE9 menu", true},
        Utf8Case{"an invalid word stays text", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?=", false},
        Utf8Case{"null text", nullptr, "", false}));

TEST(HeaderText, ManyOpeningsWithoutACloseDecodeInLinearTime) {
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "=?a?Q?x";
    }
    EXPECT_EQ(Decode(text.c_str()), text);
    std::string openings(2000000, '?');
    for (std::size_t i = 0; i < openings.size(); i += 2) {
        openings[i] = '=';
    }
    EXPECT_EQ(Decode(openings.c_str()), openings);
}

TEST(HeaderText, Utf8WordsNeverSplitACharacterAndDecodeBackToTheText) {
    const std::string texts[] = {
        "Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln, mit einer l\xc3\xa4ngeren Betreffzeile als "
        "eine Zeile fasst, damit sie gefaltet wird",
        std::string(40, '\x41') + "\xe2\x9c\x93" + std::string(3, ' ') + "\xf0\x9f\x93\xa7",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe4\xbb\xb6\xe5\x90\x8d"
        "\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"
        "\xe3\x81\xae\xe4\xbb\xb6\xe5\x90\x8d\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string words = EncodeUtf8Words(text, 69, "\r\n ");
        std::size_t start = 0;
        bool first = true;
        while (start < words.size()) {
            std::size_t end = words.find("\r\n ", start);
            const std::string word =
                words.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(word.size(), first ? 69u : 75u) << word;
            first = false;
            // Each word alone decodes to whole characters.
            std::string utf8;
            bool unknown = false;
            ASSERT_TRUE(DecodeHeaderTextToUtf8(utf8, word.c_str(), unknown));
            EXPECT_TRUE(IsValidUtf8(Decode(word.c_str()))) << word;
            start = end == std::string::npos ? words.size() : end + 3;
        }
        EXPECT_EQ(Decode(words.c_str()), text);
    }
}

} // namespace
} // namespace xamo
