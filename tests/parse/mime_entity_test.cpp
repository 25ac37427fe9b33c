// Cutting received text into header fields and a body, looking fields up, and the text-return
// protocol of every reading getter.
#include "parse/mime_entity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace xamo {
namespace {

MimeEntity Split(const char* text, bool headers_only = false) {
    MimeEntity entity(text);
    entity.SplitHeaderBlock(headers_only);
    return entity;
}

std::string Value(const MimeEntity& entity, const char* name, int occurrence = 0) {
    const char* value = entity.FindHeaderValue(name, occurrence);
    return value ? value : "<absent>";
}

TEST(SplitHeaderBlock, FirstLineEmptyGivesBodyOnly) {
    MimeEntity entity = Split("\r\nbody line\r\n");
    EXPECT_EQ(entity.HeaderFieldCount(), 0);
    ASSERT_TRUE(entity.HasBody());
    EXPECT_EQ(entity.Body().View(), "body line\r\n");
    EXPECT_TRUE(entity.RawText().IsNull());

    MimeEntity spaced = Split("   \r\nbody");
    EXPECT_EQ(spaced.Body().View(), "body");

    MimeEntity headers_only = Split("\r\nbody line\r\n", true);
    EXPECT_EQ(headers_only.HeaderFieldCount(), 0);
    EXPECT_FALSE(headers_only.HasBody());

    MimeEntity nothing_after = Split("\r\n");
    EXPECT_FALSE(nothing_after.HasBody());
}

TEST(SplitHeaderBlock, WithoutBlankLineAllIsHeader) {
    MimeEntity entity = Split("A: 1\r\nB: 2");
    EXPECT_EQ(entity.HeaderFieldCount(), 2);
    EXPECT_EQ(Value(entity, "b"), "2");
    EXPECT_FALSE(entity.HasBody());
}

TEST(SplitHeaderBlock, TrailingBlankLineAddsNoFieldAndNoBody) {
    MimeEntity entity = Split("A: 1\r\nB: 2\r\n\r\n");
    EXPECT_EQ(entity.HeaderFieldCount(), 2);
    EXPECT_EQ(Value(entity, "B"), "2");
    EXPECT_FALSE(entity.HasBody());
}

TEST(SplitHeaderBlock, BodyFollowsTheFirstBlankLine) {
    MimeEntity entity = Split("A: 1\r\n\r\nline\r\n\r\nmore");
    EXPECT_EQ(entity.HeaderFieldCount(), 1);
    EXPECT_EQ(entity.Body().View(), "line\r\n\r\nmore");
    MimeEntity headers_only = Split("A: 1\r\n\r\nline", true);
    EXPECT_EQ(headers_only.HeaderFieldCount(), 1);
    EXPECT_FALSE(headers_only.HasBody());
}

// The fields are copies, so a small body must not keep a large header's text alive: it moves
// into a block of its own. A body that is most of the text stays where it is.
TEST(SplitHeaderBlock, SmallBodyLeavesALargeHeaderBehind) {
    for (bool large_header : {true, false}) {
        std::string text = "X-Big: " + std::string(large_header ? 100000 : 10, 'a') + "\r\n\r\n" +
                           std::string(large_header ? 10 : 100000, 'b');
        const char* const block = text.data();
        const std::size_t size = text.size();
        MimeEntity entity;
        entity.SetRawText(std::move(text));
        entity.SplitHeaderBlock(false);
        ASSERT_EQ(entity.Body().View(), std::string(large_header ? 10 : 100000, 'b'));
        const char* body = entity.Body().Data();
        EXPECT_EQ(body >= block && body < block + size, !large_header) << large_header;
        EXPECT_EQ(entity.FindHeader("X-Big", 0)->Length(), large_header ? 100000u : 10u);
    }
}

TEST(SplitHeaderBlock, FieldValuesAsStored) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Subject: one\r\n\ttwo three\r\n", "subject", "one\r\n\ttwo three"},
        {"Subject: one\r\n two\r\nX: y\r\n", "SUBJECT", "one\r\n two"},
        {"A:  two spaces\r\n", "A", " two spaces"},
        {"A:\ttab\r\n", "A", "\ttab"},
        {"A:no space\r\n", "A", "no space"},
        {"Name   : v\r\n", "Name", "v"},
        {"A: v  \r\n", "A", "v  "},
        {"A:\r\n", "A", ""},
        {"A: bare\nlf\rcr\r\n", "A", "bare\nlf\rcr"},
        {"A: x: y\r\n", "A", "x: y"},
        {"  Lead: v\r\n", "Lead", "v"},
    };
    for (const Case& c : cases) {
        MimeEntity entity = Split(c.text);
        EXPECT_EQ(Value(entity, c.name), c.value) << c.text;
    }
}

