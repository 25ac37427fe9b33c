#include "codec/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace xamo {
namespace {

// `unbroken` chooses a single line instead of lines of 76 characters. The view carries its length,
// so the result is not cut at a zero octet.
std::string Encode(const std::string& data, bool unbroken) {
    FieldText out;
    EXPECT_TRUE(EncodeBase64(out, data.data(), data.size(), unbroken));
    return std::string(out.View());
}

// Succeeds for malformed text too: characters outside the alphabet reduce the output and are not
// an error.
std::string Decode(const std::string& text) {
    TextBuffer out;
    EXPECT_TRUE(DecodeBase64(out, text.data(), text.size()));
    return std::string(out.View());
}

// The decoding walk written out character by character, for comparison with the fast decoder:
// characters outside the alphabet are skipped, and padding that completes a group ends the data.
std::string ReferenceDecode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned g[4];
    std::size_t filled = 0;
    std::size_t pads = 0;
    for (char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v != std::string::npos) {
            pads = 0;
            g[filled++] = static_cast<unsigned>(v);
            if (filled == 4) {
                out += static_cast<char>((g[0] << 2) | (g[1] >> 4));
                out += static_cast<char>(((g[1] & 15) << 4) | (g[2] >> 2));
                out += static_cast<char>(((g[2] & 3) << 6) | g[3]);
                filled = 0;
            }
        } else if (c == '=' && filled >= 2 && filled + ++pads >= 4) {
            break;
        }
    }
    if (filled >= 2)
        out += static_cast<char>((g[0] << 2) | (g[1] >> 4));
    if (filled == 3)
        out += static_cast<char>(((g[1] & 15) << 4) | (g[2] >> 2));
    return out;
}

// A pair of plain and encoded text. Both are C strings, so cases with zero octets need a test of
// their own.
struct Vector {
    const char* data;
    const char* encoded;
};

// RFC 4648, section 10.
const Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    for (const Vector& vector : kRfc4648) {
        SCOPED_TRACE(vector.data);
        EXPECT_EQ(Encode(vector.data, false), vector.encoded);
        EXPECT_EQ(Encode(vector.data, true), vector.encoded);
        EXPECT_EQ(Decode(vector.encoded), vector.data);
    }
}

TEST(Base64, NullDataGivesNullTextAndEmptyDataTheEmptyText) {
    // Null data gives a null text even with a length of 5, and replaces the old content.
    FieldText out("old");
    EXPECT_TRUE(EncodeBase64(out, nullptr, 5, false));
    EXPECT_TRUE(out.IsNull());

    char unused = 'x';
    EXPECT_TRUE(EncodeBase64(out, &unused, 0, false));
    ASSERT_FALSE(out.IsNull());
    EXPECT_STREQ(out.Chars(), "");
}

TEST(Base64, BreaksLinesAfterEvery76Characters) {
    // 57 octets are 19 groups of three, which fill exactly 76 characters and need no break.
    EXPECT_EQ(Encode(std::string(57, 'a'), false).size(), 76u);
    EXPECT_EQ(Encode(std::string(57, 'a'), false).find('\r'), std::string::npos);

    std::string two_lines = Encode(std::string(58, 'a'), false);
    // The 58th octet starts a second line: 76 characters, the break, then one padded group of 4.
    ASSERT_EQ(two_lines.size(), 76u + 2 + 4);
    EXPECT_EQ(two_lines.substr(76, 2), "\r\n");
    EXPECT_EQ(two_lines.substr(78), "YQ==");

    // Every line but the last is full, and the text never ends with a line break, also when the
    // data fills its last line exactly.
    for (std::size_t length : {1u, 56u, 114u, 115u, 116u, 1000u, 5700u}) {
        // 114 octets fill two lines exactly, and 5700 fill a hundred. The lengths around 114 test
        // both sides of that edge.
        SCOPED_TRACE(length);
        std::string data(length, '\xA5');
        std::string text = Encode(data, false);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            EXPECT_EQ(end - start, 76u);
        }
        // Whatever follows the last break must not be empty, so a break at the very end would fail
        // here.
        EXPECT_GT(text.size() - start, 0u);
        EXPECT_LE(text.size() - start, 76u);
        EXPECT_EQ(Decode(text), data);
    }
}

