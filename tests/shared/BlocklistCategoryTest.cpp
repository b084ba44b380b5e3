/*
 * Pins the table of blocklist categories: keys, order, groups, warning levels, domain counts,
 * legacy bits and relationships. A hand-written copy of the table is compared row by row with
 * allCases(), and the relationships are followed in both directions between members, children and
 * umbrellas. Other tests cover lookup by key, the JSON form, the predefined sets, the runtime
 * suffixes and the display texts. The text tests change the process-wide Localization object, so
 * they hold a guard that puts its language settings back.
 */
#include "shared/BlocklistCategory.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"
#include "shared/CategoryRelationship.h"
#include "shared/Localization.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;

namespace {

using G = BlocklistCategoryGroup;
using W = CategoryWarningLevel;
using K = CategoryRelationship::Kind;

// One expected row per category. Rows are matched to allCases() by position, so a new category has
// to be entered here at the same place as in its declaration. relatedTo is read for exclusive and
// child rows and stays empty for the others; tiktok, for example, has bit 21 and names
// socialNetworksAll as its umbrella.
struct Expected {
    const char* key;
    G::Value group;
    W warning;
    int64_t domains;
    int v3Bit;       // -1: none
    K relation;
    const char* relatedTo;  // exclusive: group identifier; child: umbrella key
};

// clang-format off
const Expected expectedRows[] = {
    {"adsTrackersLight", G::adsTracking, W::none, 100000, 0, K::exclusive, "protectionLevel"},
    {"adsTrackersNormal", G::adsTracking, W::none, 250000, 1, K::exclusive, "protectionLevel"},
    {"adsTrackersPro", G::adsTracking, W::none, 343000, 2, K::exclusive, "protectionLevel"},
    {"adsTrackersProPlus", G::adsTracking, W::moderate, 450000, 3, K::exclusive, "protectionLevel"},
    {"adsTrackersUltimate", G::adsTracking, W::high, 800000, 4, K::exclusive, "protectionLevel"},
    {"popUpAds", G::adsTracking, W::none, 5000, 27, K::independent, ""},
    {"threatIntelligence", G::security, W::none, 632000, 5, K::exclusive, "threatIntelligence"},
    {"threatIntelligenceMedium", G::security, W::none, 250000, -1, K::exclusive, "threatIntelligence"},
    {"threatIntelligenceMini", G::security, W::none, 50000, -1, K::exclusive, "threatIntelligence"},
    {"malwarePhishing", G::security, W::none, 150000, 8, K::independent, ""},
    {"newlyRegisteredDomains", G::security, W::high, 100000, 6, K::independent, ""},
    {"dgaDetection", G::security, W::none, 75000, 7, K::independent, ""},
    {"adultContent", G::contentFiltering, W::high, 500000, 9, K::independent, ""},
    {"gambling", G::contentFiltering, W::high, 25000, 10, K::exclusive, "gambling"},
    {"gamblingMedium", G::contentFiltering, W::high, 12000, -1, K::exclusive, "gambling"},
    {"piracy", G::contentFiltering, W::high, 50000, 11, K::independent, ""},
    {"drugs", G::contentFiltering, W::high, 26000, 28, K::independent, ""},
    {"unsafeSearchEngines", G::contentFiltering, W::veryHigh, 5000, -1, K::independent, ""},
    {"socialNetworksAll", G::socialMedia, W::veryHigh, 30000, 12, K::umbrella, ""},
    {"facebook", G::socialMedia, W::veryHigh, 8000, -1, K::child, "socialNetworksAll"},
    {"instagram", G::socialMedia, W::veryHigh, 3000, -1, K::child, "socialNetworksAll"},
    {"tiktok", G::socialMedia, W::veryHigh, 5000, 21, K::child, "socialNetworksAll"},
    {"twitter", G::socialMedia, W::veryHigh, 4000, -1, K::child, "socialNetworksAll"},
    {"snapchat", G::socialMedia, W::veryHigh, 2000, -1, K::child, "socialNetworksAll"},
    {"linkedin", G::socialMedia, W::veryHigh, 35, -1, K::child, "socialNetworksAll"},
    {"reddit", G::socialMedia, W::veryHigh, 21, -1, K::child, "socialNetworksAll"},
    {"pinterest", G::socialMedia, W::veryHigh, 10, -1, K::child, "socialNetworksAll"},
    {"threads", G::socialMedia, W::veryHigh, 3, -1, K::child, "socialNetworksAll"},
    {"tumblr", G::socialMedia, W::veryHigh, 19, -1, K::child, "socialNetworksAll"},
    {"bluesky", G::socialMedia, W::veryHigh, 5, -1, K::child, "socialNetworksAll"},
    {"bereal", G::socialMedia, W::veryHigh, 2, -1, K::child, "socialNetworksAll"},
    {"vk", G::socialMedia, W::veryHigh, 18, -1, K::child, "socialNetworksAll"},
    {"discord", G::socialMedia, W::veryHigh, 14, -1, K::child, "socialNetworksAll"},
    {"otherSocialNetworks", G::socialMedia, W::veryHigh, 8000, -1, K::child, "socialNetworksAll"},
    {"aiLlmServices", G::aiServices, W::veryHigh, 18500, -1, K::umbrella, ""},
    {"openai", G::aiServices, W::veryHigh, 2000, -1, K::child, "aiLlmServices"},
    {"anthropic", G::aiServices, W::veryHigh, 500, -1, K::child, "aiLlmServices"},
    {"googleGemini", G::aiServices, W::veryHigh, 3000, -1, K::child, "aiLlmServices"},
    {"microsoftCopilot", G::aiServices, W::veryHigh, 1500, -1, K::child, "aiLlmServices"},
    {"metaAi", G::aiServices, W::veryHigh, 1000, -1, K::child, "aiLlmServices"},
    {"xaiGrok", G::aiServices, W::veryHigh, 400, -1, K::child, "aiLlmServices"},
    {"deepseek", G::aiServices, W::veryHigh, 200, -1, K::child, "aiLlmServices"},
    {"perplexity", G::aiServices, W::veryHigh, 400, -1, K::child, "aiLlmServices"},
    {"characterAi", G::aiServices, W::veryHigh, 300, -1, K::child, "aiLlmServices"},
    {"midjourney", G::aiServices, W::veryHigh, 200, -1, K::child, "aiLlmServices"},
    {"huggingFace", G::aiServices, W::veryHigh, 800, -1, K::child, "aiLlmServices"},
    {"elevenLabs", G::aiServices, W::veryHigh, 200, -1, K::child, "aiLlmServices"},
    {"otherAiServices", G::aiServices, W::veryHigh, 8000, -1, K::child, "aiLlmServices"},
    {"appleTracker", G::deviceTrackers, W::moderate, 2000, 13, K::independent, ""},
    {"amazonTracker", G::deviceTrackers, W::moderate, 3000, 14, K::independent, ""},
    {"microsoftTracker", G::deviceTrackers, W::moderate, 5000, 15, K::independent, ""},
    {"samsungTracker", G::deviceTrackers, W::moderate, 1000, 16, K::independent, ""},
    {"xiaomiTracker", G::deviceTrackers, W::moderate, 1500, 17, K::independent, ""},
    {"huaweiTracker", G::deviceTrackers, W::moderate, 1000, 18, K::independent, ""},
    {"lgTracker", G::deviceTrackers, W::moderate, 500, 19, K::independent, ""},
    {"rokuTracker", G::deviceTrackers, W::moderate, 500, 20, K::independent, ""},
    {"tiktokExtended", G::deviceTrackers, W::moderate, 10000, 22, K::independent, ""},
    {"bypassPrevention", G::advanced, W::veryHigh, 20000, 23, K::independent, ""},
    {"dohOnly", G::advanced, W::veryHigh, 5000, 24, K::independent, ""},
    {"dynamicDNS", G::advanced, W::high, 10000, 25, K::independent, ""},
    {"badwareHosters", G::advanced, W::high, 8000, -1, K::independent, ""},
    {"urlShorteners", G::advanced, W::high, 3000, 26, K::independent, ""},
    {"abusedTLDs", G::advanced, W::veryHigh, 0, -1, K::independent, ""},
};
// clang-format on

BlocklistCategory category(const std::string& key) {
    auto c = BlocklistCategory::fromRawValue(key);
    // Throwing names the misspelt key in the test's failure, where dereferencing an empty optional
    // would be undefined.
    if (!c) throw std::runtime_error("no category " + key);
    return *c;
}

std::set<BlocklistCategory> categoriesOf(std::initializer_list<const char*> keys) {
    std::set<BlocklistCategory> result;
    for (const char* k : keys) result.insert(category(k));
    return result;
}

// Restores the process-wide language settings after a test changes them.
class SharedLanguageGuard {
public:
    // Copies both settings when it is constructed, so it has to be created before the test makes
    // its first change.
    SharedLanguageGuard()
        : selected_(Localization::shared().selectedLanguage()),
          preferred_(Localization::shared().preferredLanguages()) {}
    // Runs on every way out of the test's scope, including the early return of a failed ASSERT. It
    // restores the two settings and nothing else; a table added during the test is not taken out
    // again.
    ~SharedLanguageGuard() {
        Localization::shared().setSelectedLanguage(selected_);
        Localization::shared().setPreferredLanguages(preferred_);
    }

private:
    std::optional<std::string> selected_;
    std::vector<std::string> preferred_;
};

}  // namespace

