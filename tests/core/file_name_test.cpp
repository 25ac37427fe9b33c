#include "core/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

TEST(FileName, OnlyTheNineForbiddenCharactersAreForbidden) {
    std::string forbidden;
    for (int c = 0; c < 256; ++c) {
        if (IsForbiddenFileNameCharacter(static_cast<char>(c))) {
            forbidden += static_cast<char>(c);
        }
    }
    EXPECT_EQ(forbidden, "\"*/:<>?\\|");
    EXPECT_FALSE(IsForbiddenFileNameCharacter('\0'));
}

TEST(FileName, SplitsTheLastComponentAtItsLastDot) {
    struct Case {
        const char* path;
        const char* base;
        const char* ext;
    };
    const Case cases[] = {
        {"C:\\dir\\a.b.txt", "a.b", ".txt"}, {"dir.x/name", "name", ""}, {"a:b.c", "b", ".c"},
        {".profile", "", ".profile"},        {"name.", "name", "."},     {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string base = "old";
        std::string ext = "old";
        SplitFileName(c.path, base, ext);
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

TEST(FileName, ReceivedNamesStayInsideTheFolder) {
    struct Case {
        std::string given;
        std::size_t room;
        std::string safe;
    };
    const Case cases[] = {
        {"report.txt", 100, "report.txt"},
        {"my file.tar.gz", 100, "my file.tar.gz"},
        {"caf\xe9.txt", 100, "caf\xe9.txt"},
        // Forbidden characters and path separators.
        {"a:b.txt", 100, "a_b.txt"},
        {"a\\b/c:d*e?f\"g<h>i|j", 100, "a_b_c_d_e_f_g_h_i_j"},
        {"..\\..\\evil.exe", 100, ".._.._evil.exe"},
        {"../x", 100, ".._x"},
        {"C:\\x", 100, "C__x"},
        // Control characters.
        {"tab\there", 100, "tab_here"},
        {"a\x01z\x1f.txt", 100, "a_z_.txt"},
        {"\x7f", 100, "_"},
        {"line\r\n", 100, "line__"},
        // Trailing dots and spaces, and what is left of names made of them.
        {"name. . ", 100, "name"},
        {"a.", 100, "a"},
        {"a ", 100, "a"},
        {".profile", 100, ".profile"},
        {"..", 100, ""},
        {".", 100, ""},
        {" . ", 100, ""},
        {"", 100, ""},
        // Device names, with and without extension, in any case.
        {"CON", 100, "_CON"},
        {"con", 100, "_con"},
        {"Con.txt", 100, "_Con.txt"},
        {"nul.txt", 100, "_nul.txt"},
        {"NUL.tar.gz", 100, "_NUL.tar.gz"},
        {"prn.", 100, "_prn"},
        {"aux", 100, "_aux"},
        {"CON .txt", 100, "_CON .txt"},
        {"conin$", 100, "_conin$"},
        {"CONOUT$.log", 100, "_CONOUT$.log"},
        {"Clock$", 100, "_Clock$"},
        {"com1.log", 100, "_com1.log"},
        {"COM9", 100, "_COM9"},
        {"lpt0.txt", 100, "_lpt0.txt"},
        {"Console.txt", 100, "Console.txt"},
        {"COM10", 100, "COM10"},
        {"COMA.txt", 100, "COMA.txt"},
        {"LPT", 100, "LPT"},
        {"xnul.txt", 100, "xnul.txt"},
        // The length limit keeps a short extension and cuts the base.
        {std::string(300, 'x') + ".txt", 50, std::string(46, 'x') + ".txt"},
        {"abcdef.txt", 8, "abcd.txt"},
        {"abcdef.txt", 10, "abcdef.txt"},
        {"abc.verylongext", 10, "abc"},
        {"abcdefghijkl", 5, "abcde"},
        {"CON", 3, "_CO"},
        {"a", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileName(c.given, c.room), c.safe) << c.given << " in " << c.room;
    }
}

TEST(FileName, ProposedNamesReplaceOnlyForbiddenCharactersAndAreCut) {
    EXPECT_EQ(ProposedFileName("Re: a/b \"c\" <d>|e?*"), "Re_ a_b _c_ _d__e__");
    EXPECT_EQ(ProposedFileName("a\\b"), "a_b");
    // Control characters, device names and trailing dots are the save dialog's matter.
    EXPECT_EQ(ProposedFileName("a\tb"), "a\tb");
    EXPECT_EQ(ProposedFileName("CON"), "CON");
    EXPECT_EQ(ProposedFileName("Fwd. "), "Fwd. ");
    EXPECT_EQ(ProposedFileName(""), "");
    EXPECT_EQ(ProposedFileName(std::string(400, 's')).size(), 259u);
    EXPECT_EQ(ProposedFileName(std::string(258, 's') + "::"), std::string(258, 's') + "_");
}

std::vector<std::string> AllNames(NumberedFileNames names) {
    std::vector<std::string> all;
    std::string name;
    while (names.Next(name)) {
        all.push_back(name);
    }
    EXPECT_EQ(name, all.empty() ? std::string() : all.back()) << "the last name stays";
    return all;
}

TEST(FileName, NumberedNamesFollowTheFirstAndComeToAnEnd) {
    const std::vector<std::string> report =
        AllNames(NumberedFileNames("report.txt", "report", ".txt", 1));
    ASSERT_EQ(report.size(), 10000u);
    EXPECT_EQ(report[0], "report.txt");
    EXPECT_EQ(report[1], "report1.txt");
    EXPECT_EQ(report[2], "report2.txt");
    EXPECT_EQ(report.back(), "report9999.txt");

    const std::vector<std::string> numbered =
        AllNames(NumberedFileNames("ATT1.ATT", "ATT", ".ATT", 2));
    ASSERT_EQ(numbered.size(), 9999u);
    EXPECT_EQ(numbered[0], "ATT1.ATT");
    EXPECT_EQ(numbered[1], "ATT2.ATT");
    EXPECT_EQ(numbered.back(), "ATT9999.ATT");
}

} // namespace
} // namespace xamo