TEST(SplitHeaderBlock, LinesWithoutUsableColonAreDropped) {
    MimeEntity entity = Split(": empty name\r\n   : spaces\r\nOk: 1\r\n");
    EXPECT_EQ(entity.HeaderFieldCount(), 1);
    EXPECT_EQ(Value(entity, "ok"), "1");
}

TEST(SplitHeaderBlock, ALineThatIsNoFieldBeginsTheBody) {
    MimeEntity entity = Split("A: 1\r\nno colon here\r\nB: 2\r\n\r\nrest");
    EXPECT_EQ(entity.HeaderFieldCount(), 1);
    EXPECT_EQ(entity.Body().View(), "no colon here\r\nB: 2\r\n\r\nrest");
    MimeEntity text_first = Split("no colon here\r\nOk: 1\r\n");
    EXPECT_EQ(text_first.HeaderFieldCount(), 0);
    EXPECT_EQ(text_first.Body().View(), "no colon here\r\nOk: 1\r\n");
}

TEST(SplitHeaderBlock, AFieldNameWithAZeroOctetIsPassedOver) {
    MimeEntity entity;
    entity.SetRawText(std::string(" \0x: 1\r\nC: 2\r\n\r\nbody", 20));
    entity.SplitHeaderBlock(false);
    EXPECT_EQ(entity.HeaderFieldCount(), 1);
    EXPECT_EQ(Value(entity, "C"), "2");
    EXPECT_EQ(entity.Body().View(), "body");
}

TEST(SplitHeaderBlock, EmptyAndNullRawTextGiveNothing) {
    MimeEntity empty = Split("");
    EXPECT_EQ(empty.HeaderFieldCount(), 0);
    EXPECT_FALSE(empty.HasBody());
    EXPECT_TRUE(empty.RawText().IsNull());
    MimeEntity null_text;
    null_text.SplitHeaderBlock(false);
    EXPECT_EQ(null_text.HeaderFieldCount(), 0);
}

TEST(SplitHeaderBlock, SplittingAgainReplacesFieldsAndBody) {
    MimeEntity entity = Split("A: 1\r\n\r\nbody");
    entity.SetRawText("B: 2\r\n");
    entity.SplitHeaderBlock(false);
    EXPECT_EQ(entity.HeaderFieldCount(), 1);
    EXPECT_EQ(Value(entity, "A"), "<absent>");
    EXPECT_FALSE(entity.HasBody());
}

TEST(SplitHeaderBlock, RawTextKeepsItsZeroOctets) {
    MimeEntity entity;
    entity.SetRawText(std::string("A: 1\r\n\r\nbo\0dy", 13));
    entity.SplitHeaderBlock(false);
    EXPECT_EQ(entity.Body().View(), std::string("bo\0dy", 5));
    EXPECT_EQ(entity.TextBody(), "bo");
}

