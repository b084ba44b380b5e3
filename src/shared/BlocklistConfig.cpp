/*
 * Converts the filter tuning values to one flat JSON object and back. toJson and fromJson do the
 * field mapping, and encode and decode add the text step around them. The two mappings are written
 * out by hand, so they must name the same keys with matching types, or a config written here could
 * not be read back.
 */
#include "shared/BlocklistConfig.h"

#include <nlohmann/json.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

nlohmann::json BlocklistConfig::toJson() const {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array.
    return nlohmann::json{
        {"blockedResponseTTL", blockedResponseTTL},
        {"maxAllowedResponseTTL", maxAllowedResponseTTL},
        {"logBufferSize", logBufferSize},
        {"logFlushInterval", logFlushInterval},
        {"hourlyStatsRetentionDays", hourlyStatsRetentionDays},
        {"dailyStatsRetentionDays", dailyStatsRetentionDays},
        {"minUpdateInterval", minUpdateInterval},
        {"downloadTimeout", downloadTimeout},
        {"maxBlocklistFileSize", maxBlocklistFileSize},
        {"skipUpdateOnMetered", skipUpdateOnMetered},
        {"maxDomainsInMemory", maxDomainsInMemory},
        {"maxDatabaseSizeMB", maxDatabaseSizeMB},
        {"blockResponseType", blockResponseType.toJson()},
    };
}

BlocklistConfig BlocklistConfig::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    // Every field is overwritten below, so the zero defaults do not survive a successful decode.
    // If one of the calls throws, the caller gets no half-filled config.
    BlocklistConfig c;
    c.blockedResponseTTL = json::requireUInt32(o, "blockedResponseTTL");
    c.maxAllowedResponseTTL = json::requireUInt32(o, "maxAllowedResponseTTL");
    c.logBufferSize = json::requireInt64(o, "logBufferSize");
    c.logFlushInterval = json::requireDouble(o, "logFlushInterval");
    c.hourlyStatsRetentionDays = json::requireInt64(o, "hourlyStatsRetentionDays");
    c.dailyStatsRetentionDays = json::requireInt64(o, "dailyStatsRetentionDays");
    c.minUpdateInterval = json::requireDouble(o, "minUpdateInterval");
    c.downloadTimeout = json::requireDouble(o, "downloadTimeout");
    c.maxBlocklistFileSize = json::requireInt64(o, "maxBlocklistFileSize");
    c.skipUpdateOnMetered = json::requireBool(o, "skipUpdateOnMetered");
    c.maxDomainsInMemory = json::requireInt64(o, "maxDomainsInMemory");
    c.maxDatabaseSizeMB = json::requireInt64(o, "maxDatabaseSizeMB");
    c.blockResponseType = json::requireRawEnum<BlockResponseType>(o, "blockResponseType");
    return c;
}

std::string BlocklistConfig::encode() const { return json::encode(toJson()); }

// The parsed temporary lives until fromJson has returned, and the result holds its own values.
BlocklistConfig BlocklistConfig::decode(std::string_view text) { return fromJson(json::parse(text)); }

}  // namespace ferrow::shared
