#include "net/imap_response.h"
#include "net/imap_response_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace xamo {
namespace {

// Feeds a server's octets in pieces of `piece` octets (0: all at once) and collects every
// complete response; parse failures are kept as null entries.
std::vector<std::unique_ptr<ImapResponse>> ReadAll(const std::string& stream, std::size_t piece,
                                                   ImapResponseReader& reader) {
    std::vector<std::unique_ptr<ImapResponse>> out;
    std::size_t pos = 0;
    while (pos < stream.size()) {
        const std::size_t length =
            piece == 0 ? stream.size() - pos : std::min(piece, stream.size() - pos);
        std::size_t used = 0;
        while (used < length) {
            used += reader.Feed(stream.data() + pos + used, length - used);
            if (reader.GetState() == ImapResponseReader::State::Complete) {
                auto response = std::make_unique<ImapResponse>();
                const bool parsed = reader.TakeResponse(*response);
                out.push_back(parsed ? std::move(response) : nullptr);
            } else if (reader.GetState() != ImapResponseReader::State::Incomplete) {
                ADD_FAILURE() << "reader stopped";
                return out;
            }
        }
        pos += length;
    }
    EXPECT_FALSE(reader.InLiteral());
    return out;
}

std::vector<std::unique_ptr<ImapResponse>> ReadAll(const std::string& stream,
                                                   std::size_t piece = 0) {
    ImapResponseReader reader;
    return ReadAll(stream, piece, reader);
}

std::unique_ptr<ImapResponse> ReadOne(const std::string& text) {
    auto all = ReadAll(text);
    EXPECT_EQ(all.size(), 1u) << text;
    return all.empty() ? nullptr : std::move(all[0]);
}

// A compact picture of a value tree: atoms bare, strings quoted, literals as <text>, lists in
// parentheses, NIL as NIL.
std::string Picture(const ImapValue& value) {
    switch (value.kind) {
    case ImapValue::Kind::Atom:
        return std::string(value.text);
    case ImapValue::Kind::Quoted:
        return "\"" + std::string(value.text) + "\"";
    case ImapValue::Kind::Literal:
        return value.diverted ? "<diverted " + std::to_string(value.literal_size) + ">"
                              : "<" + std::string(value.text) + ">";
    case ImapValue::Kind::Nil:
        return "NIL";
    case ImapValue::Kind::List: {
        std::string out = "(";
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            out += (i ? " " : "") + Picture(value.items[i]);
        }
        return out + ")";
    }
    }
    return "?";
}

std::string Picture(const ImapResponse& response) {
    std::string out;
    for (const ImapValue& value : response.Values()) {
        out += (out.empty() ? "" : " ") + Picture(value);
    }
    return out;
}

struct DataCase {
    const char* wire;
    const char* name;
    long number; // -1: none
    const char* values;
};

class ImapDataResponses : public ::testing::TestWithParam<DataCase> {};

