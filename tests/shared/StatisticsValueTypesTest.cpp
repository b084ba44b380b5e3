/*
 * Pins down the value types behind the statistics: the numbers of the query statuses, equality and
 * JSON of the hourly and daily counts, and the grouping of blocklist categories into display
 * categories. Equality of the records leaves out their random ids, so the tests compare ids
 * separately where they matter. The expected numbers and strings are written out, so a change to a
 * raw value, a key or a grouping fails here.
 */
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"
#include "shared/DailyStats.h"
#include "shared/DisplayCategoryStat.h"
#include "shared/HourlyStats.h"
#include "shared/QueryStatus.h"
#include "shared/RandomUuid.h"
#include "shared/StatisticsDisplayCategory.h"

namespace {

using namespace ferrow::shared;
using namespace std::chrono;

TEST(QueryStatusTest, RawValues) {
    EXPECT_EQ(rawValue(QueryStatus::blocked), 0);
    EXPECT_EQ(rawValue(QueryStatus::allowed), 1);
    EXPECT_EQ(rawValue(QueryStatus::cacheHit), 2);
    EXPECT_EQ(rawValue(QueryStatus::failed), 3);
    for (int64_t raw = 0; raw <= 3; ++raw) EXPECT_EQ(rawValue(*queryStatusFromRawValue(raw)), raw);
    // The strict conversion reports an unknown number as nullopt, whereas queryStatusFromStored
    // below turns it into allowed, so a reader of stored rows gets a status in either case.
    for (int64_t raw : {-1, 4, 255}) EXPECT_EQ(queryStatusFromRawValue(raw), std::nullopt) << raw;
    for (int64_t raw : {-1, 4, 7, 255}) EXPECT_EQ(queryStatusFromStored(raw), QueryStatus::allowed) << raw;
    EXPECT_EQ(queryStatusFromStored(3), QueryStatus::failed);
}

TEST(HourlyStatsTest, EqualityIgnoresIdAndJsonRoundTrips) {
    const Date hour = sys_days(2025y / 3 / 1) + 14h;
    const HourlyStats first{randomUuid(), hour, {10, 2, 7, 1}};
    const HourlyStats second{randomUuid(), hour, {10, 2, 7, 1}};
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first, second);
    // The same id does not make two records equal: this one differs in the last count, and the
    // next one only in the hour.
    EXPECT_NE(first, (HourlyStats{first.id, hour, {10, 2, 7, 0}}));
    EXPECT_NE(first, (HourlyStats{first.id, hour + 1h, first.stats}));

    const auto json = first.toJson();
    EXPECT_EQ(json["stats"]["blockedQueries"], 2);
    // From 2001-01-01 to 2025-03-01 there are 24 * 365 + 6 leap days + 59 = 8825 days, or
    // 762480000 seconds; 14 hours add 50400.
    EXPECT_EQ(json["timestamp"], 762530400.0);  // seconds since 2001-01-01
    const auto back = HourlyStats::fromJson(json);
    // Has to be checked on its own, because the comparison of the records would not notice a lost
    // id.
    EXPECT_EQ(back.id, first.id);
    EXPECT_EQ(back, first);
}

TEST(DailyStatsTest, JsonKeysAndErrors) {
    const DailyStats day{randomUuid(), sys_days(2025y / 3 / 1), {4, 3, 1, 0}};
    const auto json = day.toJson();
    EXPECT_EQ(json.size(), 3u);
    EXPECT_TRUE(json.contains("date"));
    EXPECT_EQ(json["stats"].size(), 4u);
    EXPECT_EQ(DailyStats::fromJson(json), day);

    auto broken = json;
    // A missing count must be an error, not silently read as zero.
    broken["stats"].erase("failedQueries");
    EXPECT_TRUE(ferrow::shared::testing::failsDecoding([&] { DailyStats::fromJson(broken); }, DecodingError::Kind::keyNotFound, "stats"));
    // Starts again from the intact JSON, so that the bad id is the only fault in it.
    broken = json;
    broken["id"] = "not a uuid";
    EXPECT_THROW(DailyStats::fromJson(broken), DecodingError);
}

