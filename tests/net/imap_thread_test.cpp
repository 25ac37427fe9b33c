// THREAD responses read into messages with their parents and threads, and what is refused.
#include "net/imap_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xamo {

// Found by argument-dependent lookup, for the comparisons of the vectors below.
bool operator==(const ImapThreadNode& a, const ImapThreadNode& b) {
    return a.uid == b.uid && a.parent == b.parent && a.thread == b.thread;
}

void PrintTo(const ImapThreadNode& node, std::ostream* out) {
    *out << "{" << node.uid << " of " << node.parent << " in " << node.thread << "}";
}

namespace {

bool Read(const std::string& line, std::vector<ImapThreadNode>& nodes, std::size_t max = 100) {
    ImapResponse response;
    if (!response.Parse(line, {})) {
        return false;
    }
    std::uint32_t next = 0;
    return imap::ReadThreads(response.Values(), max, next, nodes);
}

TEST(ImapThreadTest, EachMessageHasItsParentAndThread) {
    struct Case {
        const char* line;
        std::vector<ImapThreadNode> nodes;
    };
    const Case cases[] = {
        {"* THREAD\r\n", {}},
        {"* THREAD (7)\r\n", {{7, 0, 0}}},
        // RFC 5256's example: 3 begins a thread, 6 answers it, 4 and 44 answer 6.
        {"* THREAD (2)(3 6 (4 23)(44 7 96))\r\n",
         {{2, 0, 0},
          {3, 0, 1},
          {6, 3, 1},
          {4, 6, 1},
          {23, 4, 1},
          {44, 6, 1},
          {7, 44, 1},
          {96, 7, 1}}},
        // The first message of the thread is not in the folder: its answers have no parent.
        {"* THREAD ((3)(5 8))(9)\r\n", {{3, 0, 0}, {5, 0, 0}, {8, 5, 0}, {9, 0, 1}}},
        {"* THREAD (1 (2)(3 (4)(5)))\r\n", {{1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 3, 0}, {5, 3, 0}}},
        {"* THREAD (4294967295 1)\r\n", {{4294967295u, 0, 0}, {1, 4294967295u, 0}}},
        // A single branch below a message, which some servers send.
        {"* THREAD (1 (2 3))\r\n", {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<ImapThreadNode> nodes;
        EXPECT_TRUE(Read(c.line, nodes)) << c.line;
        EXPECT_EQ(nodes, c.nodes) << c.line;
    }
}

TEST(ImapThreadTest, RefusesWhatIsNoThreadListAndAddsNothing) {
    const char* const cases[] = {
        "* THREAD 1\r\n",             // not a list
        "* THREAD ()\r\n",            // an empty thread
        "* THREAD (1 ())\r\n",        // an empty branch
        "* THREAD (1 (2) 3)\r\n",     // a UID after the branches
        "* THREAD (0)\r\n",           // not a UID
        "* THREAD (4294967296)\r\n",  // beyond 32 bits
        "* THREAD (1 \"2\")\r\n",     // a string
        "* THREAD (1 NIL)\r\n",       // NIL
        "* THREAD (1 2)(2)\r\n",      // a UID twice
        "* THREAD (1 (2)(2))\r\n",    // a UID twice in one thread
        "* THREAD (1 2 3 4 5 6)\r\n", // more than the limit
    };
    for (const char* line : cases) {
        std::vector<ImapThreadNode> nodes = {{42, 0, 9}};
        EXPECT_FALSE(Read(line, nodes, 5)) << line;
        EXPECT_EQ(nodes, (std::vector<ImapThreadNode>{{42, 0, 9}})) << line;
    }
}

TEST(ImapThreadTest, ThreadsOfLaterResponsesAreNumberedOn) {
    ImapResponse first;
    ImapResponse second;
    ASSERT_TRUE(first.Parse("* THREAD (1)(2 3)\r\n", {}));
    ASSERT_TRUE(second.Parse("* THREAD (4)\r\n", {}));
    std::vector<ImapThreadNode> nodes;
    std::uint32_t next = 0;
    ASSERT_TRUE(imap::ReadThreads(first.Values(), 100, next, nodes));
    EXPECT_EQ(next, 2u);
    ASSERT_TRUE(imap::ReadThreads(second.Values(), 100, next, nodes));
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(nodes, (std::vector<ImapThreadNode>{{1, 0, 0}, {2, 0, 1}, {3, 2, 1}, {4, 0, 2}}));
    // A refused response leaves the numbering alone.
    ImapResponse bad;
    ASSERT_TRUE(bad.Parse("* THREAD (5)(0)\r\n", {}));
    EXPECT_FALSE(imap::ReadThreads(bad.Values(), 100, next, nodes));
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(nodes.size(), 4u);
}

} // namespace
} // namespace xamo
