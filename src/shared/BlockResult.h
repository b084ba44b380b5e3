#pragma once

namespace ferrow::shared {

// Outcome of a domain check by the filter engine.
enum class BlockResult { allowed, allowedBySystem, allowedByUser, allowedByException, blockedByList, blockedByUser };

}  // namespace ferrow::shared
