#include "core/mailbox.h"

#include <gtest/gtest.h>

namespace xamo {
namespace {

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
