// The building exports of composed messages: their checks in order, their refusals and the
// state each refusal leaves.
#include "../compose/compose_test_support.h"
#include "compose/composed_message.h"
#include "api/message_handle.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

// The casts are needed because the record's fields are plain char*. The record only holds the
// pointers, so the strings passed in must live as long as the box is used; literals do.
XamoMailbox Box(const char* address, const char* name = nullptr) {
    return XamoMailbox{const_cast<char*>(address), const_cast<char*>(name)};
}

// Gives each test a fresh composed message. Tests act through the exports and then look at the
// stored state through M(), so they check both the returned code and what the call left behind.
class Building : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so tests can use message_
    // without testing it. TearDown still runs.
    void SetUp() override { ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), XAMO_SUCCESS); }
    void TearDown() override {
        // The result is ignored: after a failed allocation message_ is still null and the free
        // merely returns an error code.
        Xamo_EmailFreeMessage(&message_);
        for (const std::string& path : files_) {
            platform::RemoveFile(path.c_str());
        }
    }
    // The cast holds only because message_ comes from the allocate export, which makes composed
    // messages. A handle of another kind must not be read this way.
    ComposedMessage& M() { return *static_cast<ComposedMessage*>(message_->object); }
    // Creates a temporary file and remembers its path for TearDown. Contents come as a std::string
    // so they can include null bytes. EXPECT is used because the ASSERT macros cannot be used in a
    // function that returns a value.
    std::string File(const std::string& name, const std::string& contents) {
        std::string path = testing::TempPath(name);
        EXPECT_TRUE(testing::WriteFile(path, contents));
        files_.push_back(path);
        return path;
    }
    // The record holds text, format, subtype, charset, encoding, file name and description, in
    // that order. Here it is plain text (format 1) with automatic encoding (0), which succeeds for
    // short ASCII text and so gives other tests an entity to work on.
    void AddEntity(const char* text = "part") {
        XamoMimeEntityInfo info{text, 1, nullptr, nullptr, 0, nullptr, nullptr};
        ASSERT_EQ(Xamo_EmailAddMimeEntity(message_, &info, 0), XAMO_SUCCESS);
    }

    XamoMessageHandle* message_ = nullptr;
    std::vector<std::string> files_;
};

TEST(Handles, AllocateChecksItsOutputAndGivesAComposedMessage) {
    EXPECT_EQ(Xamo_EmailAllocateMessage(nullptr), XAMO_INVALID_PARAMETER);
    XamoMessageHandle* handle = nullptr;
    ASSERT_EQ(Xamo_EmailAllocateMessage(&handle), XAMO_SUCCESS);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->kind, XAMO_KIND_COMPOSED);
    EXPECT_EQ(handle->help_callback, nullptr);
    // Starting at -1 shows that the export wrote the 0 itself.
    int32_t count = -1;
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(handle, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 0);
    // Clearing with no flag set is accepted and does not count as a bad parameter.
    EXPECT_EQ(Xamo_EmailClearMessageContents(handle, 0), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailClearMessageContents(nullptr, 127), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailFreeMessage(&handle), XAMO_SUCCESS);
    EXPECT_EQ(handle, nullptr);
}

