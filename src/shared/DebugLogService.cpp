/*
 * Filters diagnostic messages by the configured level, writes accepted ones to the system log and
 * keeps them in a bounded list in memory. log() asks shouldLog() first, so no entry is built for a
 * rejected message; appendEntry() itself does no filtering. The mutex guards only the list and is
 * taken after the system log call.
 */
#include "shared/DebugLogService.h"

#include "shared/SharedConfig.h"

namespace ferrow::shared {

using Level = DebugLogEntry::LogLevel;

DebugLogService::DebugLogService(SharedConfig& config, platform::Logger logger)
    : config_(config), logger_(std::move(logger)) {}

bool DebugLogService::shouldLog(Level level) {
    switch (config_.readConfig().loggingLevel) {
        case LoggingLevel::minimal: return level == Level::warning || level == Level::error;
        case LoggingLevel::normal: return level != Level::debug;
        case LoggingLevel::verbose: return true;
    }
    return false;
}

void DebugLogService::log(Level level, const std::string& category, const std::string& message,
                          const std::optional<std::string>& details) {
    if (!shouldLog(level)) return;
    DebugLogEntry entry = DebugLogEntry::make(level, category, message, details);
    platform::LogLevel type = platform::LogLevel::info;
    switch (level) {
        case Level::debug: type = platform::LogLevel::debug; break;
        case Level::info:
        case Level::success: type = platform::LogLevel::info; break;
        case Level::warning:
        case Level::error: type = platform::LogLevel::error; break;
    }
    // Only the category and the message go to the system log; the details are kept in the stored
    // entry alone. The entry is stored even if the logger has this type switched off.
    if (logger_.isEnabled(type)) logger_.log(type, "[%s] %s", category.c_str(), message.c_str());
    appendEntry(std::move(entry));
}

void DebugLogService::appendEntry(DebugLogEntry entry) {
    std::lock_guard lock(lock_);
    inMemoryLogs_.push_back(std::move(entry));
    // The oldest entries are at the front: with 501 stored, the range from begin() to end() - 500
    // holds one entry, which is dropped.
    if (inMemoryLogs_.size() > static_cast<size_t>(maxLogEntries)) {
        inMemoryLogs_.erase(inMemoryLogs_.begin(), inMemoryLogs_.end() - maxLogEntries);
    }
}

std::vector<DebugLogEntry> DebugLogService::entries() const {
    std::lock_guard lock(lock_);
    return inMemoryLogs_;
}

void DebugLogService::clear() {
    std::lock_guard lock(lock_);
    inMemoryLogs_.clear();
}

}  // namespace ferrow::shared
