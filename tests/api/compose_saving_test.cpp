// Saving messages to files: the check order, the overwrite flag and the draft's own field.
#include "../compose/compose_test_support.h"
#include "compose/composed_message.h"
#include "api/message_handle.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

using testing::ReadFile;
using testing::TempPath;
using testing::WriteFile;

// Each test gets a fresh composed message and a path to save to. TearDown removes the saved file,
// since one left behind would make a later save without the overwrite flag fail.
class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Xamo_EmailAllocateMessage(&message_), XAMO_SUCCESS);
        path_ = TempPath("saved.eml");
    }
    void TearDown() override {
        Xamo_EmailFreeMessage(&message_);
        platform::RemoveFile(path_.c_str());
    }
    // Reaches behind the handle for state that the tests read directly. The cast is unchecked, so
    // it holds only while message_ is of the composed kind.
    ComposedMessage& M() { return *static_cast<ComposedMessage*>(message_->object); }

    XamoMessageHandle* message_ = nullptr;
    std::string path_;
};

TEST_F(Saving, ChecksHandleThenPathThenKind) {
    EXPECT_EQ(Xamo_EmailSaveMessage(nullptr, path_.c_str(), 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSaveMessage(nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailSaveMessage(message_, nullptr, 0), XAMO_INVALID_PARAMETER);
    XamoMessageHandle* entity = NewMessageHandle(MessageKind::Entity, nullptr);
    ASSERT_NE(entity, nullptr);
    // The kind is wrong here and the path is null: the parameter error shows that the path is
    // checked before the kind.
    EXPECT_EQ(Xamo_EmailSaveMessage(entity, nullptr, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailSaveMessage(entity, path_.c_str(), 0), XAMO_INVALID_HANDLE);
    // The record was made without an object, so it gets a kind that has none before it is
    // destroyed.
    entity->kind = 99;
    DestroyMessageHandle(entity);
    EXPECT_FALSE(platform::FileExists(path_.c_str()));
    EXPECT_EQ(M().HeaderCount(), 0); // a refused save adds no field
}

TEST_F(Saving, AnExistingFileIsKeptWithoutTheOverwriteFlag) {
    ASSERT_TRUE(WriteFile(path_, "keep me"));
    EXPECT_EQ(Xamo_EmailSaveMessage(message_, path_.c_str(), 0), XAMO_OPERATION_FAILED);
    EXPECT_EQ(ReadFile(path_), "keep me");
    EXPECT_EQ(M().HeaderCount(), 1); // the field was added before the file was tried
    // A flags value of 2 does not ask for overwriting. It is refused like 0, yet this attempt adds
    // a field too.
    EXPECT_EQ(Xamo_EmailSaveMessage(message_, path_.c_str(), 2), XAMO_OPERATION_FAILED);
    EXPECT_EQ(ReadFile(path_), "keep me");

    EXPECT_EQ(Xamo_EmailSaveMessage(message_, path_.c_str(), XAMO_SAVE_OVERWRITE), XAMO_SUCCESS);
    // Three fields: two from the refused attempts with flags 0 and 2, one from this save. The
    // empty line ends the header block and no body follows.
    EXPECT_EQ(ReadFile(path_), "X-Unsent: 1\r\nX-Unsent: 1\r\nX-Unsent: 1\r\n\r\n");
    EXPECT_TRUE(M().SerializedText().IsNull()); // released after writing
}

TEST_F(Saving, APathThatCannotBeCreatedFails) {
    std::string bad = TempPath("no-such-folder") + "/x/message.eml";
    EXPECT_EQ(Xamo_EmailSaveMessage(message_, bad.c_str(), 1), XAMO_OPERATION_FAILED);
}

TEST_F(Saving, AParsedMessageIsWrittenAsItWasRead) {
    ASSERT_EQ(Xamo_EmailSetSubject(message_, "Saved twice"), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSetBody(message_, "text\r\n", 1, nullptr, nullptr, 0), XAMO_SUCCESS);
    ASSERT_EQ(Xamo_EmailSaveMessage(message_, path_.c_str(), 0), XAMO_SUCCESS);
    std::string draft = ReadFile(path_);

    XamoMessageHandle* parsed = nullptr;
    ASSERT_EQ(Xamo_EmailLoadMessage(&parsed, path_.c_str()), XAMO_SUCCESS);
    std::string copy = TempPath("copy.eml");
    EXPECT_EQ(Xamo_EmailSaveMessage(parsed, copy.c_str(), 0), XAMO_SUCCESS);
    // Equal text shows that saving a parsed message adds no X-Unsent field, although saving the
    // draft did.
    EXPECT_EQ(ReadFile(copy), draft);
    EXPECT_EQ(Xamo_EmailSaveMessage(parsed, copy.c_str(), 0), XAMO_OPERATION_FAILED);
    Xamo_EmailFreeMessage(&parsed);
    platform::RemoveFile(copy.c_str());
}

} // namespace
} // namespace xamo