TEST(DisplayCategoryStatTest, EqualityIgnoresId) {
    const DisplayCategoryStat a{randomUuid(), StatisticsDisplayCategory::gambling, 3, 50.0};
    const DisplayCategoryStat b{randomUuid(), StatisticsDisplayCategory::gambling, 3, 50.0};
    const DisplayCategoryStat noPercentage{randomUuid(), StatisticsDisplayCategory::gambling, 3, std::nullopt};
    EXPECT_EQ(a, b);
    // An absent percentage is a value of its own and does not equal 50.0.
    EXPECT_NE(a, noPercentage);
    EXPECT_NE(a, (DisplayCategoryStat{a.id, StatisticsDisplayCategory::drugs, 3, 50.0}));
}

TEST(StatisticsDisplayCategoryTest, CasesInDeclarationOrder) {
    std::vector<std::string> raw;
    for (const auto& c : StatisticsDisplayCategory::allCases()) raw.emplace_back(c.rawValue());
    // Comparing vectors checks the order as well as the names, so moving a case in the declaration
    // fails here.
    EXPECT_EQ(raw, (std::vector<std::string>{"adsTrackers", "securityThreats", "adultContent", "gambling", "drugs",
                                             "piracy", "socialMedia", "deviceTrackers", "aiServices",
                                             "suspiciousDomains", "networkSecurity"}));
    for (const auto& c : StatisticsDisplayCategory::allCases()) {
        EXPECT_EQ(StatisticsDisplayCategory::fromRawValue(c.rawValue()), c);
    }
    // Raw values are case-sensitive.
    EXPECT_EQ(StatisticsDisplayCategory::fromRawValue("AdsTrackers"), std::nullopt);
    EXPECT_EQ(StatisticsDisplayCategory(StatisticsDisplayCategory::aiServices).title(), "AI & LLM");
    EXPECT_EQ(StatisticsDisplayCategory(StatisticsDisplayCategory::networkSecurity).icon(),
              "network.badge.shield.half.filled");
    EXPECT_EQ(StatisticsDisplayCategory(StatisticsDisplayCategory::adultContent).icon(), "18.circle.fill");
}

TEST(StatisticsDisplayCategoryTest, EveryCategoryHasOneBucket) {
    // The two tiktok entries belong to different buckets, so a bucket cannot be worked out from
    // how a key begins.
    const std::pair<const char*, StatisticsDisplayCategory::Value> samples[] = {
        {"popUpAds", StatisticsDisplayCategory::adsTrackers},
        {"malwarePhishing", StatisticsDisplayCategory::securityThreats},
        {"gamblingMedium", StatisticsDisplayCategory::gambling},
        {"tiktok", StatisticsDisplayCategory::socialMedia},
        {"tiktokExtended", StatisticsDisplayCategory::deviceTrackers},
        {"elevenLabs", StatisticsDisplayCategory::aiServices},
        {"dgaDetection", StatisticsDisplayCategory::suspiciousDomains},
        {"unsafeSearchEngines", StatisticsDisplayCategory::networkSecurity},
        {"abusedTLDs", StatisticsDisplayCategory::networkSecurity},
    };
    for (const auto& [key, bucket] : samples) {
        EXPECT_EQ(StatisticsDisplayCategory(*BlocklistCategory::fromRawValue(key)), bucket) << key;
    }
    // The map starts each bucket at zero on first use, so it holds only buckets that received a
    // category.
    std::map<StatisticsDisplayCategory, int> perBucket;
    for (const auto& category : BlocklistCategory::allCases()) perBucket[StatisticsDisplayCategory(category)]++;
    // Adding a blocklist category fails here until this total, and the bucket sizes below if
    // affected, are brought up to date.
    EXPECT_EQ(BlocklistCategory::allCases().size(), 63u);
    // Must come before the loop below, where perBucket[bucket] would insert an entry for an unused
    // bucket and hide the gap.
    EXPECT_EQ(perBucket.size(), 11u);  // every bucket is used
    // These seven sizes add up to 58 of the 63 categories. The other five fall into the four
    // buckets not listed, each of which has at least one, so one of them has two.
    const std::pair<StatisticsDisplayCategory::Value, int> sizes[] = {
        {StatisticsDisplayCategory::adsTrackers, 6},     {StatisticsDisplayCategory::securityThreats, 4},
        {StatisticsDisplayCategory::socialMedia, 16},    {StatisticsDisplayCategory::deviceTrackers, 9},
        {StatisticsDisplayCategory::aiServices, 14},     {StatisticsDisplayCategory::networkSecurity, 7},
        {StatisticsDisplayCategory::suspiciousDomains, 2},
    };
    for (const auto& [bucket, size] : sizes) EXPECT_EQ(perBucket[bucket], size);
}

}  // namespace