TEST(Handles, EveryBuildingExportRefusesAHandleOfAnotherKindFirst) {
    // An entity record (kind 3) without an object: the kind check must come before anything else.
    XamoMessageHandle* other = NewMessageHandle(MessageKind::Entity, nullptr);
    ASSERT_NE(other, nullptr);
    XamoMailbox box = Box("a@b.c");
    // The cast gives both elements the same type, without which the braced list could not be
    // deduced.
    for (XamoMessageHandle* handle : {static_cast<XamoMessageHandle*>(nullptr), other}) {
        EXPECT_EQ(Xamo_EmailClearMessageContents(handle, 1), XAMO_INVALID_HANDLE);
        // Most arguments below would be refused on a good handle too. A null mailbox alone gives
        // XAMO_INVALID_PARAMETER there, so XAMO_INVALID_HANDLE here proves that the handle is
        // tested first.
        EXPECT_EQ(Xamo_EmailAddAuthor(handle, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailSetSender(handle, &box), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddReplyTo(handle, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddReplyToGroup(handle, nullptr, nullptr, 0, 0), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddRecipient(handle, nullptr, 1), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddRecipientsGroup(handle, nullptr, nullptr, 0, 1, 0),
                  XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailSetSubject(handle, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddHeader(handle, nullptr, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailSetBody(handle, nullptr, 1, nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddAttachment(handle, nullptr, 2, nullptr, nullptr),
                  XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddEncapsulatedMessage(handle, nullptr, 0), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddMimeEntity(handle, nullptr, 0), XAMO_INVALID_HANDLE);
        EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(handle, -1, nullptr, nullptr), XAMO_INVALID_HANDLE);
    }
    // 99 is none of the public kinds 1 to 3, so this also runs DestroyMessageHandle on a record
    // with an unknown kind and no object.
    other->kind = 99;
    DestroyMessageHandle(other);
}

TEST_F(Building, MailboxesAreCheckedNameFirst) {
    struct Case {
        const char* address;
        const char* name;
        int32_t expected;
    };
    // An accepted address has exactly one at sign with text on both sides and only ASCII
    // characters; a space is allowed. A name must be ASCII too, and a line break in it must be
    // CRLF followed by a space. A missing name is fine, a missing address is not.
    const Case cases[] = {
        {"a@b", nullptr, XAMO_SUCCESS},
        {"first last@example.com", "\"Quoted\"", XAMO_SUCCESS},
        {"a@b.c", "=?UTF-8?Q?J=C3=BCrgen?=", XAMO_SUCCESS},
        {"a@b.c", "folded\r\n name", XAMO_SUCCESS},
        {"@b.c", nullptr, XAMO_INVALID_ADDRESS},
        {"a@", nullptr, XAMO_INVALID_ADDRESS},
        {"a@@b", nullptr, XAMO_INVALID_ADDRESS},
        {"ab", nullptr, XAMO_INVALID_ADDRESS},
        {"", nullptr, XAMO_INVALID_ADDRESS},
        {nullptr, nullptr, XAMO_INVALID_ADDRESS},
        {"caf\xe9@b.c", nullptr, XAMO_INVALID_ADDRESS},
        {"a@b.c", "J\xfcrgen", XAMO_INVALID_NAME},
        {"no at sign", "J\xfcrgen", XAMO_INVALID_NAME}, // the name is tested first
        {"a@b.c", "line\nfeed", XAMO_INVALID_NAME},
        {"a@b.c", "ends\r\n", XAMO_INVALID_NAME},
    };
    int added = 0;
    for (const Case& c : cases) {
        XamoMailbox box = Box(c.address, c.name);
        // Authors, reply-to and recipients must give the same code for the same mailbox, so one
        // table serves all three exports.
        EXPECT_EQ(Xamo_EmailAddAuthor(message_, &box), c.expected) << (c.address ? c.address : "");
        EXPECT_EQ(Xamo_EmailAddReplyTo(message_, &box), c.expected);
        EXPECT_EQ(Xamo_EmailAddRecipient(message_, &box, XAMO_RECIPIENT_CC), c.expected);
        // Adds 1 for an accepted row and 0 for a refused one. The first four rows bring it to 4
        // and the other eleven must leave it there, which shows that a refusal stores nothing in
        // any of the lists.
        added += c.expected == XAMO_SUCCESS;
        EXPECT_EQ(M().AuthorCount(), added);
        EXPECT_EQ(M().ReplyToCount(), added);
        EXPECT_EQ(M().RecipientCount(2), added);
    }
    EXPECT_EQ(Xamo_EmailAddAuthor(message_, nullptr), XAMO_INVALID_PARAMETER);
    // Index 0 is the first row, "a@b" without a name: an absent name stays null and does not
    // become an empty string.
    EXPECT_EQ(M().AuthorAt(0)->DisplayName(), nullptr);
    EXPECT_STREQ(M().AuthorAt(0)->Address(), "a@b");
}

TEST_F(Building, RecipientKindIsTestedAfterTheMailbox) {
    XamoMailbox good = Box("a@b.c");
    XamoMailbox bad = Box("abc");
    // Kinds run from 1 to 3, so 4 is out of range. With a good mailbox the kind is reported; with
    // a bad one, as on the next line, the address code wins.
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &good, 4), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &bad, 4), XAMO_INVALID_ADDRESS);
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, nullptr, 1), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(M().EnvelopeRecipientCount(), 0);
    // The same mailbox twice is kept twice.
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &good, 1), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddRecipient(message_, &good, 1), XAMO_SUCCESS);
    EXPECT_EQ(M().RecipientCount(1), 2);
}

