// DateTime: a calendar date, a time of day and a zone offset, each part possibly unset (-1).
// Filled from the system clock (for the Date field and Message-ID of a composed message) or by
// parsing the body of a received Date field, and written back as RFC 822 date text.
#pragma once

#include "core/field_text.h"

#include <cstdint>

namespace xamo {

struct DateTime {
    std::int32_t year = -1;    // as written: a two-digit year stays two-digit
    std::int32_t month = -1;   // 1 to 12
    std::int32_t day = -1;     // 1 to 31
    std::int32_t weekday = -1; // 0 (Sunday) to 6
    std::int32_t hour = -1;
    std::int32_t minute = -1;
    std::int32_t second = -1;
    std::int32_t milliseconds = -1; // only ever set from the system clock
    char zone_sign = '+';           // '+' or '-'; has no unset value
    std::int32_t zone_hours = -1;   // 0 to 99
    std::int32_t zone_minutes = -1; // 0 to 59

    // Unsets every numeric field; the zone sign stays as it was.
    void Clear() noexcept;
    // The local date and time from the system clock, and the zone in force. A UTC offset of zero
    // is written "-0000". False (everything unset) when the clock cannot be read.
    bool SetCurrentLocal() noexcept;

    // Each setter stores a value in its field's range and returns it, or returns -1 and leaves
    // the field unchanged.
    std::int32_t SetYear(std::int32_t value) noexcept;
    // A decimal text read like the C library's atoi; null gives -1.
    std::int32_t SetYear(const char* text) noexcept;
    std::int32_t SetMonth(std::int32_t value) noexcept;
    // A month abbreviation or full name, spaces trimmed, case-blind.
    std::int32_t SetMonth(const char* name) noexcept;
    std::int32_t SetDay(std::int32_t value) noexcept;
    std::int32_t SetWeekday(const char* name) noexcept;
    std::int32_t SetHour(std::int32_t value) noexcept;
    std::int32_t SetMinute(std::int32_t value) noexcept;
    std::int32_t SetSecond(std::int32_t value) noexcept;
    // Stores hours 0-99 and minutes 0-59 with the sign '-' for '-' and '+' for anything else;
    // false (nothing stored) otherwise.
    bool SetZone(std::int32_t hours, std::int32_t minutes, char sign) noexcept;

    bool HasZone() const noexcept { return zone_hours != -1 && zone_minutes != -1; }

    // The formatters share one buffer protocol: when buffer is null or size is below the size
    // needed, nothing is written and the need is returned; otherwise the text and its NUL are
    // written and the number of characters (without the NUL) is returned. -1 when a part the form
    // requires is unset.
    //   "Tue, 1 Jul 2003" / "Tuesday, 1 July 2003" / "1 Jul 2003" (no weekday set)
    std::int32_t FormatDate(char* buffer, std::int32_t size, bool abbreviated_weekday,
                            bool abbreviated_month) const noexcept;
    //   "10:52", "10:52:37", "10:52:37.250", with " +0200" when the zone is wanted and set
    std::int32_t FormatTime(char* buffer, std::int32_t size, bool with_seconds,
                            bool with_milliseconds, bool with_zone) const noexcept;
    // The date text, one space, the time text.
    std::int32_t FormatDateTime(char* buffer, std::int32_t size, bool abbreviated_weekday,
                                bool abbreviated_month, bool with_seconds, bool with_milliseconds,
                                bool with_zone) const noexcept;
};

// The parser's working record: a copy of a Date field body, consumed while it is read.
struct DateField {
    FieldText working;
    DateTime date;

    // Clears the date and reads weekday, day, month, year, time and zone from the working text,
    // in RFC 822 order. False for a null or empty text and when the text ends before the
    // minutes; unknown names and out-of-range numbers only leave their field unset.
    bool ParseDateField() noexcept;
};

} // namespace xamo
