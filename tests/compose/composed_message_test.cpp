/*
 * Checks a composed message held in memory, and the test for plain seven-bit text. A helper fills
 * a message with one of each list plus sender, subject and body; the clearing and copying tests
 * start from it and compare counts. The envelope tests read the flat recipient list that the
 * message derives from its single recipients and its groups. Recipient kinds are the numbers 1 to
 * 3, and a body and MIME entities exclude each other.
 */
#include "compose/composed_message.h"
#include "compose/seven_bit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

// A null mailbox and a null address both become "(null)", so a comparison fails readably instead
// of building a string from a null pointer.
std::string AddressOf(const Mailbox* mailbox) {
    return mailbox != nullptr && mailbox->Address() != nullptr ? mailbox->Address() : "(null)";
}

TEST(ComposedMessage, StartsEmpty) {
    ComposedMessage message;
    EXPECT_EQ(message.AuthorCount(), 0);
    EXPECT_EQ(message.AuthorAt(0), nullptr);
    EXPECT_EQ(message.Sender().Address(), nullptr);
    for (int kind = 1; kind <= 3; ++kind) {
        EXPECT_EQ(message.RecipientCount(kind), 0);
        EXPECT_EQ(message.GroupCount(kind), 0);
    }
    // Kinds outside 1 to 3 give a count of -1, which a caller can tell from the 0 of an empty
    // list; asking for an entry of such a kind gives null.
    EXPECT_EQ(message.RecipientCount(4), -1);
    EXPECT_EQ(message.RecipientCount(0), -1);
    EXPECT_EQ(message.RecipientAt(0, 4), nullptr);
    EXPECT_EQ(message.EnvelopeRecipientCount(), 0);
    EXPECT_EQ(message.EnvelopeRecipientAt(0), nullptr);
    EXPECT_TRUE(message.Subject().IsNull());
    EXPECT_EQ(message.HeaderCount(), 0);
    EXPECT_TRUE(message.Body().text.IsNull());
    EXPECT_EQ(message.Body().encoding, 0);
    EXPECT_EQ(message.AttachmentCount(), 0);
    EXPECT_EQ(message.EncapsulatedCount(), 0);
    EXPECT_EQ(message.EntityCount(), 0);
    EXPECT_TRUE(message.SerializedText().IsNull());
    EXPECT_EQ(message.LastError(), EmailResult::Success);
}

// One of everything that ClearContents can clear.
void Fill(ComposedMessage& message) {
    // Each kind gets one single recipient and one group of two, so a filled message has 3 + 3 * 2
    // = 9 envelope recipients, a number the copy test relies on. Reply-to entries do not count.
    Mailbox members[] = {Mailbox("m1@x.org", nullptr), Mailbox("m2@x.org", "Two")};
    ASSERT_TRUE(message.AddAuthor("a@x.org", nullptr));
    ASSERT_TRUE(message.SetSender("s@x.org", nullptr));
    ASSERT_TRUE(message.AddReplyTo("r@x.org", nullptr));
    ASSERT_TRUE(message.AddReplyToGroup("RG", members, 2, 1));
    for (int kind = 1; kind <= 3; ++kind) {
        ASSERT_TRUE(message.AddRecipient("t@x.org", nullptr, kind));
        ASSERT_TRUE(message.AddRecipientsGroup("G", members, 2, kind, 1));
    }
    ASSERT_TRUE(message.SetSubject("Subject"));
    ASSERT_TRUE(message.AddHeader("X-One", "1"));
    ASSERT_TRUE(message.SetBody("body", nullptr, nullptr, 0));
}

struct Counts {
    int authors, reply_to, reply_groups, singles, groups, headers, entities;
};

Counts CountsOf(const ComposedMessage& m) {
    return {m.AuthorCount(),
            m.ReplyToCount(),
            m.ReplyToGroupCount(),
            m.RecipientCount(1) + m.RecipientCount(2) + m.RecipientCount(3),
            m.GroupCount(1) + m.GroupCount(2) + m.GroupCount(3),
            m.HeaderCount(),
            m.EntityCount()};
}