TEST_P(ImapDataResponses, ParseWholeAndInPiecesOfEverySize) {
    const DataCase& c = GetParam();
    const std::string wire = c.wire;
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
        auto all = ReadAll(wire, piece);
        ASSERT_EQ(all.size(), 1u) << wire << " piece " << piece;
        ASSERT_NE(all[0], nullptr) << wire;
        const ImapResponse& r = *all[0];
        EXPECT_EQ(r.GetKind(), ImapResponse::Kind::Untagged);
        EXPECT_EQ(r.Status(), ImapStatus::None);
        EXPECT_EQ(r.Name(), c.name);
        EXPECT_EQ(r.HasNumber(), c.number >= 0);
        if (c.number >= 0) {
            EXPECT_EQ(r.Number(), static_cast<std::uint32_t>(c.number));
        }
        EXPECT_EQ(Picture(r), c.values) << wire;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wire, ImapDataResponses,
    ::testing::Values(
        DataCase{"* 23 EXISTS\r\n", "EXISTS", 23, ""},
        DataCase{"* CAPABILITY IMAP4rev1 IDLE LITERAL+ AUTH=PLAIN\r\n", "CAPABILITY", -1,
                 "IMAP4rev1 IDLE LITERAL+ AUTH=PLAIN"},
        DataCase{"* SEARCH 2 84 882\r\n", "SEARCH", -1, "2 84 882"},
        DataCase{"* SEARCH\r\n", "SEARCH", -1, ""},
        DataCase{"* LIST (\\HasNoChildren \\Sent) \"/\" \"a \\\"b\\\" \\\\c\"\r\n", "LIST", -1,
                 "(\\HasNoChildren \\Sent) \"/\" \"a \"b\" \\c\""},
        DataCase{"* LIST (\\Noselect) NIL \"\"\r\n", "LIST", -1, "(\\Noselect) NIL \"\""},
        DataCase{"* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Junk)\r\n", "FLAGS", -1,
                 "(\\Answered \\Flagged \\Deleted \\Seen \\Draft $Junk)"},
        DataCase{"* 12 FETCH (UID 7 FLAGS (\\Seen) RFC822.SIZE 44827 INTERNALDATE "
                 "\"17-Jul-1996 02:44:25 -0700\")\r\n",
                 "FETCH", 12,
                 "(UID 7 FLAGS (\\Seen) RFC822.SIZE 44827 INTERNALDATE \"17-Jul-1996 02:44:25 "
                 "-0700\")"},
        DataCase{"* 1 FETCH (UID 5 BODY[] {14}\r\nab\r\n)\r\nA1 OK x)\r\n", "FETCH", 1,
                 "(UID 5 BODY[] <ab\r\n)\r\nA1 OK x>)"},
        DataCase{"* 1 FETCH (BODY[HEADER.FIELDS (FROM SUBJECT)] {0}\r\n FLAGS ())\r\n", "FETCH", 1,
                 "(BODY[HEADER.FIELDS (FROM SUBJECT)] <> FLAGS ())"},
        DataCase{"* 2 FETCH (BINARY[] ~{3}\r\n\1\2\3 BODY[]<0> {2+}\r\nxy)\r\n", "FETCH", 2,
                 "(BINARY[] <\1\2\3> BODY[]<0> <xy>)"},
        DataCase{
            "* 3 FETCH (ENVELOPE (\"date\" {4}\r\nsubj ((\"n\" NIL \"m\" \"h\")) NIL nil))\r\n",
            "FETCH", 3, "(ENVELOPE (\"date\" <subj> ((\"n\" NIL \"m\" \"h\")) NIL NIL))"},
        DataCase{"* 4 FETCH (A {2}\r\nab B {3}\r\ncde)\r\n", "FETCH", 4, "(A <ab> B <cde>)"},
        DataCase{"* ESEARCH (TAG \"A4\") UID ALL 1:3,5\r\n", "ESEARCH", -1,
                 "(TAG \"A4\") UID ALL 1:3,5"}));

TEST(ImapResponses, StatusResponsesCarryCodeAndText) {
    struct Case {
        const char* wire;
        ImapResponse::Kind kind;
        const char* tag;
        ImapStatus status;
        const char* code;
        const char* code_text;
        const char* text;
    };
    const Case cases[] = {
        {"* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", ImapResponse::Kind::Untagged, "",
         ImapStatus::Ok, "UIDVALIDITY", "3857529045", "UIDs valid"},
        {"* OK [ALERT] System shutdown in 10 minutes\r\n", ImapResponse::Kind::Untagged, "",
         ImapStatus::Ok, "ALERT", "", "System shutdown in 10 minutes"},
        {"A1 OK [CAPABILITY IMAP4rev1 IDLE MOVE] Logged in\r\n", ImapResponse::Kind::Tagged, "A1",
         ImapStatus::Ok, "CAPABILITY", "IMAP4rev1 IDLE MOVE", "Logged in"},
        {"A2 NO [TRYCREATE] Mailbox doesn't exist: Archiv {5}\r\n", ImapResponse::Kind::Tagged,
         "A2", ImapStatus::No, "TRYCREATE", "", "Mailbox doesn't exist: Archiv {5}"},
        {"a3 bad Unknown command\r\n", ImapResponse::Kind::Tagged, "a3", ImapStatus::Bad, "", "",
         "Unknown command"},
        {"A4 OK\r\n", ImapResponse::Kind::Tagged, "A4", ImapStatus::Ok, "", "", ""},
        {"* BYE Autologout; idle for too long\r\n", ImapResponse::Kind::Untagged, "",
         ImapStatus::Bye, "", "", "Autologout; idle for too long"},
        {"* PREAUTH [CAPABILITY IMAP4rev1] hello\r\n", ImapResponse::Kind::Untagged, "",
         ImapStatus::Preauth, "CAPABILITY", "IMAP4rev1", "hello"},
        {"* NO [ALERT unclosed bracket\r\n", ImapResponse::Kind::Untagged, "", ImapStatus::No, "",
         "", "[ALERT unclosed bracket"},
        {"+ Ready for literal data\r\n", ImapResponse::Kind::Continuation, "", ImapStatus::None, "",
         "", "Ready for literal data"},
        {"+\r\n", ImapResponse::Kind::Continuation, "", ImapStatus::None, "", "", ""},
        {"+ dGVzdA== {3}\r\n", ImapResponse::Kind::Continuation, "", ImapStatus::None, "", "",
         "dGVzdA== {3}"},
    };
    for (const Case& c : cases) {
        auto r = ReadOne(c.wire);
        ASSERT_NE(r, nullptr) << c.wire;
        EXPECT_EQ(r->GetKind(), c.kind) << c.wire;
        EXPECT_EQ(r->Tag(), c.tag) << c.wire;
        EXPECT_EQ(r->Status(), c.status) << c.wire;
        EXPECT_EQ(r->Code(), c.code) << c.wire;
        EXPECT_EQ(r->CodeText(), c.code_text) << c.wire;
        EXPECT_EQ(r->HumanText(), c.text) << c.wire;
    }
}

