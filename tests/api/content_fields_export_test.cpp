// The ten content field and entity body exports, through entity handle records.
#include "api/message_handle.h"
#include "parse/mime_entity.h"

#include "xamoemail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace xamo {
namespace {

using Getter = int32_t(XAMO_CALL*)(XamoMessageHandle*, char*, int32_t*);

// The header block is split before the entity is wrapped, so the getters find its fields and body
// ready. The record takes over the entity: callers release both with Xamo_EmailFreeMessage and
// must not delete the entity themselves.
XamoMessageHandle* EntityHandle(const char* text) {
    auto* entity = new MimeEntity(text);
    entity->SplitHeaderBlock(false);
    return NewMessageHandle(MessageKind::Entity, entity);
}

// Calls a getter once for the size, then with a buffer of exactly that size.
std::string Get(Getter getter, XamoMessageHandle* handle) {
    // The first call counts the terminator, the second does not: for "Text" the size goes from 5
    // to 4. The buffer is filled with 'X', so a terminator that was not written would show up in
    // the length comparison.
    int32_t size = 0;
    EXPECT_EQ(getter(handle, nullptr, &size), 1);
    std::string buffer(static_cast<std::size_t>(size), 'X');
    EXPECT_EQ(getter(handle, &buffer[0], &size), 1);
    EXPECT_EQ(static_cast<std::size_t>(size), std::char_traits<char>::length(buffer.c_str()));
    return std::string(buffer.c_str());
}

// Fetches in one call with a fixed buffer, so it suits values of at most 127 characters. An
// attribute that is absent also returns 1 and gives the empty text.
std::string GetParameter(int32_t(XAMO_CALL* getter)(XamoMessageHandle*, const char*, char*,
                                                    int32_t*),
                         XamoMessageHandle* handle, const char* attribute) {
    char buffer[128];
    int32_t size = sizeof buffer;
    EXPECT_EQ(getter(handle, attribute, buffer, &size), 1);
    return buffer;
}

class ContentExports : public ::testing::Test {
protected:
    void SetUp() override {
        // The fields mix letter case, comments, quoted values, a folded line and an escaped
        // character, so that each getter has something to strip or to keep. The Base64 body is
        // broken between two groups of four characters and decodes to six octets, the last of them
        // zero.
        handle_ =
            EntityHandle("Content-Type: Text/Plain (comment); Charset=\"utf-8\"; format=flowed\r\n"
                         "Content-Transfer-Encoding: (why) Base64\r\n"
                         "Content-Disposition: Attachment; filename=\"a/b.txt\"\r\n"
                         "Content-Description: =?utf-8?q?caf=C3=A9?=\r\n\tmenu\r\n"
                         "Content-ID: <part1.\\x@example.com> (first part)\r\n"
                         "\r\n"
                         "aGVs\r\nbG8A\r\n");
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { Xamo_EmailFreeMessage(&handle_); }
    XamoMessageHandle* handle_ = nullptr;
};

// Types and encoding keep their spelling but lose their comments, and attribute names match in any
// letter case. The description comes back raw, with its encoded word and its fold, and the raw
// body keeps its line break and its Base64 form.
TEST_F(ContentExports, FieldTextsAsTheirRulesGiveThem) {
    EXPECT_EQ(Get(Xamo_EmailGetContentType, handle_), "Text");
    EXPECT_EQ(Get(Xamo_EmailGetContentSubtype, handle_), "Plain");
    EXPECT_EQ(GetParameter(Xamo_EmailGetContentParameter, handle_, "charset"), "utf-8");
    EXPECT_EQ(GetParameter(Xamo_EmailGetContentParameter, handle_, "FORMAT"), "flowed");
    EXPECT_EQ(GetParameter(Xamo_EmailGetContentParameter, handle_, "missing"), "");
    EXPECT_EQ(GetParameter(Xamo_EmailGetContentParameter, handle_, nullptr), "");
    EXPECT_EQ(Get(Xamo_EmailGetDescription, handle_), "=?utf-8?q?caf=C3=A9?=\r\n\tmenu");
    EXPECT_EQ(Get(Xamo_EmailGetEncoding, handle_), "Base64");
    EXPECT_EQ(Get(Xamo_EmailGetDispositionType, handle_), "Attachment");
    EXPECT_EQ(GetParameter(Xamo_EmailGetDispositionParameter, handle_, "Filename"), "a/b.txt");
    EXPECT_EQ(Get(Xamo_EmailGetRawMimeEntityBody, handle_), "aGVs\r\nbG8A\r\n");
}

TEST_F(ContentExports, ContentIdKeepsBracketsAndDropsCommentAndEscapes) {
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetContentID(handle_, nullptr, &size), 1);
    // The size query gives an upper bound here: 23 characters and the terminator. The fetch drops
    // the backslash and reports the real length, 22. The space before the removed comment stays in
    // both.
    EXPECT_EQ(size, 24); // before the escape goes: "<part1.\x@example.com> " + NUL
    char buffer[64];
    size = sizeof buffer;
    EXPECT_EQ(Xamo_EmailGetContentID(handle_, buffer, &size), 1);
    EXPECT_STREQ(buffer, "<part1.x@example.com> ");
    EXPECT_EQ(size, 22);
}

TEST_F(ContentExports, DecodedBodyReportsTheOctetCountWithoutTerminator) {
    int32_t size = 0;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(handle_, nullptr, &size), 1);
    EXPECT_EQ(size, 6); // "hello" and a zero octet
    char buffer[8] = "XXXXXXX";
    // Five octets are one too few: the call still returns 1, copies nothing and reports 6. A
    // caller has to compare the sizes to notice.
    size = 5;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(handle_, buffer, &size), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(buffer[0], 'X');
    size = 6;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(handle_, buffer, &size), 1);
    // Six octets fit exactly because no terminator is added, so the seventh position still holds
    // 'X'. The lengths are given explicitly since the zero octet would end a C string early.
    EXPECT_EQ(std::string(buffer, 7), std::string("hello\0X", 7));
}

