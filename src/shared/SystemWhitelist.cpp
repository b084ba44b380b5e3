#include "shared/SystemWhitelist.h"

namespace ferrow::shared {

const std::unordered_set<std::string>& SystemWhitelist::domains() {
    static const std::unordered_set<std::string> set{
        "apple",               // the maker's top-level domain
        "apple.com",           // main site
        "apple-cloudkit.com",  // cloud database
        "apple-mapkit.com",    // maps
        "aaplimg.com",         // content delivery
        "mzstatic.com",        // store artwork and previews
        "apple.news",          // news
        "icloud.com",          // cloud storage
        "icloud-content.com",  // cloud storage content
        "me.com",              // older mail
        "cdn-apple.com",       // image delivery
    };
    return set;
}

bool SystemWhitelist::contains(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto& set = domains();
    if (set.count(lower) != 0) return true;
    for (const auto& entry : set) {
        if (lower.size() > entry.size() && lower.compare(lower.size() - entry.size(), entry.size(), entry) == 0 &&
            lower[lower.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace ferrow::shared