TEST(ImapResponses, InterleavedResponsesComeOutInOrder) {
    const std::string stream = "* 3 EXISTS\r\n"
                               "* 1 FETCH (UID 9 BODY[] {5}\r\nA1 OK FLAGS (\\Seen))\r\n"
                               "* 2 EXPUNGE\r\n"
                               "* BYE going away\r\n"
                               "A1 OK done\r\n";
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        auto all = ReadAll(stream, piece);
        ASSERT_EQ(all.size(), 5u);
        for (const auto& r : all) {
            ASSERT_NE(r, nullptr);
        }
        EXPECT_TRUE(all[0]->IsData("EXISTS"));
        EXPECT_TRUE(all[1]->IsData("fetch"));
        EXPECT_EQ(Picture(*all[1]), "(UID 9 BODY[] <A1 OK> FLAGS (\\Seen))");
        EXPECT_TRUE(all[2]->IsData("EXPUNGE"));
        EXPECT_EQ(all[2]->Number(), 2u);
        EXPECT_EQ(all[3]->Status(), ImapStatus::Bye);
        EXPECT_TRUE(all[4]->IsTagged());
        EXPECT_EQ(all[4]->Tag(), "A1");
    }
}

TEST(ImapResponses, MalformedResponsesAreRefusedButFramed) {
    const std::string deep = "* X " + std::string(200, '(') + std::string(200, ')') + "\r\n";
    for (const std::string& wire :
         {std::string("* 1 FETCH (UID 5\r\n"), std::string("* 1 FETCH UID 5)\r\n"),
          std::string("* LIST () \"/\" \"unterminated\r\n"), std::string("A1 MAYBE later\r\n"),
          std::string("\r\n"), std::string("*\r\n"), deep}) {
        auto all = ReadAll(wire);
        ASSERT_EQ(all.size(), 1u) << wire;
        EXPECT_EQ(all[0], nullptr) << wire;
    }
}

TEST(ImapResponses, NotUnderstoodResponseKeepsItsText) {
    ImapResponseReader reader;
    const std::string wire = "* 1 FETCH (UID\r\n";
    reader.Feed(wire.data(), wire.size());
    ImapResponse response;
    EXPECT_FALSE(reader.TakeResponse(response));
    EXPECT_EQ(response.Text(), wire);
    EXPECT_EQ(response.FirstLine(), "* 1 FETCH (UID");
}

class CollectingSink final : public ImapResponseReader::LiteralSink,
                             public ImapResponseReader::LiteralRouter {
public:
    bool Write(const char* data, std::size_t length) override {
        octets.append(data, length);
        ++writes;
        return !refuse;
    }
    LiteralSink* Route(std::string_view so_far, std::uint64_t size) override {
        const std::string_view marker = "BODY[] {";
        const bool body =
            so_far.find(marker) != std::string_view::npos &&
            so_far.rfind(marker) + marker.size() + std::to_string(size).size() + 3 == so_far.size();
        return body ? this : nullptr;
    }
    std::string octets;
    int writes = 0;
    bool refuse = false;
};