TEST(ComposedMessage, ClearContentsClearsOnlyTheListsItsBitsName) {
    struct Case {
        std::uint32_t flags;
        Counts expected;
    };
    // Columns follow the order of Counts. Bit 1 drops the authors, 2 both reply-to lists, 4 the
    // singles and groups of all three kinds, 8 the headers. 0x100 and 128 name none of these
    // lists, and the last row shows that high bits beside a valid one change nothing.
    const Case cases[] = {
        {0, {1, 1, 1, 3, 3, 1, 0}},
        {0x100, {1, 1, 1, 3, 3, 1, 0}},
        {128, {1, 1, 1, 3, 3, 1, 0}},
        {1, {0, 1, 1, 3, 3, 1, 0}},
        {2, {1, 0, 0, 3, 3, 1, 0}},
        {4, {1, 1, 1, 0, 0, 1, 0}},
        {8, {1, 1, 1, 3, 3, 0, 0}},
        {255, {0, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFF00u | 4, {1, 1, 1, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        ComposedMessage message;
        Fill(message);
        message.ClearContents(c.flags);
        Counts got = CountsOf(message);
        EXPECT_EQ(got.authors, c.expected.authors) << c.flags;
        EXPECT_EQ(got.reply_to, c.expected.reply_to) << c.flags;
        EXPECT_EQ(got.reply_groups, c.expected.reply_groups) << c.flags;
        EXPECT_EQ(got.singles, c.expected.singles) << c.flags;
        EXPECT_EQ(got.groups, c.expected.groups) << c.flags;
        EXPECT_EQ(got.headers, c.expected.headers) << c.flags;
        // Sender, subject and body are never cleared here.
        EXPECT_NE(message.Sender().Address(), nullptr);
        EXPECT_FALSE(message.Subject().IsNull());
        EXPECT_FALSE(message.Body().text.IsNull());
        // Bit 4 must also empty the derived envelope list; an index kept from before the clearing
        // would still point at removed mailboxes.
        if (c.flags & 4) {
            EXPECT_EQ(message.EnvelopeRecipientCount(), 0);
            EXPECT_EQ(message.EnvelopeRecipientAt(0), nullptr);
        }
    }
}

TEST(ComposedMessage, ClearContentsDropsEntitiesWithBit64) {
    ComposedMessage message;
    ASSERT_TRUE(message.AddMimeEntity("a", "plain", nullptr, 1, nullptr, nullptr, 0));
    // Bits 16 and 32 leave the entity in place, so its loss below is due to 64 alone.
    message.ClearContents(32 | 16);
    EXPECT_EQ(message.EntityCount(), 1);
    message.ClearContents(64);
    EXPECT_EQ(message.EntityCount(), 0);
}

TEST(ComposedMessage, EnvelopeListsSinglesThenGroupMembersWhateverTheirListing) {
    ComposedMessage message;
    Mailbox members[] = {Mailbox("g1@x.org", nullptr), Mailbox("g2@x.org", nullptr)};
    Mailbox bcc_members[] = {Mailbox("b1@x.org", nullptr)};
    // The groups are added before the singles, and the Bcc group before the Cc one, so the
    // expected order comes from the kinds and not from the order of the calls. The final 0 leaves
    // the second group's members unlisted, yet they still count as recipients.
    ASSERT_TRUE(message.AddRecipientsGroup("Bcc group", bcc_members, 1, 3, 1));
    ASSERT_TRUE(message.AddRecipientsGroup("Quiet", members, 2, 2, 0));
    ASSERT_TRUE(message.AddRecipient("to@x.org", nullptr, 1));
    ASSERT_TRUE(message.AddRecipient("bcc@x.org", nullptr, 3));
    ASSERT_TRUE(message.AddReplyTo("reply@x.org", nullptr)); // not a recipient
    ASSERT_EQ(message.EnvelopeRecipientCount(), 5);
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        order.push_back(AddressOf(message.EnvelopeRecipientAt(i)));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"to@x.org", "bcc@x.org", "g1@x.org", "g2@x.org",
                                               "b1@x.org"}));
    EXPECT_EQ(message.EnvelopeRecipientAt(5), nullptr);
    EXPECT_EQ(message.EnvelopeRecipientAt(-1), nullptr);

    // The index follows later changes of the group lists.
    ASSERT_TRUE(message.AddRecipientsGroup("To group", bcc_members, 1, 1, 1));
    // The envelope was already read above, so an index that is not rebuilt would fail here. A To
    // group goes ahead of the Cc and Bcc groups: its b1 takes place 2 and pushes g1 from 2 to 3.
    EXPECT_EQ(message.EnvelopeRecipientCount(), 6);
    EXPECT_EQ(AddressOf(message.EnvelopeRecipientAt(2)), "b1@x.org");
    EXPECT_EQ(AddressOf(message.EnvelopeRecipientAt(3)), "g1@x.org");
}

