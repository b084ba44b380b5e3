#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/BlocklistCategoryGroup.h"
#include "shared/CategoryWarningLevel.h"

namespace ferrow::shared {

class CategoryRelationship;

// The closed vocabulary of what can be blocked. The key (raw value) is what
// config.json, the daemon protocol and the user records store; declaration
// order is the order of allCases() and of the catalogue.
class BlocklistCategory {
public:
    enum Value : uint8_t {
        adsTrackersLight, adsTrackersNormal, adsTrackersPro, adsTrackersProPlus, adsTrackersUltimate, popUpAds,
        threatIntelligence, threatIntelligenceMedium, threatIntelligenceMini, malwarePhishing,
        newlyRegisteredDomains, dgaDetection,
        adultContent, gambling, gamblingMedium, piracy, drugs, unsafeSearchEngines,
        socialNetworksAll, facebook, instagram, tiktok, twitter, snapchat, linkedin, reddit, pinterest, threads,
        tumblr, bluesky, bereal, vk, discord, otherSocialNetworks,
        aiLlmServices, openai, anthropic, googleGemini, microsoftCopilot, metaAi, xaiGrok, deepseek, perplexity,
        characterAi, midjourney, huggingFace, elevenLabs, otherAiServices,
        appleTracker, amazonTracker, microsoftTracker, samsungTracker, xiaomiTracker, huaweiTracker, lgTracker,
        rokuTracker, tiktokExtended,
        bypassPrevention, dohOnly, dynamicDNS, badwareHosters, urlShorteners, abusedTLDs,
    };
    static constexpr int count = 63;
    static constexpr std::string_view typeName = "BlocklistCategory";

    constexpr BlocklistCategory(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    // Declaration position, 0-based.
    constexpr int index() const { return value_; }

    std::string_view rawValue() const;
    // Exact, case-sensitive match of the 63 keys; retired keys give nothing.
    static std::optional<BlocklistCategory> fromRawValue(std::string_view text);
    static const std::vector<BlocklistCategory>& allCases();

    // The key as a JSON string; decoding anything but one of the 63 keys fails.
    nlohmann::json toJson() const;
    static BlocklistCategory fromJson(const nlohmann::json& value, const std::string& path = "");

    // Localized at each call.
    std::string displayName() const;
    // The English name, the key of its translations.
    std::string_view englishDisplayName() const;
    std::string summary() const;
    std::string_view iconName() const;
    BlocklistCategoryGroup group() const;
    CategoryWarningLevel warningLevel() const;
    // Fixed per category; aiLlmServices sums its children on each call.
    int64_t estimatedDomainCount() const;
    CategoryRelationship relationship() const;
    bool isEnabledByDefault() const;
    // Domain suffixes that belong to a social platform (empty for most).
    std::span<const std::string_view> runtimeSuffixes() const;

    static const std::set<BlocklistCategory>& defaultCategories();
    static const std::set<BlocklistCategory>& protectionLevelVariants();
    static const std::set<BlocklistCategory>& threatIntelligenceVariants();
    static const std::set<BlocklistCategory>& gamblingVariants();
    static const std::vector<BlocklistCategory>& socialChildren();
    static const std::vector<BlocklistCategory>& aiChildren();
    static const std::set<BlocklistCategory>& deviceTrackerCategories();
    static const std::set<std::string>& retiredKeys();
    static const std::set<std::string>& unavailableKeys();
    // Bit position in the 32-bit category bitmap of the V3 format.
    static const std::map<BlocklistCategory, int>& v3BitIndex();

    constexpr auto operator<=>(const BlocklistCategory&) const = default;

private:
    Value value_;
};

}  // namespace ferrow::shared

template <>
struct std::hash<ferrow::shared::BlocklistCategory> {
    size_t operator()(ferrow::shared::BlocklistCategory c) const noexcept { return std::hash<int>{}(c.index()); }
};