TEST_F(ContentExports, DecodedBody64FollowsTheSameProtocolWithA64BitSize) {
    // With a null buffer the incoming size is not used, so even a negative one is simply replaced.
    int64_t size = -3;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(handle_, nullptr, &size), 1);
    EXPECT_EQ(size, 6);
    char buffer[8] = "XXXXXXX";
    size = 5;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(handle_, buffer, &size), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(buffer[0], 'X');
    // Cut down to 32 bits this size would read as -1, so it also shows that the capacity is
    // compared in full width.
    size = INT64_MAX; // more room than the process has: still copies what there is
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(handle_, buffer, &size), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(buffer, 7), std::string("hello\0X", 7));
}

TEST(ContentExportsChecks, DecodedBody64ChecksHandleSizeAndKindInOrder) {
    XamoMessageHandle* handle = EntityHandle("A: b\r\n\r\nbody");
    ASSERT_NE(handle, nullptr);
    // A zeroed record on the stack is enough: its kind is refused before its null object matters,
    // and it is never passed to the free function.
    MessageHandle parsed{};
    parsed.kind = 2;
    int64_t size = 77;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(nullptr, nullptr, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(handle, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    // Both the size pointer and the kind are wrong here. The parameter error shows that the
    // pointer is checked first.
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(&parsed, nullptr, nullptr),
              XAMO_INVALID_PARAMETER);
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(&parsed, nullptr, &size), XAMO_INVALID_HANDLE);
    // None of the refused calls wrote to the size.
    EXPECT_EQ(size, 77);
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(handle, nullptr, &size), 1);
    EXPECT_EQ(size, 4);
    Xamo_EmailFreeMessage(&handle);
}

// A body past 2 GiB: the 32-bit query stops at its largest value, the 64-bit one counts every
// octet. Needs several GB of memory, so it runs only when XAMO_LARGE_TESTS is set.
TEST(ContentExportsLarge, BodyOver2GiBIsCountedWhole) {
    if (sizeof(void*) < 8 || std::getenv("XAMO_LARGE_TESTS") == nullptr) {
        GTEST_SKIP() << "set XAMO_LARGE_TESTS on a 64-bit system with 8 GB free to run";
    }
    // This is 2147495993 octets, 12346 more than an int32_t can hold.
    const std::size_t octets = (std::size_t{1} << 31) + 12345;
    std::string text = "Content-Type: application/octet-stream\r\n\r\n";
    text.append(octets, 'a');
    XamoMessageHandle* handle = EntityHandle(text.c_str());
    // Gives the source text back before the body is decoded, to keep the peak memory down. The
    // entity is read after this point, so it must not depend on this string.
    text = std::string();
    ASSERT_NE(handle, nullptr);
    int32_t size32 = 0;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(handle, nullptr, &size32), 1);
    EXPECT_EQ(size32, INT32_MAX);
    int64_t size = 0;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody64(handle, nullptr, &size), 1);
    EXPECT_EQ(size, static_cast<int64_t>(octets));
    Xamo_EmailFreeMessage(&handle);
}

