#pragma once

#include <map>
#include <string>
#include <vector>

#include "shared/LocalCalendar.h"
#include "shared/StatsDatabase.h"

namespace ferrow::dnsproxy {

// Hands the query counter's flushes to stats.db: the counts and categories
// of a flush as one transaction, run ahead of the query log; blocked names
// and log entries as others, none of them long. The counts say what rows and
// names they owe, which the others bring (QueryBatch::ledger), so that what
// a kill leaves owed is said at the next start.
class DNSStatsWriter {
public:
    struct Counts {
        int64_t total = 0, blocked = 0, allowed = 0, failed = 0;
        // Log entries and blocked names' counts to follow for these queries
        // (less those promised before and left out since, and said so).
        int64_t rowsOwed = 0, namesOwed = 0;
    };

    // Takes over the batches the last stop kept for this start.
    explicit DNSStatsWriter(shared::StatsDatabase& database) : database_(database) { database_.recoverHeldQueries(); }

    // Counts (when total is at least 1) and blocked counts per category at
    // `at`, as urgent work of the database's queue.
    void recordCounts(const Counts& counts, std::map<std::string, int64_t> categories, shared::Date at);
    // Blocked names, namesPerBatch to a transaction, so that counts that
    // come meanwhile go in between: a name without categories (it reached
    // the batch only through eviction) adds its count and keeps the
    // categories already stored.
    static constexpr size_t namesPerBatch = 1024;
    void recordNames(std::map<std::string, shared::StatsDatabase::BlockedDomain> domains);
    // Log entries, stamped when they are written.
    void recordLog(std::vector<shared::StatsDatabase::QueryLogEntry> entries);
    // Counts that have waited longer than `bound` are written at ordinary
    // priority (StatsDatabase::hastenUrgent); whether some still wait.
    bool hastenCounts(std::chrono::steady_clock::duration bound) { return database_.hastenUrgent(bound); }
    // Waits for the queued statements.
    void drain() { database_.drain(); }
    // Query-log rows that waited for the database and were left out by the
    // bound of what waits, since the start (any thread).
    int64_t logRowsLeftOut() const { return database_.heldLogRowsLeftOut(); }
    // See StatsDatabase::keepUp.
    void keepUp(std::chrono::steady_clock::duration maxLag) { database_.keepUp(maxLag); }
    void hurry() { database_.hurry(); }
    void waitForLocksUntil(std::chrono::steady_clock::time_point deadline) { database_.waitForLocksUntil(deadline); }

private:
    shared::StatsDatabase& database_;
};

}  // namespace ferrow::dnsproxy
