// The saved state of a folder sync: it comes back from its text as it was, and a text it never
// was is refused.
#include "net/imap_sync_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

TEST(ImapSyncStateTest, TextRoundTrips) {
    const ImapSyncState cases[] = {
        {1, 0, {}},
        {4294967295u, 9223372036854775807u, {1, 2, 3, 7, 4294967295u}},
        {67890007, 90060115194045000u, {40, 41, 42, 50}},
    };
    for (const ImapSyncState& state : cases) {
        const std::string text = EncodeSyncState(state);
        ImapSyncState back;
        ASSERT_TRUE(DecodeSyncState(text, 100, back)) << text;
        EXPECT_EQ(back.uid_validity, state.uid_validity) << text;
        EXPECT_EQ(back.highest_modseq, state.highest_modseq) << text;
        EXPECT_EQ(back.uids, state.uids) << text;
    }
    EXPECT_EQ(EncodeSyncState({5, 10, {40, 41, 42, 50}}), "1 5 10 40:42,50");
}

TEST(ImapSyncStateTest, RefusesTextsItNeverMakes) {
    const char* const cases[] = {
        "",           "1",        "1 5",          "2 5 10",         "1 0 10",
        "1 -5 10",    "1 5 -10",  "1 5 10 ",      "1 5 10 3:1",     "1 5 10 3,2",
        "1 5 10 3,3", "1 5 10 0", "1 5 10 1:200", "1 4294967296 1", "1 5 9223372036854775808",
        "1 5 10 1 2", " 1 5 10",  "1  5 10",
    };
    for (const char* text : cases) {
        ImapSyncState state{9, 9, {9}};
        EXPECT_FALSE(DecodeSyncState(text, 100, state)) << text;
        EXPECT_EQ(state.uid_validity, 9u) << text;
        EXPECT_EQ(state.uids, std::vector<std::uint32_t>{9}) << text;
    }
}

} // namespace
} // namespace xamo
