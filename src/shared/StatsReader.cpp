/*
 * Turns the tables of stats.db into result structs. A getter works out its time bounds from the
 * connection's clock, then hands connection_.read a fallback value and a lambda that binds a
 * statement, steps through it and copies the rows out. SQL text is fixed or assembled from
 * literals and placeholders, while ids, search text and times are bound as parameters. The
 * per-application getters share one path that first picks a table by the length of the span.
 * Clearing the query log is the one write, and it is queued without waiting.
 */
#include "shared/StatsReader.h"

#include "shared/RandomUuid.h"
#include "shared/SqliteDatabase.h"

namespace ferrow::shared {

namespace {

using B = SQLiteBinding;

const std::string todayStatsQuery =
    "SELECT total_queries, blocked_queries, allowed_queries, failed_queries FROM daily_stats WHERE date = ?";
// Without GROUP BY, SUM gives one row even for an empty table, with NULL in each column.
const std::string allTimeStatsQuery =
    "SELECT SUM(total_queries), SUM(blocked_queries), SUM(allowed_queries), SUM(failed_queries) FROM daily_stats";
// Sorted by time alone, so rows of the same second have no promised order; searchQueries sorts by
// id instead.
const std::string recentQueriesQuery =
    "    SELECT id, timestamp, domain, status, category\n    FROM query_log\n    ORDER BY timestamp DESC\n    LIMIT ?";
const std::string hourlyStatsQuery =
    "    SELECT id, timestamp, total_queries, blocked_queries, allowed_queries, failed_queries\n"
    "    FROM hourly_stats\n    WHERE timestamp >= ?\n    ORDER BY timestamp ASC";
const std::string dailyStatsQuery =
    "    SELECT id, date, total_queries, blocked_queries, allowed_queries, failed_queries\n"
    "    FROM daily_stats\n    WHERE date >= ?\n    ORDER BY date ASC";
const std::string topBlockedQuery =
    "    SELECT domain, count FROM top_blocked\n    WHERE date = ?\n    ORDER BY count DESC\n    LIMIT ?";
// Both ends of the date range are included. Rows that carry an hour are left out, so the sums are
// built from the rows without one only.
const std::string categoryStatsQuery =
    "    SELECT category, SUM(blocked_count) as total\n    FROM category_stats\n"
    "    WHERE date >= ? AND date <= ? AND hour IS NULL\n    GROUP BY category\n    ORDER BY total DESC";
const std::string appMetadataQuery = "SELECT signing_id, display_name, bundle_identifier FROM app_metadata";

// A count of 3 gives "?,?,?". A count of 0 gives no text, but the callers have turned away empty
// lists before they get here.
std::string placeholders(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
    return text;
}

// idCondition holds placeholders, not ids, and comes before the date, so the ids are bound first
// and the date last. Grouping by domain alone merges the rows of several applications: 5 and 7
// connections to one domain become one row with 12.
std::string appDomainStatsQuery(const std::string& idCondition) {
    return "    SELECT domain,\n           SUM(connections) as total,\n           SUM(blocked) as blk\n"
           "    FROM app_domain_stats\n    WHERE " +
           idCondition + " AND date >= ?\n    GROUP BY domain\n    ORDER BY total DESC\n    LIMIT 20";
}

// A table and the name of its time column. SQLite cannot bind identifiers, so both are joined into
// the SQL text and must stay literals from this code.
struct AppSpan {
    const char* table;
    const char* column;
};

// The table whose buckets suit a span of `hours`; negative spans take `negative`.
AppSpan appSpan(int hours, AppSpan negative) {
    // Tested first, since a negative span would otherwise pass the next test. The upper bounds are
    // inclusive: 24 hours read the minute table, 25 the hourly one, 169 the daily one.
    if (hours < 0) return negative;
    if (hours <= 1) return {"app_stats_raw", "timestamp"};
    if (hours <= 24) return {"app_stats_minute", "timestamp"};
    if (hours <= 168) return {"app_stats_hourly", "timestamp"};
    return {"app_stats_daily", "date"};
}
constexpr AppSpan rawSpan{"app_stats_raw", "timestamp"};
constexpr AppSpan dailySpan{"app_stats_daily", "date"};

// Reads four neighbouring columns from `first` on, so each SELECT used with it must list total,
// blocked, allowed and failed in that order. `first` is 0 where the counts lead the row and 2
// where an id and a time come before them.
QueryStatsSnapshot snapshotFrom(const SqliteStatement& row, int first) {
    return {row.columnInt64(first), row.columnInt64(first + 1), row.columnInt64(first + 2), row.columnInt64(first + 3)};
}

// Rows of (id, timestamp, domain, status, category); a row without a domain
// is skipped.
std::vector<QueryLogItem> queryLogRows(SqliteStatement& s) {
    std::vector<QueryLogItem> items;
    while (s.step()) {
        auto domain = s.columnText(2);
        // A skipped row has already used up part of the statement's LIMIT, so the result can be
        // shorter than the limit although more rows exist.
        if (!domain) continue;
        items.push_back({s.columnInt64(0), dateFromUnixSeconds(s.columnInt64(1)), std::move(*domain),
                         queryStatusFromStored(s.columnInt(3)), s.columnText(4)});
    }
    return items;
}

}  // namespace

StatsReader::StatsReader(StatsConnection& connection) : connection_(connection) {}

QueryStatsSnapshot StatsReader::getTodayStats() {
    // The query compares dates for equality, so only a row stored under exactly this second is
    // found; without one the result is all zeros.
    const int64_t day = unixSeconds(startOfDay(connection_.now()));
    return connection_.read<QueryStatsSnapshot>({}, [&](SqliteDatabase& db) {
        return db.withStatement(todayStatsQuery, [&](SqliteStatement& s) {
            s.bind(1, B::int64(day));
            return s.step() ? snapshotFrom(s, 0) : QueryStatsSnapshot{};
        });
    });
}

QueryStatsSnapshot StatsReader::getAllTimeStats() {
    return connection_.read<QueryStatsSnapshot>({}, [&](SqliteDatabase& db) {
        return db.withStatement(allTimeStatsQuery, [&](SqliteStatement& s) {
            return s.step() ? snapshotFrom(s, 0) : QueryStatsSnapshot{};
        });
    });
}

std::vector<QueryLogItem> StatsReader::getRecentQueries(int32_t limit) {
    return connection_.read<std::vector<QueryLogItem>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(recentQueriesQuery, [&](SqliteStatement& s) {
            // SQLite takes a negative LIMIT as no limit at all.
            s.bind(1, B::int64(limit));
            return queryLogRows(s);
        });
    });
}

