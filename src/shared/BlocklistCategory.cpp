/*
 * Answers questions about blocklist categories from one constant table with a row per category:
 * key, names, icon, group, warning, domain estimate, bit and suffixes. Most accessors read a
 * single field through row(), which indexes the table by the category's position, so the table
 * must follow declaration order; a compile-time check enforces that. Which categories exclude or
 * contain one another is not in the table but in separate sets and lists, from which
 * relationship() works out its answer. Collections are built on first use and then shared by
 * reference. A new category therefore needs a row and, where it belongs to a family, an entry in
 * that family's list.
 */
#include "shared/BlocklistCategory.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "shared/CategoryRelationship.h"
#include "shared/JsonFields.h"
#include "shared/Localization.h"

namespace ferrow::shared {

namespace {

using C = BlocklistCategory;
using G = BlocklistCategoryGroup;
using W = CategoryWarningLevel;

// These arrays have static storage, so the spans in the table and those handed out by
// runtimeSuffixes() stay valid for the whole run. The entries are bare domain names without a
// leading dot.
constexpr std::string_view facebookSuffixes[] = {"facebook.com", "facebook.net", "fb.com",    "fb.me",
                                                 "fb.watch",     "fbcdn.net",    "fbsbx.com", "messenger.com",
                                                 "m.me",         "fburl.com"};
constexpr std::string_view instagramSuffixes[] = {"instagram.com", "cdninstagram.com", "ig.me", "instagr.am"};
constexpr std::string_view twitterSuffixes[] = {"twitter.com", "x.com",     "t.co",
                                                "twimg.com",   "twttr.com", "tweetdeck.com"};
constexpr std::string_view snapchatSuffixes[] = {"snapchat.com", "snap.com",   "sc-cdn.net",
                                                 "sc-static.net", "snapkit.co", "snapads.com"};

// Negative so that it cannot be mistaken for a real estimate; 0 is a real one, used by abusedTLDs.
constexpr int64_t computed = -1;  // estimatedDomainCount derived from children
// Negative because 0 is a bit in use, that of adsTrackersLight.
constexpr int noBit = -1;
constexpr std::string_view brandSummary{};  // "Block %@" with the display name

// One category's constant data; the text fields are views of string literals and own nothing.
// localizedName tells whether displayName is also looked up as a translation key or shown as it
// stands. The last two fields have defaults, so most rows end at the bit, but a row with suffixes
// must spell out enabledByDefault first, as facebook does with false.
struct Row {
    C::Value category;
    std::string_view key;
    std::string_view displayName;
    bool localizedName;
    std::string_view summary;
    std::string_view icon;
    G::Value group;
    W warning;
    int64_t domains;
    int v3Bit;
    bool enabledByDefault = false;
    std::span<const std::string_view> suffixes = {};
};

// clang-format off
constexpr Row rows[C::count] = {
    {C::adsTrackersLight, "adsTrackersLight", "Light Protection", true, "Basic ad and tracker blocking", "shield", G::adsTracking, W::none, 100000, 0},
    {C::adsTrackersNormal, "adsTrackersNormal", "Normal Protection", true, "Balanced ad and tracker blocking", "shield.lefthalf.filled", G::adsTracking, W::none, 250000, 1},
    {C::adsTrackersPro, "adsTrackersPro", "Pro Protection", true, "Advanced ad and tracker blocking", "shield.fill", G::adsTracking, W::none, 343000, 2, true},
    {C::adsTrackersProPlus, "adsTrackersProPlus", "Pro++ Protection", true, "Aggressive ad and tracker blocking", "shield.checkered", G::adsTracking, W::moderate, 450000, 3},
    {C::adsTrackersUltimate, "adsTrackersUltimate", "Ultimate Protection", true, "Maximum ad and tracker blocking", "shield.slash.fill", G::adsTracking, W::high, 800000, 4},
    {C::popUpAds, "popUpAds", "Pop-up Ads", true, "Block pop-up advertisements", "rectangle.on.rectangle", G::adsTracking, W::none, 5000, 27},
    {C::threatIntelligence, "threatIntelligence", "Threat Intelligence", true, "Block known malicious domains", "exclamationmark.shield.fill", G::security, W::none, 632000, 5},
    {C::threatIntelligenceMedium, "threatIntelligenceMedium", "TI (Medium)", true, "Medium threat intelligence feed", "exclamationmark.shield", G::security, W::none, 250000, noBit},
    {C::threatIntelligenceMini, "threatIntelligenceMini", "TI (Mini)", true, "Minimal threat intelligence feed", "exclamationmark.triangle.fill", G::security, W::none, 50000, noBit, true},
    {C::malwarePhishing, "malwarePhishing", "Malware & Phishing", true, "Block malware and phishing sites", "ladybug.fill", G::security, W::none, 150000, 8, true},
    {C::newlyRegisteredDomains, "newlyRegisteredDomains", "New Domains", true, "Block domains registered in last 30 days", "clock.badge.exclamationmark", G::security, W::high, 100000, 6},
    {C::dgaDetection, "dgaDetection", "DGA Detection", true, "Block algorithmically generated domains", "waveform.path.ecg", G::security, W::none, 75000, 7},
    {C::adultContent, "adultContent", "Adult Content", true, "Block adult and NSFW content", "18.circle.fill", G::contentFiltering, W::high, 500000, 9},
    {C::gambling, "gambling", "Gambling", true, "Block gambling and betting sites", "dice.fill", G::contentFiltering, W::high, 25000, 10},
    {C::gamblingMedium, "gamblingMedium", "Gambling (Medium)", true, "Block gambling sites (smaller list)", "dice", G::contentFiltering, W::high, 12000, noBit},
    {C::piracy, "piracy", "Piracy", true, "Block torrent and piracy sites", "flag.fill", G::contentFiltering, W::high, 50000, 11},
    {C::drugs, "drugs", "Drugs", true, "Block drug-related websites", "cross.vial.fill", G::contentFiltering, W::high, 26000, 28},
    {C::unsafeSearchEngines, "unsafeSearchEngines", "Unsafe Search", true, "Block unfiltered search engines", "magnifyingglass.circle.fill", G::contentFiltering, W::veryHigh, 5000, noBit},
    {C::socialNetworksAll, "socialNetworksAll", "All Social Media", true, "Block all social media platforms", "person.2.slash.fill", G::socialMedia, W::veryHigh, 30000, 12},
    {C::facebook, "facebook", "Facebook", true, "Block Facebook and Meta services", "f.circle.fill", G::socialMedia, W::veryHigh, 8000, noBit, false, facebookSuffixes},
    {C::instagram, "instagram", "Instagram", true, "Block Instagram", "camera.fill", G::socialMedia, W::veryHigh, 3000, noBit, false, instagramSuffixes},
    {C::tiktok, "tiktok", "TikTok", true, "Block TikTok", "music.note", G::socialMedia, W::veryHigh, 5000, 21},
    {C::twitter, "twitter", "Twitter / X", true, "Block Twitter / X", "bird.fill", G::socialMedia, W::veryHigh, 4000, noBit, false, twitterSuffixes},
    {C::snapchat, "snapchat", "Snapchat", true, "Block Snapchat", "camera.aperture", G::socialMedia, W::veryHigh, 2000, noBit, false, snapchatSuffixes},
    {C::linkedin, "linkedin", "LinkedIn", false, brandSummary, "briefcase.fill", G::socialMedia, W::veryHigh, 35, noBit},
    {C::reddit, "reddit", "Reddit", false, brandSummary, "text.bubble.fill", G::socialMedia, W::veryHigh, 21, noBit},
    {C::pinterest, "pinterest", "Pinterest", false, brandSummary, "pin.fill", G::socialMedia, W::veryHigh, 10, noBit},
    {C::threads, "threads", "Threads", false, brandSummary, "at.circle.fill", G::socialMedia, W::veryHigh, 3, noBit},
    {C::tumblr, "tumblr", "Tumblr", false, brandSummary, "t.square.fill", G::socialMedia, W::veryHigh, 19, noBit},
    {C::bluesky, "bluesky", "Bluesky", false, brandSummary, "cloud.fill", G::socialMedia, W::veryHigh, 5, noBit},
    {C::bereal, "bereal", "BeReal", false, brandSummary, "camera.on.rectangle.fill", G::socialMedia, W::veryHigh, 2, noBit},
    {C::vk, "vk", "VK", false, brandSummary, "v.circle.fill", G::socialMedia, W::veryHigh, 18, noBit},
    {C::discord, "discord", "Discord", false, brandSummary, "headphones.circle.fill", G::socialMedia, W::veryHigh, 14, noBit},
    {C::otherSocialNetworks, "otherSocialNetworks", "Other Social Networks", true, "Block social networks without their own switch", "ellipsis.circle.fill", G::socialMedia, W::veryHigh, 8000, noBit},
    {C::aiLlmServices, "aiLlmServices", "All AI & LLM Services", true, "Block all AI and LLM services", "brain.head.profile", G::aiServices, W::veryHigh, computed, noBit},
    {C::openai, "openai", "ChatGPT / OpenAI", false, brandSummary, "bubble.left.and.bubble.right.fill", G::aiServices, W::veryHigh, 2000, noBit},
    {C::anthropic, "anthropic", "Claude / Anthropic", false, brandSummary, "a.circle.fill", G::aiServices, W::veryHigh, 500, noBit},
    {C::googleGemini, "googleGemini", "Google Gemini", false, brandSummary, "sparkles", G::aiServices, W::veryHigh, 3000, noBit},
    {C::microsoftCopilot, "microsoftCopilot", "Microsoft Copilot", false, brandSummary, "wand.and.stars", G::aiServices, W::veryHigh, 1500, noBit},
    {C::metaAi, "metaAi", "Meta AI", false, brandSummary, "m.circle.fill", G::aiServices, W::veryHigh, 1000, noBit},
    {C::xaiGrok, "xaiGrok", "xAI / Grok", false, brandSummary, "x.circle.fill", G::aiServices, W::veryHigh, 400, noBit},
    {C::deepseek, "deepseek", "DeepSeek", false, brandSummary, "d.circle.fill", G::aiServices, W::veryHigh, 200, noBit},
    {C::perplexity, "perplexity", "Perplexity", false, brandSummary, "questionmark.circle.fill", G::aiServices, W::veryHigh, 400, noBit},
    {C::characterAi, "characterAi", "Character.AI", false, brandSummary, "theatermasks.fill", G::aiServices, W::veryHigh, 300, noBit},
    {C::midjourney, "midjourney", "Midjourney", false, brandSummary, "photo.fill", G::aiServices, W::veryHigh, 200, noBit},
    {C::huggingFace, "huggingFace", "Hugging Face", false, brandSummary, "face.smiling.fill", G::aiServices, W::veryHigh, 800, noBit},
    {C::elevenLabs, "elevenLabs", "ElevenLabs", false, brandSummary, "waveform", G::aiServices, W::veryHigh, 200, noBit},
    {C::otherAiServices, "otherAiServices", "Other AI Services", true, "Block AI services with no category of their own", "ellipsis.circle.fill", G::aiServices, W::veryHigh, 8000, noBit},
    {C::appleTracker, "appleTracker", "Apple Tracking", true, "Block Apple telemetry and tracking", "applelogo", G::deviceTrackers, W::moderate, 2000, 13},
    {C::amazonTracker, "amazonTracker", "Amazon Tracking", true, "Block Amazon tracking", "shippingbox.fill", G::deviceTrackers, W::moderate, 3000, 14},
    {C::microsoftTracker, "microsoftTracker", "Microsoft Tracking", true, "Block Microsoft telemetry", "square.grid.2x2.fill", G::deviceTrackers, W::moderate, 5000, 15},
    {C::samsungTracker, "samsungTracker", "Samsung Tracking", true, "Block Samsung telemetry", "tv.fill", G::deviceTrackers, W::moderate, 1000, 16},
    {C::xiaomiTracker, "xiaomiTracker", "Xiaomi Tracking", true, "Block Xiaomi telemetry", "smartphones.fill", G::deviceTrackers, W::moderate, 1500, 17},
    {C::huaweiTracker, "huaweiTracker", "Huawei Tracking", true, "Block Huawei telemetry", "antenna.radiowaves.left.and.right", G::deviceTrackers, W::moderate, 1000, 18},
    {C::lgTracker, "lgTracker", "LG Tracking", true, "Block LG telemetry", "display", G::deviceTrackers, W::moderate, 500, 19},
    {C::rokuTracker, "rokuTracker", "Roku Tracking", true, "Block Roku telemetry", "appletv.fill", G::deviceTrackers, W::moderate, 500, 20},
    {C::tiktokExtended, "tiktokExtended", "TikTok Extended", true, "Extended TikTok tracking protection", "music.note.list", G::deviceTrackers, W::moderate, 10000, 22},
    {C::bypassPrevention, "bypassPrevention", "Bypass Prevention", true, "Prevent DNS filter bypasses", "lock.shield.fill", G::advanced, W::veryHigh, 20000, 23},
    {C::dohOnly, "dohOnly", "DoH VPN Bypass", true, "Block DoH/DoT VPN bypass attempts", "network.badge.shield.half.filled", G::advanced, W::veryHigh, 5000, 24},
    {C::dynamicDNS, "dynamicDNS", "Dynamic DNS", true, "Block dynamic DNS services", "arrow.triangle.2.circlepath", G::advanced, W::high, 10000, 25},
    {C::badwareHosters, "badwareHosters", "Badware Hosters", true, "Block hosting providers used for malware", "server.rack", G::advanced, W::high, 8000, noBit},
    {C::urlShorteners, "urlShorteners", "URL Shorteners", true, "Block URL shortening services", "link.circle.fill", G::advanced, W::high, 3000, 26},
    {C::abusedTLDs, "abusedTLDs", "Abused TLDs", true, "Block commonly abused top-level domains", "globe.badge.chevron.backward", G::advanced, W::veryHigh, 0, noBit},
};
// clang-format on

constexpr bool rowsInDeclarationOrder() {
    // Compares each row's category with its position. Two swapped rows fail at the first of them.
    // A forgotten row fails as well: the array's length is fixed, so its last element would be
    // zero-filled and carry value 0 at the highest position.
    for (int i = 0; i < C::count; ++i) {
        if (rows[i].category != i) return false;
    }
    return true;
}
// Without this, a misplaced row would silently give one category the name, group and bit of
// another.
static_assert(rowsInDeclarationOrder(), "one row per category, in declaration order");

// A direct index with no search and no bounds check; it relies on index() being the position in
// the declaration.
const Row& row(C category) { return rows[category.index()]; }

// Turns an ordered child list into the set form that an umbrella relationship takes.
template <typename Range>
std::set<C> setOf(const Range& range) {
    return std::set<C>(range.begin(), range.end());
}

}  // namespace

std::string_view BlocklistCategory::rawValue() const { return row(*this).key; }

// Searches the table for an exact, case-sensitive match. A key without a row, such as a retired
// one, gives nothing, so callers must handle the empty result.
std::optional<BlocklistCategory> BlocklistCategory::fromRawValue(std::string_view text) {
    for (const Row& r : rows) {
        if (r.key == text) return BlocklistCategory(r.category);
    }
    return std::nullopt;
}

const std::vector<BlocklistCategory>& BlocklistCategory::allCases() {
    // Filled once, on the first call, in table order, which the check above ties to declaration
    // order. Initialization of a local static is thread-safe, and the vector is not changed
    // afterwards.
    static const std::vector<BlocklistCategory> cases = [] {
        std::vector<BlocklistCategory> all;
        for (const Row& r : rows) all.emplace_back(r.category);
        return all;
    }();
    return cases;
}

nlohmann::json BlocklistCategory::toJson() const { return std::string(rawValue()); }

BlocklistCategory BlocklistCategory::fromJson(const nlohmann::json& value, const std::string& path) {
    return json::asRawEnum<BlocklistCategory>(value, path);
}

// The English text doubles as the lookup key for translation, so rewording it in the table also
// changes which translation is looked up. Brand names such as "Reddit" skip the lookup and stay
// the same in every language.
std::string BlocklistCategory::displayName() const {
    const Row& r = row(*this);
    return r.localizedName ? localized(r.displayName) : std::string(r.displayName);
}

// Gives the table's text for all categories, including those whose displayName() is translated.
std::string_view BlocklistCategory::englishDisplayName() const { return row(*this).displayName; }

std::string BlocklistCategory::summary() const {
    const Row& r = row(*this);
    // Rows without a summary of their own share one translated pattern, filled with the
    // untranslated display name. For reddit the English pattern gives "Block Reddit".
    if (r.summary.empty()) return formatLocalized(localized("Block %@"), r.displayName);
    return localized(r.summary);
}

std::string_view BlocklistCategory::iconName() const { return row(*this).icon; }

BlocklistCategoryGroup BlocklistCategory::group() const { return row(*this).group; }

CategoryWarningLevel BlocklistCategory::warningLevel() const { return row(*this).warning; }

// Returns the row's figure, or the children's sum where the row is marked computed, which is the
// case for aiLlmServices. With the present rows that sum is 18500, of which otherAiServices gives
// 8000. The sum always runs over the AI children, so another computed row would get the same
// total. A child must not be marked computed itself, or the call would recurse without end.
int64_t BlocklistCategory::estimatedDomainCount() const {
    if (row(*this).domains != computed) return row(*this).domains;
    int64_t sum = 0;
    for (C child : aiChildren()) sum += child.estimatedDomainCount();
    return sum;
}

// Tries the families one after another and returns at the first that holds this category. No
// category is in two of them, so the order does not affect the result at present; it would if a
// category were added to a second family. The table's group plays no part: popUpAds sits in the
// group of the protection levels yet comes out independent.
CategoryRelationship BlocklistCategory::relationship() const {
    // A linear search for the child lists, which are vectors; the variant families are sets and
    // use count().
    auto contains = [this](const auto& range) {
        return std::find(range.begin(), range.end(), *this) != range.end();
    };
    // Each variant receives the whole family, itself included, so a caller looking for the rivals
    // has to leave out the category it asked about.
    if (protectionLevelVariants().count(*this)) {
        return CategoryRelationship::exclusive("protectionLevel", protectionLevelVariants(), true);
    }
    if (threatIntelligenceVariants().count(*this)) {
        return CategoryRelationship::exclusive("threatIntelligence", threatIntelligenceVariants(), false);
    }
    if (gamblingVariants().count(*this)) {
        return CategoryRelationship::exclusive("gambling", gamblingVariants(), false);
    }
    // The umbrella is not in its own child list, so it needs a test of its own. The link goes both
    // ways: the umbrella names its children here, and each child names socialNetworksAll below.
    if (*this == socialNetworksAll) return CategoryRelationship::umbrella(setOf(socialChildren()));
    if (contains(socialChildren())) return CategoryRelationship::child(socialNetworksAll);
    if (contains(aiChildren())) return CategoryRelationship::child(aiLlmServices);
    // The same pairing for the AI services, built from the same list that the child test uses, so
    // the two directions cannot disagree.
    if (*this == aiLlmServices) return CategoryRelationship::umbrella(setOf(aiChildren()));
    // Reached by categories outside the families, for example malwarePhishing, the device trackers
    // and tiktokExtended, which is not a child although tiktok is.
    return CategoryRelationship::independent();
}

bool BlocklistCategory::isEnabledByDefault() const { return row(*this).enabledByDefault; }

// Empty for categories whose row gives no suffixes; facebook, instagram, twitter and snapchat have
// them.
std::span<const std::string_view> BlocklistCategory::runtimeSuffixes() const { return row(*this).suffixes; }

// Collected from the rows' flags: adsTrackersPro, threatIntelligenceMini and malwarePhishing. Just
// one variant of an exclusive family may carry the flag, or the defaults would hold two categories
// that exclude each other.
const std::set<BlocklistCategory>& BlocklistCategory::defaultCategories() {
    static const std::set<C> set = [] {
        std::set<C> result;
        for (C c : allCases()) {
            if (c.isEnabledByDefault()) result.insert(c);
        }
        return result;
    }();
    return set;
}

// The levels that exclude one another. relationship() hands out this set, so a level missing here
// would count as independent and could be combined with the others.
const std::set<BlocklistCategory>& BlocklistCategory::protectionLevelVariants() {
    static const std::set<C> set{adsTrackersLight, adsTrackersNormal, adsTrackersPro, adsTrackersProPlus,
                                 adsTrackersUltimate};
    return set;
}

// Sizes of one feed. malwarePhishing shares their group but is not a variant, so it can be on
// beside any of them.
const std::set<BlocklistCategory>& BlocklistCategory::threatIntelligenceVariants() {
    static const std::set<C> set{threatIntelligence, threatIntelligenceMedium, threatIntelligenceMini};
    return set;
}

// The full list and its smaller form; the other content categories are not tied to them.
const std::set<BlocklistCategory>& BlocklistCategory::gamblingVariants() {
    static const std::set<C> set{gambling, gamblingMedium};
    return set;
}

// Alphabetical by key, with the catch-all otherSocialNetworks at the end; being a vector, it keeps
// that order for callers. Having the social media group in its row does not make a category a
// child: it must be listed here too, or socialNetworksAll will not cover it.
const std::vector<BlocklistCategory>& BlocklistCategory::socialChildren() {
    static const std::vector<C> list{bereal,  bluesky, discord, facebook, instagram, linkedin, pinterest, reddit,
                                     snapchat, threads, tiktok,  tumblr,   twitter,   vk,       otherSocialNetworks};
    return list;
}

// Serves both relationship() and estimatedDomainCount(), so adding a child here also raises the
// umbrella's estimate by that child's figure. aiLlmServices must stay out of the list, since it
// would then sum itself.
const std::vector<BlocklistCategory>& BlocklistCategory::aiChildren() {
    static const std::vector<C> list{openai,     anthropic,  googleGemini, microsoftCopilot, metaAi,
                                     xaiGrok,    deepseek,   perplexity,   characterAi,      midjourney,
                                     huggingFace, elevenLabs, otherAiServices};
    return list;
}

// Matches the rows whose group is deviceTrackers, tiktokExtended included. It is written out by
// hand, so a new tracker row has to be added here as well.
const std::set<BlocklistCategory>& BlocklistCategory::deviceTrackerCategories() {
    static const std::set<C> set{appleTracker,  amazonTracker, microsoftTracker, samsungTracker, xiaomiTracker,
                                 huaweiTracker, lgTracker,     rokuTracker,      tiktokExtended};
    return set;
}

// Held as strings because these keys have no category any more: fromRawValue() finds nothing for
// them, and this set lets a caller tell them from keys that were never known.
const std::set<std::string>& BlocklistCategory::retiredKeys() {
    static const std::set<std::string> set{"streamingAds", "dnsRebindProtection"};
    return set;
}

// Unlike a retired key, this one still has its row, so fromRawValue() returns a category for it
// and allCases() includes it. A caller that must leave it out has to check this set.
const std::set<std::string>& BlocklistCategory::unavailableKeys() {
    static const std::set<std::string> set{"abusedTLDs"};
    return set;
}

// Maps the categories that have a bit to its number. The numbers do not follow the table: popUpAds
// is the sixth row but has bit 27. Bits 0 to 28 are each used once, and nothing here checks that,
// so a new row needs a number not yet taken.
const std::map<BlocklistCategory, int>& BlocklistCategory::v3BitIndex() {
    static const std::map<C, int> map = [] {
        std::map<C, int> result;
        for (const Row& r : rows) {
            // Tested against noBit rather than zero, since bit 0 is valid. Categories without a
            // bit are absent from the map, so look them up with find() or count(), as at() would
            // throw.
            if (r.v3Bit != noBit) result.emplace(r.category, r.v3Bit);
        }
        return result;
    }();
    return map;
}

}  // namespace ferrow::shared
