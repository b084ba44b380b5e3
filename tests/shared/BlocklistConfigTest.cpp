/*
 * Checks the JSON form of the blocklist configuration: it survives encoding and decoding, has no
 * optional keys, and refuses values of the wrong type or range. The tests start from one valid
 * sample and change a copy of it, so a failure can be traced to the single field that was touched.
 * failsDecoding compares both the kind of error and the path it is reported at.
 */
#include "shared/BlocklistConfig.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

namespace {

BlocklistConfig sample() {
    return {.blockedResponseTTL = 0,
            .maxAllowedResponseTTL = 300,
            .logBufferSize = 100,
            .logFlushInterval = 2.5,
            .hourlyStatsRetentionDays = 7,
            .dailyStatsRetentionDays = 90,
            .minUpdateInterval = 3600.0,
            .downloadTimeout = 120.0,
            .maxBlocklistFileSize = 104857600,
            .skipUpdateOnMetered = true,
            .maxDomainsInMemory = 2000000,
            .maxDatabaseSizeMB = 500,
            .blockResponseType = BlockResponseType::refused};
}

}  // namespace

TEST(BlocklistConfigTest, RoundTrip) {
    BlocklistConfig config = sample();
    EXPECT_EQ(BlocklistConfig::decode(config.encode()), config);
    // The largest value the field can hold, 4294967295. One more is refused in StrictValues.
    config.blockedResponseTTL = UINT32_MAX;
    config.blockResponseType = BlockResponseType::nxdomain;
    EXPECT_EQ(BlocklistConfig::decode(config.encode()), config);
    EXPECT_EQ(sample().toJson()["blockResponseType"], "refused");
}

TEST(BlocklistConfigTest, EveryKeyIsRequired) {
    const Json base = sample().toJson();
    // Ties the loop below to the number of fields: a field missing from toJson() would otherwise
    // go untested.
    ASSERT_EQ(base.size(), 13u);
    for (const auto& [key, value] : base.items()) {
        // Each round starts from the full object, so exactly one key is missing at a time.
        Json j = base;
        j.erase(key);
        // A missing key is reported at the object that should hold it, here the root, hence the
        // empty path.
        EXPECT_TRUE(failsDecoding([&] { BlocklistConfig::fromJson(j); }, Kind::keyNotFound, "")) << key;
    }
}

// Numbers are not converted loosely: 1.5 is no integer, and 0 and 1 are no booleans. The whole
// number 5 is accepted for the fractional logFlushInterval. A value of the right type but out of
// range or unknown, such as -1 or "NXDOMAIN", counts as corrupted data.
TEST(BlocklistConfigTest, StrictValues) {
    const Json base = sample().toJson();
    const struct {
        const char* key;
        Json value;
        std::optional<Kind> failure;
    } cases[] = {
        {"blockedResponseTTL", -1, Kind::dataCorrupted},
        {"blockedResponseTTL", 4294967296, Kind::dataCorrupted},
        {"maxAllowedResponseTTL", 1.5, Kind::typeMismatch},
        {"logBufferSize", 1.5, Kind::typeMismatch},
        {"logBufferSize", "100", Kind::typeMismatch},
        {"logFlushInterval", 5, std::nullopt},
        {"logFlushInterval", true, Kind::typeMismatch},
        {"skipUpdateOnMetered", 1, Kind::typeMismatch},
        {"skipUpdateOnMetered", 0, Kind::typeMismatch},
        {"blockResponseType", "NXDOMAIN", Kind::dataCorrupted},
        {"blockResponseType", "zeroIP", std::nullopt},
        {"maxDatabaseSizeMB", nullptr, Kind::valueNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        Json j = base;
        j[c.key] = c.value;
        if (c.failure) {
            // Here the key exists, so the error path is the key itself.
            EXPECT_TRUE(failsDecoding([&] { BlocklistConfig::fromJson(j); }, *c.failure, c.key));
        } else {
            EXPECT_NO_THROW(BlocklistConfig::fromJson(j));
        }
    }
}

TEST(BlocklistConfigTest, ResponseTypeKeys) {
    std::vector<std::string> keys;
    for (auto t : BlockResponseType::allCases()) keys.emplace_back(t.rawValue());
    EXPECT_EQ(keys, (std::vector<std::string>{"nxdomain", "zeroIP", "refused"}));
    EXPECT_FALSE(BlockResponseType::fromRawValue("zeroip").has_value());
}
