#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>

namespace ferrow::shared {

class SqliteDatabase;

// The schema of stats.db, the settings of a writable open, and the bounds
// every writer keeps the records within.
class StatsSchema {
public:
    static constexpr const char* fileName = "stats.db";
    static constexpr mode_t fileMode = 0640;
    // Query-log rows kept at most, the newest ones.
    static constexpr int64_t defaultQueryLogRowLimit = 100000;
    // Rows of top_blocked kept per day, the most blocked names.
    static constexpr int64_t topBlockedRowsPerDay = 10000;
    static constexpr int64_t defaultMaxDatabaseSizeMB = 100;
    static constexpr int64_t queryLogRetentionSeconds = 86400;
    // Per-domain and top_blocked rows, and the ids of added held parts: 90 days.
    static constexpr int64_t domainStatsRetentionSeconds = 7776000;

    // The tables and indexes, each made if missing, in order.
    static std::span<const char* const> statements();
    // Set on every writable open, before the first write.
    static std::span<const char* const> pragmas();
    // Adds top_blocked's categories column to a file made without it, in
    // one write transaction (two processes starting together add it once).
    // True when it was added; throws SqliteError.
    static bool addMissingColumns(SqliteDatabase& db);
    // The tables whose rows are dated, with their time column, in the order
    // the size limit empties a day of them; daily totals, months and names stay.
    static std::span<const std::pair<const char*, const char*>> datedTables();
};

}  // namespace ferrow::shared