TEST(ImapResponses, RoutedLiteralGoesToItsSinkAndNotIntoTheResponse) {
    const std::string body = "From: a@b\r\n\r\n" + std::string(100000, 'x') + "\r\n";
    const std::string stream = "* 4 FETCH (UID 8 BODY[HEADER] {3}\r\nh\r\n BODY[] {" +
                               std::to_string(body.size()) + "}\r\n" + body + ")\r\nA5 OK\r\n";
    CollectingSink sink;
    ImapResponseReader reader;
    reader.SetRouter(&sink);
    auto all = ReadAll(stream, 4096, reader);
    ASSERT_EQ(all.size(), 2u);
    ASSERT_NE(all[0], nullptr);
    EXPECT_EQ(sink.octets, body);
    EXPECT_GT(sink.writes, 1);
    EXPECT_EQ(Picture(*all[0]),
              "(UID 8 BODY[HEADER] <h\r\n> BODY[] <diverted " + std::to_string(body.size()) + ">)");
    EXPECT_LT(all[0]->Text().size(), 100u);
}

TEST(ImapResponses, ReaderStopsWhenASinkFails) {
    CollectingSink sink;
    sink.refuse = true;
    ImapResponseReader reader;
    reader.SetRouter(&sink);
    const std::string stream = "* 1 FETCH (BODY[] {4}\r\nabcd)\r\n";
    reader.Feed(stream.data(), stream.size());
    EXPECT_EQ(reader.GetState(), ImapResponseReader::State::SinkFailed);
}

TEST(ImapResponses, HugeLiteralAnnouncementIsTooLargeAtOnce) {
    ImapResponseReader reader;
    const std::string stream = "* 1 FETCH (BODY[] {99999999999}\r\nabc";
    const std::size_t used = reader.Feed(stream.data(), stream.size());
    EXPECT_EQ(reader.GetState(), ImapResponseReader::State::TooLarge);
    EXPECT_LE(used, stream.size());
}

TEST(ImapResponses, ReceivedCountsLiteralOctetsAsTheyArrive) {
    ImapResponseReader reader;
    const std::string head = "* 1 FETCH (BODY[] {10}\r\n";
    reader.Feed(head.data(), head.size());
    reader.Feed("12345", 5);
    EXPECT_TRUE(reader.InLiteral());
    EXPECT_EQ(reader.Received(), head.size() + 5);
    EXPECT_EQ(reader.GetState(), ImapResponseReader::State::Incomplete);
}

// Feeds `wire` in pieces of `piece` octets (0: at once) and takes every complete response, until
// the reader stops or the octets run out; returns the reader's last state and the number of
// responses that parsed.
struct Outcome {
    ImapResponseReader::State state;
    int parsed;
};

Outcome Drive(const std::string& wire, std::size_t piece, ImapResponseReader& reader,
              ImapResponse& response) {
    Outcome outcome{ImapResponseReader::State::Incomplete, 0};
    std::size_t pos = 0;
    while (pos < wire.size()) {
        const std::size_t length =
            piece == 0 ? wire.size() - pos : std::min(piece, wire.size() - pos);
        pos += reader.Feed(wire.data() + pos, length);
        if (reader.GetState() == ImapResponseReader::State::Complete) {
            outcome.parsed += reader.TakeResponse(response) ? 1 : 0;
        }
        if (reader.GetState() != ImapResponseReader::State::Incomplete) {
            break;
        }
    }
    outcome.state = reader.GetState();
    return outcome;
}