TEST_F(Building, SenderIsClearedBeforeItIsTested) {
    XamoMailbox first = Box("s@b.c", "Sec");
    XamoMailbox bad = Box("nothing");
    // A null address means "no sender", whatever the name says. The call below succeeds, clears
    // the sender and ignores the name.
    XamoMailbox none = Box(nullptr, "ignored");
    ASSERT_EQ(Xamo_EmailSetSender(message_, &first), XAMO_SUCCESS);
    EXPECT_STREQ(M().Sender().DisplayName(), "Sec");
    EXPECT_EQ(Xamo_EmailSetSender(message_, &bad), XAMO_INVALID_ADDRESS);
    // The valid sender set before is gone although the new one was refused. A caller that needs
    // the old sender has to set it again.
    EXPECT_EQ(M().Sender().Address(), nullptr);
    ASSERT_EQ(Xamo_EmailSetSender(message_, &first), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailSetSender(message_, &none), XAMO_SUCCESS);
    EXPECT_EQ(M().Sender().Address(), nullptr);
    EXPECT_EQ(M().Sender().DisplayName(), nullptr);
    // A null record is an error, unlike a record whose address is null.
    EXPECT_EQ(Xamo_EmailSetSender(message_, nullptr), XAMO_INVALID_PARAMETER);
}

TEST_F(Building, GroupsAreStoredWholeOrNotAtAll) {
    XamoMailbox members[] = {Box("m1@x.org", "One"), Box("m2@x.org")};
    XamoMailbox bad_second[] = {Box("m1@x.org"), Box("m2-at-x.org")};
    XamoMailbox bad_name[] = {Box("m1@x.org", "\xe9")};
    struct Case {
        const char* name;
        const XamoMailbox* members;
        int32_t count;
        int32_t kind;
        int32_t expected;
    };
    // The rows follow the order of the checks: count and pointers, then the group's name, then its
    // members, then the kind. A name of spaces counts as empty. The literal "T\xe9" "am" is split
    // because the hex escape would otherwise take the letter a as another digit.
    const Case cases[] = {
        {"Team", members, 0, 1, XAMO_INVALID_PARAMETER},
        {"Team", members, -1, 1, XAMO_INVALID_PARAMETER},
        {nullptr, members, 2, 1, XAMO_INVALID_PARAMETER},
        {"Team", nullptr, 2, 1, XAMO_INVALID_PARAMETER},
        {"   ", members, 2, 1, XAMO_INVALID_NAME},
        {"", members, 2, 1, XAMO_INVALID_NAME},
        {"Team\r\n", members, 2, 1, XAMO_INVALID_NAME},
        {"T\xe9"
         "am",
         members, 2, 1, XAMO_INVALID_NAME},
        {"Team", bad_second, 2, 7, XAMO_INVALID_ADDRESS}, // members before the kind
        {"Team", bad_name, 1, 1, XAMO_INVALID_NAME},
        {"Team", members, 2, 7, XAMO_INVALID_PARAMETER},
        {"Team", members, 2, 0, XAMO_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Xamo_EmailAddRecipientsGroup(message_, c.name, c.members, c.count, c.kind, 1),
                  c.expected)
            << (c.name ? c.name : "(null)") << " " << c.count << " " << c.kind;
        // The row with kind 0 is left out. Of the rest, only the one with valid members and kind 7
        // succeeds as a reply-to group, because that export takes no kind.
        if (c.kind == 1 || c.kind == 7) {
            // Reply-to groups have no kind: only the kind refusal does not apply to them.
            bool kind_only = c.kind == 7 && c.expected == XAMO_INVALID_PARAMETER;
            EXPECT_EQ(Xamo_EmailAddReplyToGroup(message_, c.name, c.members, c.count, 1),
                      kind_only ? XAMO_SUCCESS : c.expected);
        }
    }
    // That one success is the only group stored. The recipient groups, all refused in the loop,
    // left nothing behind, not even the valid first member of bad_second.
    EXPECT_EQ(M().ReplyToGroupCount(), 1);
    EXPECT_EQ(M().GroupCount(1) + M().GroupCount(2) + M().GroupCount(3), 0);
    EXPECT_EQ(M().EnvelopeRecipientCount(), 0);

    // The name is trimmed, so "  Team  " is stored as "Team". Kind 3 is Bcc, and a listing flag of
    // 0 does not keep the two members out of the envelope: the count at the end is 2.
    ASSERT_EQ(Xamo_EmailAddRecipientsGroup(message_, "  Team  ", members, 2, 3, 0), XAMO_SUCCESS);
    const ComposedGroup* group = M().GroupAt(0, 3);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name.View(), "Team");
    EXPECT_EQ(group->members.size(), 2u);
    EXPECT_EQ(group->list_members, 0);
    EXPECT_STREQ(group->members[0].DisplayName(), "One");
    EXPECT_EQ(M().EnvelopeRecipientCount(), 2);
}

