#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

// One record of the application's diagnostic log.
struct DebugLogEntry {
    enum class LogLevel { debug, info, warning, error, success };

    static std::string_view rawValue(LogLevel level);
    // Accepts only the raw values "DEBUG", "INFO", "WARN", "ERROR" and "OK".
    static std::optional<LogLevel> logLevelFromRawValue(std::string_view raw);

    std::string id;  // random UUID, upper-case text
    std::chrono::system_clock::time_point timestamp;
    LogLevel level = LogLevel::info;
    std::string category;
    std::string message;
    std::optional<std::string> details;

    static DebugLogEntry make(LogLevel level, std::string category, std::string message,
                              std::optional<std::string> details);

    // "details" is left out when absent; the time stamp is ISO 8601 text.
    nlohmann::json toJson() const;
    // Throws std::invalid_argument on a missing field or an unknown level.
    static DebugLogEntry fromJson(const nlohmann::json& json);
};

}  // namespace ferrow::shared
