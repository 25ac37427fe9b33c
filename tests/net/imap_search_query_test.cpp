// The search language: what each query becomes as UID SEARCH keys (through the command builder,
// so strings go quoted or as literals), and the texts that are no query.
#include "net/imap_command.h"
#include "net/imap_search_query.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

// The keys as they would go on the wire after "A1 UID SEARCH", pieces joined.
std::string Keys(const char* text, bool* eight_bit = nullptr) {
    ImapSearchQuery query;
    if (!ParseSearchQuery(text, query)) {
        return "(refused)";
    }
    if (eight_bit != nullptr) {
        *eight_bit = query.eight_bit;
    }
    ImapCommand command("A1", "UID SEARCH", ImapCommand::LiteralForm::NonSynchronizing);
    for (const ImapSearchToken& token : query.tokens) {
        switch (token.kind) {
        case ImapSearchToken::Kind::Word:
            command.Word(token.text);
            break;
        case ImapSearchToken::Kind::String:
            EXPECT_TRUE(command.String(token.text));
            break;
        case ImapSearchToken::Kind::Open:
            command.OpenList();
            break;
        case ImapSearchToken::Kind::Close:
            command.CloseList();
            break;
        }
    }
    command.Finish();
    std::string wire;
    for (const ImapCommand::Piece& piece : command.Pieces()) {
        wire += piece.text;
    }
    return wire.substr(std::string("A1 UID SEARCH ").size());
}

TEST(ImapSearchQueryTest, QueriesBecomeCheckedKeys) {
    struct Case {
        const char* query;
        const char* keys;
    };
    const Case cases[] = {
        {"unseen", "UNSEEN\r\n"},
        {"  from alice   subject \"Re: hi\"  ", "FROM \"alice\" SUBJECT \"Re: hi\"\r\n"},
        {"OR (FROM alice SINCE 2026-01-01) (HEADER X-Ticket \"HD 42\" NOT SEEN)",
         "OR (FROM \"alice\" SINCE 1-Jan-2026) (HEADER \"X-Ticket\" \"HD 42\" NOT SEEN)\r\n"},
        {"subject \"a \\\"b\\\" \\\\ c\"", "SUBJECT \"a \\\"b\\\" \\\\ c\"\r\n"},
        {"keyword $Work unkeyword $Junk", "KEYWORD $Work UNKEYWORD $Junk\r\n"},
        {"larger 10000 smaller 4294967295", "LARGER 10000 SMALLER 4294967295\r\n"},
        {"uid 1:100,205,300:* modseq 9223372036854775807",
         "UID 1:100,205,300:* MODSEQ 9223372036854775807\r\n"},
        {"sentbefore 2026-12-31 on 2026-02-28", "SENTBEFORE 31-Dec-2026 ON 28-Feb-2026\r\n"},
        {"((seen))", "((SEEN))\r\n"},
        {"not (from \"a)b\" to c)", "NOT (FROM \"a)b\" TO \"c\")\r\n"},
        // A string that cannot be quoted goes as a literal, also as the last item of a group.
        {"(subject gr\xC3\xBC\xC3\x9F)", "(SUBJECT {6+}\r\ngr\xC3\xBC\xC3\x9F)\r\n"},
        // Words that look like syntax are only strings.
        {"text {5} body \"*\" from \"\\\\\"", "TEXT \"{5}\" BODY \"*\" FROM \"\\\\\"\r\n"},
        {"subject \"\"", "SUBJECT \"\"\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keys(c.query), c.keys) << c.query;
    }
    bool eight_bit = false;
    Keys("subject gr\xC3\xBC\xC3\x9F", &eight_bit);
    EXPECT_TRUE(eight_bit);
    Keys("subject plain", &eight_bit);
    EXPECT_FALSE(eight_bit);
}

TEST(ImapSearchQueryTest, TextsThatAreNoQueryAreRefused) {
    std::string deep;
    for (int i = 0; i < 40; ++i) {
        deep += "NOT ";
    }
    deep += "SEEN";
    std::string many;
    for (int i = 0; i < 1001; ++i) {
        many += "SEEN ";
    }
    const std::string cases[] = {
        "",
        "   ",
        "seen junk",
        "from",
        "from (alice)",
        "subject \"open",
        "subject \"bad \\x escape\"",
        "\"seen\"",
        "or seen",
        "not",
        "()",
        "(seen",
        "seen)",
        "header bad:name x",
        "header \"two words\" x",
        "header X-Ticket",
        "keyword \\Seen",
        "keyword a*b",
        "larger -1",
        "larger 4294967296",
        "smaller ten",
        "since 2026-02-30",
        "since 1-Jan-2026",
        "uid 0",
        "uid 1:4294967296",
        "uid 1,,2",
        "uid a",
        "modseq 9223372036854775808",
        "subject \xFF",
        std::string("subject a\0b", 11),
        "all\r\nA2 DELETE INBOX",
        deep,
        many,
    };
    for (const std::string& text : cases) {
        ImapSearchQuery query;
        query.eight_bit = true;
        EXPECT_FALSE(ParseSearchQuery(text, query)) << text;
        EXPECT_TRUE(query.tokens.empty()) << text;
        EXPECT_TRUE(query.eight_bit) << text;
    }
}

} // namespace
} // namespace xamo
