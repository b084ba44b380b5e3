#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Logger.h"
#include "shared/DebugLogEntry.h"

namespace ferrow::shared {

class SharedConfig;

// The application's diagnostic log: filters by the configured LoggingLevel,
// mirrors accepted entries to the system log and keeps the newest 500.
class DebugLogService {
public:
    static constexpr int64_t maxLogEntries = 500;

    // logger: subsystem "quenmark.tolvanemac", category "DebugLog" in production.
    DebugLogService(SharedConfig& config, platform::Logger logger);

    void log(DebugLogEntry::LogLevel level, const std::string& category, const std::string& message,
             const std::optional<std::string>& details = std::nullopt);
    bool shouldLog(DebugLogEntry::LogLevel level);
    void appendEntry(DebugLogEntry entry);

    std::vector<DebugLogEntry> entries() const;
    void clear();

private:
    SharedConfig& config_;
    platform::Logger logger_;
    mutable std::mutex lock_;
    std::vector<DebugLogEntry> inMemoryLogs_;
};

}  // namespace ferrow::shared
