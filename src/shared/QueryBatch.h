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
};

}  // namespace ferrow::shared
