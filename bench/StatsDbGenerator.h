/*
 * Fills a fresh support folder with synthetic history, so that a bench can measure the application
 * as it is after long use. One call does it all: it lets the schema owner create the tables, opens
 * its own connection to the same file, then walks backwards from `now` by hour, day and minute.
 * Values are computed from the loop indices, so two runs differ only in their UUIDs and in the
 * times derived from `now`.
 */
#pragma once

// Writes a stats.db holding a year of statistics: 8 760 hourly_stats rows,
// 365 daily_stats rows, whole-day and hourly category_stats rows for 30
// categories, 50 blocked domains a day in top_blocked, and 50 applications
// with a day of minute rows, a week of hourly rows and a year of daily rows.
// The schema comes from StatsDatabase; the rows go in one transaction.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Logger.h"
#include "shared/BlocklistCategory.h"
#include "shared/LocalCalendar.h"
#include "shared/RandomUuid.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteStatement.h"
#include "shared/StatsDatabase.h"

namespace ferrow::bench {

inline void generateYearOfStats(const std::filesystem::path& supportDir, shared::Date now) {
    using B = shared::SQLiteBinding;
    using namespace std::chrono;
    {
        // The inner scope destroys this object before the second connection opens; the tables must
        // exist before the first insert.
        shared::StatsDatabase schema(supportDir, platform::Logger("quenmark.Tolvane2", "Generator"));
    }
    shared::SqliteDatabase db(supportDir / shared::StatsDatabase::fileName, shared::SqliteDatabase::Mode::readWriteCreate);
    // Without an explicit transaction SQLite would commit every insert on its own, and the hourly
    // category loop alone makes 262 800 of them with 30 categories.
    db.execute("BEGIN");
    std::vector<std::string> categories;
    for (const auto& category : shared::BlocklistCategory::allCases()) {
        if (categories.size() == 30) break;
        categories.emplace_back(category.rawValue());
    }
    const shared::Date thisHour = shared::startOfHour(now);
    for (int h = 0; h < 8760; ++h) {
        const shared::Date at = thisHour - hours(h);
        // Spreads totals over 200 to 599: h = 10 gives 570, of which 114 are blocked, 2 failed and
        // 454 allowed, so the parts add up to the total.
        const int64_t total = 200 + (h * 37) % 400;
        const int64_t blocked = total / 5;
        db.execute("INSERT OR REPLACE INTO hourly_stats (id, timestamp, total_queries, blocked_queries, allowed_queries, "
                   "failed_queries) VALUES (?, ?, ?, ?, ?, ?)",
                   {B::text(shared::randomUuid()), B::int64(shared::unixSeconds(at)), B::int64(total), B::int64(blocked),
                    B::int64(total - blocked - 2), B::int64(2)});
        const int64_t day = shared::unixSeconds(shared::startOfDay(at));
        for (size_t c = 0; c < categories.size(); ++c) {
            db.execute("INSERT OR REPLACE INTO category_stats (date, hour, category, blocked_count) VALUES (?, ?, ?, ?)",
                       {B::int64(day), B::int64(shared::localHour(at)), B::text(categories[c]),
                        B::int64(static_cast<int64_t>(c + 1) * 3)});
        }
    }
    const shared::Date today = shared::startOfDay(now);
    for (int d = 0; d < 365; ++d) {
        // Days are 24-hour steps, but a local day can last 23 or 25 hours. Aiming at noon absorbs
        // that hour before rounding down to midnight; from midnight itself, a clock change could
        // land at 23:00 the day before and skip a date.
        const int64_t day = shared::unixSeconds(shared::startOfDay(today - hours(24 * d) + hours(12)));
        db.execute("INSERT OR REPLACE INTO daily_stats (id, date, total_queries, blocked_queries, allowed_queries, "
                   "failed_queries) VALUES (?, ?, ?, ?, ?, ?)",
                   {B::text(shared::randomUuid()), B::int64(day), B::int64(9000 + d), B::int64(1800), B::int64(7100 + d),
                    B::int64(100)});
        for (size_t c = 0; c < categories.size(); ++c) {
            // A NULL hour marks the whole-day row. Its count is 24 times the hourly one: 72
            // against 3 for the first category.
            db.execute("INSERT INTO category_stats (date, hour, category, blocked_count) VALUES (?, NULL, ?, ?)",
                       {B::int64(day), B::text(categories[c]), B::int64(static_cast<int64_t>(c + 1) * 72)});
        }
        for (int i = 0; i < 50; ++i) {
            // Counts fall from 500 to 157 without ties, so the day's ranking is unambiguous.
            db.execute("INSERT OR REPLACE INTO top_blocked (date, domain, count) VALUES (?, ?, ?)",
                       {B::int64(day), B::text("blocked-" + std::to_string(i) + ".example"), B::int64(500 - i * 7)});
        }
        for (int a = 0; a < 50; ++a) {
            db.execute("INSERT OR REPLACE INTO app_stats_daily (date, signing_id, connections, blocked, bytes_rx, bytes_tx) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {B::int64(day), B::text("/usr/bin/app" + std::to_string(a)), B::int64(1000 + a), B::int64(a),
                        B::int64(1000000 * a), B::int64(10000 * a)});
        }
    }
    const int64_t nowSeconds = shared::unixSeconds(now);
    for (int a = 0; a < 50; ++a) {
        const std::string id = a < 5 ? "/usr/sbin/service" + std::to_string(a) : "/usr/bin/app" + std::to_string(a);
        // One row every ten minutes, 144 per application.
        for (int m = 0; m < 24 * 60; m += 10) {
            // Integer division rounds down to a full minute: 1000005 with m = 10 becomes 999360.
            db.execute("INSERT OR REPLACE INTO app_stats_minute (timestamp, signing_id, connections, blocked, bytes_rx, "
                       "bytes_tx) VALUES (?, ?, ?, ?, ?, ?)",
                       {B::int64((nowSeconds - m * 60) / 60 * 60), B::text(id), B::int64(3 + a % 7), B::int64(a % 3),
                        B::int64(20000 + a), B::int64(2000)});
        }
        for (int h = 0; h < 168; ++h) {
            db.execute("INSERT OR REPLACE INTO app_stats_hourly (timestamp, signing_id, connections, blocked, bytes_rx, "
                       "bytes_tx) VALUES (?, ?, ?, ?, ?, ?)",
                       {B::int64(shared::unixSeconds(thisHour - hours(h))), B::text(id), B::int64(50 + a), B::int64(a % 5),
                        B::int64(300000), B::int64(30000)});
        }
    }
    // Until this runs, other connections see none of the rows, and closing the database would roll
    // them back.
    db.execute("COMMIT");
}

}  // namespace ferrow::bench