TEST(ImapResponses, NumbersWithASignOrBeyondTheirFieldAreMalformed) {
    using State = ImapResponseReader::State;
    struct Case {
        std::string wire;
        State state; // after the response
        bool parses;
        std::int64_t number; // before the name; -1: none
    };
    const Case cases[] = {
        // The number before a data name is 32 bits, digits only.
        {"* 4294967295 EXISTS\r\n", State::Incomplete, true, 4294967295},
        {"* 0 EXISTS\r\n", State::Incomplete, true, 0},
        {"* 00000000000042 EXISTS\r\n", State::Incomplete, true, 42},
        {"* 4294967296 EXISTS\r\n", State::Malformed, false, -1},
        {"* 99999999999999999999999 EXISTS\r\n", State::Malformed, false, -1},
        {"* -1 EXISTS\r\n", State::Malformed, false, -1},
        {"* +3 EXPUNGE\r\n", State::Malformed, false, -1},
        {"* 7x FETCH (UID 1)\r\n", State::Malformed, false, -1},
        // A literal's size: with a sign or beyond 64 bits it is no size, and nothing after it
        // can be framed; a size beyond what may be kept is too large.
        {"* 1 FETCH (BODY[] {-5}\r\nabcde)\r\n", State::Malformed, false, -1},
        {"* 1 FETCH (BODY[] {+5}\r\nabcde)\r\n", State::Malformed, false, -1},
        {"* 1 FETCH (BINARY[] ~{-5}\r\nabcde)\r\n", State::Malformed, false, -1},
        {"* 1 FETCH (BODY[] {18446744073709551616}\r\nabcde)\r\n", State::Malformed, false, -1},
        {"* 1 FETCH (BODY[] {99999999999999999999999}\r\nabcde)\r\n", State::Malformed, false, -1},
        {"* 1 FETCH (BODY[] {18446744073709551615}\r\nabcde)\r\n", State::TooLarge, false, -1},
        {"* 1 FETCH (BODY[] {0000000000000000000000005}\r\nabcde)\r\n", State::Incomplete, true, 1},
        {"* 1 FETCH (X {-5} Y)\r\n", State::Malformed, false, -1},
        // Free text, and atoms that only contain such numbers, are no numbers.
        {"* OK [UIDNEXT -4] ok {-5}\r\n", State::Incomplete, true, -1},
        {"* 2 FETCH (X-{-5})\r\n", State::Incomplete, true, 2},
        {"* SEARCH -4 99999999999\r\n", State::Incomplete, true, -1},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            ImapResponseReader reader;
            ImapResponse response;
            const Outcome outcome = Drive(c.wire, piece, reader, response);
            EXPECT_EQ(outcome.state, c.state) << c.wire << " piece " << piece;
            EXPECT_EQ(outcome.parsed, c.parses ? 1 : 0) << c.wire << " piece " << piece;
            if (outcome.parsed == 1) {
                EXPECT_EQ(response.HasNumber(), c.number >= 0) << c.wire;
                EXPECT_EQ(response.Number(),
                          c.number >= 0 ? static_cast<std::uint32_t>(c.number) : 0u)
                    << c.wire;
            }
        }
    }
}

TEST(ImapResponses, ValuesAreNumbersOnlyWhenTheyFitWithoutSign) {
    struct Case {
        const char* text;
        bool number;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},           {"4294967295", true, 4294967295u},
        {"007", true, 7},         {"000000000000001", true, 1},
        {"4294967296", false, 0}, {"18446744073709551617", false, 0},
        {"-1", false, 0},         {"+1", false, 0},
        {"1.5", false, 0},        {"1e3", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t value = 12345;
        EXPECT_EQ(ParseImapNumber(c.text, value), c.number) << c.text;
        EXPECT_EQ(value, c.number ? c.value : 12345u) << c.text;
        const auto r = ReadOne(std::string("* SEARCH ") + c.text + "\r\n");
        ASSERT_NE(r, nullptr) << c.text;
        std::uint32_t uid = 0;
        const bool any = r->Values().size() == 1;
        EXPECT_EQ(any && r->Values()[0].ToNumber(uid), c.number) << c.text;
    }
    std::uint32_t unset = 5;
    EXPECT_FALSE(ParseImapNumber("", unset));
    EXPECT_FALSE(ParseImapNumber(" 1", unset));
    EXPECT_EQ(unset, 5u);
    ImapValue quoted;
    quoted.kind = ImapValue::Kind::Quoted;
    quoted.text = "12";
    std::uint32_t value = 0;
    EXPECT_FALSE(quoted.ToNumber(value));
}

// `count` copies of `value`, separated by spaces.
std::string Repeated(std::size_t count, const std::string& value) {
    std::string out;
    out.reserve(count * (value.size() + 1));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += value;
    }
    return out;
}

std::string Search(std::size_t count) {
    return "* SEARCH " + Repeated(count, "1") + "\r\n";
}

