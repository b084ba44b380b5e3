/*
 * Checks how BlocklistUserConfig is written to JSON and read back. The tests start from
 * hand-written text or from a record built in place, and the round trips compare whole records
 * with ==, so they are only as strong as the equality that has its own test. The last test covers
 * refusals, with the error kind and path of each, and the treatment of null.
 */
#include "shared/BlocklistUserConfig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using namespace std::chrono;

TEST(BlocklistUserConfigTest, MinimalRecord) {
    // Only the two required keys are given. lastModified counts seconds from 2001-01-01, so 100
    // becomes 978307200 + 100 = 978307300 in Unix time.
    auto c = BlocklistUserConfig::decode(R"({"enabledCategories": ["adsTrackersPro"], "lastModified": 100})");
    EXPECT_EQ(c.enabledCategories, (std::set<BlocklistCategory>{BlocklistCategory::adsTrackersPro}));
    EXPECT_FALSE(c.basePresetId.has_value());
    EXPECT_FALSE(c.preferMiniVariants);
    EXPECT_EQ(c.lastModified, Date(seconds(978307300)));
}

TEST(BlocklistUserConfigTest, Encoding) {
    // The std::set sorts the categories, so the order they are listed in here does not reach the
    // text below.
    BlocklistUserConfig c{.enabledCategories = {BlocklistCategory::malwarePhishing, BlocklistCategory::adsTrackersPro},
                          .basePresetId = std::nullopt,
                          .lastModified = Date(seconds(978307210)),
                          .preferMiniVariants = false};
    // An absent basePresetId leaves its key out, while a false preferMiniVariants is still
    // written. The date is a floating-point number even when whole, hence 10.0.
    EXPECT_EQ(c.encode(),
              "{\n  \"enabledCategories\": [\n    \"adsTrackersPro\",\n    \"malwarePhishing\"\n  ],\n"
              "  \"lastModified\": 10.0,\n  \"preferMiniVariants\": false\n}");
    EXPECT_EQ(BlocklistUserConfig::decode(c.encode()), c);

    c.basePresetId = "family";
    c.preferMiniVariants = true;
    // 10.000123 has no exact binary form, so decoding must bring the double back to the very same
    // Date for the records to be equal.
    c.lastModified += microseconds(123);
    Json j = c.toJson();
    EXPECT_EQ(j[std::string(BlocklistUserConfig::CodingKeys::basePresetId)], "family");
    EXPECT_EQ(BlocklistUserConfig::decode(c.encode()), c);
}

TEST(BlocklistUserConfigTest, Equality) {
    BlocklistUserConfig a{.enabledCategories = {BlocklistCategory::gambling},
                          .basePresetId = std::nullopt,
                          .lastModified = Date(seconds(1)),
                          .preferMiniVariants = false};
    BlocklistUserConfig b = a;
    EXPECT_EQ(a, b);
    b.lastModified = Date(seconds(2));
    EXPECT_NE(a, b);
    // Undoes the date change, so that basePresetId alone makes the next pair differ.
    b = a;
    b.basePresetId = "x";
    EXPECT_NE(a, b);
}

TEST(BlocklistUserConfigTest, Decoding) {
    // An unknown category fails the whole record rather than being skipped, and the path carries
    // its index: a bad second element gives enabledCategories[1].
    const struct {
        const char* text;
        Kind kind;
        const char* path;
    } cases[] = {
        {R"({"enabledCategories": ["adsTrackersPro", "streamingAds"], "lastModified": 0})", Kind::dataCorrupted,
         "enabledCategories[1]"},
        {R"({"enabledCategories": ["AdsTrackersPro"], "lastModified": 0})", Kind::dataCorrupted,
         "enabledCategories[0]"},
        {R"({"enabledCategories": [7], "lastModified": 0})", Kind::typeMismatch, "enabledCategories[0]"},
        {R"({"enabledCategories": "adsTrackersPro", "lastModified": 0})", Kind::typeMismatch, "enabledCategories"},
        {R"({"lastModified": 0})", Kind::keyNotFound, ""},
        {R"({"enabledCategories": []})", Kind::keyNotFound, ""},
        {R"({"enabledCategories": [], "lastModified": 0, "preferMiniVariants": 0})", Kind::typeMismatch,
         "preferMiniVariants"},
        {R"({"enabledCategories": [], "lastModified": 0, "basePresetId": 3})", Kind::typeMismatch, "basePresetId"},
        {R"({"enabledCategories": [], "lastModified": "yesterday"})", Kind::typeMismatch, "lastModified"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(failsDecoding([&] { BlocklistUserConfig::decode(c.text); }, c.kind, c.path)) << c.text;
    }
    // For these two keys null means the same as a missing key, though 0 for preferMiniVariants is
    // refused above.
    auto nulls = BlocklistUserConfig::decode(
        R"({"enabledCategories": [], "lastModified": 0, "basePresetId": null, "preferMiniVariants": null})");
    EXPECT_FALSE(nulls.basePresetId.has_value());
    EXPECT_FALSE(nulls.preferMiniVariants);
}
