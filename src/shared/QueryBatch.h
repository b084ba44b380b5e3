#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/LocalCalendar.h"
#include "shared/QueryStatus.h"

namespace ferrow::shared {

// One entry of the DNS proxy's query log.
struct QueryLogEntry {
    std::string domain;
    QueryStatus status = QueryStatus::allowed;
    std::optional<std::string> category;
};

// Times a domain was blocked in one flush, and the matched category keys.
struct BlockedDomain {
    int64_t count = 0;
    std::vector<std::string> categories;
};

// Everything one flush of the DNS proxy's query counter writes.
struct QueryBatch {
    int64_t total = 0, blocked = 0, allowed = 0, failed = 0;
    std::map<std::string, BlockedDomain> blockedDomains;
    // Domains that reached the flush without categories: their counts
    // are added, the categories already stored kept.
    std::vector<std::pair<std::string, int64_t>> blockedCounts;
    std::map<std::string, int64_t> categories;
    Date categoriesAt;
    std::vector<QueryLogEntry> entries;
    // The DNS proxy's batches keep a ledger of what its query log owes: the
    // query-log rows and blocked names' counts that the counts of a batch
    // promise (they follow in later batches), less those a batch brings.
    bool ledger = false;
    int64_t rowsOwed = 0, namesOwed = 0;

    // What the batch adds to the ledger (nothing unless it keeps one).
    int64_t rowsOwedDelta() const { return ledger ? rowsOwed - static_cast<int64_t>(entries.size()) : 0; }
    int64_t namesOwedDelta() const {
        if (!ledger) return 0;
        int64_t brought = 0;
        for (const auto& [domain, blocked] : blockedDomains) brought += blocked.count;
        for (const auto& [domain, count] : blockedCounts) brought += count;
        return namesOwed - brought;
    }
};

}  // namespace ferrow::shared
