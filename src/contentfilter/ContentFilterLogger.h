#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contentfilter/ContentFilterLogLevel.h"
#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "shared/FilterLoggerProtocol.h"
#include "shared/LoggingLevel.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::contentfilter {

// The content filter's log: every line goes to the system log and, in the
// order handed over, to <log dir>/ferrow-contentfilter.log on a serial queue
// ("[time] [LEVEL] [TAG] message"). The shared logging level of config.json
// gates the lines, except those of the five always-written tags. The file is
// opened without following links, created 0640 and accepted only when it is
// a regular file of this user; past 5 MiB it is rotated to .1, .2 and .3.
// Warning and error lines of one kind (tag and text, numbers aside, or the
// kind the writer names) pass at most once per 30 s, with a count of those
// held back.
class ContentFilterLogger : public shared::FilterLoggerProtocol {
public:
    static constexpr const char* fileName = "ferrow-contentfilter.log";
    static constexpr const char* queueLabel = "tolvane.contentfilterlogger";
    static constexpr uint64_t maxLogSize = 5242880;
    static constexpr int maxBackups = 3;
    static constexpr mode_t fileMode = 0640;

    // systemLogger: subsystem "quenmark.Tolvane2.contentfilter", category "ContentFilter".
    ContentFilterLogger(std::filesystem::path logDir, std::shared_ptr<shared::SharedConfig> config,
                        platform::Logger systemLogger);
    ~ContentFilterLogger() override;
    ContentFilterLogger(const ContentFilterLogger&) = delete;
    ContentFilterLogger& operator=(const ContentFilterLogger&) = delete;

    // Any thread. `kind`: what makes warnings repeats of one another (empty:
    // the text with its numbers left out).
    void log(ContentFilterLogLevel level, const std::string& tag, const std::string& message,
             const std::string& kind = {});
    bool shouldLog(ContentFilterLogLevel level) const;
    // Re-reads the logging level; a change writes one "CONFIG" line.
    void reloadLoggingLevel();
    shared::LoggingLevel currentLoggingLevel() const;
    static bool isAlwaysWritten(std::string_view tag);

    const std::filesystem::path& logPath() const { return logPath_; }
    bool hasFile();
    // Waits until every line handed over so far is in the file.
    void flush();

    // "2026-01-31T09:05:07.042Z"
    static std::string timestamp(std::chrono::system_clock::time_point time);

    // The logging seam of the shared filter code.
    void debug(const std::string& tag, const std::string& message) override;
    void info(const std::string& tag, const std::string& message) override;
    void notice(const std::string& tag, const std::string& message) override;
    void warning(const std::string& tag, const std::string& message) override;
    void error(const std::string& tag, const std::string& message) override;
    void debug(const std::string& message) override;
    void info(const std::string& message) override;
    void notice(const std::string& message) override;
    void warning(const std::string& message) override;
    void error(const std::string& message) override;

private:
    // On the queue.
    void openLogFile();
    void rotateIfNeeded();
    void writeRaw(const std::string& line);

    std::filesystem::path logPath_;
    std::shared_ptr<shared::SharedConfig> config_;
    platform::Logger systemLogger_;
    platform::LogRateLimiter limiter_{platform::LogRateLimiter::defaultInterval, 256};
    int fd_ = -1;  // touched on the queue only
    mutable std::mutex levelLock_;
    shared::LoggingLevel currentLoggingLevel_ = shared::LoggingLevel::minimal;
    platform::SerialQueue queue_;  // last: stopped before the rest goes
};

}  // namespace ferrow::contentfilter
