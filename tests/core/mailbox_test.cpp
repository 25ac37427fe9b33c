#include "core/mailbox.h"

#include <gtest/gtest.h>

namespace xamo {
namespace {

struct AddressCase {
    const char* address;
    bool valid;
};

class MailboxAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(MailboxAddress, IsValidOnlyWithOneInnerAt) {
    Mailbox mailbox(GetParam().address, nullptr);
    EXPECT_EQ(mailbox.IsAddressValid(), GetParam().valid) << (GetParam().address ? GetParam().address : "(null)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxAddress,
    testing::Values(AddressCase{"joe@example.com", true}, AddressCase{"j oe@x", true},
                    AddressCase{".a..@.b.", true}, AddressCase{"@example.com", false},
                    AddressCase{"joe@", false}, AddressCase{"a@b@c", false},
                    AddressCase{"joe", false}, AddressCase{"", false},
                    AddressCase{nullptr, false}, AddressCase{"j\xe9@x", false},
                    AddressCase{"a\r\n b@x", true}, AddressCase{"a\nb@x", false},
                    AddressCase{"a@b\r\n", false}));

struct NameCase {
    const char* name;
    bool valid;
};

class MailboxDisplayName : public testing::TestWithParam<NameCase> {};

TEST_P(MailboxDisplayName, IsValidWhenHeaderText) {
    Mailbox mailbox("a@b", GetParam().name);
    EXPECT_EQ(mailbox.IsDisplayNameValid(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailboxDisplayName,
                         testing::Values(NameCase{nullptr, true}, NameCase{"", true},
                                         NameCase{"Joe Bloggs", true},
                                         NameCase{"Joe\nBloggs", false},
                                         NameCase{"Joe\r\n Bloggs", true},
                                         NameCase{"Joe Bloggs\r\n", false},
                                         NameCase{"Jos\xe9", false}));

TEST(Mailbox, SettersReplaceAndCopy) {
    char address[] = "a@b";
    Mailbox mailbox(address, "Name");
    address[0] = 'z';
    EXPECT_STREQ(mailbox.Address(), "a@b");
    EXPECT_STREQ(mailbox.SetDisplayName(nullptr), nullptr);
    EXPECT_EQ(mailbox.DisplayName(), nullptr);
    EXPECT_STREQ(mailbox.SetAddress("c@d"), "c@d");

    Mailbox copy = mailbox;
    EXPECT_NE(copy.Address(), mailbox.Address());
    EXPECT_STREQ(copy.Address(), "c@d");
    mailbox.Clear();
    EXPECT_EQ(mailbox.Address(), nullptr);
    EXPECT_STREQ(copy.Address(), "c@d");
}

} // namespace
} // namespace xamo