// Compares each category with its expected row, then checks what holds for the table as a whole:
// the set of legacy bits, the runs of groups and the sum of the AI children.
TEST(BlocklistCategoryTest, TableInvariants) {
    const auto& all = BlocklistCategory::allCases();
    ASSERT_EQ(all.size(), 63u);
    // Both sizes are asserted before the loop, because it uses one index for both tables and would
    // otherwise read past the end of the shorter one.
    ASSERT_EQ(std::size(expectedRows), 63u);

    // Inverse of v3BitIndex(), filled in the loop to reveal a bit given to two categories.
    std::map<int, BlocklistCategory> categoriesByBit;
    for (size_t i = 0; i < all.size(); ++i) {
        const Expected& e = expectedRows[i];
        BlocklistCategory c = all[i];
        SCOPED_TRACE(e.key);
        // Keys in declaration order, each round-tripping through its raw value.
        EXPECT_EQ(c.rawValue(), e.key);
        // index() is the position in allCases(), so moving a row changes the index of those behind
        // it.
        EXPECT_EQ(c.index(), static_cast<int>(i));
        EXPECT_EQ(BlocklistCategory::fromRawValue(e.key), c);
        EXPECT_EQ(c.group(), e.group);
        EXPECT_EQ(c.warningLevel(), e.warning);
        EXPECT_EQ(c.estimatedDomainCount(), e.domains);
        EXPECT_FALSE(c.iconName().empty());

        // Legacy bits: the map has exactly the expected entries.
        auto bit = BlocklistCategory::v3BitIndex().find(c);
        if (e.v3Bit < 0) {
            // A category without a legacy bit must be absent from the map, not present with -1.
            EXPECT_EQ(bit, BlocklistCategory::v3BitIndex().end());
        } else {
            // Has to be an ASSERT, since the next line dereferences the iterator.
            ASSERT_NE(bit, BlocklistCategory::v3BitIndex().end());
            EXPECT_EQ(bit->second, e.v3Bit);
            // emplace reports false when the bit already has an owner. The message then names the
            // bit, and the trace names the second category.
            EXPECT_TRUE(categoriesByBit.emplace(e.v3Bit, c).second) << "bit " << e.v3Bit << " used twice";
        }

        // Relationship of each row.
        CategoryRelationship r = c.relationship();
        EXPECT_EQ(r.kind(), e.relation);
        switch (e.relation) {
            case K::exclusive:
                EXPECT_EQ(r.groupIdentifier(), e.relatedTo);
                // A category counts as a member of its own exclusive group.
                EXPECT_TRUE(r.members().count(c));
                // The flag is set for the protectionLevel group alone; threatIntelligence and
                // gambling have it cleared.
                EXPECT_EQ(r.flag(), std::string(e.relatedTo) == "protectionLevel");
                // Every member names the same exclusive group.
                for (BlocklistCategory member : r.members()) EXPECT_EQ(member.relationship(), r);
                break;
            case K::child: {
                // Stops the test before an empty parent is dereferenced below.
                ASSERT_TRUE(r.parent().has_value());
                EXPECT_EQ(r.parent()->rawValue(), e.relatedTo);
                // The umbrella lists this child.
                EXPECT_TRUE(r.parent()->relationship().members().count(c));
                break;
            }
            case K::umbrella:
                // Without this check an umbrella with no children would pass, because the loop
                // below would have nothing to look at.
                EXPECT_FALSE(r.members().empty());
                for (BlocklistCategory child : r.members()) {
                    // The way back from the umbrella: each listed child has to name this category
                    // as its parent. Together with the child case this rules out a link that
                    // exists on one side only.
                    EXPECT_EQ(child.relationship(), CategoryRelationship::child(c));
                }
                break;
            case K::independent:
                EXPECT_TRUE(r.members().empty());
                EXPECT_FALSE(r.parent().has_value());
                break;
        }
    }

    // 29 legacy bits, exactly 0..28.
    ASSERT_EQ(BlocklistCategory::v3BitIndex().size(), 29u);
    // The bits are distinct integers, so 29 of them with smallest 0 and largest 28 leave no gap.
    EXPECT_EQ(categoriesByBit.begin()->first, 0);
    EXPECT_EQ(categoriesByBit.rbegin()->first, 28);

    // Groups cover the declaration order in contiguous runs, in group order.
    const std::vector<std::pair<int, int>> runs = {{0, 5}, {6, 11}, {12, 17}, {18, 33}, {34, 47}, {48, 56}, {57, 62}};
    // Checked first because g indexes both lists.
    ASSERT_EQ(BlocklistCategoryGroup::allCases().size(), runs.size());
    for (size_t g = 0; g < runs.size(); ++g) {
        // Both ends of a run are inclusive. {18, 33} is 16 rows: socialNetworksAll and its 15
        // children.
        for (int i = runs[g].first; i <= runs[g].second; ++i) {
            EXPECT_EQ(all[i].group(), BlocklistCategoryGroup::allCases()[g]) << all[i].rawValue();
        }
    }

    // The umbrella's count is the sum of its children.
    int64_t sum = 0;
    // This rule is checked for the AI umbrella alone. The social children add up to 30127 in the
    // expected rows, while their umbrella states 30000.
    for (BlocklistCategory child : BlocklistCategory::aiChildren()) sum += child.estimatedDomainCount();
    EXPECT_EQ(sum, 18500);
    EXPECT_EQ(BlocklistCategory(BlocklistCategory::aiLlmServices).estimatedDomainCount(), sum);
}

