// The three header field exports, through handle records of the reading kinds.
#include "api/message_handle.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace xamo {
namespace {

// The entity has four fields but three distinct names, because the second Received differs only in
// letter case. One value is folded and one is empty. The handle owns the entity, so TearDown frees
// both.
class HeaderExports : public ::testing::Test {
protected:
    void SetUp() override {
        auto* entity = new MimeEntity("Subject: hello\r\n\tworld\r\nReceived: one\r\n"
                                      "RECEIVED: two\r\nX-Empty:\r\n\r\nbody");
        entity->SplitHeaderBlock(false);
        handle_ = NewMessageHandle(MessageKind::Entity, entity);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { Xamo_EmailFreeMessage(&handle_); }
    XamoMessageHandle* handle_ = nullptr;
};

TEST_F(HeaderExports, CountsDistinctNames) {
    int32_t count = -5;
    EXPECT_EQ(Xamo_EmailGetHeadersCount(handle_, &count), 1);
    // Subject, Received and X-Empty; the repeated RECEIVED is not counted again.
    EXPECT_EQ(count, 3);
}

TEST_F(HeaderExports, ByNameFollowsTheTextReturnProtocol) {
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "subject", nullptr, &size, 0), 1);
    EXPECT_EQ(size, 14); // "hello\r\n\tworld" plus the NUL
    std::string buffer(static_cast<std::size_t>(size), 'X');
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "SUBJECT", &buffer[0], &size, 0), 1);
    // After the fetch the size is the length alone, so it drops from 14 to 13. The fold is kept as
    // it stands in the source.
    EXPECT_EQ(size, 13);
    EXPECT_STREQ(buffer.c_str(), "hello\r\n\tworld");

    char small[8];
    size = sizeof small;
    // The last argument picks the occurrence, counted from 0: 1 gives the second field. A negative
    // value, as in the next call, gives the last one.
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "received", small, &size, 1), 1);
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(small, "two");
    size = sizeof small;
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "received", small, &size, -1), 1);
    EXPECT_STREQ(small, "two");

    char ten[10] = "XXXXXXXXX";
    size = sizeof ten;
    // There are two occurrences, 0 and 1, so 2 reads as an absent text: the call returns 1, the
    // buffer is emptied and the size becomes 0.
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "received", ten, &size, 2), 1);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(ten, "");
    size = sizeof ten;
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, nullptr, ten, &size, 0), 1);
    EXPECT_EQ(size, 0);
    size = 10;
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "missing", nullptr, &size, 0), 1);
    // An absent text still needs room for its terminator.
    EXPECT_EQ(size, 1);
    size = sizeof ten;
    std::strcpy(ten, "XXXXXXXXX");
    // A field with an empty value gives the same result as a missing one, so a caller cannot tell
    // them apart by this call.
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "x-empty", ten, &size, 0), 1);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(ten, "");
}

TEST_F(HeaderExports, ByIndexGivesNameAsSpelledAndChosenOccurrence) {
    char name[32];
    char value[32];
    int32_t name_size = sizeof name;
    int32_t value_size = sizeof value;
    // The index counts distinct names. The name keeps the spelling of its first occurrence, even
    // though the value "two" comes from the field spelled RECEIVED.
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(handle_, 1, name, &name_size, value, &value_size, 1), 1);
    EXPECT_STREQ(name, "Received");
    EXPECT_EQ(name_size, 8);
    EXPECT_STREQ(value, "two");
    EXPECT_EQ(value_size, 3);

    name_size = 0;
    value_size = 0;
    // Any negative index is not counted back from the end: -2 gives the last name, X-Empty, and
    // not Received, which would need 9.
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(handle_, -2, nullptr, &name_size, nullptr, &value_size, 0),
              1);
    EXPECT_EQ(name_size, 8); // "X-Empty" plus the NUL
    EXPECT_EQ(value_size, 1);

    name_size = sizeof name;
    value_size = sizeof value;
    // Valid indexes are 0 to 2. An index past them is no error: both texts come back empty.
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(handle_, 3, name, &name_size, value, &value_size, 0), 1);
    EXPECT_EQ(name_size, 0);
    EXPECT_EQ(value_size, 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "");
}

TEST_F(HeaderExports, ChecksComeInTheDocumentedOrder) {
    int32_t count = 0;
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetHeadersCount(nullptr, nullptr), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetHeadersCount(handle_, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetHeaderByName(nullptr, "a", nullptr, nullptr, 0), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetHeaderByName(handle_, "a", nullptr, nullptr, 0), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0),
              XAMO_INVALID_HANDLE);
    // Both size pointers are required, even when the name and value buffers are null. This call
    // lacks the value size, the next one the name size.
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(handle_, 0, nullptr, &size, nullptr, nullptr, 0),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(handle_, 0, nullptr, nullptr, nullptr, &size, 0),
              XAMO_INVALID_PARAMETER);

    // A handle of another kind: the null pointer is reported first, then the kind.
    MessageHandle other{};
    other.kind = 1;
    EXPECT_EQ(Xamo_EmailGetHeadersCount(&other, nullptr), XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetHeadersCount(&other, &count), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetHeaderByName(&other, "a", nullptr, &size, 0), XAMO_INVALID_HANDLE);
    other.kind = 7;
    EXPECT_EQ(Xamo_EmailGetHeaderByIndex(&other, 0, nullptr, &size, nullptr, &size, 0),
              XAMO_INVALID_HANDLE);
}

TEST(HeaderExportsFree, EntityHandleIsFreedWithItsEntity) {
    XamoMessageHandle* handle = NewMessageHandle(MessageKind::Entity, new MimeEntity("A: b"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Xamo_EmailFreeMessage(&handle), 1);
    EXPECT_EQ(handle, nullptr);
    // The first call set the variable to null, so a second free is reported and does not touch the
    // released record.
    EXPECT_EQ(Xamo_EmailFreeMessage(&handle), XAMO_INVALID_HANDLE);
}

} // namespace
} // namespace xamo