TEST(HeaderLookup, OccurrencesAndDistinctNames) {
    MimeEntity entity = Split("Received: a\r\nSubject: s\r\nRECEIVED: b\r\nX: x\r\n\r\n");
    EXPECT_EQ(entity.DistinctHeaderCount(), 3);
    EXPECT_EQ(Value(entity, "received", 0), "a");
    EXPECT_EQ(Value(entity, "received", 1), "b");
    EXPECT_EQ(Value(entity, "received", -1), "b");
    EXPECT_EQ(Value(entity, "received", 2), "<absent>");
    EXPECT_EQ(entity.FindHeaderValue(nullptr, 0), nullptr);

    std::vector<TextBuffer> names = entity.DistinctHeaderNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].View(), "Received");
    EXPECT_EQ(names[1].View(), "Subject");
    EXPECT_EQ(names[2].View(), "X");
    EXPECT_STREQ(entity.HeaderNameAt(-1), "Subject");
    EXPECT_EQ(entity.HeaderNameAt(3), nullptr);
    EXPECT_STREQ(entity.HeaderValueAt(0, 1), "b");
    EXPECT_EQ(entity.HeaderValueAt(0, 2), nullptr);
    EXPECT_EQ(entity.HeaderValueAt(7, 0), nullptr);
}

TEST(MimeEntityCopy, CopiesAreIndependent) {
    MimeEntity original = Split("A: 1\r\n\r\nbody");
    MimeEntity copy = original;
    EXPECT_EQ(copy.Body().Data(), original.Body().Data()); // the text is shared, not copied
    copy.AppendHeaderField(HeaderField(TextBuffer("B"), TextBuffer("2")));
    copy.SetBody("other");
    EXPECT_EQ(original.HeaderFieldCount(), 1);
    EXPECT_EQ(Value(original, "B"), "<absent>");
    EXPECT_EQ(original.Body().View(), "body");
    EXPECT_EQ(copy.HeaderFieldCount(), 2);
    EXPECT_EQ(Value(copy, "b"), "2");

    const MimeEntity& same = copy;
    copy = same; // self-assignment changes nothing
    EXPECT_EQ(copy.HeaderFieldCount(), 2);
}

TEST(MimeEntityFields, AddHeaderFieldTakesPositionsIntoRawText) {
    MimeEntity entity("Xx: value\r\nYy: v2\r\n");
    entity.AddHeaderField(-11, -18); // negative positions count as their absolute value
    entity.AddHeaderField(0, 10);
    entity.AddHeaderField(5, 100);        // end beyond the text: nothing
    entity.AddHeaderField(8, 2);          // start beyond end: nothing
    entity.AddHeaderField(INT64_MIN, 10); // the most negative position lies beyond the text
    entity.AddHeaderField(0, INT64_MIN);
    ASSERT_EQ(entity.HeaderFieldCount(), 2);
    EXPECT_EQ(entity.HeaderFieldAt(0).name.View(), "Yy");
    EXPECT_EQ(entity.HeaderFieldAt(0).value.View(), "v2");
    EXPECT_EQ(entity.HeaderFieldAt(1).value.View(), "value");
}

TEST(SplitHeaderBlockSpeed, ManyFieldsAndHugeLinesSplitInLinearTime) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "X-Field-" + std::to_string(i % 700) + ": value number " + std::to_string(i) +
                "\r\n continued\r\n";
    }
    text += "Long: " + std::string(10u << 20, 'a') + "\r\n";
    text += "Folded: " + std::string(1u << 20, 'b');
    for (int i = 0; i < 10000; ++i) {
        text += "\r\n\t" + std::string(100, 'c');
    }
    text += "\r\n\r\nbody";
    const auto start = std::chrono::steady_clock::now();
    MimeEntity entity(text.c_str());
    entity.SplitHeaderBlock(false);
    std::int32_t distinct = entity.DistinctHeaderCount();
    for (int i = 0; i < 5000; ++i) {
        entity.FindHeaderValue("x-field-699", i % 8);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(entity.HeaderFieldCount(), 5002);
    EXPECT_EQ(distinct, 702);
    EXPECT_EQ(entity.Body().View(), "body");
    EXPECT_EQ(std::strlen(entity.FindHeaderValue("long", 0)), 10u << 20);
    EXPECT_LT(seconds, 5.0);
}

} // namespace
} // namespace xamo
