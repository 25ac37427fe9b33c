// UID sets of response codes and VANISHED responses: what a set names, and what is refused.
#include "net/imap_uid_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xamo {
namespace {

TEST(ImapUidSetTest, NamesTheUidsInTheOrderOfTheSet) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> uids;
    };
    const Case cases[] = {
        {"7", {7}},
        {"3:5", {3, 4, 5}},
        {"5:3", {5, 4, 3}},
        {"1,9:10,4", {1, 9, 10, 4}},
        {"4294967295", {4294967295u}},
        {"4294967294:4294967295", {4294967294u, 4294967295u}},
        {"6:6", {6}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> uids = {42};
        EXPECT_TRUE(imap::ParseUidSet(c.text, 100, uids)) << c.text;
        std::vector<std::uint32_t> expected = {42};
        expected.insert(expected.end(), c.uids.begin(), c.uids.end());
        EXPECT_EQ(uids, expected) << c.text;
    }
}

TEST(ImapUidSetTest, RefusesWhatIsNoSetOfUidsAndAddsNothing) {
    const char* const cases[] = {
        "",     "0",  "1:0", "-1",          "+1",         "1,",           ",1",
        "1,,2", "1:", ":3",  "1:2:3",       "4294967296", "1:4294967296", "a",
        "1 2",  "*",  "1:*", "00000000001", "3:5,0",
    };
    for (const char* text : cases) {
        std::vector<std::uint32_t> uids = {42};
        EXPECT_FALSE(imap::ParseUidSet(text, 100, uids)) << text;
        EXPECT_EQ(uids, std::vector<std::uint32_t>{42}) << text;
    }
}

TEST(ImapUidSetTest, ASetLargerThanAllowedIsRefusedBeforeAnyIsAdded) {
    std::vector<std::uint32_t> uids;
    EXPECT_TRUE(imap::ParseUidSet("1:100", 100, uids));
    EXPECT_EQ(uids.size(), 100u);
    uids.clear();
    EXPECT_FALSE(imap::ParseUidSet("1:101", 100, uids));
    EXPECT_FALSE(imap::ParseUidSet("1:50,60:110", 100, uids));
    EXPECT_FALSE(imap::ParseUidSet("1:4294967295", 2000000, uids));
    EXPECT_TRUE(uids.empty());
}

} // namespace
} // namespace xamo
