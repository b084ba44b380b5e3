#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/LocalCalendar.h"
#include "shared/QueryStatus.h"

namespace ferrow::shared {

// One logged query: `id` is the query_log row id or the ring's sequence number.
struct QueryLogItem {
    int64_t id = 0;
    Date timestamp;
    std::string domain;
    QueryStatus status = QueryStatus::allowed;
    std::optional<std::string> category;  // a category key

    bool operator==(const QueryLogItem&) const = default;
};

}  // namespace ferrow::shared
