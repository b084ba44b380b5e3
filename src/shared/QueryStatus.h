#pragma once

#include <cstdint>

namespace ferrow::shared {

// The status of one query in the query-log ring and in the statistics.
enum class QueryStatus : uint8_t {
    blocked = 0,
    allowed = 1,
    cacheHit = 2,
    failed = 3,
};

}  // namespace ferrow::shared
