/*
 * Checks the conversion of bare LF line ends to CR LF while a text is handed out in blocks. Drain
 * takes the measured length first and then pulls pieces until it is reached, so Measure and Next
 * have to agree on every text. Tables of short texts and one long text run through it with several
 * piece sizes.
 */
#include "net/connection.h"
#include "net/crlf_source.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

// Everything the source hands out, taken in pieces of `piece` octets.
std::string Drain(const std::string& text, std::size_t piece) {
    const std::size_t total = CrLfSource::Measure(text);
    CrLfSource source(text);
    std::string out;
    while (out.size() < total) {
        // Clips the last piece, so Next is never asked for more than is left.
        const std::size_t count = std::min(piece, total - out.size());
        const char* block = source.Next(count);
        if (block == nullptr) {
            ADD_FAILURE() << "ran out after " << out.size();
            break;
        }
        out.append(block, count);
    }
    EXPECT_EQ(source.Next(1), nullptr); // nothing beyond the measured length
    return out;
}

TEST(CrLfSource, EveryLfWithoutItsCrGoesAsCrLf) {
    struct Case {
        const char* text;
        const char* sent;
    };
    // In the last case only the second LF lacks its CR, so 5 octets become 6 and the lone CRs
    // stay.
    const Case cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"a\n", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"From: a@example.com\nSubject: hi\n\nbody\n",
         "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n"},
        {"mixed\r\nlines\nhere\r\n\nend", "mixed\r\nlines\r\nhere\r\n\r\nend"},
        {"a lone \r stays\n", "a lone \r stays\r\n"},
        {"\r\r\n\n\r", "\r\r\n\r\n\r"},
    };
    for (const Case& c : cases) {
        // Pieces of one octet split every CR LF pair between two calls.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                  std::size_t{Connection::kBlockSize}}) {
            EXPECT_EQ(CrLfSource::Measure(c.text), std::string(c.sent).size()) << c.text;
            EXPECT_EQ(Drain(c.text, piece), c.sent) << c.text << " in pieces of " << piece;
        }
    }
}

TEST(CrLfSource, LongTextsAreConvertedAcrossBlocks) {
    std::string text;
    std::string sent;
    for (int i = 0; text.size() < 3 * Connection::kBlockSize; ++i) {
        // Lengths run from 0 to 96, so line ends fall at shifting places around the block ends.
        const std::string line(static_cast<std::size_t>(i % 97), 'x');
        text += line + (i % 3 == 0 ? "\r\n" : "\n");
        sent += line + "\r\n";
    }
    EXPECT_EQ(Drain(text, Connection::kBlockSize), sent);
    EXPECT_EQ(Drain(text, 1000), sent);
    CrLfSource source(text);
    EXPECT_EQ(source.Next(Connection::kBlockSize + 1), nullptr); // beyond one block
}

} // namespace
} // namespace xamo
