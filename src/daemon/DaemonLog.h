#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Logger.h"
#include "shared/LoggingLevel.h"

namespace ferrow::daemon {

// The daemon's one logging path. Lines go to the daemon's log file and the
// system log; the configured LoggingLevel drops info lines at `minimal` and
// debug lines below `verbose`. Warnings carry "WARN: ", errors "ERROR: ".
class DaemonLog {
public:
    static constexpr const char* subsystem = "quenmark.Tolvane.daemon";
    static constexpr const char* category = "daemon";
    static constexpr const char* fileName = "tolvane-daemon.log";
    static constexpr const char* defaultDirectory = "/var/log";
    // Past this size the file moves to .1 (then .2, .3) and a new one starts.
    static constexpr uint64_t defaultMaxLogSize = 5242880;
    static constexpr int maxBackups = 3;

    using LevelSource = std::function<shared::LoggingLevel()>;

    // A logger writing escaped lines to <logDir>/tolvane-daemon.log, rotated
    // past maxLogSize, and the system log. When the file cannot be opened,
    // only the system log is used and `openError` receives the reason.
    static platform::Logger openLogger(const std::filesystem::path& logDir, std::string* openError = nullptr,
                                       uint64_t maxLogSize = defaultMaxLogSize);

    DaemonLog(platform::Logger logger, LevelSource level);

    void debug(std::string_view text) const;
    void info(std::string_view text) const;
    void warning(std::string_view text) const;  // "WARN: " + text
    void error(std::string_view text) const;    // "ERROR: " + text

    const platform::Logger& logger() const { return logger_; }

private:
    bool wants(platform::LogLevel level) const;

    platform::Logger logger_;
    LevelSource level_;
};

}  // namespace ferrow::daemon
