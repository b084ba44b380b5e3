/*
 * Checks the protection levels and the identity of blocklist presets. A level has two texts that
 * must not be mixed up: the raw value, used for lookup and JSON, and the description, which goes
 * through the shared Localization and changes with the selected language.
 */
#include "shared/ProtectionLevel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"
#include "shared/BlocklistPreset.h"
#include "shared/Localization.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;

TEST(ProtectionLevelTest, KeysOrderAndLookup) {
    std::vector<std::string> keys;
    for (auto level : ProtectionLevel::allCases()) keys.emplace_back(level.rawValue());
    EXPECT_EQ(keys, (std::vector<std::string>{"light", "normal", "pro", "proPlus", "ultimate"}));

    const struct {
        const char* text;
        bool found;
    } cases[] = {{"proPlus", true}, {"Pro++", false}, {"ProPlus", false}, {"ultimate", true}, {"", false}};
    // Lookup is exact and case-sensitive: "proPlus" is found, while "ProPlus" and the display text
    // "Pro++" are not.
    for (const auto& c : cases) EXPECT_EQ(ProtectionLevel::fromRawValue(c.text).has_value(), c.found) << c.text;

    ProtectionLevel pro = ProtectionLevel::pro, proPlus = ProtectionLevel::proPlus;
    ProtectionLevel ultimate = ProtectionLevel::ultimate;
    EXPECT_GT(proPlus, pro);
    EXPECT_GE(ultimate, ultimate);
    EXPECT_LT(ProtectionLevel(ProtectionLevel::light), ProtectionLevel(ProtectionLevel::normal));
    EXPECT_FALSE(pro < pro);
}

TEST(ProtectionLevelTest, DescriptionIsLocalizedText) {
    Localization& shared = Localization::shared();
    auto selected = shared.selectedLanguage();
    // "Light" is left out of this table on purpose of the test's scope: only the "Pro++" text is
    // looked up in it. The table stays in the shared instance afterwards; the selection is what
    // gets restored.
    shared.addTable("xx-test", {{"Pro++", "Pro plus plus"}});
    shared.setSelectedLanguage("en");
    EXPECT_EQ(ProtectionLevel(ProtectionLevel::proPlus).description(), "Pro++");
    EXPECT_EQ(ProtectionLevel(ProtectionLevel::light).description(), "Light");
    shared.setSelectedLanguage("xx-test");
    // The same level gives another text after the switch, so a description must be looked up at
    // each call and not stored.
    EXPECT_EQ(ProtectionLevel(ProtectionLevel::proPlus).description(), "Pro plus plus");
    shared.setSelectedLanguage(selected);
}

TEST(ProtectionLevelTest, Json) {
    EXPECT_EQ(ProtectionLevel(ProtectionLevel::proPlus).toJson(), nlohmann::json("proPlus"));
    EXPECT_EQ(ProtectionLevel::fromJson(nlohmann::json("normal")), ProtectionLevel::normal);
    using Kind = DecodingError::Kind;
    // A string that is no raw value is corrupt data, whereas a number is the wrong type; callers
    // can tell the two apart by kind.
    EXPECT_TRUE(failsDecoding([] { ProtectionLevel::fromJson(nlohmann::json("Pro++")); }, Kind::dataCorrupted, ""));
    EXPECT_TRUE(failsDecoding([] { ProtectionLevel::fromJson(nlohmann::json(2)); }, Kind::typeMismatch, ""));
}

TEST(BlocklistPresetTest, IdentityIsTheId) {
    BlocklistPreset a{.id = "family",
                      .nameKey = "Family",
                      .icon = "house",
                      .descriptionKey = "For families",
                      .categories = {BlocklistCategory::adultContent},
                      .isDefault = false,
                      .warningTextKey = std::nullopt};
    BlocklistPreset b = a;
    // Categories and warning now differ, yet the presets stay equal because only the id counts.
    // Their hashes must then agree too, or unordered containers would keep both.
    b.categories = {BlocklistCategory::gambling, BlocklistCategory::piracy};
    b.warningTextKey = "Careful";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<BlocklistPreset>{}(a), std::hash<BlocklistPreset>{}(b));
    b.id = "school";
    EXPECT_NE(a, b);
}
