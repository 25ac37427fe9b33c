/*
 * Checks how an IMAP command is put together as text: arguments are added one after the other,
 * Finish closes the command, and the resulting pieces are compared with what should go over the
 * wire. Each piece says whether the client must wait for the server before it sends the next one.
 * That matters for literals, which announce their length first and, depending on the form chosen
 * at construction, wait for permission before the value follows.
 */
#include "net/imap_command.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

// The pieces of a command joined, with "|" where the client waits for a continuation request.
std::string Wire(const ImapCommand& command) {
    std::string out;
    for (const ImapCommand::Piece& piece : command.Pieces()) {
        out += piece.text;
        if (piece.await_continuation) {
            out += "|";
        }
    }
    return out;
}

// `wire` starts with the space that separates an argument from what precedes it.
struct StringCase {
    std::string value;
    std::string wire;
};

class ImapCommandStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(ImapCommandStrings, CallerValuesAreQuotedOrSentAsLiterals) {
    ImapCommand command("A1", "SEARCH SUBJECT", ImapCommand::LiteralForm::Synchronizing);
    ASSERT_TRUE(command.String(GetParam().value));
    command.Finish();
    EXPECT_EQ(Wire(command), "A1 SEARCH SUBJECT" + GetParam().wire + "\r\n");
}

// Literal lengths count octets, not characters: the name with two umlaut-style letters has 5
// characters but 7 octets. A value of 1024 octets is still quoted; one more makes it a literal.
INSTANTIATE_TEST_SUITE_P(
    Values, ImapCommandStrings,
    ::testing::Values(StringCase{"plain", " \"plain\""}, StringCase{"", " \"\""},
                      StringCase{"say \"hi\" \\o/", " \"say \\\"hi\\\" \\\\o/\""},
                      StringCase{"(x) {3} * %", " \"(x) {3} * %\""},
                      // A line break would end the command: the value goes as a literal instead.
                      StringCase{"x\r\nA2 DELETE INBOX", " {18}\r\n|x\r\nA2 DELETE INBOX"},
                      StringCase{"lone\n", " {5}\r\n|lone\n"},
                      StringCase{"Gr\xC3\xBC\xC3\x9F"
                                 "e",
                                 " {7}\r\n|Gr\xC3\xBC\xC3\x9F"
                                 "e"},
                      StringCase{std::string(1024, 'a'), " \"" + std::string(1024, 'a') + "\""},
                      StringCase{std::string(1025, 'a'), " {1025}\r\n|" + std::string(1025, 'a')}));

TEST(ImapCommand, NulIsRefusedAndNothingAdded) {
    ImapCommand command("A1", "LOGIN", ImapCommand::LiteralForm::Synchronizing);
    // The explicit lengths carry the NUL into the value. A refused argument leaves not even its
    // space behind, so the command can still be finished.
    EXPECT_FALSE(command.String(std::string("us\0er", 5)));
    EXPECT_FALSE(command.Folder(std::string("a\0b", 3)));
    command.Finish();
    EXPECT_EQ(Wire(command), "A1 LOGIN\r\n");
}

TEST(ImapCommand, LiteralFormsFollowTheServersExtensions) {
    // Being longer than 1024 octets forces this value into a literal, as the line break does for
    // the two-octet value. SmallOnly then sends the short one without waiting but waits before the
    // long one.
    const std::string big(5000, 'b');
    struct Case {
        ImapCommand::LiteralForm form;
        std::string wire;
    };
    const Case cases[] = {
        {ImapCommand::LiteralForm::Synchronizing, "A1 X {2}\r\n|a\n {5000}\r\n|" + big + "\r\n"},
        {ImapCommand::LiteralForm::NonSynchronizing, "A1 X {2+}\r\na\n {5000+}\r\n" + big + "\r\n"},
        {ImapCommand::LiteralForm::SmallOnly, "A1 X {2+}\r\na\n {5000}\r\n|" + big + "\r\n"},
    };
    for (const Case& c : cases) {
        ImapCommand command("A1", "X", c.form);
        ASSERT_TRUE(command.String("a\n"));
        ASSERT_TRUE(command.String(big));
        command.Finish();
        EXPECT_EQ(Wire(command), c.wire);
    }
}

TEST(ImapCommand, FolderNamesAreEncodedAndQuoted) {
    struct Case {
        const char* name;
        const char* wire;
    };
    // The encoding comes before the quoting: "&" becomes "&-" and U+00FC becomes "&APw-", then
    // quotes get their backslashes. INBOX in either case is sent in capitals and without quotes.
    const Case cases[] = {
        {"inbox", " INBOX"},
        {"INBOX", " INBOX"},
        {"Sent", " \"Sent\""},
        {"Entw\xC3\xBC"
         "rfe",
         " \"Entw&APw-rfe\""},
        {"A & \"B\"", " \"A &- \\\"B\\\"\""},
    };
    for (const Case& c : cases) {
        ImapCommand command("A1", "SELECT", ImapCommand::LiteralForm::Synchronizing);
        ASSERT_TRUE(command.Folder(c.name)) << c.name;
        command.Finish();
        EXPECT_EQ(Wire(command), std::string("A1 SELECT") + c.wire + "\r\n");
    }
    ImapCommand command("A1", "SELECT", ImapCommand::LiteralForm::Synchronizing);
    // 0xC3 opens a two-octet UTF-8 sequence that never ends, so the name cannot be encoded.
    EXPECT_FALSE(command.Folder("\xC3"));
    // An empty folder name is refused, while String accepts an empty value and sends "".
    EXPECT_FALSE(command.Folder(""));
}

TEST(ImapCommand, AnnouncedLiteralLeavesTheEndToTheCaller) {
    ImapCommand command("A7", "APPEND", ImapCommand::LiteralForm::Synchronizing);
    ASSERT_TRUE(command.Folder("Sent"));
    // Only the length is given here; the 310 octets are sent by the caller. Finish therefore adds
    // no line break after the announcement.
    command.Word("(\\Seen)").AnnounceLiteral(310);
    command.Finish();
    EXPECT_EQ(Wire(command), "A7 APPEND \"Sent\" (\\Seen) {310}\r\n|");
    EXPECT_TRUE(command.AnnouncedLiteralSynchronizes());
}

TEST(ImapCommand, NumbersAndWords) {
    ImapCommand command("A9", "UID STORE", ImapCommand::LiteralForm::Synchronizing);
    // 4294967295 is the largest 32-bit unsigned value. Words go out as they stand, with no quoting
    // or escaping, so flag lists keep their parentheses and backslashes.
    command.Number(4294967295u).Word("+FLAGS.SILENT").Word("(\\Seen \\Flagged)").Number(0);
    command.Finish();
    EXPECT_EQ(Wire(command), "A9 UID STORE 4294967295 +FLAGS.SILENT (\\Seen \\Flagged) 0\r\n");
}

} // namespace
} // namespace xamo