TEST(ImapResponses, AResponseHoldsAtMostTheMostValuesAllowed) {
    const std::size_t most = ImapResponse::kMaxValues;
    struct Case {
        std::string wire;
        bool parses;
    };
    const Case cases[] = {
        {Search(most), true},
        {Search(most + 1), false},
        // A list is a value of its own besides its items.
        {"* X (" + Repeated(most - 1, "1") + ")\r\n", true},
        {"* X (" + Repeated(most, "1") + ")\r\n", false},
        {"* X " + Repeated(most, "()") + "\r\n", true},
        {"* X " + Repeated(most + 1, "()") + "\r\n", false},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        ImapResponseReader reader;
        ImapResponse response;
        const Outcome outcome = Drive(c.wire, 65536, reader, response);
        EXPECT_EQ(outcome.parsed, c.parses ? 1 : 0) << "case " << i;
        EXPECT_EQ(outcome.state, c.parses ? ImapResponseReader::State::Incomplete
                                          : ImapResponseReader::State::TooLarge)
            << "case " << i;
        if (!c.parses) {
            EXPECT_EQ(response.Text(), c.wire) << "case " << i; // kept for the last response
            EXPECT_TRUE(response.Values().empty()) << "case " << i;
        }
    }
}

TEST(ImapResponses, AResponseHoldsAtMostTheMostLiteralsAllowed) {
    for (std::size_t count :
         {ImapResponseReader::kMaxLiterals, ImapResponseReader::kMaxLiterals + 1}) {
        std::string wire = "* X";
        for (std::size_t i = 0; i < count; ++i) {
            wire += " {1}\r\nx";
        }
        wire += "\r\n";
        ImapResponseReader reader;
        ImapResponse response;
        const Outcome outcome = Drive(wire, 0, reader, response);
        const bool fits = count <= ImapResponseReader::kMaxLiterals;
        EXPECT_EQ(outcome.parsed, fits ? 1 : 0) << count;
        EXPECT_EQ(outcome.state, fits ? ImapResponseReader::State::Incomplete
                                      : ImapResponseReader::State::TooLarge);
        if (fits) {
            ASSERT_EQ(response.Values().size(), count);
            EXPECT_EQ(response.Values()[count - 1].text, "x");
        }
    }
}

TEST(ImapResponses, ALongSearchOfRealUidsIsHeldInLittleMoreThanItsOctets) {
    std::string wire = "* SEARCH";
    std::uint32_t uid = 3000000000u;
    for (int i = 0; i < 1000000; ++i) {
        wire += ' ';
        wire += std::to_string(uid);
        uid += 7;
    }
    wire += "\r\n";
    ImapResponseReader reader;
    ImapResponse response;
    const Outcome outcome = Drive(wire, 32768, reader, response);
    ASSERT_EQ(outcome.parsed, 1);
    ASSERT_EQ(response.Values().size(), 1000000u);
    // The octets themselves (in a block grown by doubling) and 8 octets a value.
    EXPECT_LE(response.MemoryHeld(), 4 * wire.size());
    std::uint32_t expected = 3000000000u;
    std::size_t good = 0;
    for (const ImapValue& value : response.Values()) {
        std::uint32_t got = 0;
        good += value.ToNumber(got) && got == expected ? 1 : 0;
        expected += 7;
    }
    EXPECT_EQ(good, 1000000u);
}

TEST(ImapResponses, ListItemsStayInOrderWhateverTheNesting) {
    const struct {
        const char* wire;
        const char* picture;
    } cases[] = {
        {"* X () (()) ((a) b (c (d)) ()) e\r\n", "() (()) ((a) b (c (d)) ()) e"},
        {"* X (a (b (c (d (e))))) (f)\r\n", "(a (b (c (d (e))))) (f)"},
        {"* X ({1}\r\nA (\"q\" {2}\r\nBC) NIL) z\r\n", "(<A> (\"q\" <BC>) NIL) z"},
    };
    for (const auto& c : cases) {
        auto r = ReadOne(c.wire);
        ASSERT_NE(r, nullptr) << c.wire;
        EXPECT_EQ(Picture(*r), c.picture);
    }
    // A response read into the same object again gives the same values.
    ImapResponseReader reader;
    ImapResponse response;
    for (int round = 0; round < 3; ++round) {
        const std::string wire = round == 1 ? Search(100000) : std::string(cases[0].wire);
        ASSERT_EQ(Drive(wire, 0, reader, response).parsed, 1);
        EXPECT_EQ(Picture(response), round == 1 ? Picture(*ReadOne(wire)) : cases[0].picture);
    }
}

} // namespace
} // namespace xamo