TEST(ComposedMessage, EntitiesAndMixedContentExcludeEachOther) {
    ComposedMessage message;
    ASSERT_TRUE(message.SetBody("text", nullptr, nullptr, 0));
    ASSERT_TRUE(message.AddMimeEntity("part", "plain", nullptr, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(message.Body().text.IsNull());
    EXPECT_EQ(message.EntityCount(), 1);
    // Setting the body removes the entities again, even when the body is refused.
    EXPECT_FALSE(message.SetBody("text", "bad/subtype", nullptr, 0));
    EXPECT_EQ(message.LastError(), EmailResult::InvalidSubtype);
    EXPECT_EQ(message.EntityCount(), 0);
    EXPECT_TRUE(message.Body().text.IsNull());
}

TEST(ComposedMessage, CopyIsDeepAndIndependent) {
    ComposedMessage source;
    Fill(source);
    // The refused author sets an error for the copy to carry over. The successful Serialize after
    // it leaves that error standing.
    ASSERT_FALSE(source.AddAuthor("no-at-sign", nullptr));
    ASSERT_TRUE(source.Serialize(1));

    ComposedMessage copy;
    copy = source;
    EXPECT_EQ(copy.LastError(), EmailResult::InvalidAddress);
    EXPECT_EQ(copy.SerializedText().View(), source.SerializedText().View());
    EXPECT_EQ(copy.AuthorCount(), 1);
    EXPECT_NE(copy.AuthorAt(0)->Address(), source.AuthorAt(0)->Address());
    EXPECT_STREQ(copy.AuthorAt(0)->Address(), "a@x.org");
    EXPECT_STREQ(copy.Sender().Address(), "s@x.org");
    EXPECT_EQ(copy.EnvelopeRecipientCount(), source.EnvelopeRecipientCount());
    EXPECT_EQ(copy.Subject().View(), "Subject");
    EXPECT_EQ(copy.Body().text.View(), "body");

    // 127 sets the seven bits from 1 to 64, so the copy loses its lists while the source must keep
    // all of its own.
    copy.ClearContents(127);
    ASSERT_TRUE(copy.SetSubject("Other"));
    EXPECT_EQ(source.AuthorCount(), 1);
    EXPECT_EQ(source.EnvelopeRecipientCount(), 9);
    EXPECT_EQ(source.Subject().View(), "Subject");

    ComposedMessage& same = copy;
    copy = same; // self-assignment changes nothing
    EXPECT_EQ(copy.Subject().View(), "Other");
}

// No time is measured: if each add or lookup walked the whole list, 101000 entries would cost
// billions of steps and the test would visibly crawl.
TEST(ComposedMessage, ManyRecipientsAreAddedAndWalkedInLinearTime) {
    ComposedMessage message;
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        std::string address = "user" + std::to_string(i) + "@example.com";
        ASSERT_TRUE(message.AddRecipient(address.c_str(), nullptr, 1 + i % 3));
    }
    Mailbox member("member@example.com", nullptr);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(message.AddRecipientsGroup("G", &member, 1, 1, 1));
    }
    ASSERT_EQ(message.EnvelopeRecipientCount(), count + 1000);
    int found = 0;
    for (int i = 0; i < count + 1000; ++i) {
        found += message.EnvelopeRecipientAt(i) != nullptr;
    }
    EXPECT_EQ(found, count + 1000);
    ASSERT_TRUE(message.AddAuthor("a@example.com", nullptr));
    ASSERT_TRUE(message.Serialize(0));
    EXPECT_GT(message.SerializedText().Length(), 1500000u);
}

// A line may hold 78 characters without its CR LF, and the count starts again after each break, so
// 78 + 78 passes while 79 in either line fails. CR and LF are accepted only as a pair, which is
// why a CR at the very end fails too.
TEST(SevenBitText, AcceptsShortCrLfLinesOnly) {
    EXPECT_TRUE(IsSevenBitText(nullptr));
    EXPECT_TRUE(IsSevenBitText(""));
    EXPECT_TRUE(IsSevenBitText(std::string(78, 'a').c_str()));
    EXPECT_FALSE(IsSevenBitText(std::string(79, 'a').c_str()));
    EXPECT_TRUE(IsSevenBitText((std::string(78, 'a') + "\r\n" + std::string(78, 'b')).c_str()));
    EXPECT_FALSE(IsSevenBitText((std::string(78, 'a') + "\r\n" + std::string(79, 'b')).c_str()));
    EXPECT_FALSE(IsSevenBitText("a\nb"));
    EXPECT_FALSE(IsSevenBitText("a\rb"));
    EXPECT_FALSE(IsSevenBitText("a\r"));
    EXPECT_FALSE(IsSevenBitText("caf\xe9"));
    EXPECT_TRUE(IsSevenBitText("a\r\n\r\nb\r\n"));
}

} // namespace
} // namespace xamo
