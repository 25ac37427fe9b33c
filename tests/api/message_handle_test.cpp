/*
 * Message handle records are created, checked for their kind and freed here, and the library entry
 * point is tested for the module it stores. Freeing takes the address of the caller's variable and
 * sets it to null, which is how a second free is recognised.
 */
#include "core/entry_point.h"
#include "api/message_handle.h"
#include "core/module_handle.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

namespace xamo {
namespace {

TEST(MessageHandle, FreeChecksTheVariableThenTheHandle) {
    EXPECT_EQ(Xamo_EmailFreeMessage(nullptr), XAMO_INVALID_PARAMETER);
    XamoMessageHandle* handle = nullptr;
    EXPECT_EQ(Xamo_EmailFreeMessage(&handle), XAMO_INVALID_HANDLE);
}

TEST(MessageHandle, FreeingTwiceReportsAnInvalidHandleTheSecondTime) {
    // A record of a kind without an object: freeing releases just the record.
    XamoMessageHandle* handle = NewMessageHandle(static_cast<MessageKind>(99), nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->help_callback, nullptr);
    EXPECT_EQ(Xamo_EmailFreeMessage(&handle), XAMO_SUCCESS);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Xamo_EmailFreeMessage(&handle), XAMO_INVALID_HANDLE);
}

TEST(MessageHandle, ObjectOfChecksTheKind) {
    int object = 7;
    XamoMessageHandle* handle = NewMessageHandle(MessageKind::Parsed, &object);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ObjectOf<int>(handle, MessageKind::Parsed), &object);
    EXPECT_EQ(ObjectOf<int>(handle, MessageKind::Composed), nullptr);
    EXPECT_EQ(ObjectOf<int>(nullptr, MessageKind::Parsed), nullptr);
    // Destroying the record as a parsed message would also release its object, which lives on the
    // stack here. Clearing the object and changing the kind leaves only the record to release.
    handle->object = nullptr; // the test owns the int
    handle->kind = 99;
    DestroyMessageHandle(handle);
}

TEST(EntryPoint, StoresTheModuleOnlyOnProcessAttach) {
    int module = 0;
    int other = 0;
    EXPECT_EQ(HandleEntryPoint(&module, kProcessAttach, nullptr), 1);
    EXPECT_EQ(ModuleHandle(), &module);
    // Each of these passes a different module, so storing it would show. Detaching does not clear
    // the stored one either.
    for (unsigned long reason : {kProcessDetach, kThreadAttach, kThreadDetach}) {
        EXPECT_EQ(HandleEntryPoint(&other, reason, nullptr), 1);
        EXPECT_EQ(ModuleHandle(), &module);
    }
}

} // namespace
} // namespace xamo
