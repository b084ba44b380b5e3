#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/LogSink.h"
#include "platform/SerialQueue.h"
#include "shared/LoggingLevel.h"

namespace ferrow::dnsproxy {

// The DNS proxy's own log file, <logDir>/tolvane-extension.log: one line per
// record ("[time] [LEVEL] [category] message"), written on its own queue.
// The file is opened with O_NOFOLLOW and O_NONBLOCK (a FIFO at the name never
// blocks) and accepted only when it is a regular file owned by us; it is
// rotated past maxLogSize into .1 .. .3 and reopened when its path vanished.
class ExtensionLogger : public platform::LogSink {
public:
    static constexpr const char* fileName = "tolvane-extension.log";
    static constexpr const char* defaultDirectory = "/var/log";
    static constexpr const char* queueLabel = "tolvane.extensionlogger";
    static constexpr uint64_t defaultMaxLogSize = 5242880;
    static constexpr int maxBackups = 3;

    ExtensionLogger(const std::filesystem::path& logDir, shared::LoggingLevel initialLevel,
                    uint64_t maxLogSize = defaultMaxLogSize);
    ~ExtensionLogger() override;
    ExtensionLogger(const ExtensionLogger&) = delete;
    ExtensionLogger& operator=(const ExtensionLogger&) = delete;

    void write(const platform::LogRecord& record) override;
    // Writes the level-change line when the level differs from the current one.
    void setLoggingLevel(shared::LoggingLevel level);
    // Waits until the lines queued so far are written.
    void flush();
    // Whether a log file is open.
    bool isOpen();
    // Why the last attempt to open the file failed; empty after a success.
    std::string openError();
    const std::filesystem::path& path() const { return path_; }

    static const char* levelTag(platform::LogLevel level);
    static std::string formatLine(std::chrono::system_clock::time_point time, const std::string& tag,
                                  const std::string& category, const std::string& message);

private:
    void openLogFile();
    void rotateIfNeeded();
    void append(const std::string& line);

    std::filesystem::path path_;
    uint64_t maxLogSize_;
    int fd_ = -1;  // touched only on the queue
    std::string openError_;  // touched only on the queue
    std::mutex levelLock_;
    shared::LoggingLevel level_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace ferrow::dnsproxy
