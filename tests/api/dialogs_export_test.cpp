// The dialog exports' argument checks and the help fields, on every platform. The dialogs
// themselves are driven by tests/ui under wine; elsewhere they report DialogError.
#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Serves only as an address to store and compare; no test here calls it.
int32_t XAMO_CALL NoHelp(uintptr_t, int32_t, uintptr_t) {
    return 0;
}

// Holds one handle of each kind, since the view dialog takes parsed messages and the send dialog
// composed ones. The parsed one has to be loaded from a real file, which SetUp writes first.
class DialogExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Xamo_EmailAllocateMessage(&composed_), 1);
        const char text[] = "From: a@example.com\r\nSubject: s\r\n\r\nbody\r\n";
        path_ = ::testing::TempDir() + "dialog_export_test.eml";
        FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // One octet less than the array keeps the terminator out of the message, and the binary
        // mode above keeps the CRLF line ends as they are.
        std::fwrite(text, 1, sizeof text - 1, file);
        std::fclose(file);
        ASSERT_EQ(Xamo_EmailLoadMessage(&parsed_, path_.c_str()), 1);
    }
    void TearDown() override {
        Xamo_EmailFreeMessage(&composed_);
        Xamo_EmailFreeMessage(&parsed_);
        std::remove(path_.c_str());
    }

    XamoMessageHandle* composed_ = nullptr;
    XamoMessageHandle* parsed_ = nullptr;
    std::string path_;
};

// The wrong handles give the same result on every platform, so they are checked before the dialog
// is tried. Otherwise a build without dialogs would answer with the dialog error here as well.
TEST_F(DialogExportTest, HandlesAreCheckedFirst) {
    EXPECT_EQ(Xamo_EmailShowViewDialog(nullptr, nullptr, "t", 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailShowViewDialog(composed_, nullptr, "t", 0), XAMO_INVALID_HANDLE);
    XamoSession* session = nullptr;
    ASSERT_EQ(Xamo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), 1);
    EXPECT_EQ(Xamo_EmailSmtpShowSendDialog(nullptr, composed_, nullptr, nullptr, 0, nullptr, 0),
              XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSmtpShowSendDialog(session, nullptr, nullptr, nullptr, 0, nullptr, 0),
              XAMO_INVALID_HANDLE);
    // The session is valid and the message is not null, but it is parsed, and only a composed
    // message can be sent.
    EXPECT_EQ(Xamo_EmailSmtpShowSendDialog(session, parsed_, nullptr, nullptr, 0, nullptr, 0),
              XAMO_INVALID_HANDLE);
#ifndef _WIN32
    // Only the Windows build has dialogs.
    EXPECT_EQ(Xamo_EmailShowViewDialog(parsed_, nullptr, "t", 0), XAMO_DIALOG_ERROR);
    EXPECT_EQ(Xamo_EmailSmtpShowSendDialog(session, composed_, nullptr, nullptr, 0, nullptr, 0),
              XAMO_DIALOG_ERROR);
#endif
    Xamo_EmailDestroySmtpSession(&session);
}

TEST_F(DialogExportTest, HelpCallbackIsStoredInAHandleOfAnyKind) {
    EXPECT_EQ(Xamo_EmailSetDlgHelpCallback(nullptr, 1, &NoHelp, 2), XAMO_INVALID_HANDLE);
    EXPECT_EQ(composed_->help_callback, nullptr);
    for (XamoMessageHandle* handle : {composed_, parsed_}) {
        // The two values differ, so storing them in each other's field would be noticed.
        ASSERT_EQ(Xamo_EmailSetDlgHelpCallback(handle, 7, &NoHelp, 9), XAMO_SUCCESS);
        EXPECT_EQ(handle->help_value, 7u);
        EXPECT_EQ(handle->help_callback, &NoHelp);
        EXPECT_EQ(handle->help_user_value, 9u);
        // A null callback is accepted and clears the stored one.
        ASSERT_EQ(Xamo_EmailSetDlgHelpCallback(handle, 0, nullptr, 0), XAMO_SUCCESS);
        EXPECT_EQ(handle->help_callback, nullptr);
    }
}

} // namespace