// Lookup is an exact match: another letter case, a trailing space or an empty text finds nothing.
// Retired keys are not found either, whereas abusedTLDs is, although unavailableKeys() lists it.
TEST(BlocklistCategoryTest, RawValueLookup) {
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"adsTrackersPro", true}, {"AdsTrackersPro", false}, {"", false},           {"streamingAds", false},
        {"dnsRebindProtection", false}, {"abusedTLDs", true}, {"adsTrackersPro ", false}, {"vk", true},
    };
    for (const auto& c : cases) {
        auto result = BlocklistCategory::fromRawValue(c.text);
        EXPECT_EQ(result.has_value(), c.found) << c.text;
        // The optional may be read only when something was found; for the other cases the check
        // above is the whole test.
        if (result) {
            EXPECT_EQ(result->rawValue(), c.text);
        }
    }
}

// A category is stored as its bare key. A string that is no current key counts as corrupted data,
// and a value that is not a string as a type mismatch. The expected path is empty because the
// value stands at the root.
TEST(BlocklistCategoryTest, JsonFormIsTheKey) {
    BlocklistCategory c = BlocklistCategory::adsTrackersPro;
    EXPECT_EQ(c.toJson(), nlohmann::json("adsTrackersPro"));
    EXPECT_EQ(BlocklistCategory::fromJson(nlohmann::json("tiktokExtended")), BlocklistCategory::tiktokExtended);

    using Kind = DecodingError::Kind;
    EXPECT_TRUE(failsDecoding([] { BlocklistCategory::fromJson(nlohmann::json("dnsRebindProtection")); },
                              Kind::dataCorrupted, ""));
    // Being listed as retired does not make a key decodable: the same key has just been refused
    // above.
    EXPECT_TRUE(BlocklistCategory::retiredKeys().count("dnsRebindProtection"));
    EXPECT_TRUE(failsDecoding([] { BlocklistCategory::fromJson(nlohmann::json(3)); }, Kind::typeMismatch, ""));
    // A bare null is a type mismatch here, unlike a null field in BlocklistConfig, which is
    // reported as a missing value.
    EXPECT_TRUE(failsDecoding([] { BlocklistCategory::fromJson(nlohmann::json(nullptr)); }, Kind::typeMismatch, ""));
}

