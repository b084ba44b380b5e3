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
    // Names of up to 255 bytes are lower-cased on the stack.
    char buffer[256];
    std::string heap;
    char* text = buffer;
    if (name.size() > sizeof buffer) {
        heap.resize(name.size());
        text = heap.data();
    }
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        text[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view lower(text, name.size());
    const auto& set = domains();
    for (const auto& entry : set) {
        if (lower == entry) return true;
    }
    for (const auto& entry : set) {
        if (lower.size() > entry.size() && lower.ends_with(entry) &&
            lower[lower.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace ferrow::shared