TEST_F(Building, ReplyToGroupsKeepTheirListingFlag) {
    XamoMailbox members[] = {Box("m1@x.org")};
    ASSERT_EQ(Xamo_EmailAddReplyToGroup(message_, "Desk", members, 1, 5), XAMO_SUCCESS);
    ASSERT_EQ(M().ReplyToGroupCount(), 1);
    // The flag is kept as given, 5 and not 1, so code that reads it should test for nonzero.
    EXPECT_EQ(M().ReplyToGroupAt(0)->list_members, 5);
    EXPECT_EQ(M().EnvelopeRecipientCount(), 0); // reply-to is not a recipient
}

TEST_F(Building, SubjectIsClearedBeforeItIsTested) {
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "First"), XAMO_SUCCESS);
    // The refused text is not stored, and "First" is lost as well: the subject is null afterwards.
    EXPECT_EQ(Xamo_EmailSetSubject(message_, "Caf\xe9"), XAMO_INVALID_HEADER_TEXT);
    EXPECT_TRUE(M().Subject().IsNull());
    // A CRLF followed by a space is a valid fold and is stored unchanged. In "Ends\r\n" nothing
    // follows the break, so that text is refused.
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Folded\r\n subject"), XAMO_SUCCESS);
    EXPECT_EQ(M().Subject().View(), "Folded\r\n subject");
    EXPECT_EQ(Xamo_EmailSetSubject(message_, "Ends\r\n"), XAMO_INVALID_HEADER_TEXT);
    // Null is the way to remove the subject and counts as success.
    EXPECT_EQ(Xamo_EmailSetSubject(message_, nullptr), XAMO_SUCCESS);
    EXPECT_TRUE(M().Subject().IsNull());
}

