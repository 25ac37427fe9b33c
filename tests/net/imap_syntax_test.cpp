#include "net/imap_response.h"
#include "net/imap_syntax.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdint>
#include <string>
#include <vector>

namespace xamo {
namespace {

// A FETCH or other response as a server would send it (without literals).
ImapResponse& Parsed(ImapResponse& response, const std::string& line) {
    EXPECT_TRUE(response.Parse(line + "\r\n", {})) << line;
    return response;
}

TEST(ImapSyntax, DatesAreRealDatesOfTheYearsOneToNineThousand) {
    struct Case {
        const char* iso;
        const char* imap; // null: refused
    };
    const Case cases[] = {
        {"2024-02-29", "29-Feb-2024"}, // leap year
        {"2023-02-29", nullptr},       // not a leap year
        {"1900-02-29", nullptr},       // a century that is not a leap year
        {"2000-02-29", "29-Feb-2000"}, // a fourth century that is
        {"2026-03-07", "7-Mar-2026"},  // the day without its leading zero
        {"0001-01-01", "1-Jan-0001"},  {"9999-12-31", "31-Dec-9999"},
        {"0000-01-01", nullptr}, // there is no year 0
        {"2026-00-10", nullptr},       {"2026-13-10", nullptr},
        {"2026-04-31", nullptr},       {"2026-04-00", nullptr},
        {"2026-4-1", nullptr},         {"2026/04/01", nullptr},
        {"2026-04-01T", nullptr},      {"20a6-04-01", nullptr},
        {"-026-04-01", nullptr},       {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(imap::Date(c.iso, out), c.imap != nullptr) << c.iso;
        EXPECT_EQ(out, c.imap != nullptr ? c.imap : "unchanged") << c.iso;
    }
}

TEST(ImapSyntax, SequenceSetsJoinRunsUpToTheLargestUid) {
    struct Case {
        std::vector<std::uint32_t> uids;
        const char* set;
    };
    const Case cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{1, 2, 3}, "1:3"},
        {{4, 5, 6, 9}, "4:6,9"},
        {{9, 4, 5}, "9,4:5"}, // the caller's order is kept
        {{3, 3}, "3,3"},
        {{4294967294u, 4294967295u}, "4294967294:4294967295"},
        {{4294967295u}, "4294967295"},
        // No run wraps past the largest UID.
        {{4294967295u, 0u, 1u}, "4294967295,0:1"},
        {{4294967295u, 1u}, "4294967295,1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imap::SequenceSet(c.uids), c.set) << c.set;
    }
}

TEST(ImapSyntax, FlagListsNameTheStorableFlagsInOneOrder) {
    struct Case {
        std::uint32_t flags;
        const char* list;
    };
    const Case cases[] = {
        {0, "()"},
        {XAMO_IMAP_FLAG_SEEN, "(\\Seen)"},
        {XAMO_IMAP_FLAG_DRAFT | XAMO_IMAP_FLAG_SEEN, "(\\Seen \\Draft)"},
        {XAMO_IMAP_FLAG_RECENT, "()"}, // the server's own flag is never stored
        {XAMO_IMAP_FLAGS_STORABLE, "(\\Seen \\Answered \\Flagged \\Deleted \\Draft)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imap::FlagList(c.flags), c.list) << c.flags;
    }
}

TEST(ImapSyntax, FlagAndAttributeListsPassOverUnknownAtoms) {
    struct Case {
        const char* response;
        std::uint32_t flags;
    };
    const Case flag_cases[] = {
        {"* FLAGS ()", 0},
        {"* FLAGS (\\Seen)", XAMO_IMAP_FLAG_SEEN},
        {"* FLAGS (\\SEEN \\deleted)", XAMO_IMAP_FLAG_SEEN | XAMO_IMAP_FLAG_DELETED},
        {"* FLAGS ($Junk NonJunk \\Unknown \\Seen $Forwarded)", XAMO_IMAP_FLAG_SEEN},
        {"* FLAGS (\\Recent \\Answered \\Flagged \\Draft)",
         XAMO_IMAP_FLAG_RECENT | XAMO_IMAP_FLAG_ANSWERED | XAMO_IMAP_FLAG_FLAGGED |
             XAMO_IMAP_FLAG_DRAFT},
        {"* FLAGS (\\Seenx Seen \\Se)", 0},
    };
    for (const Case& c : flag_cases) {
        ImapResponse response;
        const ImapValue& list = Parsed(response, c.response).Values()[0];
        EXPECT_EQ(imap::MessageFlags(list), c.flags) << c.response;
    }
    const Case attribute_cases[] = {
        {"* LIST (\\HasNoChildren \\Trash) \"/\" Trash",
         XAMO_IMAP_FOLDER_HAS_NO_CHILDREN | XAMO_IMAP_FOLDER_TRASH},
        {"* LIST (\\noselect \\Whatever \\Sent) \"/\" x",
         XAMO_IMAP_FOLDER_NOSELECT | XAMO_IMAP_FOLDER_SENT},
        // \Flagged is a folder attribute here (RFC 6154), not the message flag.
        {"* LIST (\\Flagged) \"/\" x", XAMO_IMAP_FOLDER_FLAGGED},
        {"* LIST () \"/\" x", 0},
    };
    for (const Case& c : attribute_cases) {
        ImapResponse response;
        const ImapValue& list = Parsed(response, c.response).Values()[0];
        EXPECT_EQ(imap::FolderAttributes(list), c.flags) << c.response;
    }
}

TEST(ImapSyntax, FetchItemsAreFoundByNameInAnyCase) {
    ImapResponse response;
    Parsed(response, "* 3 FETCH (uid 4294967295 RFC822.SIZE 12 FLAGS (\\Seen) BODY[] NIL)");
    std::uint32_t uid = 0;
    EXPECT_EQ(imap::FetchUid(response, uid), imap::UidState::Found);
    EXPECT_EQ(uid, 4294967295u);
    const std::optional<ImapValue> size = imap::FetchItem(response, "rfc822.size");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->text, "12");
    const std::optional<ImapValue> body = imap::FetchItem(response, "BODY[]");
    ASSERT_TRUE(body.has_value());
    EXPECT_TRUE(body->IsNil());
    EXPECT_FALSE(imap::FetchItem(response, "INTERNALDATE").has_value());
    // A value is never taken for a name.
    EXPECT_FALSE(imap::FetchItem(response, "12").has_value());
    EXPECT_FALSE(imap::FetchItem(Parsed(response, "* 3 FETCH UID 5"), "UID").has_value());
}

TEST(ImapSyntax, FetchUidsAreNonZeroNumbersOf32Bits) {
    struct Case {
        const char* response;
        imap::UidState state;
        std::uint32_t uid;
    };
    const Case cases[] = {
        {"* 3 FETCH (UID 1)", imap::UidState::Found, 1},
        {"* 3 FETCH (FLAGS () uid 4294967295)", imap::UidState::Found, 4294967295u},
        {"* 3 FETCH (UID 4294967296)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID 99999999999)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID 0)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID -5)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID +5)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID 5x)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID \"5\")", imap::UidState::Malformed, 0},
        {"* 3 FETCH (UID NIL)", imap::UidState::Malformed, 0},
        {"* 3 FETCH (FLAGS (\\Seen))", imap::UidState::Absent, 0},
        {"* 3 FETCH UID 5", imap::UidState::Absent, 0},
    };
    for (const Case& c : cases) {
        ImapResponse response;
        std::uint32_t uid = 0;
        EXPECT_EQ(imap::FetchUid(Parsed(response, c.response), uid), c.state) << c.response;
        EXPECT_EQ(uid, c.uid) << c.response;
    }
}

TEST(ImapSyntax, FetchedTextsBelongToTheMessageAskedFor) {
    struct Case {
        const char* response;
        imap::UidState state;
        const char* text;
    };
    const Case cases[] = {
        {"* 3 FETCH (UID 7 BODY[1] \"abc\")", imap::UidState::Found, "abc"},
        {"* 3 FETCH (BODY[1] \"xy\" UID 7)", imap::UidState::Found, "xy"},
        {"* 3 FETCH (UID 7 BODY[1] \"\")", imap::UidState::Found, ""},
        // Another message, no such item, or NIL (no such text): not this answer.
        {"* 3 FETCH (UID 8 BODY[1] \"abc\")", imap::UidState::Absent, nullptr},
        {"* 3 FETCH (UID 7 FLAGS ())", imap::UidState::Absent, nullptr},
        {"* 3 FETCH (UID 7 BODY[1] NIL)", imap::UidState::Absent, nullptr},
        {"* 3 FETCH (BODY[1] \"abc\")", imap::UidState::Absent, nullptr},
        {"* 3 FETCH (UID 0 BODY[1] \"abc\")", imap::UidState::Malformed, nullptr},
        {"* 3 FETCH (UID 7 BODY[1] (1 2))", imap::UidState::Malformed, nullptr},
    };
    for (const Case& c : cases) {
        ImapResponse response;
        std::optional<ImapValue> value;
        EXPECT_EQ(imap::FetchText(Parsed(response, c.response), 7, "BODY[1]", value), c.state)
            << c.response;
        if (c.text != nullptr) {
            ASSERT_TRUE(value.has_value()) << c.response;
            EXPECT_EQ(value->text, c.text) << c.response;
        }
    }
}

TEST(ImapSyntax, NumbersHaveNoSignAndFit) {
    struct Case {
        const char* text;
        bool number;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"0004294967", true, 4294967},
        {"4294967296", false, 0},
        {"10000000000", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"", false, 0},
        {"1 ", false, 0},
        {"1a", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t value = 0;
        EXPECT_EQ(imap::Number(c.text, value), c.number) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    const char* const malformed[] = {"* 4294967296 EXISTS\r\n", "* -1 EXPUNGE\r\n",
                                     "* +3 FETCH (UID 1)\r\n", "* 99999999999 RECENT\r\n",
                                     "* 3x EXISTS\r\n"};
    for (const char* text : malformed) {
        EXPECT_TRUE(imap::HasMalformedNumber(text)) << text;
    }
    const char* const fine[] = {"* 4294967295 EXISTS\r\n",
                                "* 0 RECENT\r\n",
                                "* OK ready\r\n",
                                "* SEARCH 1 2\r\n",
                                "A1 OK -1 done\r\n",
                                "+ 5\r\n",
                                "*"};
    for (const char* text : fine) {
        EXPECT_FALSE(imap::HasMalformedNumber(text)) << text;
    }
}

TEST(ImapSyntax, CallersTextsAreCheckedBeforeTheyGoOut) {
    EXPECT_FALSE(imap::HasEightBit(nullptr));
    EXPECT_FALSE(imap::HasEightBit("plain text ~"));
    EXPECT_TRUE(imap::HasEightBit("Gr\xC3\xBC\xC3\x9F"
                                  "e"));
    EXPECT_TRUE(imap::ValidFolderName("INBOX"));
    EXPECT_TRUE(imap::ValidFolderName("Entw\xC3\xBC"
                                      "rfe"));
    EXPECT_FALSE(imap::ValidFolderName(nullptr));
    EXPECT_FALSE(imap::ValidFolderName(""));
    EXPECT_FALSE(imap::ValidFolderName("bad\xC3"));
}

} // namespace
} // namespace xamo
