#include "codec/quoted_printable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace xamo {
namespace {

enum Mode { kText, kBinary, kQ };

std::string Encode(const std::string& data, Mode mode) {
    FieldText out;
    EXPECT_TRUE(EncodeQuotedPrintable(out, data.data(), data.size(), mode == kText, mode == kQ));
    return std::string(out.View());
}

std::string Decode(const std::string& text, bool underscore_is_space = false) {
    TextBuffer out;
    EXPECT_TRUE(DecodeQuotedPrintable(out, text.data(), text.size(), underscore_is_space));
    return std::string(out.View());
}

// Splits at CR LF; the pieces are the lines without their breaks.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(QuotedPrintable, BodyModeEncodesBlanksAndGatewayUnsafeCharacters) {
    EXPECT_EQ(Encode(" \t-=~", kText), "=20=09=2D=3D=7E");
    EXPECT_EQ(Encode(".,", kText), ".,");
    EXPECT_EQ(Encode("!\"#$@[\\]^`{|}", kBinary), "=21=22=23=24=40=5B=5C=5D=5E=60=7B=7C=7D");
    EXPECT_EQ(Encode("Caf\xe9\x7f\x01", kBinary), "Caf=E9=7F=01");
    EXPECT_EQ(Encode("a%&'()*+,./:;<>?_z", kBinary), "a%&'()*+,./:;<>?_z");
}

TEST(QuotedPrintable, NeedsEncodingFollowsTheMode) {
    for (int c = 0; c < 256; ++c) {
        auto octet = static_cast<unsigned char>(c);
        bool letter_or_digit = std::isalnum(c) && c < 128;
        EXPECT_EQ(NeedsEncoding(octet, true),
                  !(letter_or_digit || c == '*' || c == '+' || c == '/'))
            << c;
        bool unsafe =
            std::string("!\"#$-@[\\]^`{|}~=").find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(NeedsEncoding(octet, false), c < 33 || c > 126 || (c != 0 && unsafe)) << c;
    }
}

TEST(QuotedPrintable, QModeEncodesSpaceAndUnderscoreAndNeverBreaks) {
    EXPECT_EQ(Encode("a b_c", kQ), "a=20b=5Fc");
    EXPECT_EQ(Encode("=?!-*+/", kQ), "=3D=3F=21=2D*+/");
    std::string run = Encode(std::string(300, '\xe4'), kQ);
    EXPECT_EQ(run.size(), 900u);
    EXPECT_EQ(run.find('\r'), std::string::npos);
}

TEST(QuotedPrintable, TextModeKeepsLinesTo76CharactersWithSoftBreaks) {
    std::string letters(200, 'x');
    auto lines = Lines(Encode(letters, kText));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(75, 'x') + "=");
    EXPECT_EQ(lines[1], std::string(75, 'x') + "=");
    EXPECT_EQ(lines[2], std::string(50, 'x'));
}

TEST(QuotedPrintable, TextModeFillsTheLastColumnBeforeAHardBreak) {
    const struct {
        std::string data;
        std::string encoded;
    } cases[] = {
        // A plain character at column 75 before CR LF: a line of 76, no soft break.
        {std::string(76, 'x') + "\r\nyz", std::string(76, 'x') + "\r\nyz"},
        // Without the CR LF after it, the 76th character moves to a new line.
        {std::string(76, 'x'), std::string(75, 'x') + "=\r\nx"},
        // An escape at column 73 before CR LF also ends a line of 76.
        {std::string(73, 'x') + "\t\r\n", std::string(73, 'x') + "=09\r\n"},
        // At column 74 it does not fit.
        {std::string(74, 'x') + "\t\r\n", std::string(74, 'x') + "=\r\n=09\r\n"},
        // An escape that does not fit moves to the next line whole.
        {std::string(73, 'x') + "-y", std::string(73, 'x') + "=\r\n=2Dy"},
        {std::string(72, 'x') + "-y", std::string(72, 'x') + "=2D=\r\ny"},
        // A lone CR or LF is encoded; CR LF resets the column.
        {"a\rb\nc\r\nd", "a=0Db=0Ac\r\nd"},
        {"\r\n\r\n", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Encode(c.data, kText), c.encoded);
        EXPECT_EQ(Decode(c.encoded), c.data);
    }
}