// The content type has no slash and subtype, so the type itself reads as absent too, not as
// "text". There is no empty line either, hence no body.
TEST(ContentExportsAbsent, MissingFieldsReadAsAbsentTexts) {
    XamoMessageHandle* handle = EntityHandle("Content-Type: text\r\nX: y\r\n");
    ASSERT_NE(handle, nullptr);
    for (Getter getter : {Getter(Xamo_EmailGetContentType), Getter(Xamo_EmailGetContentSubtype),
                          Getter(Xamo_EmailGetDescription), Getter(Xamo_EmailGetEncoding),
                          Getter(Xamo_EmailGetDispositionType), Getter(Xamo_EmailGetContentID),
                          Getter(Xamo_EmailGetRawMimeEntityBody)}) {
        char buffer[4] = "XXX";
        int32_t size = sizeof buffer;
        EXPECT_EQ(getter(handle, buffer, &size), 1);
        EXPECT_EQ(size, 0);
        EXPECT_STREQ(buffer, "");
        // With no room the need is reported as 1, the terminator of the empty text.
        size = 0;
        EXPECT_EQ(getter(handle, buffer, &size), 1);
        EXPECT_EQ(size, 1);
    }
    int32_t size = 99;
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(handle, nullptr, &size), 1);
    // The decoded body has no terminator to count, so an empty one needs 0 octets where the texts
    // above need 1.
    EXPECT_EQ(size, 0);
    Xamo_EmailFreeMessage(&handle);
}

TEST(ContentExportsChecks, HandleSizeAndKindInOrder) {
    XamoMessageHandle* handle = EntityHandle("A: b\r\n\r\nbody");
    ASSERT_NE(handle, nullptr);
    char buffer[8];
    int32_t size = sizeof buffer;
    const Getter both_kinds[] = {
        Xamo_EmailGetContentType,       Xamo_EmailGetContentSubtype,       Xamo_EmailGetDescription,
        Xamo_EmailGetEncoding,          Xamo_EmailGetDispositionType,      Xamo_EmailGetContentID,
        Xamo_EmailGetRawMimeEntityBody, Xamo_EmailGetDecodedMimeEntityBody};
    MessageHandle composed{};
    // This record has no object behind it, so the calls below must refuse it by its kind alone.
    composed.kind = 1;
    MessageHandle parsed{};
    parsed.kind = 2;
    for (Getter getter : both_kinds) {
        EXPECT_EQ(getter(nullptr, buffer, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(getter(handle, buffer, nullptr), XAMO_INVALID_PARAMETER);
        // A wrong kind together with a null size gives the parameter error; only with a valid size
        // does the kind get reported.
        EXPECT_EQ(getter(&composed, buffer, nullptr), XAMO_INVALID_PARAMETER);
        EXPECT_EQ(getter(&composed, buffer, &size), XAMO_INVALID_HANDLE);
    }
    // The entity bodies are read from entity handles only.
    EXPECT_EQ(Xamo_EmailGetRawMimeEntityBody(&parsed, buffer, &size), XAMO_INVALID_HANDLE);
    EXPECT_EQ(Xamo_EmailGetDecodedMimeEntityBody(&parsed, buffer, &size), XAMO_INVALID_HANDLE);
    // The parameter getters take an attribute as well and do not fit the Getter type, so they
    // repeat the same order of checks in a loop of their own.
    for (auto getter : {Xamo_EmailGetContentParameter, Xamo_EmailGetDispositionParameter}) {
        EXPECT_EQ(getter(nullptr, "a", buffer, nullptr), XAMO_INVALID_HANDLE);
        EXPECT_EQ(getter(handle, "a", buffer, nullptr), XAMO_INVALID_PARAMETER);
        EXPECT_EQ(getter(&composed, "a", buffer, &size), XAMO_INVALID_HANDLE);
    }
    Xamo_EmailFreeMessage(&handle);
}

} // namespace
} // namespace xamo
