/*
 * Runs V4Engine against a small artifact that is written anew for each test. SetUp builds the file
 * with ArtifactBuilder; a test then opens an engine on its path with a set of enabled keys and
 * asks which of them match a name. The answer is a set of keys, or nullopt when no enabled key
 * applies, and the enabled set can be changed on an open engine. The last test holds the bit form
 * of the answers against the key sets.
 */
#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "filter/V4Engine.h"
#include "format/MappedRegion.h"
#include "support/TempDir.h"

using namespace ferrow;
using filter::V4Engine;
using Keys = V4Engine::Keys;

namespace {

// GoogleTest creates a new fixture object for each test, so tests share neither directory nor
// file. An engine local to a test body is destroyed before the fixture's directory object.
class V4EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter::fixtures::ArtifactBuilder builder;
        builder.keys = {"adsTrackersPro", "popUpAds", "malwarePhishing", "appleTracker", "gambling"};
        builder.exact = {{"ads.example.com", {"adsTrackersPro"}},
                         {"mixed.example.com", {"adsTrackersPro", "malwarePhishing"}},
                         {"telemetry.apple.com", {"appleTracker"}}};
        builder.wildcard = {{"example.org", {"adsTrackersPro", "popUpAds"}}, {"casino.test", {"gambling"}}};
        path = dir.file("blocklist-v4.bin");
        builder.write(path);
    }

    test::TempDir dir;
    std::string path;
};

}  // namespace

TEST_F(V4EngineTest, MatchesOnlyEnabledKeys) {
    V4Engine engine(path, {"adsTrackersPro", "malwarePhishing"});
    EXPECT_EQ(engine.matchedKeys("ads.example.com"), Keys{"adsTrackersPro"});
    EXPECT_EQ(engine.matchedKeys("mixed.example.com"), (Keys{"adsTrackersPro", "malwarePhishing"}));
    // The wildcard rule covers names several labels deeper. It also names popUpAds, which is not
    // enabled and so is missing from the answer.
    EXPECT_EQ(engine.matchedKeys("a.b.example.org"), Keys{"adsTrackersPro"});
    EXPECT_EQ(engine.matchedKeys("casino.test"), std::nullopt);  // gambling not enabled
    EXPECT_EQ(engine.matchedKeys("unlisted.net"), std::nullopt);
    EXPECT_EQ(engine.matchedKeys("badexample.org"), std::nullopt);

    // Takes effect on the open engine, for keys switched on and keys switched off alike.
    engine.setEnabledKeys({"gambling"});
    EXPECT_EQ(engine.matchedKeys("x.casino.test"), Keys{"gambling"});
    EXPECT_EQ(engine.matchedKeys("ads.example.com"), std::nullopt);
}

TEST_F(V4EngineTest, NoKeysOrUnknownKeysMatchNothing) {
    V4Engine none(path, {});
    EXPECT_EQ(none.matchedKeys("ads.example.com"), std::nullopt);
    // Neither key is in the artifact; they are ignored without an error.
    V4Engine unknown(path, {"drugs", "notAKey"});
    EXPECT_EQ(unknown.matchedKeys("ads.example.com"), std::nullopt);
}

TEST_F(V4EngineTest, TrackerKeysFollowTheEnabledSet) {
    V4Engine engine(path, {"appleTracker", "adsTrackersPro"});
    // Only the tracker keys among the enabled ones are returned, so adsTrackersPro is left out
    // although it is enabled.
    EXPECT_EQ(engine.trackerKeys(), Keys{"appleTracker"});
    EXPECT_EQ(engine.matchedTrackerKeys("telemetry.apple.com"), Keys{"appleTracker"});
    EXPECT_EQ(engine.matchedTrackerKeys("ads.example.com"), std::nullopt);
    engine.setEnabledKeys({"adsTrackersPro"});
    EXPECT_TRUE(engine.trackerKeys().empty());
    EXPECT_EQ(engine.matchedTrackerKeys("telemetry.apple.com"), std::nullopt);
}

TEST_F(V4EngineTest, ExceptionsLiftOnlyAdCategoriesOfNoMoreSpecificRules) {
    V4Engine engine(path, {"adsTrackersPro", "popUpAds", "malwarePhishing"});
    // The scoped keys are the enabled ones that an exception does not lift.
    EXPECT_EQ(engine.scopedKeys(), Keys{"malwarePhishing"});
    // Exact rule of three labels against an exception of two: stays blocked.
    EXPECT_EQ(engine.matchedKeys("ads.example.com", 2), Keys{"adsTrackersPro"});
    // An exception as specific as the rule lifts the ad categories.
    EXPECT_EQ(engine.matchedKeys("ads.example.com", 3), std::nullopt);
    EXPECT_EQ(engine.matchedKeys("mixed.example.com", 3), Keys{"malwarePhishing"});
    // Wildcard rule example.org (two labels).
    EXPECT_EQ(engine.matchedKeys("cdn.example.org", 2), std::nullopt);
    // The exception is compared with the two labels of the rule, not with the three of the queried
    // name, so one label is too few to lift anything.
    EXPECT_EQ(engine.matchedKeys("cdn.example.org", 1), (Keys{"adsTrackersPro", "popUpAds"}));
    EXPECT_EQ(engine.matchedKeys("unlisted.net", 2), std::nullopt);
}

TEST_F(V4EngineTest, MissingArtifactThrows) {
    // The constructor itself opens the file, so it throws even when no key is enabled.
    EXPECT_THROW(V4Engine(dir.file("absent.bin"), {}), format::MappedRegion::RegionError);
}

// The bits the query path uses name the same keys as the key sets, for every
// name, enabled set and exception depth.
TEST_F(V4EngineTest, CategoryBitsNameTheSameKeys) {
    const std::vector<Keys> enabledSets = {{},
                                           {"adsTrackersPro"},
                                           {"adsTrackersPro", "malwarePhishing"},
                                           {"adsTrackersPro", "popUpAds", "malwarePhishing", "appleTracker"},
                                           {"gambling", "appleTracker", "notAKey"}};
    const std::vector<std::string> names = {"ads.example.com", "mixed.example.com", "telemetry.apple.com",
                                            "a.b.example.org", "example.org",       "x.casino.test",
                                            "unlisted.net",    "badexample.org"};
    // Keeps nullopt apart from an empty set, so the comparison fails if one form reports no match
    // and the other a match without keys.
    auto asKeys = [](const std::optional<filter::CategoryBits>& bits) -> std::optional<Keys> {
        if (!bits) return std::nullopt;
        return bits->keys();
    };
    // One engine serves all the sets, so bits left over from the previous set would show up as a
    // difference.
    V4Engine engine(path, {});
    for (const auto& enabled : enabledSets) {
        engine.setEnabledKeys(enabled);
        for (const auto& name : names) {
            SCOPED_TRACE(name + " with " + std::to_string(enabled.size()) + " keys");
            EXPECT_EQ(asKeys(engine.matchedCategories(name)), engine.matchedKeys(name));
            EXPECT_EQ(asKeys(engine.matchedTrackerCategories(name)), engine.matchedTrackerKeys(name));
            // The rules have two or three labels, so 0 to 4 covers exceptions that are less
            // specific, equally specific and more specific.
            for (int64_t labels = 0; labels <= 4; ++labels) {
                EXPECT_EQ(asKeys(engine.matchedCategories(name, labels)), engine.matchedKeys(name, labels)) << labels;
            }
        }
    }
}