TEST(QuotedPrintable, BinaryModeEncodesLineBreaksByValue) {
    EXPECT_EQ(Encode("a\r\nb", kBinary), "a=0D=0Ab");
    // The 76th character after a plain run would be the CR: no exception without text mode.
    EXPECT_EQ(Encode(std::string(75, 'x') + "y\r\n", kBinary),
              std::string(75, 'x') + "=\r\ny=0D=0A");
}

TEST(QuotedPrintable, EncodedLinesNeverExceed76AndDecodeBackExactly) {
    std::mt19937 random(3);
    const char pieces[] = {'a', 'b', ' ', '=', '\r', '\n', '-', '\xff', '\0', '.'};
    for (int round = 0; round < 500; ++round) {
        std::string data(random() % 400, 'a');
        for (char& c : data) {
            c = round % 2 ? static_cast<char>(random()) : pieces[random() % sizeof(pieces)];
        }
        for (Mode mode : {kText, kBinary, kQ}) {
            std::string text = Encode(data, mode);
            if (mode != kQ) {
                for (const std::string& line : Lines(text)) {
                    ASSERT_LE(line.size(), 76u);
                }
            }
            ASSERT_EQ(Decode(text, mode == kQ), data) << "mode " << mode;
        }
    }
}

TEST(QuotedPrintable, NullDataGivesNullTextAndEmptyDataTheEmptyText) {
    FieldText out("old");
    EXPECT_TRUE(EncodeQuotedPrintable(out, nullptr, 3, true, false));
    EXPECT_TRUE(out.IsNull());
    EXPECT_TRUE(EncodeQuotedPrintable(out, "x", 0, true, false));
    ASSERT_FALSE(out.IsNull());
    EXPECT_STREQ(out.Chars(), "");
}

TEST(QuotedPrintable, DecodesEscapesAndMalformedInputLeniently) {
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"=41", "A"},
        {"=3d=3D", "=="},              // either case
        {"x=4", "x\x04"},              // one digit at the end
        {"=4G", std::string("\x04G")}, // one digit before a non-digit
        {"a=\r\nb", "ab"},             // soft break
        {"=G", "=G"},                  // "=" before a non-digit stays with it
        {"==41", "==41"},              // the second "=" is taken with the first
        {"a=", "a="},                  // "=" at the very end
        {"a=\rb", "a=\rb"},            // "=" before a CR without LF keeps both
        {"a=\nb", "a=\nb"},            // "=" before a bare LF keeps both
        {"a=\r", "a=\r"},
        {"a\r\nb", "a\r\nb"}, // CR LF is kept
        {"a\rb\nc", "abc"},   // bare CR and LF are dropped
        {"a \tb", "a \tb"},   // blanks are kept
        {"a\x7f\x01"
         "b",
         "ab"},                                         // DEL and controls are dropped
        {"Fr\xf6sche \x80\xff", "Fr\xf6sche \x80\xff"}, // unescaped 8-bit octets are kept
        {"=00", std::string(1, '\0')},
        {"=FF=80", "\xff\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Decode(c.text), c.decoded);
    }
}

TEST(QuotedPrintable, UnderscoreBecomesASpaceOnlyWhenAsked) {
    EXPECT_EQ(Decode("a_b", true), "a b");
    EXPECT_EQ(Decode("a_b", false), "a_b");
    EXPECT_EQ(Decode("=5F", true), "_");
}

TEST(QuotedPrintable, DecodedLengthCountsZeroOctetsAndNullInputGivesNullBuffer) {
    TextBuffer out;
    ASSERT_TRUE(DecodeQuotedPrintable(out, "a=00b", 5, false));
    EXPECT_EQ(out.Length(), 3u);
    EXPECT_EQ(std::string(out.Chars(), out.Length()), std::string("a\0b", 3));

    EXPECT_TRUE(DecodeQuotedPrintable(out, nullptr, 3, false));
    EXPECT_TRUE(out.IsNull());
    EXPECT_TRUE(DecodeQuotedPrintable(out, "abc", 0, false));
    EXPECT_TRUE(out.IsNull());

    // Input that decodes to nothing gives the empty text.
    EXPECT_TRUE(DecodeQuotedPrintable(out, "\x01\n", 2, false));
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out.Length(), 0u);
}