TEST(Base64, UnbrokenTextHasNoLineBreaks) {
    std::string text = Encode(std::string(10000, '\xFF'), true);
    // 10000 octets make 3334 groups, the last one padded, and 3334 times 4 is 13336.
    EXPECT_EQ(text.size(), 13336u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, DecodesGroupsPaddingAndRemainders) {
    const Vector cases[] = {
        {"Man", "TWFu"},   // four alphabet characters: three octets
        {"Ma", "TWE="},    // one "=": two octets
        {"M", "TQ=="},     // two "=": one octet
        {"Ma", "TWE"},     // unpadded remainder of three
        {"M", "TQ"},       // unpadded remainder of two
        {"", "T"},         // a single character gives nothing
        {"f", "Zg==Zg=="}, // padding ends the data: a second encoding is not read
        {"f", "Zg==Zm"},   // nor a remainder after a padded group
        {"fo", "Zm8=Zg=="},
        {"M", "T=Q=="},  // "=" before a group's second character is skipped
        {"Ma", "TW=E="}, // one "=" after two characters waits for the second
        {"\x79\xc3\xb6\x74\xc3\xa4\x20\x76\x61\x61\x6e\x2e\x0a", "ecO2dMOkIHZhYW4uCg== ignored"},
        {"foo", "Zm9v\r\n"}, // a trailing CR LF is transparent
        {"", "@@@@!!!!"},    // nothing from the alphabet
        {"\x14\xfb\x9c\x03\xd9\x7e", "FPucA9l+"},
        {"\x14\xfb\x9c\x03\xd9", "FPucA9k="},
        {"\x14\xfb\x9c\x03", "FPucAw=="},
    };
    for (const Vector& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(Decode(c.encoded), c.data);
    }
}

TEST(Base64, LineBreaksSpacesAndOtherOctetsAnywhereAreSkipped) {
    const std::string text = "Zm9vYmFyYmF6";
    for (const char* blank : {"\r\n", " ", "\t", "\n", "\r", " \r\n", "*", "\x80", "-"}) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            SCOPED_TRACE(std::string("blank ") + blank + " at " + std::to_string(at));
            std::string with_blank = text;
            with_blank.insert(at, blank);
            EXPECT_EQ(Decode(with_blank), "foobarbaz");
        }
    }
    // A trailing space before a line break, as real mail often has.
    EXPECT_EQ(Decode("aGVsbG8g \r\nd29ybGQK"), "hello world\n");
}

TEST(Base64, DecodedLengthCountsZeroOctets) {
    TextBuffer out;
    ASSERT_TRUE(DecodeBase64(out, "AAAA", 4));
    ASSERT_EQ(out.Length(), 3u);
    EXPECT_EQ(std::string(out.Chars(), 3), std::string(3, '\0'));
    // A terminator follows the decoded data but is not part of the length.
    EXPECT_EQ(out.Chars()[3], '\0');
}

TEST(Base64, NullOrEmptyInputGivesNullBufferAndGarbageGivesEmptyText) {
    TextBuffer out("old");
    EXPECT_TRUE(DecodeBase64(out, nullptr, 4));
    EXPECT_TRUE(out.IsNull());
    // Zero length gives a null buffer here, although the encoder turns empty data into an empty
    // text.
    EXPECT_TRUE(DecodeBase64(out, "Zm9v", 0));
    EXPECT_TRUE(out.IsNull());

    // Input that holds no alphabet characters is not empty input: the result is an empty text and
    // not null.
    EXPECT_TRUE(DecodeBase64(out, "*** ***", 7));
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_STREQ(out.Chars(), "");
}

TEST(Base64, DecoderReadsOnlyTheGivenLength) {
    // The array has no terminator and goes on past the given length, so reading on would add to
    // "foo".
    const char text[] = {'Z', 'm', '9', 'v', 'Y', 'g'};
    TextBuffer out;
    ASSERT_TRUE(DecodeBase64(out, text, 4));
    EXPECT_EQ(out.View(), "foo");
}

TEST(Base64, RoundTripsEveryOctetValueAndLength) {
    std::mt19937 random(7);
    // Covers all three remainders modulo 3 and several line breaks, as 299 octets need 400
    // characters.
    for (std::size_t length = 0; length < 300; ++length) {
        std::string data(length, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        EXPECT_EQ(Decode(Encode(data, false)), data);
        EXPECT_EQ(Decode(Encode(data, true)), data);
    }
}

TEST(Base64, MalformedTextDecodesByTheGroupRules) {
    // Includes both halves of the line break on their own, padding, a zero and an octet above 127.
    const char pieces[] = {'A', 'z', '0', '+', '/', '=', '\r', '\n', ' ', '\t', '*', '\x80', '\0'};
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 40, 'A');
        for (char& c : text) {
            // Mostly alphabet characters, so that whole groups and damaged ones mix.
            c = random() % 3 != 0 ? "QUJD"[random() % 4] : pieces[random() % sizeof(pieces)];
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(text), ReferenceDecode(text));
    }
}