std::vector<QueryLogItem> StatsReader::searchQueries(const std::string& text, std::optional<QueryStatus> onlyStatus,
                                                     std::optional<QueryStatus> exceptStatus, int32_t limit,
                                                     int64_t aboveId) {
    std::string pattern = "%";
    for (char c : text) {
        // Escapes the LIKE wildcards and the escape character itself, so they match as plain text:
        // a_b% becomes %a\_b\%% once the outer wildcards are added. Empty text gives %%, which
        // matches every row that has a domain.
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    std::string sql = "SELECT id, timestamp, domain, status, category FROM query_log WHERE domain LIKE ? ESCAPE '\\'";
    // Each condition added below must push its value in the same step, because values are matched
    // to placeholders by position. With onlyStatus and aboveId given, the order is pattern,
    // status, id, limit, as parameters 1 to 4.
    std::vector<SQLiteBinding> bindings{B::text(pattern)};
    if (onlyStatus) {
        sql += " AND status = ?";
        bindings.push_back(B::int64(rawValue(*onlyStatus)));
    }
    if (exceptStatus) {
        sql += " AND status != ?";
        bindings.push_back(B::int64(rawValue(*exceptStatus)));
    }
    // Zero or less means no lower bound. A caller that remembers the highest id it has seen gets
    // only rows inserted later.
    if (aboveId > 0) {
        sql += " AND id > ?";
        bindings.push_back(B::int64(aboveId));
    }
    sql += " ORDER BY id DESC LIMIT ?";  // newest first: ids rise with each insert
    bindings.push_back(B::int64(limit));
    return connection_.read<std::vector<QueryLogItem>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(sql, [&](SqliteStatement& s) {
            // SQLite numbers parameters from 1, the vector from 0.
            for (size_t i = 0; i < bindings.size(); ++i) s.bind(static_cast<int>(i + 1), bindings[i]);
            return queryLogRows(s);
        });
    });
}

int64_t StatsReader::countQueriesBefore(int64_t unixSeconds) {
    // The parameter hides the unixSeconds function inside this method.
    return connection_.read<int64_t>(0, [&](SqliteDatabase& db) {
        return db.withStatement("SELECT COUNT(*) FROM query_log WHERE timestamp < ?", [&](SqliteStatement& s) {
            s.bind(1, B::int64(unixSeconds));
            return s.step() ? s.columnInt64(0) : int64_t{0};
        });
    });
}

int64_t StatsReader::countQueriesBetween(int64_t from, int64_t to) {
    return connection_.read<int64_t>(0, [&](SqliteDatabase& db) {
        // The range is half open, so neighbouring ranges share no row: one logged at 100 counts in
        // 100 to 200, not in 0 to 100.
        return db.withStatement("SELECT COUNT(*) FROM query_log WHERE timestamp >= ? AND timestamp < ?",
                                [&](SqliteStatement& s) {
                                    s.bind(1, B::int64(from));
                                    s.bind(2, B::int64(to));
                                    return s.step() ? s.columnInt64(0) : int64_t{0};
                                });
    });
}

