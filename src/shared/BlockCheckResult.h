#pragma once

#include <optional>
#include <set>
#include <string>

#include "shared/BlockResult.h"

namespace ferrow::shared {

// A domain check's outcome with the matched category keys and the list entry that matched.
struct BlockCheckResult {
    BlockResult outcome = BlockResult::allowed;
    std::set<std::string> categories{};
    std::optional<std::string> matchedDomain{};

    bool operator==(const BlockCheckResult&) const = default;
};

}  // namespace ferrow::shared
