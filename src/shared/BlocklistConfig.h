/*
 * Holds the tuning values as plain public fields and declares their conversion to a JSON object,
 * with text helpers layered on top of it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shared/BlockResponseType.h"

namespace ferrow::shared {

// Filter tuning values, copied from the config.json keys of the same names.
struct BlocklistConfig {
    // Zero is what a default-constructed object holds; fromJson replaces it, so it is not a
    // fallback for a missing key.
    uint32_t blockedResponseTTL = 0;
    uint32_t maxAllowedResponseTTL = 0;
    int64_t logBufferSize = 0;
    double logFlushInterval = 0;
    int64_t hourlyStatsRetentionDays = 0;
    int64_t dailyStatsRetentionDays = 0;
    double minUpdateInterval = 0;
    double downloadTimeout = 0;
    int64_t maxBlocklistFileSize = 0;
    bool skipUpdateOnMetered = false;
    int64_t maxDomainsInMemory = 0;
    int64_t maxDatabaseSizeMB = 0;
    BlockResponseType blockResponseType = BlockResponseType::zeroIP;

    // The double fields are compared exactly, with no tolerance.
    bool operator==(const BlocklistConfig&) const = default;

    // Every key required.
    nlohmann::json toJson() const;
    static BlocklistConfig fromJson(const nlohmann::json& value);
    std::string encode() const;
    static BlocklistConfig decode(std::string_view text);
};

}  // namespace ferrow::shared