TEST(BlocklistCategoryTest, StaticSets) {
    EXPECT_EQ(BlocklistCategory::defaultCategories(),
              categoriesOf({"adsTrackersPro", "threatIntelligenceMini", "malwarePhishing"}));
    // The variants are the five members of the exclusive group, not the whole adsTracking group:
    // popUpAds belongs to that group but is independent.
    EXPECT_EQ(BlocklistCategory::protectionLevelVariants(),
              categoriesOf({"adsTrackersLight", "adsTrackersNormal", "adsTrackersPro", "adsTrackersProPlus",
                            "adsTrackersUltimate"}));
    EXPECT_EQ(BlocklistCategory::threatIntelligenceVariants(),
              categoriesOf({"threatIntelligence", "threatIntelligenceMedium", "threatIntelligenceMini"}));
    EXPECT_EQ(BlocklistCategory::gamblingVariants(), categoriesOf({"gambling", "gamblingMedium"}));

    // Compared as a vector because the order counts. The social children come alphabetically with
    // otherSocialNetworks at the end, which is not their declaration order.
    std::vector<std::string> social;
    for (auto c : BlocklistCategory::socialChildren()) social.emplace_back(c.rawValue());
    EXPECT_EQ(social, (std::vector<std::string>{"bereal", "bluesky", "discord", "facebook", "instagram", "linkedin",
                                                "pinterest", "reddit", "snapchat", "threads", "tiktok", "tumblr",
                                                "twitter", "vk", "otherSocialNetworks"}));
    // The AI children, by contrast, keep their declaration order.
    std::vector<std::string> ai;
    for (auto c : BlocklistCategory::aiChildren()) ai.emplace_back(c.rawValue());
    EXPECT_EQ(ai, (std::vector<std::string>{"openai", "anthropic", "googleGemini", "microsoftCopilot", "metaAi",
                                            "xaiGrok", "deepseek", "perplexity", "characterAi", "midjourney",
                                            "huggingFace", "elevenLabs", "otherAiServices"}));

    // The expected set is built from group(), so a tracker added to the table but left out of
    // deviceTrackerCategories() fails here.
    std::set<BlocklistCategory> trackerGroup;
    for (auto c : BlocklistCategory::allCases()) {
        if (c.group() == BlocklistCategoryGroup::deviceTrackers) trackerGroup.insert(c);
    }
    EXPECT_EQ(BlocklistCategory::deviceTrackerCategories(), trackerGroup);
    EXPECT_EQ(BlocklistCategory::retiredKeys(), (std::set<std::string>{"streamingAds", "dnsRebindProtection"}));
    EXPECT_EQ(BlocklistCategory::unavailableKeys(), (std::set<std::string>{"abusedTLDs"}));

    // tiktokExtended stays independent although tiktok is a social child.
    EXPECT_EQ(BlocklistCategory(BlocklistCategory::tiktokExtended).relationship(), CategoryRelationship::independent());
    // The three members include threatIntelligenceMini itself.
    EXPECT_EQ(BlocklistCategory(BlocklistCategory::threatIntelligenceMini).relationship().members().size(), 3u);
}

