/*
 * Converts between the compact verdict and the shared result; result() takes the name because a
 * verdict does not hold one, and of() drops matchedDomain.
 */
#include "filter/DomainVerdict.h"

namespace ferrow::filter {

shared::BlockCheckResult DomainVerdict::result(const std::string& name) const {
    shared::BlockCheckResult result{outcome, categories.keys(), std::nullopt};
    if (outcome == shared::BlockResult::blockedByList) result.matchedDomain = name;
    return result;
}

DomainVerdict DomainVerdict::of(const shared::BlockCheckResult& result) {
    return DomainVerdict{result.outcome, CategoryBits::of(result.categories)};
}

}  // namespace ferrow::filter
