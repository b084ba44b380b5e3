// The category catalogue: availability, sections from the application and a
// manifest, names, and the umbrella set algebra.

#include <gtest/gtest.h>

#include <random>

#include "app/core/protection/CategoryCatalog.h"
#include "format/V4Manifest.h"

using namespace ferrow;
using app::CatalogSection;
using app::CategoryAvailability;
using app::CategoryCatalog;
using app::SelectAllTileState;
using shared::BlocklistCategory;
using shared::BlocklistCategoryGroup;

namespace {

std::vector<std::string> keysOf(const CatalogSection& section) {
    std::vector<std::string> keys;
    for (const auto& d : section.descriptors) keys.push_back(d.key);
    return keys;
}

format::V4Manifest manifest(std::vector<std::pair<std::string, int64_t>> categories,
                            std::vector<format::V4Manifest::Block> blocks) {
    format::V4Manifest m;
    for (const auto& [key, id] : categories) {
        m.categories.push_back(key);
        m.categoryStats[key] = {id, 1, 1};
    }
    m.blocks = std::move(blocks);
    return m;
}

}  // namespace

TEST(CategoryCatalogTest, AvailabilityOfAllSixtyThree) {
    const std::set<std::string> pending = {
        "threatIntelligenceMedium", "threatIntelligenceMini", "gamblingMedium", "unsafeSearchEngines", "linkedin",
        "reddit", "pinterest", "threads", "tumblr", "bluesky", "bereal", "vk", "discord", "otherSocialNetworks",
        "aiLlmServices", "openai", "anthropic", "googleGemini", "microsoftCopilot", "metaAi", "xaiGrok", "deepseek",
        "perplexity", "characterAi", "midjourney", "huggingFace", "elevenLabs", "otherAiServices", "badwareHosters"};
    int available = 0;
    ASSERT_EQ(BlocklistCategory::allCases().size(), 63u);
    for (BlocklistCategory category : BlocklistCategory::allCases()) {
        const std::string key(category.rawValue());
        SCOPED_TRACE(key);
        const auto availability = CategoryCatalog::legacyAvailability(category);
        if (key == "abusedTLDs") {
            EXPECT_EQ(availability, CategoryAvailability::unavailable);
        } else if (pending.count(key)) {
            EXPECT_EQ(availability, CategoryAvailability::pendingV4);
        } else {
            EXPECT_EQ(availability, CategoryAvailability::available);
            ++available;
        }
    }
    EXPECT_EQ(available, 33);
}

TEST(CategoryCatalogTest, AiSectionOnlyWhileOneOfItsKeysIsEnabled) {
    auto sections = CategoryCatalog::legacySections(nullptr, {"adsTrackersPro"});
    ASSERT_EQ(sections.size(), 6u);
    for (const auto& s : sections) EXPECT_NE(s.legacyGroup, BlocklistCategoryGroup(BlocklistCategoryGroup::aiServices));
    sections = CategoryCatalog::legacySections(nullptr, {"openai"});
    ASSERT_EQ(sections.size(), 7u);
    EXPECT_EQ(sections[4].legacyGroup, BlocklistCategoryGroup(BlocklistCategoryGroup::aiServices));
    for (const auto& d : sections[4].descriptors) EXPECT_EQ(d.availability, CategoryAvailability::pendingV4);
    EXPECT_EQ(keysOf(sections[0]), (std::vector<std::string>{"adsTrackersLight", "adsTrackersNormal", "adsTrackersPro",
                                                             "adsTrackersProPlus", "adsTrackersUltimate", "popUpAds"}));
}

TEST(CategoryCatalogTest, ManifestOrderUnknownKeysAndGroups) {
    auto m = manifest({{"adsTrackersPro", 5}, {"newThing", 12}, {"adsTrackersLight", 3}, {"fooBar", 40},
                       {"noBlock", 99}, {"facebook", 21}, {"noStats", 0}},
                      {{"Social networks", {20, 29}},
                       {"Mystery block", {40, 49}},
                       {"Ads & tracking", {0, 19}},
                       {"Empty", {}},
                       {"Unused", {60, 69}}});
    m.categoryStats.erase("noStats");
    m.parents = std::map<std::string, std::string>{{"adsTrackersLight", "adsTrackersPro"}};
    const auto sections = CategoryCatalog::manifestSections(m, false);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "Ads & tracking");
    EXPECT_EQ(sections[0].legacyGroup, BlocklistCategoryGroup(BlocklistCategoryGroup::adsTracking));
    EXPECT_EQ(keysOf(sections[0]), (std::vector<std::string>{"adsTrackersLight", "adsTrackersPro", "newThing"}));
    EXPECT_EQ(sections[0].descriptors[0].parentKey, std::optional<std::string>("adsTrackersPro"));
    EXPECT_EQ(sections[1].title, "Social networks");
    EXPECT_EQ(sections[2].title, "Mystery block");
    EXPECT_FALSE(sections[2].legacyGroup);
    const auto& unknown = sections[2].descriptors[0];
    EXPECT_EQ(unknown.displayName, "Foo Bar");
    EXPECT_EQ(unknown.iconName, "questionmark.square.dashed");
    EXPECT_FALSE(unknown.isKnownToApp);
    EXPECT_FALSE(unknown.warningLevel);
    for (const auto& s : sections) {
        for (const auto& d : s.descriptors) EXPECT_EQ(d.availability, CategoryAvailability::available);
    }
    // Extras only, after the application's groups.
    const auto legacy = CategoryCatalog::legacySections(&m, {});
    ASSERT_GE(legacy.size(), 2u);
    const auto& last = legacy.back();
    EXPECT_EQ(last.title, "Mystery block");
    EXPECT_EQ(legacy[legacy.size() - 2].title, "Ads & tracking");
    EXPECT_EQ(keysOf(legacy[legacy.size() - 2]), std::vector<std::string>{"newThing"});
    EXPECT_EQ(last.descriptors[0].availability, CategoryAvailability::pendingV4);
    EXPECT_FALSE(last.descriptors[0].parentKey);
    // A manifest whose keys are all known adds nothing.
    const auto known = manifest({{"adsTrackersPro", 5}}, {{"Ads & tracking", {0, 19}}});
    EXPECT_EQ(CategoryCatalog::legacySections(&known, {}).size(), 6u);
}

