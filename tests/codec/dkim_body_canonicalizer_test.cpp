#include "codec/dkim_body_canonicalizer.h"
#include "codec/dkim_canonical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

using Form = DkimCanonicalization;

// Bodies chosen for the places a cut can fall badly: between CR and LF, inside a run of blanks,
// before the blanks at the end of a line, among the empty lines at the end, on a bare CR.
const char* const kBodies[] = {
    "",
    "\r\n",
    "\r\n\r\n\r\n",
    "abc",
    "abc\r\n",
    "abc\r\n\r\n\r\n",
    "\r\n\r\nabc\r\n",
    "a  b\t\tc  \r\n",
    "  lead\r\n\t\ttabs \t\r\n",
    " \r\n\t\r\n  \r\nafter blanks\r\n \t \r\n",
    "bare\rcr\r\r\n",
    "ends in cr\r",
    "lf\nalone\n\r\n",
    "\r\r\n\r",
    "one line\r\ntwo  lines \r\n\r\n  \r\nthree\r\n\r\n",
    "Hi.\r\n\r\nWe lost the game. Are you hungry yet?\r\n\r\nJoe.\r\n",
    "x\r\n \r\n",
    "trailing blanks   ",
};

std::string Canonical(const std::vector<std::string_view>& pieces, Form form,
                      std::uint64_t& length) {
    DkimBodyCanonicalizer canonicalizer(form);
    std::string out;
    for (std::string_view piece : pieces) {
        canonicalizer.Add(piece, out);
    }
    canonicalizer.Finish(out);
    length = canonicalizer.Length();
    return out;
}

// Every body, in both forms, cut once and twice at every place, gives exactly the whole-text
// canonical form, and counts its octets.
TEST(DkimBodyCanonicalizer, MatchesTheWholeTextInEverySplit) {
    for (const Form form : {Form::Simple, Form::Relaxed}) {
        for (const char* text : kBodies) {
            const std::string_view body(text);
            const std::string expected = CanonicalDkimBody(body, form);
            std::uint64_t length = 0;
            EXPECT_EQ(Canonical({body}, form, length), expected) << text;
            EXPECT_EQ(length, expected.size());
            for (std::size_t i = 0; i <= body.size(); ++i) {
                for (std::size_t j = i; j <= body.size(); ++j) {
                    const std::string got = Canonical(
                        {body.substr(0, i), body.substr(i, j - i), body.substr(j)}, form, length);
                    ASSERT_EQ(got, expected) << "'" << text << "' cut at " << i << ", " << j
                                             << (form == Form::Simple ? " simple" : " relaxed");
                    ASSERT_EQ(length, expected.size());
                }
            }
        }
    }
}

// Octet by octet, the way a slow reader hands them over.
TEST(DkimBodyCanonicalizer, MatchesTheWholeTextOctetByOctet) {
    for (const Form form : {Form::Simple, Form::Relaxed}) {
        for (const char* text : kBodies) {
            const std::string_view body(text);
            std::vector<std::string_view> pieces;
            for (std::size_t i = 0; i < body.size(); ++i) {
                pieces.push_back(body.substr(i, 1));
            }
            std::uint64_t length = 0;
            EXPECT_EQ(Canonical(pieces, form, length), CanonicalDkimBody(body, form)) << text;
        }
    }
}

// Empty lines are held as a count, so a body of a great many of them takes no memory while
// they wait, and those at the end are dropped.
TEST(DkimBodyCanonicalizer, HoldsEmptyLinesWithoutKeepingThem) {
    DkimBodyCanonicalizer canonicalizer(Form::Relaxed);
    std::string out;
    canonicalizer.Add(std::string_view(), out); // an empty piece, even without data
    canonicalizer.Add("text\r\n", out);
    for (int i = 0; i < 10000; ++i) {
        canonicalizer.Add(" \r\n", out);
    }
    EXPECT_EQ(out, "text\r\n");
    canonicalizer.Add("more", out);
    canonicalizer.Finish(out);
    EXPECT_EQ(out.size(), 6u + 2u * 10000u + 6u);
    EXPECT_EQ(out.substr(out.size() - 8), "\r\nmore\r\n");
}

} // namespace
} // namespace xamo
