/*
 * Sends the daemon's text lines to a log file and the system log and decides by the configured
 * level which ones are written. openLogger builds a logger of the kind the constructor takes;
 * debug and info lines pass wants() first, while warnings and errors go straight to the logger.
 */
#include "daemon/DaemonLog.h"

#include <memory>
#include <vector>

#include "daemon/EscapedLogSink.h"
#include "platform/FileLogSink.h"
#include "platform/SyslogSink.h"

namespace ferrow::daemon {

using platform::LogLevel;

platform::Logger DaemonLog::openLogger(const std::filesystem::path& logDir, std::string* openError,
                                       uint64_t maxLogSize) {
    std::vector<std::shared_ptr<platform::LogSink>> targets;
    try {
        // An exception here comes before anything is added to the list, so the system log is then
        // the only target. openError is left untouched on success.
        targets.push_back(std::make_shared<platform::FileLogSink>(
            logDir / fileName, platform::FileLogSink::Rotation{maxLogSize, maxBackups}));
    } catch (const std::exception& error) {
        if (openError) *openError = error.what();
    }
    targets.push_back(std::make_shared<platform::SyslogSink>());
    return platform::Logger(subsystem, category, {std::make_shared<EscapedLogSink>(std::move(targets))});
}

DaemonLog::DaemonLog(platform::Logger logger, LevelSource level) : logger_(std::move(logger)), level_(std::move(level)) {}

// The level source is asked again for each debug or info line, so a changed setting counts from
// the next line. Without a source the level is minimal. At normal, info passes and debug does not.
bool DaemonLog::wants(LogLevel level) const {
    if (level >= LogLevel::notice) return true;
    shared::LoggingLevel configured = level_ ? level_() : shared::LoggingLevel::minimal;
    switch (configured) {
        case shared::LoggingLevel::minimal: return false;
        case shared::LoggingLevel::normal: return level == LogLevel::info;
        case shared::LoggingLevel::verbose: return true;
    }
    // Reached only by a value outside the three named levels; such lines are dropped.
    return false;
}

void DaemonLog::debug(std::string_view text) const {
    if (wants(LogLevel::debug)) logger_.write(LogLevel::debug, std::string(text));
}

void DaemonLog::info(std::string_view text) const {
    if (wants(LogLevel::info)) logger_.write(LogLevel::info, std::string(text));
}

void DaemonLog::warning(std::string_view text) const {
    // Written at notice, which wants() would let through at any setting, so no check is needed.
    logger_.write(LogLevel::notice, "WARN: " + std::string(text));
}

void DaemonLog::error(std::string_view text) const { logger_.write(LogLevel::error, "ERROR: " + std::string(text)); }

}  // namespace ferrow::daemon
