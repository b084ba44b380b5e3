#pragma once

#include <string>

#include "filter/CategoryBits.h"
#include "shared/BlockCheckResult.h"

namespace ferrow::filter {

// The filter's answer for a name on the query path: the outcome and the
// matched categories as bits. A verdict blocked by the list matched the name
// itself (BlockCheckResult's matchedDomain is the checked name).
struct DomainVerdict {
    shared::BlockResult outcome = shared::BlockResult::allowed;
    CategoryBits categories;

    bool isBlocked() const {
        return outcome == shared::BlockResult::blockedByList || outcome == shared::BlockResult::blockedByUser;
    }
    // With the normalised name that was checked.
    shared::BlockCheckResult result(const std::string& name) const;
    static DomainVerdict of(const shared::BlockCheckResult& result);

    bool operator==(const DomainVerdict&) const = default;
};

}  // namespace ferrow::filter
