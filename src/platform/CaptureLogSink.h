#pragma once

#include <mutex>
#include <string_view>
#include <vector>

#include "platform/LogSink.h"

namespace ferrow::platform {

// Keeps records in memory so tests can inspect what was logged.
class CaptureLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;

    std::vector<LogRecord> records() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view text) const;
    bool contains(LogLevel level, std::string_view text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace ferrow::platform
