/*
 * Checks the local-calendar functions against hand-worked instants: the start of the hour, day and
 * month, the local hour, and the conversion to and from Unix seconds. The calendar calls take no
 * zone argument, so a ScopedTimeZone has to be alive around each of them. Inputs and expected
 * results are both written in UTC, and the rows concentrate on clock changes, where fixed-length
 * arithmetic goes wrong.
 */
#include "shared/LocalCalendar.h"

#include <gtest/gtest.h>

#include "ScopedTimeZone.h"

namespace {

using namespace std::chrono;
using ferrow::shared::Date;
using ferrow::test::ScopedTimeZone;

Date utc(sys_days day, seconds time) { return Date(day) + time; }

struct Case {
    const char* zone;
    const char* what;
    Date date;
    Date expected;
};

TEST(LocalCalendarTest, StartOfHour) {
    // Kolkata is at UTC+5:30, so 05:15 UTC is 10:45 local and the hour began at 04:30 UTC, not at
    // 05:00. In the Berlin autumn 02:30 comes twice, at 00:30 and 01:30 UTC, and each belongs to
    // its own hour. The row before 1970 needs rounding down: 23:30 is -1800 s, which must go to
    // -3600 and not to 0.
    const Case cases[] = {
        {"UTC", "on the hour", utc(2025y / 3 / 1, 14h), utc(2025y / 3 / 1, 14h)},
        {"UTC", "last moment of an hour", utc(2025y / 3 / 1, 14h + 59min + 59s) + 999ms, utc(2025y / 3 / 1, 14h)},
        {"Europe/Berlin", "14:00:00 local is itself", utc(2025y / 7 / 1, 12h), utc(2025y / 7 / 1, 12h)},
        {"Europe/Berlin", "14:59:59 local", utc(2025y / 7 / 1, 12h + 59min + 59s), utc(2025y / 7 / 1, 12h)},
        {"Asia/Kolkata", "half-hour offset", utc(2025y / 7 / 1, 5h + 15min), utc(2025y / 7 / 1, 4h + 30min)},
        {"Europe/Berlin", "03:30 after the spring gap", utc(2025y / 3 / 30, 1h + 30min), utc(2025y / 3 / 30, 1h)},
        {"Europe/Berlin", "first 02:30 of the autumn", utc(2025y / 10 / 26, 30min), utc(2025y / 10 / 26, 0h)},
        {"Europe/Berlin", "second 02:30 of the autumn", utc(2025y / 10 / 26, 1h + 30min), utc(2025y / 10 / 26, 1h)},
        {"UTC", "before 1970", utc(1969y / 12 / 31, 23h + 30min), utc(1969y / 12 / 31, 23h)},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(ferrow::shared::startOfHour(c.date), c.expected) << c.zone << ": " << c.what;
    }
}

TEST(LocalCalendarTest, StartOfDay) {
    // Santiago skips midnight on 8 September 2024, so that day starts at 01:00 local, 04:00 UTC.
    // On 6 April it repeats the hour from 23:00: 03:30 UTC on the 7th is still the 6th, which
    // began at 03:00 UTC and lasts 25 hours.
    const Case cases[] = {
        {"UTC", "midday", utc(2025y / 3 / 1, 12h), utc(2025y / 3 / 1, 0h)},
        {"UTC", "midnight is itself", utc(2025y / 3 / 1, 0h), utc(2025y / 3 / 1, 0h)},
        {"Europe/Berlin", "23:59:59 local", utc(2025y / 7 / 1, 21h + 59min + 59s), utc(2025y / 6 / 30, 22h)},
        {"Europe/Berlin", "00:00:00 local", utc(2025y / 6 / 30, 22h), utc(2025y / 6 / 30, 22h)},
        {"America/New_York", "evening local is the previous UTC day", utc(2025y / 7 / 2, 2h), utc(2025y / 7 / 1, 4h)},
        {"Europe/Berlin", "23-hour day", utc(2025y / 3 / 30, 21h + 59min), utc(2025y / 3 / 29, 23h)},
        {"Europe/Berlin", "25-hour day, late", utc(2025y / 10 / 26, 22h + 59min + 59s), utc(2025y / 10 / 25, 22h)},
        {"Europe/Berlin", "25-hour day, in the repeated hour", utc(2025y / 10 / 26, 1h + 15min), utc(2025y / 10 / 25, 22h)},
        {"America/Santiago", "midnight skipped: day starts 01:00", utc(2024y / 9 / 8, 16h), utc(2024y / 9 / 8, 4h)},
        {"America/Santiago", "day before the gap", utc(2024y / 9 / 8, 3h + 59min), utc(2024y / 9 / 7, 4h)},
        {"America/Santiago", "second 23:30 of a repeated hour", utc(2024y / 4 / 7, 3h + 30min), utc(2024y / 4 / 6, 3h)},
        {"America/Santiago", "day after the repeated hour", utc(2024y / 4 / 7, 16h), utc(2024y / 4 / 7, 4h)},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(ferrow::shared::startOfDay(c.date), c.expected) << c.zone << ": " << c.what;
    }
}

TEST(LocalCalendarTest, StartOfMonthAndLocalHour) {
    {
        ScopedTimeZone zone("Europe/Berlin");
        EXPECT_EQ(ferrow::shared::startOfMonth(utc(2025y / 3 / 31, 23h)), utc(2025y / 3 / 31, 22h));  // April 1st, CEST
        // March 1st is in winter time, UTC+1, so the month starts at 23:00 UTC; April above starts
        // in summer time, at 22:00.
        EXPECT_EQ(ferrow::shared::startOfMonth(utc(2025y / 3 / 15, 12h)), utc(2025y / 2 / 28, 23h));
        EXPECT_EQ(ferrow::shared::localHour(utc(2025y / 7 / 1, 21h + 59min)), 23);
        EXPECT_EQ(ferrow::shared::localHour(utc(2025y / 7 / 1, 22h)), 0);
    }
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(ferrow::shared::startOfMonth(utc(2025y / 1 / 1, 0h)), utc(2025y / 1 / 1, 0h));
    EXPECT_EQ(ferrow::shared::localHour(utc(2025y / 7 / 1, 21h + 59min)), 21);
}

TEST(LocalCalendarTest, FollowsTheZoneAtEachCall) {
    // One instant under two zones in the same process: a zone remembered from the first call would
    // fail the second. In Tokyo it is 21:00, in Los Angeles 05:00.
    const Date date = utc(2025y / 7 / 1, 12h);
    {
        ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(ferrow::shared::startOfDay(date), utc(2025y / 6 / 30, 15h));
    }
    {
        ScopedTimeZone zone("America/Los_Angeles");
        EXPECT_EQ(ferrow::shared::startOfDay(date), utc(2025y / 7 / 1, 7h));
    }
}

TEST(LocalCalendarTest, UnixSecondsTruncateTowardZero) {
    EXPECT_EQ(ferrow::shared::unixSeconds(Date(seconds(100)) + 900ms), 100);
    // -100.9 s gives -100; rounding down would give -101.
    EXPECT_EQ(ferrow::shared::unixSeconds(Date(seconds(-100)) - 900ms), -100);
    EXPECT_EQ(ferrow::shared::dateFromUnixSeconds(1735689600), utc(2025y / 1 / 1, 0h));
}

}  // namespace