TEST_F(Building, HeaderFieldsRefuseTheNamesTheSerializerWrites) {
    // The mixed upper and lower case shows that reserved names are compared without regard to
    // case.
    const char* reserved[] = {
        "From", "sender",    "REPLY-TO",     "To",           "cc",
        "Bcc",  "Subject",   "mime-version", "Content-Type", "content-transfer-encoding",
        "DATE", "Message-Id"};
    for (const char* name : reserved) {
        EXPECT_EQ(Xamo_EmailAddHeader(message_, name, "x"), XAMO_INVALID_PARAMETER) << name;
    }
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "X-Name:", "x"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "X Name", "x"), XAMO_INVALID_FIELD_NAME);
    // This export does not trim names: the leading space makes " To" an invalid field name and not
    // the reserved "To". Entity header fields are treated differently and have their names
    // trimmed.
    EXPECT_EQ(Xamo_EmailAddHeader(message_, " To", "x"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "", "x"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailAddHeader(message_, nullptr, "x"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "X-Bad", "caf\xe9"), XAMO_INVALID_HEADER_TEXT);
    // The CRLF is not followed by a space, so it would start a new header line instead of folding
    // the value.
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "X-Bad", "a\r\nb"), XAMO_INVALID_HEADER_TEXT);
    EXPECT_EQ(M().HeaderCount(), 0);

    // Content-Disposition is not among the reserved names, and a repeated name is stored again
    // without replacing the first.
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "Content-Disposition", "inline"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "X-Twice", "1"), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddHeader(message_, "X-Twice", nullptr), XAMO_SUCCESS);
    ASSERT_EQ(M().HeaderCount(), 3);
    EXPECT_TRUE(M().HeaderAt(2)->value.IsNull());
    // With nothing but these fields set, the text is the three fields in the order added, then the
    // empty line that ends the header. The null value is written as an empty one.
    ASSERT_TRUE(M().Serialize(1));
    EXPECT_EQ(M().SerializedText().View(), "Content-Disposition: inline\r\nX-Twice: 1\r\n"
                                           "X-Twice: \r\n\r\n");
}

TEST_F(Building, BodyRefusalsLeaveNoBodyText) {
    // The longest line that 7-bit encoding accepts is 78 characters. At 79 an explicit encoding 1
    // is refused, while automatic choice (0) moves to quoted-printable (2 is what gets stored).
    const std::string line78(78, 'a');
    const std::string line79(79, 'a');
    struct Case {
        const char* text;
        int32_t format;
        const char* subtype;
        const char* charset;
        uint32_t encoding;
        int32_t expected;
        const char* stored_subtype;
        const char* stored_charset;
        int32_t stored_encoding;
    };
    // Bytes above 127 and a bare line feed also make automatic choice store 2. Format 4 takes the
    // caller's subtype, with "plain" when it is null; the unknown format 9 becomes plain and
    // ignores the subtype. Encoding 9 is treated as automatic, so "t" gets 1. A charset with a
    // space is stored in quotes, one already quoted is kept, and a stray quote is refused.
    const Case cases[] = {
        {line78.c_str(), 1, nullptr, nullptr, 1, XAMO_SUCCESS, "plain", "US-ASCII", 1},
        {line79.c_str(), 1, nullptr, nullptr, 1, XAMO_NOT_SEVEN_BIT, nullptr, nullptr, 0},
        {line79.c_str(), 1, nullptr, nullptr, 0, XAMO_SUCCESS, "plain", "US-ASCII", 2},
        {"caf\xe9", 2, nullptr, nullptr, 0, XAMO_SUCCESS, "html", "US-ASCII", 2},
        {"bare\nlf", 3, nullptr, nullptr, 0, XAMO_SUCCESS, "enriched", "US-ASCII", 2},
        {"t", 9, "ignored/", nullptr, 0, XAMO_SUCCESS, "plain", "US-ASCII", 1},
        {"t", 4, "x-own", nullptr, 3, XAMO_SUCCESS, "x-own", "US-ASCII", 3},
        {"t", 4, "bad/sub", nullptr, 0, XAMO_INVALID_SUBTYPE, nullptr, nullptr, 0},
        {"t", 4, nullptr, nullptr, 0, XAMO_SUCCESS, "plain", "US-ASCII", 1},
        {"t", 1, nullptr, "my set", 2, XAMO_SUCCESS, "plain", "\"my set\"", 2},
        {"t", 1, nullptr, "\"quoted\"", 9, XAMO_SUCCESS, "plain", "\"quoted\"", 1},
        {"t", 1, nullptr, "bad\"set", 0, XAMO_INVALID_CHARSET, nullptr, nullptr, 0},
        {nullptr, 1, nullptr, nullptr, 0, XAMO_SUCCESS, "plain", "US-ASCII", 1},
    };
    for (const Case& c : cases) {
        // Each round needs an entity of its own, since the body call under test removes it.
        AddEntity();
        int32_t got =
            Xamo_EmailSetBody(message_, c.text, c.format, c.subtype, c.charset, c.encoding);
        EXPECT_EQ(got, c.expected) << (c.text ? c.text : "(null)");
        EXPECT_EQ(M().EntityCount(), 0); // entities go whatever the outcome
        if (c.expected == XAMO_SUCCESS) {
            // A null text is accepted and stays null, yet subtype, charset and encoding are still
            // filled in.
            EXPECT_EQ(M().Body().text.IsNull(), c.text == nullptr);
            EXPECT_EQ(M().Body().subtype.View(), c.stored_subtype);
            EXPECT_EQ(M().Body().charset.View(), c.stored_charset);
            EXPECT_EQ(M().Body().encoding, c.stored_encoding) << c.text;
        } else {
            EXPECT_TRUE(M().Body().text.IsNull());
        }
    }
    // The operation itself refuses encodings the export never passes.
    EXPECT_FALSE(M().SetBody("t", nullptr, nullptr, 4));
    EXPECT_EQ(M().LastError(), EmailResult::InvalidParameter);
}