// Lines of 76 characters as encoders write them, now and then damaged by a character outside
// the alphabet, a missing CR LF or a short line: decoded and counted by the group rules.
TEST(Base64, WholeLinesAndDamagedLinesDecodeByTheGroupRules) {
    const char damage[] = {'=', ' ', '*', '\x80', '\r', '\n', '-'};
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int lines = 1 + static_cast<int>(random() % 5);
        for (int line = 0; line < lines; ++line) {
            // One line in eight gets a random length from 0 to 79. If that is not a multiple of 4,
            // its last group runs on into the next line.
            std::string chars(random() % 8 == 0 ? random() % 80 : 76, 'A');
            for (char& c : chars) {
                c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[random() %
                                                                                       64];
            }
            // At most one character per line is damaged, so whole groups surround the bad one.
            if (random() % 4 == 0 && !chars.empty()) {
                chars[random() % chars.size()] = damage[random() % sizeof(damage)];
            }
            text += chars;
            if (random() % 10 != 0) {
                text += "\r\n";
            }
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(text), ReferenceDecode(text));
        EXPECT_EQ(DecodedBase64Length(text.data(), text.size()), ReferenceDecode(text).size());
    }
}

// A whole line of 76 characters is checked many characters at a time: every octet value, at
// every place in the line, is either an alphabet character or skipped.
TEST(Base64, EveryOctetAtEveryPlaceOfAWholeLineDecodesByTheGroupRules) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    for (std::size_t k = 0; k < 76; ++k) {
        line += alphabet[(k * 7) % 64];
    }
    const std::string next = "QUJDREVG\r\n";
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < line.size(); ++place) {
            std::string text = line;
            text[place] = static_cast<char>(value);
            text = text + "\r\n" + next;
            SCOPED_TRACE(testing::Message() << "octet " << value << " at " << place);
            const std::string expected = ReferenceDecode(text);
            ASSERT_EQ(Decode(text), expected);
            ASSERT_EQ(DecodedBase64Length(text.data(), text.size()), expected.size());
        }
    }
}

// The same text decoded whole, counted, and fed in two and in many pieces split at every place.
TEST(Base64, PiecesAndCountsGiveTheWholeTextsOctets) {
    const char pieces[] = {'A', 'z', '0', '+', '/', '=', '\r', '\n', ' ', '*', '\0'};
    std::mt19937 random(5);
    // The fixed texts put CR where it is hard to judge: in a pair inside a group, alone at the
    // end, alone in the middle, and doubled before LF.
    std::vector<std::string> texts = {"",       "QUJD",     "QUJ\r\nD", "QQ==QUJD",
                                      "QUI=\r", "QUJD\r\n", "Q\rUJD",   "QU\r\r\nJD"};
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 24, 'A');
        for (char& c : text) {
            c = random() % 3 != 0 ? "QUJD"[random() % 4] : pieces[random() % sizeof(pieces)];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string whole = Decode(text);
        EXPECT_EQ(DecodedBase64Length(text.data(), text.size()), whole.size());
        // One character longer than the expected output, as a guard that must still hold '#'
        // afterwards.
        std::string into(whole.size() + 1, '#');
        EXPECT_EQ(DecodeBase64Into(&into[0], text.data(), text.size()), whole.size());
        EXPECT_EQ(into.substr(0, whole.size()), whole);
        EXPECT_EQ(into.back(), '#'); // nothing written past the count
        for (std::size_t step = 1; step <= 3; ++step) {
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                // Decoder and counter each keep their state between pieces, so every split starts
                // with a new pair. A group, or a CR and its LF, may be divided between two calls.
                Base64Decoder decoder;
                Base64Decoder counter;
                std::string out;
                std::size_t counted = 0;
                std::size_t at = 0;
                std::size_t wanted = cut;
                // The first piece ends at `cut`, the rest go `step` characters at a time.
                while (true) {
                    // The end is clamped to the text. With `cut` at 0 the first piece is empty,
                    // which must change nothing.
                    const std::size_t end = at + wanted < text.size() ? at + wanted : text.size();
                    wanted = step;
                    // The last piece has to be marked: only then can a remainder be decoded, or a
                    // final CR be known to have no LF after it.
                    const bool last = end == text.size();
                    // The block is sized for the largest output the piece can give and then cut to
                    // the number of octets written.
                    std::string block(Base64Decoder::MaxOutput(end - at), '\0');
                    block.resize(decoder.Decode(text.data() + at, end - at, last, &block[0]));
                    out += block;
                    counted += counter.Count(text.data() + at, end - at, last);
                    at = end;
                    if (last) {
                        break;
                    }
                }
                EXPECT_EQ(out, whole) << "cut " << cut << " step " << step;
                EXPECT_EQ(counted, whole.size());
            }
        }
    }
}

} // namespace
} // namespace xamo
