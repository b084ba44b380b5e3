/*
 * Adds a batch of DNS query results to the stats database: totals, blocked names, category counts
 * and log rows. The functions derive their hour, day or timestamp from the time passed in and bind
 * values by position to the SQL texts defined at the top. Blocked names and log rows go through
 * writeRows, which uses multi-row statements first and single-row ones for the remainder. No
 * transaction is begun or committed here, so the caller must wrap calls whose rows have to agree.
 * Counts are added to the stored ones, so writing a batch twice counts it twice.
 */
#include "shared/QueryRows.h"

#include <nlohmann/json.hpp>

#include "shared/RandomUuid.h"
#include "shared/SqliteDatabase.h"

namespace ferrow::shared {

namespace {

using B = SQLiteBinding;

// Ten parameters: id, time key and four counters for a new row, then the same four counters for
// the update. On a conflict the stored row keeps its id.
const std::string hourlyUpsert =
    "    INSERT INTO hourly_stats (id, timestamp, total_queries, blocked_queries, allowed_queries, failed_queries)\n"
    "    VALUES (?, ?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(timestamp) DO UPDATE SET\n"
    "        total_queries = total_queries + ?,\n"
    "        blocked_queries = blocked_queries + ?,\n"
    "        allowed_queries = allowed_queries + ?,\n"
    "        failed_queries = failed_queries + ?";
// Takes its parameters in the same order as hourlyUpsert, because counts binds one list to both.
const std::string dailyUpsert =
    "    INSERT INTO daily_stats (id, date, total_queries, blocked_queries, allowed_queries, failed_queries)\n"
    "    VALUES (?, ?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(date) DO UPDATE SET\n"
    "        total_queries = total_queries + ?,\n"
    "        blocked_queries = blocked_queries + ?,\n"
    "        allowed_queries = allowed_queries + ?,\n"
    "        failed_queries = failed_queries + ?";
// A statement of `rows` rows: "head (row), (row), ... tail".
std::string repeatedRows(const std::string& head, const std::string& row, size_t rows, const std::string& tail) {
    // The first row is written unconditionally, so `rows` of 0 gives the same text as 1. Three
    // rows of "(?)" become "(?), (?), (?)" between head and tail.
    std::string sql = head + row;
    for (size_t i = 1; i < rows; ++i) sql += ", " + row;
    return sql + tail;
}
// Names upserted by one statement where there are that many.
constexpr size_t topBlockedRowsPerUpsert = 64;
const std::string topBlockedUpsertHead = "    INSERT INTO top_blocked (date, domain, count, categories)\n    VALUES ";
// `excluded` is the row that could not be inserted: a stored count of 5 and a new one of 3 give 8,
// while the categories are overwritten.
const std::string topBlockedUpsertTail =
    "\n    ON CONFLICT(date, domain) DO UPDATE SET\n"
    "        count = count + excluded.count,\n"
    "        categories = excluded.categories";
// Has to stay below its head and tail: globals of one file are initialised in order of definition,
// and an earlier place would join strings not yet constructed.
const std::string topBlockedUpsert = repeatedRows(topBlockedUpsertHead, "(?, ?, ?, ?)", 1, topBlockedUpsertTail);
// 64 rows of 4 parameters make 256. SQLite limits the parameters of a statement, so a larger row
// constant must stay within that.
const std::string topBlockedUpsertMany =
    repeatedRows(topBlockedUpsertHead, "(?, ?, ?, ?)", topBlockedRowsPerUpsert, topBlockedUpsertTail);
// Adds to the count and keeps the categories already stored ("[]" for a new row).
const std::string topBlockedCountUpsertTail =
    "\n    ON CONFLICT(date, domain) DO UPDATE SET\n"
    "        count = count + excluded.count";
// The categories are a literal here, which leaves 3 parameters per row; blockedCounts passes that
// number to writeRows.
const std::string topBlockedCountUpsert =
    repeatedRows(topBlockedUpsertHead, "(?, ?, ?, '[]')", 1, topBlockedCountUpsertTail);
const std::string topBlockedCountUpsertMany =
    repeatedRows(topBlockedUpsertHead, "(?, ?, ?, '[]')", topBlockedRowsPerUpsert, topBlockedCountUpsertTail);
// The count is bound twice, once for the new row and once for the update.
const std::string categoryHourUpsert =
    "    INSERT INTO category_stats (date, hour, category, blocked_count)\n"
    "    VALUES (?, ?, ?, ?)\n"
    "    ON CONFLICT(date, hour, category) DO UPDATE SET\n"
    "        blocked_count = blocked_count + ?";
// A NULL hour never conflicts in the unique key, so the whole-day row is
// updated in place and inserted only when the day has none yet. Files from
// older writers can hold several whole-day rows; only one of them grows.
const std::string categoryDayUpdate =
    "    UPDATE category_stats SET blocked_count = blocked_count + ?\n"
    "    WHERE id = (SELECT MIN(id) FROM category_stats WHERE date = ? AND hour IS NULL AND category = ?)";
const std::string categoryDayInsert =
    "    INSERT INTO category_stats (date, hour, category, blocked_count)\n"
    "    VALUES (?, NULL, ?, ?)";
const std::string queryLogInsert =
    "    INSERT INTO query_log (timestamp, domain, status, category)\n"
    "    VALUES (?, ?, ?, ?)";
// The same for many rows in one statement.
constexpr size_t queryLogRowsPerInsert = 64;
const std::string queryLogInsertMany = repeatedRows(
    "INSERT INTO query_log (timestamp, domain, status, category) VALUES ", "(?, ?, ?, ?)", queryLogRowsPerInsert, "");

// Gives a JSON array such as ["ads","social"]. dump throws on text that is not UTF-8; catching it
// here lets the rest of the batch go on.
std::optional<std::string> categoriesText(const std::vector<std::string>& categories) {
    try {
        return nlohmann::json(categories).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // not valid UTF-8
    }
}

// Steps `many` (perStatement rows of `columns` parameters each) while that
// many rows are left, then `one` for each of the rest; bindRow(s, first, row)
// binds a row from parameter `first` on.
template <typename Rows, typename BindRow>
void writeRows(SqliteDatabase& db, const std::string& one, const std::string& many, size_t perStatement, int columns,
               const Rows& rows, const BindRow& bindRow) {
    // Both loops share this iterator, so rows are written in container order. With 150 rows and 64
    // per statement, two full statements take 128 and the single-row one runs 22 times.
    auto next = rows.begin();
    size_t left = rows.size();
    if (left >= perStatement) {
        db.withStatement(many, [&](SqliteStatement& s) {
            for (; left >= perStatement; left -= perStatement) {
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset.
                s.reset();
                for (size_t row = 0; row < perStatement; ++row, ++next) {
                    // Parameters count from 1: with 4 columns, the third row (row 2) starts at 4 *
                    // 2 + 1 = 9.
                    bindRow(s, static_cast<int>(size_t(columns) * row + 1), *next);
                }
                s.step();
            }
        });
    }
    // Also the way out for empty input, which runs no statement at all.
    if (left == 0) return;
    db.withStatement(one, [&](SqliteStatement& s) {
        for (; left > 0; --left, ++next) {
            s.reset();
            bindRow(s, 1, *next);
            s.step();
        }
    });
}

}  // namespace

void QueryRows::counts(SqliteDatabase& db, Date now, int64_t total, int64_t blocked, int64_t allowed, int64_t failed) {
    const int64_t hour = unixSeconds(startOfHour(now));
    const int64_t day = unixSeconds(startOfDay(now));
    for (const auto& item : {std::pair(&hourlyUpsert, hour), std::pair(&dailyUpsert, day)}) {
        const auto& sql = item.first;
        const auto& key = item.second;
        db.withStatement(*sql, [&](SqliteStatement& s) {
            // The new id is used only if the row is inserted.
            s.bindAll({B::text(randomUuid()), B::int64(key), B::int64(total), B::int64(blocked), B::int64(allowed),
                       B::int64(failed), B::int64(total), B::int64(blocked), B::int64(allowed), B::int64(failed)});
            s.step();
        });
    }
}

void QueryRows::blockedDomains(SqliteDatabase& db, Date now, const std::map<std::string, BlockedDomain>& domains) {
    const int64_t day = unixSeconds(startOfDay(now));
    writeRows(db, topBlockedUpsert, topBlockedUpsertMany, topBlockedRowsPerUpsert, 4, domains,
              [day](SqliteStatement& s, int first, const auto& item) {
                  s.bindInt64(first, day);
                  s.bindText(first + 1, item.first);
                  s.bindInt64(first + 2, item.second.count);
                  if (auto text = categoriesText(item.second.categories)) {
                      s.bind(first + 3, B::text(std::move(*text)));
                  } else {
                      // The upsert copies this NULL over the stored categories, but the count is
                      // still added.
                      s.bindNull(first + 3);
                  }
              });
}

// A name may occur twice in the vector: SQLite decides insert or update for each row separately,
// so both counts are added.
void QueryRows::blockedCounts(SqliteDatabase& db, Date now,
                              const std::vector<std::pair<std::string, int64_t>>& counts) {
    const int64_t day = unixSeconds(startOfDay(now));
    writeRows(db, topBlockedCountUpsert, topBlockedCountUpsertMany, topBlockedRowsPerUpsert, 3, counts,
              [day](SqliteStatement& s, int first, const auto& item) {
                  s.bindInt64(first, day);
                  s.bindText(first + 1, item.first);
                  s.bindInt64(first + 2, item.second);
              });
}

// Each category is counted in two rows, one for the hour and one with a NULL hour for the whole
// day. A sum over a day must pick one kind, or it counts every block twice.
void QueryRows::categoryBlocks(SqliteDatabase& db, const std::map<std::string, int64_t>& counts, Date at) {
    const int64_t day = unixSeconds(startOfDay(at));
    const int64_t hour = localHour(at);
    for (const auto& item : counts) {
        const auto& category = item.first;
        const auto& count = item.second;
        db.withStatement(categoryHourUpsert, [&](SqliteStatement& s) {
            s.bindAll({B::int64(day), B::int64(hour), B::text(category), B::int64(count), B::int64(count)});
            s.step();
        });
        // When the day has no such row, MIN gives NULL, the comparison matches nothing and the
        // result is 0. The change count is read right after the step, before another statement can
        // replace it.
        const int64_t updated = db.withStatement(categoryDayUpdate, [&](SqliteStatement& s) {
            s.bindAll({B::int64(count), B::int64(day), B::text(category)});
            s.step();
            return db.changes();
        });
        if (updated > 0) continue;
        db.withStatement(categoryDayInsert, [&](SqliteStatement& s) {
            s.bindAll({B::int64(day), B::text(category), B::int64(count)});
            s.step();
        });
    }
}

void QueryRows::queryLog(SqliteDatabase& db, Date now, const std::vector<QueryLogEntry>& entries) {
    if (entries.empty()) return;
    // All rows of a batch share this time, so only their insertion order, which follows `entries`,
    // shows which came first.
    const int64_t timestamp = unixSeconds(now);
    // The texts bound where they are.
    writeRows(db, queryLogInsert, queryLogInsertMany, queryLogRowsPerInsert, 4, entries,
              [timestamp](SqliteStatement& s, int first, const QueryLogEntry& entry) {
                  s.bindInt64(first, timestamp);
                  s.bindText(first + 1, entry.domain);
                  s.bindInt64(first + 2, rawValue(entry.status));
                  if (entry.category) {
                      s.bindText(first + 3, *entry.category);
                  } else {
                      s.bindNull(first + 3);
                  }
              });
}

}  // namespace ferrow::shared