TEST_F(Building, AttachmentsReadTheFileWhenAdded) {
    // The length 3 is given because the data starts with a null byte; without it the string would
    // be empty.
    std::string path = File("report data.bin", std::string("\x00\x01\x02", 3));
    AddEntity();
    // A null path gets the same code as a file that cannot be read, not XAMO_INVALID_PARAMETER.
    EXPECT_EQ(Xamo_EmailAddAttachment(message_, nullptr, 2, nullptr, nullptr),
              XAMO_FILE_READ_FAILED);
    EXPECT_EQ(M().EntityCount(), 0); // removed although the file could not be read
    std::string missing = testing::TempPath("missing.bin");
    EXPECT_EQ(Xamo_EmailAddAttachment(message_, missing.c_str(), 2, nullptr, nullptr),
              XAMO_FILE_READ_FAILED);
    // The file is readable from here on, so these refusals come from the name and the description
    // alone.
    EXPECT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, "bad\"name", nullptr),
              XAMO_INVALID_NAME);
    EXPECT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, nullptr, "two\r\nlines"),
              XAMO_INVALID_HEADER_TEXT);
    EXPECT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, nullptr, "caf\xe9"),
              XAMO_INVALID_HEADER_TEXT);
    EXPECT_EQ(M().AttachmentCount(), 0);

    // Without a given name the attachment takes the last component of the path, while the second
    // one below keeps "given.bin".
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 7, nullptr, "Plain (desc)"),
              XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 3, "given.bin", nullptr),
              XAMO_SUCCESS);
    ASSERT_EQ(M().AttachmentCount(), 2);
    const ComposedAttachment* first = M().AttachmentAt(0);
    EXPECT_EQ(first->encoding, 2);                               // any value but 3 means base64
    const std::string base(FileNameOfPath(path.c_str()).View()); // "..._report data.bin"
    // The temporary path puts a prefix before the name, so only the last 15 characters, the length
    // of "report data.bin", are compared.
    EXPECT_EQ(base.substr(base.size() - 15), "report data.bin");
    EXPECT_EQ(first->file_name.View(), "\"" + base + "\""); // quoted: it holds a space
    // The file object keeps the bare name; the quotes are added only to the attachment's
    // file_name.
    EXPECT_EQ(first->file.FileName(), base);
    EXPECT_EQ(first->file.Size(), 3u);
    EXPECT_EQ(first->description.View(), "Plain (desc)");
    EXPECT_EQ(M().AttachmentAt(1)->encoding, 3);
    EXPECT_EQ(M().AttachmentAt(1)->file_name.View(), "given.bin");
    EXPECT_TRUE(M().AttachmentAt(1)->description.IsNull());

    // Changing the file later does not change the attachment.
    ASSERT_TRUE(testing::WriteFile(path, "other"));
    // The file on disk now holds 5 bytes, so a size of 3 comes from the copy taken when it was
    // added.
    EXPECT_EQ(M().AttachmentAt(0)->file.Size(), 3u);
    // The operation refuses encodings the export never passes.
    EXPECT_FALSE(M().AddAttachment(path.c_str(), 1, nullptr, nullptr));
    EXPECT_EQ(M().LastError(), EmailResult::InvalidParameter);
}