std::vector<HourlyStats> StatsReader::getHourlyStats(int hours) {
    // Subtracts first and rounds down after, so the oldest hour is included whole: at 14:35 with 3
    // hours the rows start at 11:00, up to four buckets with the current one.
    const int64_t since = unixSeconds(startOfHour(connection_.now() - std::chrono::hours(hours)));
    return connection_.read<std::vector<HourlyStats>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(hourlyStatsQuery, [&](SqliteStatement& s) {
            std::vector<HourlyStats> rows;
            s.bind(1, B::int64(since));
            while (s.step()) {
                // The id is made anew on each read and is not the stored one, so it cannot be used
                // to recognise a row between two calls.
                rows.push_back({randomUuid(), startOfHour(dateFromUnixSeconds(s.columnInt64(1))), snapshotFrom(s, 2)});
            }
            return rows;
        });
    });
}

std::vector<DailyStats> StatsReader::getDailyStats(int days) {
    // Rounded down to the start of a day, so today comes on top of the days asked for: 7 can
    // return eight rows, 0 only today's.
    const int64_t since = unixSeconds(startOfDay(connection_.now() - std::chrono::hours(24) * days));
    return connection_.read<std::vector<DailyStats>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(dailyStatsQuery, [&](SqliteStatement& s) {
            std::vector<DailyStats> rows;
            s.bind(1, B::int64(since));
            while (s.step()) {
                rows.push_back({randomUuid(), startOfDay(dateFromUnixSeconds(s.columnInt64(1))), snapshotFrom(s, 2)});
            }
            return rows;
        });
    });
}

std::vector<std::pair<std::string, int64_t>> StatsReader::getTopBlockedDomains(int32_t limit) {
    const int64_t day = unixSeconds(startOfDay(connection_.now()));
    return connection_.read<std::vector<std::pair<std::string, int64_t>>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(topBlockedQuery, [&](SqliteStatement& s) {
            std::vector<std::pair<std::string, int64_t>> rows;
            s.bind(1, B::int64(day)).bind(2, B::int64(limit));
            while (s.step()) {
                auto domain = s.columnText(0);
                if (domain) rows.emplace_back(std::move(*domain), s.columnInt64(1));
            }
            return rows;
        });
    });
}

std::map<std::string, int64_t> StatsReader::getCategoryStats(Date from, Date to) {
    // Both times are cut to the start of their day, the form in which the dates are compared. The
    // same day twice selects that one day; a `from` on a later day than `to` selects nothing.
    const int64_t first = unixSeconds(startOfDay(from));
    const int64_t last = unixSeconds(startOfDay(to));
    return connection_.read<std::map<std::string, int64_t>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(categoryStatsQuery, [&](SqliteStatement& s) {
            std::map<std::string, int64_t> totals;
            s.bind(1, B::int64(first)).bind(2, B::int64(last));
            while (s.step()) {
                auto category = s.columnText(0);
                if (category) totals[*category] = s.columnInt64(1);
            }
            return totals;
        });
    });
}

std::vector<AppActivityStats> StatsReader::getAppActivity(int hours) {
    const AppSpan span = appSpan(hours, dailySpan);
    // Widened before multiplying, since 596524 hours times 3600 no longer fits a 32-bit int. The
    // result is not rounded to a bucket: a row counts by its own stamp, so a daily row stamped
    // 00:00 is outside a span that begins at 10:00 that day.
    const int64_t since = unixSeconds(connection_.now()) - static_cast<int64_t>(hours) * 3600;
    const std::string sql = std::string("    SELECT signing_id,\n           SUM(connections) as total,\n") +
                            "           SUM(blocked) as blk,\n           SUM(bytes_rx) as rx,\n" +
                            "           SUM(bytes_tx) as tx\n    FROM " + span.table + "\n    WHERE " + span.column +
                            " >= ?\n    GROUP BY signing_id\n    ORDER BY total DESC";
    return connection_.read<std::vector<AppActivityStats>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(sql, [&](SqliteStatement& s) {
            std::vector<AppActivityStats> rows;
            s.bind(1, B::int64(since));
            while (s.step()) {
                auto id = s.columnText(0);
                if (!id) continue;
                rows.push_back(
                    {std::move(*id), s.columnInt64(1), s.columnInt64(2), s.columnInt64(3), s.columnInt64(4)});
            }
            return rows;
        });
    });
}

std::optional<AppActivityStats> StatsReader::getAppStats(const std::string& signingId, int hours) {
    return appStats({signingId}, hours, false);
}

std::optional<AppActivityStats> StatsReader::getAppTotals(const std::vector<std::string>& signingIds, int hours) {
    // appStats labels its result with the first id, so an empty list must end here.
    if (signingIds.empty()) return std::nullopt;
    // A single id takes the same route as getAppStats, including its choice of table for a
    // negative span.
    if (signingIds.size() == 1) return getAppStats(signingIds.front(), hours);
    return appStats(signingIds, hours, true);
}

