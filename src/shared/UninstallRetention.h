#pragma once

#include <cstdint>
#include <optional>

namespace ferrow::shared {

// What uninstallation keeps; carried as its raw value.
enum class UninstallRetention : int64_t { completeRemoval = 0, keepSettings = 1, keepAllData = 2 };

constexpr std::optional<UninstallRetention> uninstallRetentionFromRawValue(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<UninstallRetention>(raw);
}

}  // namespace ferrow::shared
