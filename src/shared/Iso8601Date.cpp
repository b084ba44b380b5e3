/*
 * Converts between UTC time points and ISO 8601 text in whole seconds. Formatting writes "Z",
 * while parsing also takes a numeric offset and folds it into the UTC result, so the original
 * offset is not kept.
 */
#include "shared/Iso8601Date.h"

#include <cstdio>

namespace ferrow::shared {

std::string Iso8601Date::format(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // Flooring keeps the time of day from 0 up to 24 hours even before 1970, where truncation
    // would make it negative.
    auto day = floor<days>(time);
    year_month_day date{day};
    hh_mm_ss clock{time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
    return text;
}

std::string Iso8601Date::format(std::chrono::system_clock::time_point time) {
    // Rounds towards the past: 1.5 s before the epoch becomes 23:59:58, not 23:59:59.
    return format(std::chrono::floor<std::chrono::seconds>(time));
}

namespace {

bool digits(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::chrono::sys_seconds> Iso8601Date::parse(std::string_view text) {
    using namespace std::chrono;
    int y, mo, d, h, mi, s;
    // Twenty characters cover each fixed index below and leave at least one for the zone.
    if (text.size() < 20 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    std::string_view zone = text.substr(19);
    if (zone != "Z") {
        int oh, om;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) || zone[3] != ':' ||
            !digits(zone, 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        // "+02:00" gives 7200, which is subtracted below: 10:00:00+02:00 becomes 08:00:00 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    }
    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // A leap second written as 60 is refused.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s} - seconds{offsetSeconds};
}

}  // namespace ferrow::shared