// Adds up all given ids into one result that carries the first id. An id listed twice counts once,
// because IN only tests membership. negativeIsRaw matters only when hours is below 0.
std::optional<AppActivityStats> StatsReader::appStats(const std::vector<std::string>& signingIds, int hours,
                                                      bool negativeIsRaw) {
    const AppSpan span = appSpan(hours, negativeIsRaw ? rawSpan : dailySpan);
    const int64_t since = unixSeconds(connection_.now()) - static_cast<int64_t>(hours) * 3600;
    const std::string idCondition =
        signingIds.size() == 1 ? "signing_id = ?" : "signing_id IN (" + placeholders(signingIds.size()) + ")";
    const std::string sql = "    SELECT SUM(connections), SUM(blocked), SUM(bytes_rx), SUM(bytes_tx)\n    FROM " +
                            std::string(span.table) + "\n    WHERE " + idCondition + " AND " + span.column + " >= ?";
    using Result = std::optional<AppActivityStats>;
    return connection_.read<Result>(std::nullopt, [&](SqliteDatabase& db) -> Result {
        auto run = [&](SqliteStatement& s) -> Result {
            int index = 1;
            // The ids take the first parameters and the time the one after them: with three ids,
            // `since` is parameter 4.
            for (const auto& id : signingIds) s.bind(index++, B::text(id));
            s.bind(index, B::int64(since));
            if (!s.step()) return std::nullopt;
            AppActivityStats stats{signingIds.front(), s.columnInt64(0), s.columnInt64(1), s.columnInt64(2),
                                   s.columnInt64(3)};
            // The sums come as one row even when nothing matched, so step() cannot tell an unknown
            // application. The values decide: without a connection or a received byte there is no
            // result.
            if (stats.totalConnections < 1 && stats.bytesReceived < 1) return std::nullopt;
            return stats;
        };
        if (signingIds.size() == 1) return db.withStatement(sql, run);
        // The text for several ids changes with their number, so it is prepared into a local
        // statement that ends with this call. The text for one id varies only with the table and
        // goes through withStatement.
        auto statement = db.prepare(sql);
        return run(statement);
    });
}

std::vector<AppDomainStats> StatsReader::getAppDomainStats(const std::string& signingId, int days) {
    // The vector type is spelled out to select the other overload; a bare {signingId} could
    // resolve to this one again.
    return getAppDomainStats(std::vector<std::string>{signingId}, days);
}

std::vector<AppDomainStats> StatsReader::getAppDomainStats(const std::vector<std::string>& signingIds, int days) {
    if (signingIds.empty()) return {};
    const int64_t since = unixSeconds(startOfDay(connection_.now() - std::chrono::hours(24) * days));
    const std::string sql = appDomainStatsQuery(
        signingIds.size() == 1 ? "signing_id = ?" : "signing_id IN (" + placeholders(signingIds.size()) + ")");
    return connection_.read<std::vector<AppDomainStats>>({}, [&](SqliteDatabase& db) {
        // Used for both ways of getting a statement below, so that the binding order and the row
        // handling stay the same.
        auto run = [&](SqliteStatement& s) {
            std::vector<AppDomainStats> rows;
            int index = 1;
            for (const auto& id : signingIds) s.bind(index++, B::text(id));
            s.bind(index, B::int64(since));
            while (s.step()) {
                auto domain = s.columnText(0);
                if (domain) rows.push_back({std::move(*domain), s.columnInt64(1), s.columnInt64(2)});
            }
            return rows;
        };
        if (signingIds.size() == 1) return db.withStatement(sql, run);
        auto statement = db.prepare(sql);
        return run(statement);
    });
}

std::map<std::string, AppMetadata> StatsReader::getAppMetadata() {
    return connection_.read<std::map<std::string, AppMetadata>>({}, [&](SqliteDatabase& db) {
        return db.withStatement(appMetadataQuery, [&](SqliteStatement& s) {
            std::map<std::string, AppMetadata> rows;
            while (s.step()) {
                auto id = s.columnText(0);
                // The two names are stored as read, so either may be absent; only a row without an
                // id is dropped.
                if (id) rows[*id] = {s.columnText(1), s.columnText(2)};
            }
            return rows;
        });
    });
}

void StatsReader::clearQueryLog() {
    // Whether the file can be written is asked when the work runs, not when it is queued. The
    // lambda holds `this`, so the queue has to stop before the reader goes; StatsDatabase ensures
    // that by declaring queue_ last.
    connection_.queue().async([this] {
        if (connection_.canWrite()) connection_.execute("DELETE FROM query_log", {});
    });
}

}  // namespace ferrow::shared