TEST(QuotedPrintable, DecoderReadsOnlyTheGivenLength) {
    TextBuffer out;
    ASSERT_TRUE(DecodeQuotedPrintable(out, "ab=41", 3, false));
    EXPECT_EQ(out.View(), "ab=");
    ASSERT_TRUE(DecodeQuotedPrintable(out, "ab=41", 4, false));
    EXPECT_EQ(out.View(), "ab\x04");
}

// Runs of plain octets are decoded many at a time in long texts; pieces shorter than such a
// run go octet by octet. Every octet value, at every place of a long line, must come out the
// same both ways.
TEST(QuotedPrintable, EveryOctetAtEveryPlaceOfALongLineDecodesAsInShortPieces) {
    const std::string line = "Plain words, digits 0123456789 and 8-bit \xC3\xA9 text.";
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < line.size(); ++place) {
            std::string text = line;
            text[place] = static_cast<char>(value);
            text += "=\r\n" + line + "=41\r\n";
            for (bool underscore : {false, true}) {
                SCOPED_TRACE(testing::Message() << "octet " << value << " at " << place);
                TextBuffer whole;
                ASSERT_TRUE(DecodeQuotedPrintable(whole, text.data(), text.size(), underscore));
                std::string pieces;
                std::size_t at = 0;
                while (at < text.size()) {
                    const std::size_t end = at + 8 < text.size() ? at + 8 : text.size();
                    std::string block(end - at, '\0');
                    std::size_t consumed = 0;
                    block.resize(DecodeQuotedPrintablePiece(&block[0], text.data() + at, end - at,
                                                            underscore, end == text.size(),
                                                            consumed));
                    pieces += block;
                    at += consumed;
                }
                ASSERT_EQ(std::string(whole.View()), pieces);
                ASSERT_EQ(DecodedQuotedPrintableLength(text.data(), text.size(), underscore),
                          pieces.size());
            }
        }
    }
}

// The same text decoded whole, counted, and in pieces split at every place, each piece
// resuming where the one before stopped.
TEST(QuotedPrintable, PiecesAndCountsGiveTheWholeTextsOctets) {
    const char pieces[] = {'a', '=', '3', 'D', 'f', '\r', '\n', ' ', '_', '\x80', '\0', 'g'};
    std::mt19937 random(9);
    std::vector<std::string> texts = {"",    "=",   "=4",     "=41",  "a=\r\nb",
                                      "=\r", "x\r", "=4\r\n", "==41", "a_b=\r\n"};
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 20, 'a');
        for (char& c : text) {
            c = pieces[random() % sizeof(pieces)];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        for (bool underscore : {false, true}) {
            SCOPED_TRACE(text);
            TextBuffer whole_buffer;
            ASSERT_TRUE(DecodeQuotedPrintable(whole_buffer, text.data(), text.size(), underscore));
            const std::string whole(whole_buffer.View());
            EXPECT_EQ(DecodedQuotedPrintableLength(text.data(), text.size(), underscore),
                      whole.size());
            for (std::size_t step = 3; step <= 4; ++step) {
                for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                    std::string out;
                    std::size_t at = 0;
                    std::size_t wanted = cut;
                    while (true) {
                        const std::size_t end =
                            at + wanted < text.size() ? at + wanted : text.size();
                        const bool last = end == text.size();
                        std::string block(end - at, '\0');
                        std::size_t consumed = 0;
                        block.resize(DecodeQuotedPrintablePiece(
                            &block[0], text.data() + at, end - at, underscore, last, consumed));
                        out += block;
                        ASSERT_TRUE(last ? consumed == end - at : consumed <= end - at);
                        at += consumed;
                        wanted = step;
                        if (last) {
                            break;
                        }
                    }
                    EXPECT_EQ(out, whole) << "cut " << cut << " step " << step;
                }
            }
        }
    }
}

} // namespace
} // namespace xamo
