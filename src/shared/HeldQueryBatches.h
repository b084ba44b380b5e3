#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/LocalCalendar.h"
#include "shared/QueryBatch.h"

namespace ferrow::shared {

class SqliteDatabase;

// Query batches waiting for the file: counts, names and categories merged by
// local hour, query-log rows in their batches with their times.
struct HeldQueryBatches {
    // Held at most: past these the oldest query-log rows go, and new names are only counted.
    static constexpr size_t maxQueryLogRows = 65536;
    static constexpr size_t maxBlockedNames = 65536;

    struct Hour {
        Date at;  // a moment of the hour: every row of it keys on its hour and day
        int64_t total = 0, blocked = 0, allowed = 0, failed = 0;
        std::map<std::string, BlockedDomain> blockedDomains;
        std::map<std::string, int64_t> blockedCounts;
        std::map<std::string, int64_t> categories;
    };
    std::map<int64_t, Hour> hours;  // by the start of the hour
    std::deque<std::pair<Date, std::vector<QueryLogEntry>>> entries;
    size_t entryCount = 0;
    size_t nameCount = 0;
    int64_t queries = 0;
    bool overBound = false;  // rows were left out since the batches began to wait
    size_t rowsLeftOut = 0;  // query-log rows the bound left out, those of merged batches included
    // The ledger of what the query log owes (QueryBatch::ledger): this run's
    // batches' (and the counts of names the bound left out), and that of the
    // parts of a held-queries file merged in, which earlier runs left.
    int64_t owedRows = 0, owedNames = 0;
    int64_t inheritedRows = 0, inheritedNames = 0;

    bool hasRows() const { return !hours.empty() || !entries.empty(); }
    bool empty() const { return !hasRows(); }
    Hour& hourOf(Date at) {
        auto [hour, added] = hours.try_emplace(unixSeconds(startOfHour(at)));
        if (added) hour->second.at = at;
        return hour->second;
    }
    // False when the bounds left something out for the first time.
    bool add(QueryBatch batch, Date now);
    // Adds another's batches, each at its hour and time, within the bounds.
    void merge(HeldQueryBatches other);
    void write(SqliteDatabase& db) const;
    // Adds the batches of a part of a held-queries file of format 1,
    // throwing on anything that is not such a part.
    void addJson(const nlohmann::json& body);
};

}  // namespace ferrow::shared