TEST(CategoryCatalogTest, DisplayName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"gambling", "Gambling"}, {"aiLlmServices", "Ai Llm Services"}, {"abusedTLDs", "Abused T L Ds"},
        {"X", "X"}, {"newFeed2", "New Feed2"}};
    for (const auto& [key, name] : cases) EXPECT_EQ(CategoryCatalog::displayName(key), name) << key;
}

TEST(CategoryCatalogTest, SelectAllStateAndToggleRules) {
    const auto networks = CategoryCatalog::socialNetworkOrder();
    const auto parents = CategoryCatalog::parentKeyByChild(networks);
    const auto children = CategoryCatalog::childrenByParent(parents);
    ASSERT_EQ(children.at("socialNetworksAll").size(), 15u);
    EXPECT_EQ(CategoryCatalog::selectAllState("socialNetworksAll", {"facebook", "vk"}, children),
              SelectAllTileState::partial(2, 15));
    EXPECT_EQ(CategoryCatalog::selectAllState("adultContent", {"adultContent"}, children), SelectAllTileState::all());
    EXPECT_EQ(CategoryCatalog::selectAllState("adultContent", {}, children), SelectAllTileState::off());

    // The last missing network switches to the umbrella.
    std::set<std::string> fourteen;
    for (size_t i = 1; i < networks.size(); ++i) fourteen.insert(std::string(networks[i].rawValue()));
    auto all = CategoryCatalog::toggle(std::string(networks[0].rawValue()), true, fourteen, parents, children);
    EXPECT_EQ(all, std::set<std::string>{"socialNetworksAll"});
    // One network off under the umbrella leaves the other fourteen.
    auto back = CategoryCatalog::toggle(std::string(networks[0].rawValue()), false, all, parents, children);
    EXPECT_EQ(back, fourteen);
}

TEST(CategoryCatalogTest, RandomisedTogglesNeverStoreAnUmbrellaWithItsChildren) {
    const auto networks = CategoryCatalog::socialNetworkOrder();
    const auto parents = CategoryCatalog::parentKeyByChild(networks);
    const auto children = CategoryCatalog::childrenByParent(parents);
    std::vector<std::string> keys = {"socialNetworksAll", "gambling"};
    for (auto n : networks) keys.emplace_back(n.rawValue());
    std::mt19937 random(42);
    std::set<std::string> enabled;
    for (int step = 0; step < 5000; ++step) {
        const std::string& key = keys[random() % keys.size()];
        const bool on = random() % 2;
        enabled = CategoryCatalog::toggle(key, on, enabled, parents, children);
        if (enabled.count("socialNetworksAll")) {
            for (const auto& child : children.at("socialNetworksAll")) {
                ASSERT_FALSE(enabled.count(child)) << "step " << step << " " << key;
            }
        }
        const auto state = CategoryCatalog::selectAllState("socialNetworksAll", enabled, children);
        if (state.kind == SelectAllTileState::Kind::partial) {
            ASSERT_GT(state.on, 0);
            ASSERT_LT(state.on, state.total);
        }
        // The switched key ends as asked (directly or through its umbrella).
        const bool shown = enabled.count(key) || (parents.count(key) && enabled.count(parents.at(key)));
        ASSERT_EQ(shown, on) << "step " << step << " " << key;
    }
}

TEST(CategoryCatalogTest, AvailableSocialNetworksFollowTheSection) {
    EXPECT_TRUE(CategoryCatalog::availableSocialNetworks({}).empty());
    const auto sections = CategoryCatalog::legacySections(nullptr, {});
    const auto networks = CategoryCatalog::availableSocialNetworks(sections);
    std::vector<std::string> keys;
    for (auto n : networks) keys.emplace_back(n.rawValue());
    EXPECT_EQ(keys, (std::vector<std::string>{"facebook", "instagram", "snapchat", "tiktok", "twitter"}));
}