// Four categories carry runtime suffixes, 26 in all; the rest must have none. A suffix may appear
// once in the whole table, so it points to a single category.
TEST(BlocklistCategoryTest, RuntimeSuffixes) {
    const std::map<std::string, size_t> counts = {{"facebook", 10}, {"instagram", 4}, {"twitter", 6}, {"snapchat", 6}};
    // Holds views, not copies, so the suffix text has to outlive the loop variable it was read
    // from.
    std::set<std::string_view> seen;
    for (auto c : BlocklistCategory::allCases()) {
        auto it = counts.find(std::string(c.rawValue()));
        // A category not named in counts is expected to have no suffixes.
        size_t expected = it == counts.end() ? 0 : it->second;
        EXPECT_EQ(c.runtimeSuffixes().size(), expected) << c.rawValue();
        for (std::string_view suffix : c.runtimeSuffixes()) {
            EXPECT_TRUE(seen.insert(suffix).second) << suffix << " listed twice";
            // A dot is required, which keeps out a bare top-level label that would cover far too
            // many names.
            EXPECT_NE(suffix.find('.'), std::string_view::npos) << suffix;
            EXPECT_TRUE(std::none_of(suffix.begin(), suffix.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
                << suffix;
        }
    }
}

TEST(BlocklistCategoryTest, DisplayTextsFollowTheLanguage) {
    // Created before the first change, so that it saves the settings the test found.
    SharedLanguageGuard guard;
    // Starts from English through the preference, with no explicit selection.
    Localization::shared().setPreferredLanguages({"en-US"});
    Localization::shared().setSelectedLanguage(std::nullopt);

    BlocklistCategory reddit = BlocklistCategory::reddit;
    BlocklistCategory gambling = BlocklistCategory::gambling;
    EXPECT_EQ(reddit.displayName(), "Reddit");
    // The summary of a brand is the frame "Block %@" filled with the display name, so it needs no
    // text of its own. Gambling has a separate summary instead.
    EXPECT_EQ(reddit.summary(), "Block Reddit");
    EXPECT_EQ(BlocklistCategory(BlocklistCategory::openai).summary(), "Block ChatGPT / OpenAI");
    EXPECT_EQ(gambling.displayName(), "Gambling");
    EXPECT_EQ(gambling.summary(), "Block gambling and betting sites");
    EXPECT_EQ(BlocklistCategoryGroup(BlocklistCategoryGroup::aiServices).displayName(), "AI & LLM");

    // The entry for Reddit is a trap: a brand name that went through the table would come out as
    // "must not be used". The summary of gambling is left out on purpose, for the fallback checked
    // below.
    Localization::shared().addTable("de", {{"Block %@", "%@ blockieren"},
                                           {"Gambling", "Glücksspiel"},
                                           {"Reddit", "must not be used"},
                                           {"Security", "Sicherheit"}});
    // The category objects made under English are used again from here, which shows that texts are
    // looked up at each call and not kept in the object.
    Localization::shared().setSelectedLanguage("de");
    // The frame is translated, the brand name is not.
    EXPECT_EQ(reddit.summary(), "Reddit blockieren");
    EXPECT_EQ(reddit.displayName(), "Reddit");
    // A name that is not a brand does go through the table.
    EXPECT_EQ(gambling.displayName(), "Glücksspiel");
    // A text missing from the table stays English.
    EXPECT_EQ(gambling.summary(), "Block gambling and betting sites");
    EXPECT_EQ(BlocklistCategoryGroup(BlocklistCategoryGroup::security).displayName(), "Sicherheit");
}

// Finds texts that were added to a category or group but not to the English table, where
// translators would miss them.
TEST(BlocklistCategoryTest, EveryLocalizedTextIsInTheEnglishTable) {
    const auto& english = Localization::englishTable();
    auto inTable = [&](const std::string& text) { return english.count(text) == 1; };
    SharedLanguageGuard guard;
    // With English selected the getters return the English texts, which are the keys of the table.
    Localization::shared().setSelectedLanguage("en");
    for (auto c : BlocklistCategory::allCases()) {
        // A category counts as a brand when its summary is just "Block " plus its name and that
        // name is not in the table. Reddit qualifies. Gambling does not, because its summary is a
        // sentence of its own, so both its texts must be present.
        bool brand = c.summary() == "Block " + c.displayName() && !inTable(c.displayName());
        if (!brand) {
            EXPECT_TRUE(inTable(c.displayName())) << c.rawValue();
            EXPECT_TRUE(inTable(c.summary())) << c.rawValue();
        }
    }
    for (auto g : BlocklistCategoryGroup::allCases()) EXPECT_TRUE(inTable(g.displayName())) << g.rawValue();
    // Brands skip the checks above, so the frame they share is checked here by itself.
    EXPECT_TRUE(inTable("Block %@"));
}

TEST(BlocklistCategoryGroupTest, Keys) {
    std::vector<std::string> keys;
    for (auto g : BlocklistCategoryGroup::allCases()) keys.emplace_back(g.rawValue());
    // The order matters as well as the spelling, since the runs in TableInvariants are matched to
    // the groups by position.
    EXPECT_EQ(keys, (std::vector<std::string>{"adsTracking", "security", "contentFiltering", "socialMedia",
                                              "aiServices", "deviceTrackers", "advanced"}));
    EXPECT_EQ(BlocklistCategoryGroup::fromRawValue("socialMedia"), BlocklistCategoryGroup::socialMedia);
    EXPECT_FALSE(BlocklistCategoryGroup::fromRawValue("SocialMedia").has_value());
}
