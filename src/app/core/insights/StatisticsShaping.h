#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/insights/ChartBar.h"
#include "shared/AppActivityDisplayItem.h"
#include "shared/AppActivityStats.h"
#include "shared/DailyStats.h"
#include "shared/DisplayCategoryStat.h"
#include "shared/HourlyStats.h"

namespace ferrow::app {

// Pure rules that turn statistics rows into what the statistics page shows.
class StatisticsShaping {
public:
    // What the application merge needs to know of one signing identifier.
    struct AppIdentity {
        bool isSystemProcess = false;
        std::optional<std::string> parentSigningId;
        // What the row is listed as (its application's name and icon): rows
        // listed alike are one application (copies of one program in several
        // folders). Empty: by the signing id alone.
        std::string listedAs;
    };
    using IdentityLookup = std::function<AppIdentity(const std::string& signingId)>;

    static constexpr const char* systemSigningId = "_system";

    // Blocked counts per category key folded into the display buckets,
    // largest first; equal counts in the buckets' declaration order. Keys
    // that name no category are skipped, empty buckets left out.
    static std::vector<shared::DisplayCategoryStat> categoryBreakdown(const std::map<std::string, int64_t>& counts);

    // Helpers merged into their parent application, rows listed alike into
    // the first of them (the input comes largest first), system processes
    // (and "_system" rows) gathered into one "_system" item at the end when
    // it has a connection. Largest total first; equal totals by signing id.
    static std::vector<shared::AppActivityDisplayItem> mergeAppActivity(const std::vector<shared::AppActivityStats>& rows,
                                                                         const IdentityLookup& lookup);

    static std::vector<ChartBar> hourlyBars(const std::vector<shared::HourlyStats>& rows);
    static constexpr int dailySlots = 7;
    // One bar per local day of the seven ending with the day of `now`,
    // oldest first, labelled with the locale's short weekday name; a day
    // without a row is an empty bar, rows outside the seven days are left
    // out. No bars when none of the seven days has a row.
    static std::vector<ChartBar> dailyBars(const std::vector<shared::DailyStats>& rows, shared::Date now,
                                           const QLocale& locale);
    static QString shortWeekday(shared::Date date, const QLocale& locale);

    // Below 1000 the count, then one decimal in the catalog's "%.1fK" or
    // "%.1fM" (999 999 reads "1000.0K", the nearest value in K). Every number
    // in the language's digits and decimal point (LocalizedFormat).
    static QString formatNumber(int64_t count);
    // An application's connections in the activity list: the catalog's
    // "%lld connections" of those it opened in the period; with none opened,
    // what it moved came over connections opened before the period.
    static QString connectionsText(int64_t opened);
    // The catalog's "%.0f%%" of blocked / total × 100 (0 when total is below 1).
    static QString blockedShare(int64_t blocked, int64_t total);
    // The catalog's "%.0f%%" of a percentage; above 0 up to 0.5 "<1%", from
    // 99.5 and below 100 ">99%": 0 % and 100 % only when exact.
    static QString percentText(double percentage);
};

}  // namespace ferrow::app
