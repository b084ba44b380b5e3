/*
 * Folds the many blocklist categories into a few display buckets and describes each bucket from
 * one table. A category passes through bucketOf() once, at construction; from then on the object
 * is just the enum value, which serves as the index into the table for its raw name, title and
 * icon. The way back from stored text, and the list of all buckets, walk the same table.
 */
#include "shared/StatisticsDisplayCategory.h"

#include "shared/Localization.h"

namespace ferrow::shared {

namespace {

using S = StatisticsDisplayCategory;
using C = BlocklistCategory;

struct Row {
    S::Value value;
    std::string_view raw;
    std::string_view title;
    std::string_view icon;
};

// Indexed directly by the enum value, so the rows must stand in the order of
// StatisticsDisplayCategory::Value: gambling is 3 and has the fourth row. A value added to the
// enum needs its row at the same position, or rawValue(), title() and icon() would read another
// bucket's row or past the end.
constexpr Row rows[] = {
    {S::adsTrackers, "adsTrackers", "Ads & Trackers", "eye.slash.fill"},
    {S::securityThreats, "securityThreats", "Security Threats", "shield.fill"},
    {S::adultContent, "adultContent", "Adult Content", "18.circle.fill"},
    {S::gambling, "gambling", "Gambling", "dice.fill"},
    {S::drugs, "drugs", "Drugs", "cross.vial.fill"},
    {S::piracy, "piracy", "Piracy", "flag.fill"},
    {S::socialMedia, "socialMedia", "Social Media", "person.2.fill"},
    {S::deviceTrackers, "deviceTrackers", "Device Trackers", "antenna.radiowaves.left.and.right"},
    {S::aiServices, "aiServices", "AI & LLM", "brain.head.profile"},
    {S::suspiciousDomains, "suspiciousDomains", "Suspicious Domains", "exclamationmark.triangle.fill"},
    {S::networkSecurity, "networkSecurity", "Network Security", "network.badge.shield.half.filled"},
};

// Without a default label, a compiler that checks switches over enums can warn about a category
// that was given no bucket. Related names may part ways: tiktok counts as social media, but
// tiktokExtended as a device tracker.
S::Value bucketOf(C::Value category) {
    switch (category) {
        case C::adsTrackersLight: case C::adsTrackersNormal: case C::adsTrackersPro: case C::adsTrackersProPlus:
        case C::adsTrackersUltimate: case C::popUpAds:
            return S::adsTrackers;
        case C::threatIntelligence: case C::threatIntelligenceMedium: case C::threatIntelligenceMini:
        case C::malwarePhishing:
            return S::securityThreats;
        case C::adultContent:
            return S::adultContent;
        case C::gambling: case C::gamblingMedium:
            return S::gambling;
        case C::drugs:
            return S::drugs;
        case C::piracy:
            return S::piracy;
        case C::socialNetworksAll: case C::facebook: case C::instagram: case C::tiktok: case C::twitter:
        case C::snapchat: case C::linkedin: case C::reddit: case C::pinterest: case C::threads: case C::tumblr:
        case C::bluesky: case C::bereal: case C::vk: case C::discord: case C::otherSocialNetworks:
            return S::socialMedia;
        case C::appleTracker: case C::amazonTracker: case C::microsoftTracker: case C::samsungTracker:
        case C::xiaomiTracker: case C::huaweiTracker: case C::lgTracker: case C::rokuTracker: case C::tiktokExtended:
            return S::deviceTrackers;
        case C::aiLlmServices: case C::openai: case C::anthropic: case C::googleGemini: case C::microsoftCopilot:
        case C::metaAi: case C::xaiGrok: case C::deepseek: case C::perplexity: case C::characterAi:
        case C::midjourney: case C::huggingFace: case C::elevenLabs: case C::otherAiServices:
            return S::aiServices;
        case C::newlyRegisteredDomains: case C::dgaDetection:
            return S::suspiciousDomains;
        case C::unsafeSearchEngines: case C::bypassPrevention: case C::dohOnly: case C::dynamicDNS:
        case C::badwareHosters: case C::urlShorteners: case C::abusedTLDs:
            return S::networkSecurity;
    }
    return S::networkSecurity;  // unreachable: the switch covers every category
}

}  // namespace

// Only the bucket is kept, so the category it came from cannot be recovered.
StatisticsDisplayCategory::StatisticsDisplayCategory(BlocklistCategory category) : value_(bucketOf(category.value())) {}

std::string_view StatisticsDisplayCategory::rawValue() const { return rows[value_].raw; }

std::optional<StatisticsDisplayCategory> StatisticsDisplayCategory::fromRawValue(std::string_view text) {
    for (const auto& row : rows) {
        // The comparison is exact and case-sensitive: "drugs" finds its bucket, while the title
        // "Drugs" and an empty text give nullopt.
        if (row.raw == text) return StatisticsDisplayCategory(row.value);
    }
    return std::nullopt;
}

const std::vector<StatisticsDisplayCategory>& StatisticsDisplayCategory::allCases() {
    // Built on the first call, once even when several threads arrive together, as C++ guarantees
    // for a local static; callers share the one vector.
    static const std::vector<StatisticsDisplayCategory> cases = [] {
        std::vector<StatisticsDisplayCategory> result;
        for (const auto& row : rows) result.emplace_back(row.value);
        return result;
    }();
    return cases;
}

std::string StatisticsDisplayCategory::title() const { return localized(rows[value_].title); }

std::string_view StatisticsDisplayCategory::icon() const { return rows[value_].icon; }

}  // namespace ferrow::shared
