// Body sections of FETCH: what a caller's section is sent as, and what is refused.
#include "net/imap_section.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

TEST(ImapSectionTest, SectionsAreRebuiltFromTheirPieces) {
    struct Case {
        const char* text;
        const char* section;
        bool part_only;
    };
    const Case cases[] = {
        {"", "", false},
        {"1", "1", true},
        {"1.2.30", "1.2.30", true},
        {"header", "HEADER", false},
        {"Text", "TEXT", false},
        {"2.HEADER", "2.HEADER", false},
        {"4.2.text", "4.2.TEXT", false},
        {"1.mime", "1.MIME", false},
        {"4294967295", "4294967295", true},
    };
    for (const Case& c : cases) {
        std::string section = "old";
        bool part_only = !c.part_only;
        EXPECT_TRUE(imap::ParseSection(c.text, section, part_only)) << c.text;
        EXPECT_EQ(section, c.section) << c.text;
        EXPECT_EQ(part_only, c.part_only) << c.text;
    }
}

TEST(ImapSectionTest, RefusesWhatIsNoSectionAndChangesNothing) {
    const std::string many = [] {
        std::string text = "1";
        for (int i = 0; i < 100; ++i) {
            text += ".1";
        }
        return text;
    }();
    const std::string cases[] = {
        "0",
        "01",
        "1.0",
        "-1",
        "+1",
        "1.",
        ".1",
        "1..2",
        "MIME",
        "HEADER.1",
        "1.TEXT.2",
        "TEXT.MIME",
        "1.MIME.TEXT",
        "4294967296",
        "1 2",
        "1]",
        "1]<0.5>",
        "HEADER.FIELDS (FROM)",
        "1.HEADER.FIELDS",
        "1\r\n",
        "A",
        std::string("1\0", 2),
        many,
    };
    for (const std::string& text : cases) {
        std::string section = "old";
        bool part_only = true;
        EXPECT_FALSE(imap::ParseSection(text, section, part_only)) << text;
        EXPECT_EQ(section, "old") << text;
        EXPECT_TRUE(part_only) << text;
    }
}

} // namespace
} // namespace xamo
