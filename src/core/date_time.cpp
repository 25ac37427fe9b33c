#include "core/date_time.h"

#include "core/text_buffer.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xamo {

namespace {

constexpr const char* kWeekdayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kWeekdayLong[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthLong[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

bool EqualsIgnoringCase(const char* left, const char* right) noexcept {
    for (;; ++left, ++right) {
        char a = *left;
        char b = *right;
        a = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a;
        b = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
        if (a != b) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
}

// The table index (0-based) of a trimmed, case-blind name among abbreviations and full names,
// or -1.
int LookUp(const char* name, const char* const* short_names, const char* const* long_names,
           int count) {
    if (name == nullptr) {
        return -1;
    }
    std::string copy(name);
    TrimSpaces(copy.data());
    for (int i = 0; i < count; ++i) {
        if (EqualsIgnoringCase(copy.c_str(), short_names[i]) ||
            EqualsIgnoringCase(copy.c_str(), long_names[i])) {
            return i;
        }
    }
    return -1;
}

// The C library's atoi without its undefined overflow: leading white space, an optional sign,
// decimal digits up to the first other character (saturating), 0 when there are none.
std::int32_t ReadInteger(const char* text, std::size_t length) noexcept {
    std::size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value <= INT32_MAX) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t StoreInRange(std::int32_t& field, std::int32_t value, std::int32_t low,
                          std::int32_t high) noexcept {
    if (value < low || value > high) {
        return -1;
    }
    field = value;
    return value;
}

// Writes a formatted text of known need under the buffer protocol.
std::int32_t Deliver(const char* text, std::int32_t need, char* buffer,
                     std::int32_t size) noexcept {
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(text));
    if (need < length + 1) {
        need = length + 1; // (a year of more than five digits needs more than the usual room)
    }
    if (buffer == nullptr || size < need) {
        return need;
    }
    std::memcpy(buffer, text, static_cast<std::size_t>(length) + 1);
    return length;
}

} // namespace

void DateTime::Clear() noexcept {
    year = month = day = weekday = -1;
    hour = minute = second = milliseconds = -1;
    zone_hours = zone_minutes = -1;
}

bool DateTime::SetCurrentLocal() noexcept {
    Clear();
    platform::LocalClock clock;
    try {
        if (!platform::ReadLocalClock(clock)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    year = clock.year;
    month = clock.month;
    day = clock.day;
    weekday = clock.weekday;
    hour = clock.hour;
    minute = clock.minute;
    second = clock.second;
    milliseconds = clock.millisecond;
    // The bias is UTC minus local time: zero or more means at or west of Greenwich and is
    // written with "-" (so UTC itself reads "-0000"), a negative bias with "+".
    const std::int32_t bias = clock.bias_minutes;
    const std::int32_t magnitude = bias < 0 ? -bias : bias;
    zone_hours = magnitude / 60;
    zone_minutes = magnitude % 60;
    zone_sign = bias >= 0 ? '-' : '+';
    return true;
}

std::int32_t DateTime::SetYear(std::int32_t value) noexcept {
    return StoreInRange(year, value, 0, INT32_MAX);
}

std::int32_t DateTime::SetYear(const char* text) noexcept {
    if (text == nullptr) {
        return -1;
    }
    return SetYear(ReadInteger(text, std::strlen(text)));
}

std::int32_t DateTime::SetMonth(std::int32_t value) noexcept {
    return StoreInRange(month, value, 1, 12);
}

std::int32_t DateTime::SetMonth(const char* name) noexcept {
    int index = -1;
    try {
        index = LookUp(name, kMonthShort, kMonthLong, 12);
    } catch (...) {
        return -1;
    }
    return index < 0 ? -1 : SetMonth(index + 1);
}

std::int32_t DateTime::SetDay(std::int32_t value) noexcept {
    return StoreInRange(day, value, 1, 31);
}

std::int32_t DateTime::SetWeekday(const char* name) noexcept {
    int index = -1;
    try {
        index = LookUp(name, kWeekdayShort, kWeekdayLong, 7);
    } catch (...) {
        return -1;
    }
    if (index < 0) {
        return -1;
    }
    weekday = index;
    return index;
}

std::int32_t DateTime::SetHour(std::int32_t value) noexcept {
    return StoreInRange(hour, value, 0, 23);
}

std::int32_t DateTime::SetMinute(std::int32_t value) noexcept {
    return StoreInRange(minute, value, 0, 59);
}

std::int32_t DateTime::SetSecond(std::int32_t value) noexcept {
    return StoreInRange(second, value, 0, 59);
}

bool DateTime::SetZone(std::int32_t hours, std::int32_t minutes, char sign) noexcept {
    if (hours < 0 || hours > 99 || minutes < 0 || minutes > 59) {
        return false;
    }
    zone_hours = hours;
    zone_minutes = minutes;
    zone_sign = sign == '-' ? '-' : '+';
    return true;
}

std::int32_t DateTime::FormatDate(char* buffer, std::int32_t size, bool abbreviated_weekday,
                                  bool abbreviated_month) const noexcept {
    if (day == -1 || month == -1 || year == -1 || month < 1 || month > 12) {
        return -1;
    }
    const char* month_name = abbreviated_month ? kMonthShort[month - 1] : kMonthLong[month - 1];
    const char* weekday_name = nullptr;
    if (weekday >= 0 && weekday <= 6) {
        weekday_name = abbreviated_weekday ? kWeekdayShort[weekday] : kWeekdayLong[weekday];
    }
    const std::int32_t need = static_cast<std::int32_t>(
        std::strlen(month_name) + (weekday_name ? std::strlen(weekday_name) : 0) + 12);
    char text[96];
    if (weekday_name != nullptr) {
        std::snprintf(text, sizeof text, "%s, %d %s %4.4d", weekday_name, static_cast<int>(day),
                      month_name, static_cast<int>(year));
    } else {
        std::snprintf(text, sizeof text, "%d %s %4.4d", static_cast<int>(day), month_name,
                      static_cast<int>(year));
    }
    return Deliver(text, need, buffer, size);
}

std::int32_t DateTime::FormatTime(char* buffer, std::int32_t size, bool with_seconds,
                                  bool with_milliseconds, bool with_zone) const noexcept {
    if (hour == -1 || minute == -1) {
        return -1;
    }
    const bool seconds = with_seconds && second != -1;
    const bool millis = seconds && with_milliseconds && milliseconds != -1;
    const bool zone = with_zone && HasZone();
    std::int32_t need = millis ? 12 : seconds ? 8 : 5;
    if (zone) {
        need += 6;
    }
    need += 2;
    char text[96];
    int length = std::snprintf(text, sizeof text, "%2.2d:%2.2d", static_cast<int>(hour),
                               static_cast<int>(minute));
    if (seconds) {
        length +=
            std::snprintf(text + length, sizeof text - length, ":%2.2d", static_cast<int>(second));
    }
    if (millis) {
        length += std::snprintf(text + length, sizeof text - length, ".%3.3d",
                                static_cast<int>(milliseconds));
    }
    if (zone) {
        std::snprintf(text + length, sizeof text - length, " %c%2.2d%2.2d", zone_sign,
                      static_cast<int>(zone_hours), static_cast<int>(zone_minutes));
    }
    return Deliver(text, need, buffer, size);
}

std::int32_t DateTime::FormatDateTime(char* buffer, std::int32_t size, bool abbreviated_weekday,
                                      bool abbreviated_month, bool with_seconds,
                                      bool with_milliseconds, bool with_zone) const noexcept {
    const std::int32_t date_need = FormatDate(nullptr, 0, abbreviated_weekday, abbreviated_month);
    const std::int32_t time_need =
        FormatTime(nullptr, 0, with_seconds, with_milliseconds, with_zone);
    if (date_need == -1 || time_need == -1) {
        return -1;
    }
    const std::int32_t need = date_need + time_need;
    if (buffer == nullptr || size < need) {
        return need;
    }
    const std::int32_t date_length =
        FormatDate(buffer, date_need, abbreviated_weekday, abbreviated_month);
    buffer[date_length] = ' ';
    const std::int32_t time_length =
        FormatTime(buffer + date_length + 1, time_need, with_seconds, with_milliseconds, with_zone);
    return date_length + time_length + 1;
}

// ---- Parsing ------------------------------------------------------------------------------------

namespace {

std::size_t Left(const FieldText& text) noexcept {
    return text.Length();
}

// Removes the first `count` characters.
void Take(FieldText& text, std::size_t count) noexcept {
    if (count > 0) {
        text.DropThrough(static_cast<std::int64_t>(count) - 1);
    }
}

// The number in the first `count` characters, read as the C library reads a short copy.
std::int32_t NumberAt(const FieldText& text, std::size_t offset, std::size_t count) noexcept {
    return ReadInteger(text.Chars() + offset, count);
}

bool IsLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool DateField::ParseDateField() noexcept {
    date.Clear();
    if (working.IsNull()) {
        return false;
    }
    working.CleanFieldBody();
    if (Left(working) == 0) {
        return false;
    }

    // Weekday, through its comma.
    if (IsLetter(working.Chars()[0])) {
        const char* comma = std::strchr(working.Chars(), ',');
        const std::size_t length = Left(working);
        if (comma == nullptr) {
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(comma - working.Chars());
        if (at < 3 || at == length - 1) {
            return false;
        }
        const char name[4] = {working.Chars()[0], working.Chars()[1], working.Chars()[2], '\0'};
        date.SetWeekday(name);
        Take(working, at + 1);
        working.TrimSpaces();
    }

    // Day: one or two characters.
    std::size_t length = Left(working);
    if (length == 0) {
        return false;
    }
    const std::size_t day_digits = length >= 2 ? 2 : 1;
    date.SetDay(NumberAt(working, 0, day_digits));
    Take(working, day_digits);
    working.TrimSpaces();

    // Month: the three-letter form.
    if (Left(working) < 3) {
        return false;
    }
    const char month[4] = {working.Chars()[0], working.Chars()[1], working.Chars()[2], '\0'};
    date.SetMonth(month);
    Take(working, 3);
    working.TrimSpaces();

    // Year: up to the next space, or all that is left (which is then not taken).
    length = Left(working);
    if (length < 4) {
        return false;
    }
    const char* space = std::strchr(working.Chars(), ' ');
    if (space != nullptr) {
        const std::size_t at = static_cast<std::size_t>(space - working.Chars());
        date.SetYear(NumberAt(working, 0, at));
        Take(working, at + 1);
        working.TrimSpaces();
    } else {
        date.SetYear(working.Chars());
    }

    // Hour, colon, minute.
    if (Left(working) < 2) {
        return false;
    }
    date.SetHour(NumberAt(working, 0, 2));
    Take(working, 2);
    working.TrimSpaces();
    const char* colon = std::strchr(working.Chars(), ':');
    if (colon == nullptr) {
        return false;
    }
    Take(working, static_cast<std::size_t>(colon - working.Chars()) + 1);
    working.TrimSpaces();
    if (Left(working) < 2) {
        return false;
    }
    date.SetMinute(NumberAt(working, 0, 2));
    Take(working, 2);
    working.TrimSpaces();

    // Seconds, after a further colon.
    colon = std::strchr(working.Chars(), ':');
    if (colon != nullptr) {
        Take(working, static_cast<std::size_t>(colon - working.Chars()) + 1);
        working.TrimSpaces();
        if (Left(working) < 2) {
            return true;
        }
        date.SetSecond(NumberAt(working, 0, 2));
        Take(working, 2);
        working.TrimSpaces();
    }

    // Zone: a sign and four digits; anything else leaves it unset.
    if (Left(working) == 0) {
        return true;
    }
    const char sign = working.Chars()[0];
    Take(working, 1);
    working.TrimSpaces();
    if (Left(working) < 4) {
        return true;
    }
    date.SetZone(NumberAt(working, 0, 2), NumberAt(working, 2, 2), sign);
    return true;
}

} // namespace xamo
