/*
 * Works out which exception domains are in force and how many labels the entry covering a name
 * has.
 */
#include "filter/ExceptionRules.h"

#include <algorithm>

namespace ferrow::filter {

std::set<std::string> ExceptionRules::activeDomains(const shared::ExceptionCatalog& catalog,
                                                    const std::set<std::string>& optedOut,
                                                    const std::set<std::string>& optedIn) {
    std::set<std::string> domains;
    for (const auto& bundle : catalog.bundles) {
        // Opting out is tested first, so a bundle whose id is in both sets stays inactive.
        bool active = optedOut.count(bundle.id) != 0  ? false
                      : optedIn.count(bundle.id) != 0 ? true
                                                      : bundle.defaultEnabled;
        if (active) domains.insert(bundle.domains.begin(), bundle.domains.end());
    }
    return domains;
}

std::optional<int64_t> ExceptionRules::exceptionLabelCount(std::string_view name,
                                                           const NameSet& entries) {
    if (entries.empty()) return std::nullopt;
    std::string_view current = name;
    // Each turn drops the leftmost label, so the first hit is the most specific entry. With
    // "ads.example" stored, "x.ads.example" misses, then "ads.example" hits and gives 1 dot + 1 =
    // 2.
    for (;;) {
        size_t dot = current.find('.');
        if (dot == std::string_view::npos) return std::nullopt;  // a single label is never tested
        if (entries.find(current) != entries.end()) {
            return static_cast<int64_t>(std::count(current.begin(), current.end(), '.')) + 1;
        }
        current.remove_prefix(dot + 1);
    }
}

}  // namespace ferrow::filter
