#include "parse/address_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xamo {
namespace {

// A readable picture of a parsed list: "addr|name" per mailbox (name "-" when
// null, address "-" when null), groups as "name:[members]".
struct Picture {
    std::vector<std::string> mailboxes;
    std::vector<std::string> groups;
};

std::string Show(const Mailbox& mailbox) {
    std::string text = mailbox.Address() ? mailbox.Address() : "-";
    text += "|";
    text += mailbox.DisplayName() ? mailbox.DisplayName() : "-";
    return text;
}

Picture Read(const char* field) {
    AddressList list;
    list.WorkingText() = FieldText(field);
    ParseAddressList(list);
    Picture picture;
    for (const Mailbox& mailbox : list.Mailboxes()) {
        picture.mailboxes.push_back(Show(mailbox));
    }
    for (const MailboxGroup& group : list.Groups()) {
        std::string text = std::string(group.Name().View()) + ":[";
        for (std::int32_t i = 0; i < group.MemberCount(); ++i) {
            text += (i ? "," : "") + Show(group.MemberAt(i));
        }
        picture.groups.push_back(text + "]");
    }
    return picture;
}

struct ListCase {
    const char* what;
    const char* field;
    std::vector<std::string> mailboxes;
    std::vector<std::string> groups;
};

class AddressListReading : public testing::TestWithParam<ListCase> {};

TEST_P(AddressListReading, GivesMailboxesAndGroups) {
    const ListCase& c = GetParam();
    Picture picture = Read(c.field);
    EXPECT_EQ(picture.mailboxes, c.mailboxes) << c.what;
    EXPECT_EQ(picture.groups, c.groups) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressListReading,
    testing::Values(
        ListCase{"name and angle address",
                 "Joe Bloggs <joe@example.com>",
                 {"joe@example.com|Joe Bloggs"},
                 {}},
        ListCase{"quoted name holding a comma",
                 "\"Bloggs, Joe\" <joe@x.org>, ann@y.org",
                 {"joe@x.org|Bloggs, Joe", "ann@y.org|-"},
                 {}},
        ListCase{"comment after the address",
                 "joe@example.com (Joe at work)",
                 {"joe@example.com|-"},
                 {}},
        ListCase{"bare address", "joe@example.com", {"joe@example.com|-"}, {}},
        ListCase{"empty angle brackets", "Undisclosed <>", {"-|Undisclosed"}, {}},
        ListCase{"group with two members",
                 "Team: a@x.org, \"B\" <b@x.org>;",
                 {},
                 {"Team:[a@x.org|-,b@x.org|B]"}},
        ListCase{
            "group without members", "undisclosed-recipients:;", {}, {"undisclosed-recipients:[]"}},
        ListCase{"empty elements", ", a@x.org,, b@x.org", {"a@x.org|-", "b@x.org|-"}, {}},
        ListCase{"trailing comma", "a@x.org,", {"a@x.org|-"}, {}},
        ListCase{"encoded display name",
                 "=?ISO-8859-1?Q?Andr=E9?= Pirard <pirard@ulg.ac.be>",
                 {"pirard@ulg.ac.be|Andr\xe9 Pirard"},
                 {}},
        ListCase{"escaped quote in quoted name",
                 "\"Joe \\\"JB\\\" Bloggs\" <joe@x.org>",
                 {"joe@x.org|Joe \"JB\" Bloggs"},
                 {}},
        ListCase{"only a comment", "(nobody here)", {}, {}},
        ListCase{"mailboxes around a group",
                 "first@x.org, Friends: f1@y.org, f2@y.org;, last@z.org",
                 {"first@x.org|-", "last@z.org|-"},
                 {"Friends:[f1@y.org|-,f2@y.org|-]"}},
        ListCase{"quoted local part keeps its space",
                 "\"joe bloggs\"@example.com",
                 {"joe bloggs@example.com|-"},
                 {}},
        ListCase{
            "domain literal keeps its brackets", "joe@[192.168.0.1]", {"joe@[192.168.0.1]|-"}, {}},
        ListCase{"comma inside a domain literal does not split",
                 "a@[1,2], b@x",
                 {"a@[1,2]|-", "b@x|-"},
                 {}},
        ListCase{"source route is split at its commas",
                 "<@a,@b:joe@x.org>",
                 {"@a|-"},
                 {"@b:[joe@x.org|-]"}},
        ListCase{"text after the closing bracket is ignored",
                 "Joe <joe@x.org> extra",
                 {"joe@x.org|Joe"},
                 {}},
        ListCase{"folded field",
                 "Joe\r\n <joe@x.org>,\r\n\tAnn <ann@y.org>",
                 {"joe@x.org|Joe", "ann@y.org|Ann"},
                 {}},
        ListCase{"unclosed comment drops the rest", "a@x.org, (b@y.org", {"a@x.org|-"}, {}},
        ListCase{"encoded group name", "=?UTF-8?B?R3J1cHBl?=: a@x;", {}, {"Gruppe:[a@x|-]"}},
        ListCase{"group colon followed by a comma", "G:, a@x;", {}, {"G:[a@x|-]"}},
        ListCase{"empty field", "", {}, {}}));

TEST(AddressList, NullWorkingTextGivesEmptyList) {
    AddressList list;
    ParseAddressList(list);
    EXPECT_EQ(list.MailboxCount(), 0);
    EXPECT_EQ(list.GroupCount(), 0);
}

TEST(AddressList, ParsingAgainReplacesEverything) {
    AddressList list;
    list.WorkingText() = FieldText("a@x, G: b@y;");
    ParseAddressList(list);
    ASSERT_EQ(list.MailboxCount(), 1);
    list.WorkingText() = FieldText("c@z");
    ParseAddressList(list);
    ASSERT_EQ(list.MailboxCount(), 1);
    EXPECT_STREQ(list.Mailboxes()[0].Address(), "c@z");
    EXPECT_EQ(list.GroupCount(), 0);
}

TEST(AddressList, NumbersGroupMembersAfterOwnMailboxes) {
    AddressList list;
    list.WorkingText() = FieldText("one@x, G1: a@y, b@y;, G2: c@z;, two@x");
    ParseAddressList(list);
    EXPECT_EQ(list.CountWithGroups(false), 2);
    EXPECT_EQ(list.CountWithGroups(true), 5);
    const char* expected[] = {"one@x", "two@x", "a@y", "b@y", "c@z"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(list.MailboxAt(i, true), nullptr) << i;
        EXPECT_STREQ(list.MailboxAt(i, true)->Address(), expected[i]);
    }
    EXPECT_EQ(list.MailboxAt(5, true), nullptr);
    EXPECT_EQ(list.MailboxAt(2, false), nullptr);
    EXPECT_EQ(list.MailboxAt(-1, true), nullptr);
}

TEST(AddressList, ReadsStretchesByPosition) {
    FieldText text("xx Joe <joe@x.org> yy");
    Mailbox mailbox("old@x", "Old");
    ParseMailbox(text, 3, -17,
                 mailbox); // negative positions count as their absolute value
    EXPECT_STREQ(mailbox.Address(), "joe@x.org");
    EXPECT_STREQ(mailbox.DisplayName(), "Joe");
    ParseMailbox(text, 5, 4, mailbox); // start beyond end reads nothing
    EXPECT_EQ(mailbox.Address(), nullptr);
    EXPECT_EQ(mailbox.DisplayName(), nullptr);
    ParseMailbox(text, 0, 99, mailbox);
    EXPECT_EQ(mailbox.Address(), nullptr);

    FieldText group_text("G: a@b, c@d; ignored");
    MailboxGroup group;
    ParseGroup(group_text, 0, 19, group);
    EXPECT_STREQ(group.Name().Chars(), "G");
    ASSERT_EQ(group.MemberCount(), 2);
    EXPECT_STREQ(group.MemberAt(1).Address(), "c@d");
}

TEST(AddressList, LongFieldsParseInLinearTime) {
    // 200,000 mailboxes and a 1 MB run of backslashes must not take quadratic
    // time.
    std::string field;
    for (int i = 0; i < 200000; ++i) {
        field += "Person " + std::to_string(i) + " <p" + std::to_string(i) + "@example.com>, ";
    }
    field += std::string(1 << 20, '\\');
    AddressList list;
    list.WorkingText() = FieldText(field.c_str());
    ParseAddressList(list);
    EXPECT_EQ(list.MailboxCount(), 200001);
}

} // namespace
} // namespace xamo
