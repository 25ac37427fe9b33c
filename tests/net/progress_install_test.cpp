// ProgressInstall: a caller's progress callback is in place for one operation only, and is
// removed however the operation ends.
#include "net/connection.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace xamo {
namespace {

int32_t XAMO_CALL OnSend(XamoSession*, uint32_t, uint32_t, uintptr_t) {
    return 1;
}
int32_t XAMO_CALL OnReceive(XamoSession*, uint32_t, uintptr_t) {
    return 1;
}

class ProgressInstallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session_, "127.0.0.1", 25), 1); }
    void TearDown() override { EXPECT_EQ(Xamo_EmailDestroySmtpSession(&session_), 1); }
    Connection& Session() { return *Connection::FromHandle(session_); }
    XamoSession* session_ = nullptr;
};

TEST_F(ProgressInstallTest, InstallsForItsScopeAndRemovesAfter) {
    {
        ProgressInstall send(Session(), &OnSend, 7);
        ProgressInstall receive(Session(), &OnReceive, 9);
        // What is in place now is what the scope installed.
        EXPECT_EQ(Session().SetSendProgress(&OnSend, 7), &OnSend);
        EXPECT_EQ(Session().SetReceiveProgress(&OnReceive, 9), &OnReceive);
    }
    EXPECT_EQ(Session().SetSendProgress(nullptr, 0), nullptr);
    EXPECT_EQ(Session().SetReceiveProgress(nullptr, 0), nullptr);
}

TEST_F(ProgressInstallTest, ANullCallbackInstallsNothingAndLeavesNoneBehind) {
    {
        ProgressInstall send(Session(), static_cast<SendProgressCallback>(nullptr), 7);
        EXPECT_EQ(Session().SetSendProgress(nullptr, 0), nullptr);
        Session().SetSendProgress(&OnSend, 3); // set meanwhile: still removed at the end
    }
    EXPECT_EQ(Session().SetSendProgress(nullptr, 0), nullptr);
}

TEST_F(ProgressInstallTest, RemovesWhenTheOperationEndsByAnException) {
    try {
        ProgressInstall receive(Session(), &OnReceive, 1);
        throw std::runtime_error("ended early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Session().SetReceiveProgress(nullptr, 0), nullptr);
}

} // namespace
} // namespace xamo
