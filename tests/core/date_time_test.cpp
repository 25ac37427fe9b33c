// The date record: the clock, the three formatters and their buffer protocol, and the forgiving
// parser of Date field bodies.
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace xamo {
namespace {

DateTime Sample() {
    DateTime date;
    date.SetYear(2003);
    date.SetMonth(7);
    date.SetDay(1);
    date.SetWeekday("Tuesday");
    date.SetHour(9);
    date.SetMinute(5);
    date.SetSecond(7);
    date.milliseconds = 42;
    date.SetZone(2, 0, '+');
    return date;
}

std::string Date(const DateTime& date, bool short_weekday, bool short_month) {
    char buffer[64];
    std::int32_t n = date.FormatDate(buffer, sizeof buffer, short_weekday, short_month);
    return n < 0 ? "<-1>" : std::string(buffer, static_cast<std::size_t>(n));
}

std::string Time(const DateTime& date, bool seconds, bool millis, bool zone) {
    char buffer[64];
    std::int32_t n = date.FormatTime(buffer, sizeof buffer, seconds, millis, zone);
    return n < 0 ? "<-1>" : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(DateTimeSetters, StoreOnlyValuesInRange) {
    DateTime date;
    EXPECT_EQ(date.SetMonth(13), -1);
    EXPECT_EQ(date.month, -1);
    EXPECT_EQ(date.SetMonth(" feb "), 2);
    EXPECT_EQ(date.SetMonth("SEPTEMBER"), 9);
    EXPECT_EQ(date.SetMonth("Sept"), -1);
    EXPECT_EQ(date.month, 9);
    EXPECT_EQ(date.SetDay(0), -1);
    EXPECT_EQ(date.SetDay(31), 31);
    EXPECT_EQ(date.SetHour(24), -1);
    EXPECT_EQ(date.SetMinute(60), -1);
    EXPECT_EQ(date.SetSecond(59), 59);
    EXPECT_EQ(date.SetYear("  97xyz"), 97);
    EXPECT_EQ(date.SetYear("-5"), -1);
    EXPECT_EQ(date.SetYear(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(date.SetYear("abc"), 0);
    EXPECT_EQ(date.SetWeekday("sat"), 6);
    EXPECT_EQ(date.SetWeekday("Caturday"), -1);
    EXPECT_EQ(date.weekday, 6);
    EXPECT_FALSE(date.SetZone(100, 0, '+'));
    EXPECT_FALSE(date.SetZone(1, 60, '+'));
    EXPECT_TRUE(date.SetZone(5, 30, 'x'));
    EXPECT_EQ(date.zone_sign, '+');
    EXPECT_TRUE(date.SetZone(5, 0, '-'));
    EXPECT_EQ(date.zone_sign, '-');
    date.Clear();
    EXPECT_EQ(date.year, -1);
    EXPECT_EQ(date.zone_hours, -1);
    EXPECT_EQ(date.zone_sign, '-'); // the sign is kept
}

TEST(DateTimeFormat, FormsTable) {
    const DateTime date = Sample();
    EXPECT_EQ(Date(date, true, true), "Tue, 1 Jul 2003");
    EXPECT_EQ(Date(date, false, false), "Tuesday, 1 July 2003");
    EXPECT_EQ(Time(date, false, false, false), "09:05");
    EXPECT_EQ(Time(date, true, false, false), "09:05:07");
    EXPECT_EQ(Time(date, true, true, false), "09:05:07.042");
    EXPECT_EQ(Time(date, true, true, true), "09:05:07.042 +0200");
    EXPECT_EQ(Time(date, true, false, true), "09:05:07 +0200");
    EXPECT_EQ(Time(date, false, true, true), "09:05 +0200"); // no milliseconds without seconds

    DateTime bare = date;
    bare.weekday = -1;
    bare.second = -1;
    bare.zone_minutes = -1;
    EXPECT_EQ(Date(bare, true, true), "1 Jul 2003");
    EXPECT_EQ(Time(bare, true, true, true), "09:05");

    DateTime two_digit = date;
    two_digit.SetYear(97);
    EXPECT_EQ(Date(two_digit, true, true), "Tue, 1 Jul 0097");

    char buffer[64];
    EXPECT_EQ(date.FormatDateTime(buffer, sizeof buffer, true, true, true, false, true), 30);
    EXPECT_STREQ(buffer, "Tue, 1 Jul 2003 09:05:07 +0200");
}

TEST(DateTimeFormat, BufferProtocol) {
    const DateTime date = Sample();
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    // Need: month name + weekday name + 12; time 8 + 6 + 2.
    EXPECT_EQ(date.FormatDate(nullptr, 100, true, true), 18);
    EXPECT_EQ(date.FormatDate(buffer, 17, true, true), 18);
    EXPECT_EQ(buffer[0], 'X');
    EXPECT_EQ(date.FormatDate(buffer, 18, true, true), 15);
    EXPECT_EQ(date.FormatTime(nullptr, 0, true, false, true), 16);
    EXPECT_EQ(date.FormatTime(nullptr, 0, true, true, false), 14);
    EXPECT_EQ(date.FormatTime(nullptr, 0, false, false, false), 7);
    EXPECT_EQ(date.FormatDateTime(nullptr, 0, true, true, true, false, true), 34);
    EXPECT_EQ(date.FormatDateTime(buffer, 33, true, true, true, false, true), 34);

    DateTime no_day = date;
    no_day.day = -1;
    EXPECT_EQ(no_day.FormatDate(nullptr, 0, true, true), -1);
    EXPECT_EQ(no_day.FormatDateTime(buffer, 64, true, true, true, true, true), -1);
    DateTime no_minute = date;
    no_minute.minute = -1;
    EXPECT_EQ(no_minute.FormatTime(buffer, 64, true, true, true), -1);
}

TEST(DateTimeFormat, HugeYearNeverOverrunsTheBuffer) {
    DateTime date = Sample();
    date.SetYear(2000000000);
    char buffer[64];
    const std::int32_t need = date.FormatDate(nullptr, 0, false, false);
    ASSERT_GT(need, 0);
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(date.FormatDate(buffer, need - 1, false, false), need);
    EXPECT_EQ(date.FormatDate(buffer, need, false, false), need - 1);
    EXPECT_STREQ(buffer, "Tuesday, 1 July 2000000000");
}

TEST(DateTimeClock, CurrentLocalFormatsAsTheDateFieldForm) {
    DateTime date;
    ASSERT_TRUE(date.SetCurrentLocal());
    EXPECT_GE(date.year, 2020);
    EXPECT_TRUE(date.HasZone());
    EXPECT_GE(date.milliseconds, 0);
    char buffer[64];
    const std::int32_t n =
        date.FormatDateTime(buffer, sizeof buffer, true, true, true, false, true);
    ASSERT_GT(n, 0);
    const std::string text(buffer);
    // "Www, D Mmm YYYY HH:MM:SS +HHMM"
    ASSERT_GE(text.size(), 30u);
    EXPECT_EQ(text[3], ',');
    const std::string tail = text.substr(text.size() - 14);
    EXPECT_EQ(tail[2], ':');
    EXPECT_EQ(tail[5], ':');
    EXPECT_EQ(tail[8], ' ');
    EXPECT_TRUE(tail[9] == '+' || tail[9] == '-');
    for (int i : {10, 11, 12, 13}) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(tail[i])));
    }
    // A zone at UTC is written "-0000": the sign is "-" whenever the offset is not east.
    if (date.zone_hours == 0 && date.zone_minutes == 0) {
        EXPECT_EQ(date.zone_sign, '-');
    }
}

struct ParseCase {
    const char* text;
    bool ok;
    int weekday, day, month, year, hour, minute, second;
    char sign;
    int zone_hours, zone_minutes;
};

class DateFieldParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DateFieldParsing, ReadsEachPart) {
    const ParseCase& c = GetParam();
    DateField field;
    field.working.Set(c.text);
    field.date.zone_sign = '?';
    EXPECT_EQ(field.ParseDateField(), c.ok);
    const DateTime& d = field.date;
    EXPECT_EQ(d.weekday, c.weekday);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.minute, c.minute);
    EXPECT_EQ(d.second, c.second);
    EXPECT_EQ(d.zone_hours, c.zone_hours);
    EXPECT_EQ(d.zone_minutes, c.zone_minutes);
    if (c.zone_hours != -1) {
        EXPECT_EQ(d.zone_sign, c.sign);
    }
    EXPECT_EQ(d.milliseconds, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateFieldParsing,
    ::testing::Values(
        ParseCase{"Tue, 1 Jul 2003 10:52:37 +0200", true, 2, 1, 7, 2003, 10, 52, 37, '+', 2, 0},
        ParseCase{"1 Jul 2003 10:52 -0500", true, -1, 1, 7, 2003, 10, 52, -1, '-', 5, 0},
        ParseCase{"Tue, 1 Jul 2003", false, 2, 1, 7, 2003, 20, -1, -1, '+', -1, -1},
        ParseCase{"Fri, 21 Nov 1997 09:55:06 GMT", true, 5, 21, 11, 1997, 9, 55, 6, '+', -1, -1},
        ParseCase{"21 Xyz 1997 09:55:06 +0000", true, -1, 21, -1, 1997, 9, 55, 6, '+', 0, 0},
        ParseCase{"Mon, 3 Mar 97 01:02:03 +0100", true, 1, 3, 3, 97, 1, 2, 3, '+', 1, 0},
        ParseCase{"Wed, 12 Jan 2005 13:14:15 -0800 (PST)", true, 3, 12, 1, 2005, 13, 14, 15, '-', 8,
                  0},
        ParseCase{"  Thu,\r\n  7   Aug 2008\t23:59:59  +0530 ", true, 4, 7, 8, 2008, 23, 59, 59,
                  '+', 5, 30},
        ParseCase{"Sat, 01 Feb 2020 25:61:61 +9960", true, 6, 1, 2, 2020, -1, -1, -1, '+', -1, -1},
        ParseCase{"Sun,1 Dec 1999 00:00", true, 0, 1, 12, 1999, 0, 0, -1, '+', -1, -1},
        ParseCase{"Sun, 1 Dec 1999 00:00:", true, 0, 1, 12, 1999, 0, 0, -1, '+', -1, -1},
        ParseCase{"Xyz, 1 Dec 1999 00:00 +01", true, -1, 1, 12, 1999, 0, 0, -1, '+', -1, -1},
        ParseCase{"Tu, 1 Jul 2003 10:52", false, -1, -1, -1, -1, -1, -1, -1, '+', -1, -1},
        ParseCase{"Tuesday,", false, -1, -1, -1, -1, -1, -1, -1, '+', -1, -1},
        ParseCase{"1 Jul 03", false, -1, 1, 7, -1, -1, -1, -1, '+', -1, -1},
        ParseCase{"1 Jul 2003 1052", false, -1, 1, 7, 2003, 10, -1, -1, '+', -1, -1},
        ParseCase{"(only a comment)", false, -1, -1, -1, -1, -1, -1, -1, '+', -1, -1},
        ParseCase{"", false, -1, -1, -1, -1, -1, -1, -1, '+', -1, -1}));

TEST(DateFieldParsingLimits, NullTextFailsAndCommentsDoNotDisturb) {
    DateField field;
    field.date.year = 5;
    EXPECT_FALSE(field.ParseDateField());
    EXPECT_EQ(field.date.year, -1);

    DateField with_comment;
    with_comment.working.Set("Tue, 1 Jul (day) 2003 10:52:37 +0200 (CEST)");
    ASSERT_TRUE(with_comment.ParseDateField());
    EXPECT_EQ(with_comment.date.year, 2003);
    EXPECT_EQ(with_comment.date.zone_hours, 2);
}

TEST(DateFieldParsingLimits, UnknownMonthCannotBeFormatted) {
    DateField field;
    field.working.Set("1 Foo 2003 10:52:37 +0200");
    ASSERT_TRUE(field.ParseDateField());
    EXPECT_EQ(field.date.FormatDate(nullptr, 0, true, true), -1);
}

TEST(DateFieldParsingLimits, HugeFieldIsReadInLinearTime) {
    std::string text = "Tue, 1 Jul " + std::string(10u << 20, '9') + " 10:52:37 +0200";
    DateField field;
    field.working.Set(text.c_str());
    EXPECT_TRUE(field.ParseDateField());
    EXPECT_EQ(field.date.year, INT32_MAX); // an overlong number saturates
    EXPECT_EQ(field.date.second, 37);
}

} // namespace
} // namespace xamo