#ifndef _WIN32
// Only POSIX file names can hold these characters.
TEST_F(Building, AFileNameThatWouldBreakOutOfItsQuotesIsRefused) {
    for (const char* name : {"evil\r\nBcc: x@y.z", "quote\"d name", "line\nbreak"}) {
        std::string path = File(name, "data");
        // No name is given, so it comes from the path and must pass the same test as a given one.
        // Otherwise a line break or quote in a file name could end the quoted value early and add
        // header lines.
        EXPECT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, nullptr, nullptr),
                  XAMO_INVALID_NAME)
            << name;
    }
    EXPECT_EQ(M().AttachmentCount(), 0);
}
#endif

// The last backslash, slash or colon ends the directory part, whichever system the path comes
// from. A path without any of them is returned whole.
TEST(FileName, IsTheLastComponentOfAWindowsOrPosixPath) {
    EXPECT_EQ(FileNameOfPath("C:\\dir\\sub\\name.ext").View(), "name.ext");
    EXPECT_EQ(FileNameOfPath("c:name.txt").View(), "name.txt");
    EXPECT_EQ(FileNameOfPath("/tmp/x/y.tar.gz").View(), "y.tar.gz");
    EXPECT_EQ(FileNameOfPath("dir/mixed\\last").View(), "last");
    EXPECT_EQ(FileNameOfPath("plain").View(), "plain");
    // Long names are cut: 600 characters become 511.
    EXPECT_EQ(FileNameOfPath(("/" + std::string(600, 'n')).c_str()).Length(), 511u);
}

