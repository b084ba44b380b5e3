/*
 * Turns an English text into the text of the current language by looking it up in per-language
 * tables. A lookup first settles on a language code, from the picked language or the system's
 * preferred tags, then reads that code's table, and falls back to the key itself when there is no
 * entry. One mutex guards the tables and both language settings. Public methods take it and pass
 * the work to the Locked helpers, which expect it to be held already.
 */
#include "shared/Localization.h"

namespace ferrow::shared {

namespace {

// English texts are their own keys.
constexpr std::string_view englishKeys[] = {
    // Category display names
    "Light Protection", "Normal Protection", "Pro Protection", "Pro++ Protection", "Ultimate Protection",
    "Pop-up Ads", "Threat Intelligence", "TI (Medium)", "TI (Mini)", "Malware & Phishing", "New Domains",
    "DGA Detection", "Adult Content", "Gambling", "Gambling (Medium)", "Piracy", "Drugs", "Unsafe Search",
    "All Social Media", "Facebook", "Instagram", "TikTok", "Twitter / X", "Snapchat", "Other Social Networks",
    "All AI & LLM Services", "Other AI Services", "Apple Tracking", "Amazon Tracking", "Microsoft Tracking",
    "Samsung Tracking", "Xiaomi Tracking", "Huawei Tracking", "LG Tracking", "Roku Tracking", "TikTok Extended",
    "Bypass Prevention", "DoH VPN Bypass", "Dynamic DNS", "Badware Hosters", "URL Shorteners", "Abused TLDs",
    // Category summaries
    "Basic ad and tracker blocking", "Balanced ad and tracker blocking", "Advanced ad and tracker blocking",
    "Aggressive ad and tracker blocking", "Maximum ad and tracker blocking", "Block pop-up advertisements",
    "Block known malicious domains", "Medium threat intelligence feed", "Minimal threat intelligence feed",
    "Block malware and phishing sites", "Block domains registered in last 30 days",
    "Block algorithmically generated domains", "Block adult and NSFW content", "Block gambling and betting sites",
    "Block gambling sites (smaller list)", "Block torrent and piracy sites", "Block drug-related websites",
    "Block unfiltered search engines", "Block all social media platforms", "Block Facebook and Meta services",
    "Block Instagram", "Block TikTok", "Block Twitter / X", "Block Snapchat",
    "Block social networks without their own switch", "Block all AI and LLM services",
    "Block AI services with no category of their own", "Block Apple telemetry and tracking",
    "Block Amazon tracking", "Block Microsoft telemetry", "Block Samsung telemetry", "Block Xiaomi telemetry",
    "Block Huawei telemetry", "Block LG telemetry", "Block Roku telemetry", "Extended TikTok tracking protection",
    "Prevent DNS filter bypasses", "Block DoH/DoT VPN bypass attempts", "Block dynamic DNS services",
    "Block hosting providers used for malware", "Block URL shortening services",
    "Block commonly abused top-level domains", "Block %@",
    // Category groups
    "Ads & Tracking", "Security", "Content Filtering", "Social Media", "AI & LLM", "Device Trackers", "Advanced",
    // Protection levels
    "Light", "Normal", "Pro", "Pro++", "Ultimate",
    // Statistics categories
    "Ads & Trackers", "Security Threats", "Suspicious Domains", "Network Security",
    // Installed blocklist
    "Not downloaded yet",
};

}  // namespace

// The fallback code has a table from the start, and since tables can be replaced but not removed,
// falling back to it finds one.
Localization::Localization() { tables_.emplace(std::string(fallbackLanguage), englishTable()); }

Localization& Localization::shared() {
    static Localization instance;
    return instance;
}

// Built on the first call and shared afterwards; each key maps to itself. emplace ignores a text
// that is listed twice, so repeats in the list do no harm.
const Localization::Table& Localization::englishTable() {
    static const Table table = [] {
        Table t;
        for (std::string_view key : englishKeys) t.emplace(std::string(key), std::string(key));
        return t;
    }();
    return table;
}

void Localization::setSelectedLanguage(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    selectedLanguage_ = std::move(value);
}

std::optional<std::string> Localization::selectedLanguage() const {
    std::lock_guard lock(mutex_);
    return selectedLanguage_;
}

void Localization::setPreferredLanguages(std::vector<std::string> tags) {
    std::lock_guard lock(mutex_);
    preferredLanguages_ = std::move(tags);
}

std::vector<std::string> Localization::preferredLanguages() const {
    std::lock_guard lock(mutex_);
    return preferredLanguages_;
}

void Localization::addTable(const std::string& code, Table table) {
    std::lock_guard lock(mutex_);
    // Replaces the whole table for the code rather than merging, so entries of the earlier table
    // are gone.
    tables_[code] = std::move(table);
}

bool Localization::hasTable(std::string_view code) const {
    std::lock_guard lock(mutex_);
    return hasTableLocked(code);
}

// The caller holds mutex_. It is not recursive, so calling the public hasTable() from a locked
// method would deadlock.
bool Localization::hasTableLocked(std::string_view code) const { return tables_.count(std::string(code)) != 0; }

std::optional<std::string> Localization::preferredLocalization(const std::vector<std::string>& tags) const {
    std::lock_guard lock(mutex_);
    return preferredLocalizationLocked(tags);
}

// Tags are tried in order, and each one goes through all its forms before the next is looked at.
// With tables en and fr, the tags de-DE, fr-CA, en give fr: de-DE and de have no table, then fr-CA
// is cut to fr.
std::optional<std::string> Localization::preferredLocalizationLocked(const std::vector<std::string>& tags) const {
    for (const std::string& tag : tags) {
        if (hasTableLocked(tag)) return tag;
        // First non-empty part before "-": en-AU gives en.
        size_t start = tag.find_first_not_of('-');
        // An empty tag or one made only of dashes has no language part and is skipped here.
        if (start != std::string::npos) {
            // Without a later dash, find returns npos, and the resulting huge length makes substr
            // take the rest of the tag.
            std::string first = tag.substr(start, tag.find('-', start) - start);
            if (hasTableLocked(first)) return first;
        }
        // Reached only after the tag itself and its first part failed, so a zh table wins over
        // zh-Hans for zh-CN.
        if ((tag.starts_with("zh-Hans") || tag.starts_with("zh-CN")) && hasTableLocked("zh-Hans")) {
            return std::string("zh-Hans");
        }
    }
    return std::nullopt;
}

std::string Localization::languageCode() const {
    std::lock_guard lock(mutex_);
    return languageCodeLocked();
}

// A picked code is returned even when it has no table; localized() deals with that case. Only an
// unset or "system" choice consults the preferred tags.
std::string Localization::languageCodeLocked() const {
    if (!selectedLanguage_ || *selectedLanguage_ == systemValue) {
        return preferredLocalizationLocked(preferredLanguages_).value_or(std::string(fallbackLanguage));
    }
    return *selectedLanguage_;
}

std::string Localization::lookupLocked(const std::string& code, std::string_view key) const {
    auto table = tables_.find(code);
    if (table == tables_.end()) return std::string(key);
    auto text = table->second.find(std::string(key));
    return text == table->second.end() ? std::string(key) : text->second;
}

// The lock is held from choosing the code to copying the text, so another thread cannot change the
// language or replace the table in between. The result is a copy and stays valid after the lock is
// released.
std::string Localization::localized(std::string_view key) const {
    std::lock_guard lock(mutex_);
    std::string code = languageCodeLocked();
    if (hasTableLocked(code)) return lookupLocked(code, key);
    // A chosen language without a table: the system's own choice.
    std::string platform =
        preferredLocalizationLocked(preferredLanguages_).value_or(std::string(fallbackLanguage));
    return lookupLocked(platform, key);
}

std::string localized(std::string_view key) { return Localization::shared().localized(key); }

// "Block %@" with "TikTok" gives "Block TikTok". Only one replacement is made, so a "%@" inside
// the argument stays as it is, and a format without the marker comes back unchanged.
std::string formatLocalized(std::string_view format, std::string_view argument) {
    std::string result(format);
    size_t at = result.find("%@");
    if (at != std::string::npos) result.replace(at, 2, argument);
    return result;
}

}  // namespace ferrow::shared
