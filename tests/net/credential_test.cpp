// Credentials: owned copies that are replaced and cleared cleanly, and the wipe of working copies.
#include "net/credential.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace xamo {
namespace {

TEST(CredentialTest, HoldsACopyAndReplacesIt) {
    char text[] = "s3cret";
    Credential secret;
    EXPECT_TRUE(secret.IsNull());
    ASSERT_TRUE(secret.Set(text));
    text[0] = 'X';
    EXPECT_STREQ(secret.Chars(), "s3cret");
    EXPECT_EQ(secret.Length(), 6u);
    ASSERT_TRUE(secret.Set("other"));
    EXPECT_STREQ(secret.Chars(), "other");
    ASSERT_TRUE(secret.Set(""));
    EXPECT_FALSE(secret.IsNull());
    EXPECT_EQ(secret.Length(), 0u);
    ASSERT_TRUE(secret.Set(nullptr));
    EXPECT_TRUE(secret.IsNull());
    EXPECT_EQ(secret.Length(), 0u);
}

// Mechanism answers hold NUL octets of their own (PLAIN) and are built piece by piece.
TEST(CredentialTest, AssignAndAppendKeepEveryOctet) {
    Credential answer;
    ASSERT_TRUE(answer.Assign("\0alice", 6));
    ASSERT_TRUE(answer.Append("\0", 1));
    ASSERT_TRUE(answer.Append("s3cret"));
    EXPECT_EQ(std::string(answer.Chars(), answer.Length()), std::string("\0alice\0s3cret", 13));
    EXPECT_EQ(answer.Chars()[answer.Length()], '\0');
    ASSERT_TRUE(answer.Assign("", 0));
    EXPECT_FALSE(answer.IsNull());
    EXPECT_EQ(answer.Length(), 0u);
}

TEST(CredentialTest, WipeMemoryOverwritesEveryOctet) {
    char block[] = "PASS s3cret\r\n";
    WipeMemory(block, sizeof block);
    for (char c : block) {
        EXPECT_EQ(c, '\0');
    }
}

} // namespace
} // namespace xamo