TEST_F(Building, EntitiesAreCheckedInOrderAndReplaceMixedContent) {
    std::string path = File("a.bin", "data");
    // A body and two attachments are stored first, so the loop can show that an entity call
    // removes them.
    ASSERT_EQ(Xamo_EmailSetBody(message_, "body", 1, nullptr, nullptr, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, nullptr, nullptr), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailAddAttachment(message_, path.c_str(), 2, nullptr, nullptr), XAMO_SUCCESS);
    EXPECT_EQ(Xamo_EmailAddMimeEntity(message_, nullptr, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(M().AttachmentCount(), 2); // a null record changes nothing

    const std::string line80(80, 'x');
    struct Case {
        XamoMimeEntityInfo info;
        int32_t expected;
        int32_t stored_encoding;
    };
    // With format 1, encodings 1 and 7 both refuse the line of 80 characters, while 0 stores 2.
    // Format 0 stores no subtype; there the unknown encoding 7 is stored as -1 and 3 is kept as it
    // is.
    const Case cases[] = {
        {{line80.c_str(), 1, nullptr, nullptr, 7, nullptr, nullptr}, XAMO_NOT_SEVEN_BIT, 0},
        {{line80.c_str(), 1, nullptr, nullptr, 1, nullptr, nullptr}, XAMO_NOT_SEVEN_BIT, 0},
        {{"t", 4, "a/b", nullptr, 0, nullptr, nullptr}, XAMO_INVALID_SUBTYPE, 0},
        {{"t", 1, nullptr, "a\"b", 0, nullptr, nullptr}, XAMO_INVALID_CHARSET, 0},
        {{"t", 1, nullptr, nullptr, 0, "a\"b", nullptr}, XAMO_INVALID_NAME, 0},
        {{"t", 1, nullptr, nullptr, 0, nullptr, "two\nlines"}, XAMO_INVALID_HEADER_TEXT, 0},
        {{line80.c_str(), 1, nullptr, nullptr, 0, nullptr, nullptr}, XAMO_SUCCESS, 2},
        {{"t", 0, nullptr, nullptr, 7, "my file", "d"}, XAMO_SUCCESS, -1},
        {{"t", 0, nullptr, nullptr, 3, nullptr, nullptr}, XAMO_SUCCESS, 3},
    };
    int stored = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Xamo_EmailAddMimeEntity(message_, &c.info, 0), c.expected);
        // This already holds after the first row, which is refused: body and attachments go before
        // the entity itself is checked.
        EXPECT_TRUE(M().Body().text.IsNull());
        EXPECT_EQ(M().AttachmentCount(), 0);
        EXPECT_EQ(M().EncapsulatedCount(), 0);
        if (c.expected == XAMO_SUCCESS) {
            ++stored;
            // Only accepted rows get an index, so the seventh row is entity 0.
            EXPECT_EQ(M().EntityAt(stored - 1)->encoding, c.stored_encoding);
        }
        EXPECT_EQ(M().EntityCount(), stored);
    }
    // Index 1 is the row with format 0. Its file name holds a space and is stored in quotes.
    const ComposedEntity* own = M().EntityAt(1);
    EXPECT_TRUE(own->subtype.IsNull());
    EXPECT_EQ(own->file_name.View(), "\"my file\"");
    EXPECT_EQ(M().EntityAt(0)->subtype.View(), "plain");
    int32_t count = 0;
    EXPECT_EQ(Xamo_EmailGetMimeEntitiesCount(message_, &count), XAMO_SUCCESS);
    EXPECT_EQ(count, 3);

    // An attachment removes the entities again, even when its file cannot be read.
    EXPECT_EQ(Xamo_EmailAddAttachment(message_, nullptr, 2, nullptr, nullptr),
              XAMO_FILE_READ_FAILED);
    EXPECT_EQ(M().EntityCount(), 0);
}

TEST_F(Building, EntityHeadersAreTrimmedAndRefuseNoName) {
    // With no entities yet, even index 0 is out of range. After one is added, 0 is the only valid
    // index.
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "X-A", "v"), XAMO_INVALID_PARAMETER);
    AddEntity();
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 1, "X-A", "v"), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, -1, "X-A", "v"), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "X A", "v"), XAMO_INVALID_FIELD_NAME);
    // Trimming leaves nothing of this name, so it is refused like a null one. The space inside "X
    // A" is not removed by trimming and is refused too.
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "   ", "v"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, nullptr, "v"), XAMO_INVALID_FIELD_NAME);
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "X-A", "bad\r\n"),
              XAMO_INVALID_HEADER_TEXT);
    EXPECT_TRUE(M().EntityAt(0)->header_fields.empty());
    // Content-Type and Message-ID are reserved for the message's own header fields but allowed on
    // an entity. The spaces around the name are dropped before it is stored.
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "  Content-Type ", "text/x"),
              XAMO_SUCCESS);
    // A null value is accepted here as well.
    EXPECT_EQ(Xamo_EmailAddMimeEntityHeader(message_, 0, "Message-ID", nullptr), XAMO_SUCCESS);
    ASSERT_EQ(M().EntityAt(0)->header_fields.size(), 2u);
    EXPECT_EQ(M().EntityAt(0)->header_fields[0].name.View(), "Content-Type");
}

TEST_F(Building, AFailedCallLeavesItsCodeButALaterSuccessReturnsOne) {
    EXPECT_EQ(Xamo_EmailSetSubject(message_, "\xff"), XAMO_INVALID_HEADER_TEXT);
    EXPECT_EQ(Xamo_EmailSetSubject(message_, "ok"), XAMO_SUCCESS);
    // A success does not reset the stored code, so LastError() cannot tell whether the latest call
    // worked. The export's own return value does, and code that returned LastError() without
    // checking for success would report the old failure again.
    EXPECT_EQ(M().LastError(), EmailResult::InvalidHeaderText);
}

} // namespace
} // namespace xamo
