#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ferrow::shared {

// How much the system logs; stored and carried as its raw value.
enum class LoggingLevel : int64_t { minimal = 0, normal = 1, verbose = 2 };

inline constexpr std::array<LoggingLevel, 3> allLoggingLevels = {LoggingLevel::minimal, LoggingLevel::normal,
                                                                 LoggingLevel::verbose};

constexpr int64_t rawValue(LoggingLevel level) { return static_cast<int64_t>(level); }

constexpr std::optional<LoggingLevel> loggingLevelFromRawValue(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<LoggingLevel>(raw);
}

}  // namespace ferrow::shared
