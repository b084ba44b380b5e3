#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "filter/NameSet.h"
#include "shared/ExceptionCatalog.h"

namespace ferrow::filter {

// How the filter applies the exception catalogue: which bundles are in force
// and which entry covers a name.
struct ExceptionRules {
    // The union of the domains of every active bundle: a bundle opted out is
    // inactive; else one opted in is active; else its default decides.
    static std::set<std::string> activeDomains(const shared::ExceptionCatalog& catalog,
                                               const std::set<std::string>& optedOut,
                                               const std::set<std::string>& optedIn);
    // The label count of the most specific entry equal to the name or to a
    // parent of at least two labels; nothing when none covers it.
    static std::optional<int64_t> exceptionLabelCount(std::string_view name,
                                                      const NameSet& entries);
};

}  // namespace ferrow::filter
