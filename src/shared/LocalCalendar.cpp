#include "shared/LocalCalendar.h"

#include <time.h>

namespace ferrow::shared {

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Whole seconds, rounded down (so a date just before an hour belongs to it).
time_t floorSeconds(Date date) {
    return static_cast<time_t>(std::chrono::floor<seconds>(date.time_since_epoch()).count());
}

Date fromTime(time_t t) { return Date(std::chrono::duration_cast<system_clock::duration>(seconds(t))); }

struct tm localParts(time_t t) {
    struct tm parts{};
    ::localtime_r(&t, &parts);
    return parts;
}

long dayKey(const struct tm& parts) {
    return (static_cast<long>(parts.tm_year) * 12 + parts.tm_mon) * 32 + parts.tm_mday;
}

// The first instant whose local day is that of `inside`, an instant of that day.
time_t firstInstantOfDay(time_t inside) {
    const struct tm target = localParts(inside);
    const long key = dayKey(target);
    struct tm midnight = target;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    const time_t guess = ::mktime(&midnight);
    if (guess != static_cast<time_t>(-1) && guess <= inside && dayKey(localParts(guess)) == key &&
        dayKey(localParts(guess - 1)) != key) {
        return guess;
    }
    // Midnight skipped or repeated by a clock change: search the last 48 hours
    // for the first second of this day.
    time_t low = inside - 48 * 3600;  // before the day
    time_t high = inside;             // inside the day
    while (high - low > 1) {
        const time_t middle = low + (high - low) / 2;
        if (dayKey(localParts(middle)) >= key) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

}  // namespace

Date startOfHour(Date date) {
    ::tzset();
    const time_t t = floorSeconds(date);
    const struct tm parts = localParts(t);
    return fromTime(t - parts.tm_min * 60 - parts.tm_sec);
}

Date startOfDay(Date date) {
    ::tzset();
    return fromTime(firstInstantOfDay(floorSeconds(date)));
}

Date startOfMonth(Date date) {
    ::tzset();
    struct tm noon = localParts(floorSeconds(date));
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    noon.tm_min = 0;
    noon.tm_sec = 0;
    noon.tm_isdst = -1;
    const time_t inside = ::mktime(&noon);
    if (inside == static_cast<time_t>(-1)) return date;
    return fromTime(firstInstantOfDay(inside));
}

int localHour(Date date) {
    ::tzset();
    return localParts(floorSeconds(date)).tm_hour;
}

int64_t unixSeconds(Date date) {
    return std::chrono::duration_cast<seconds>(date.time_since_epoch()).count();
}

Date dateFromUnixSeconds(int64_t value) { return fromTime(static_cast<time_t>(value)); }

}  // namespace ferrow::shared
