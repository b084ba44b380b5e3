#pragma once

#include <cstdint>
#include <optional>

namespace ferrow::shared {

// The outcome of one query, stored as its raw value in query_log and the ring.
enum class QueryStatus : uint8_t {
    blocked = 0,
    allowed = 1,
    cacheHit = 2,
    failed = 3,
};

inline constexpr int64_t rawValue(QueryStatus status) { return static_cast<int64_t>(status); }

// Nothing for any value other than 0 to 3.
inline constexpr std::optional<QueryStatus> queryStatusFromRawValue(int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<QueryStatus>(raw);
}

// Stored statuses: an unknown value reads as allowed.
inline constexpr QueryStatus queryStatusFromStored(int64_t raw) {
    return queryStatusFromRawValue(raw).value_or(QueryStatus::allowed);
}

}  // namespace ferrow::shared
