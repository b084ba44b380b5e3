#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ferrow::platform {

enum class LogLevel { debug = 0, info = 1, notice = 2, warning = 3, error = 4 };

std::string_view logLevelName(LogLevel level);

struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::notice;
    std::string subsystem;
    std::string category;
    std::string message;
    // What makes lines repeats of one another, when the writer named it
    // (empty: the text with its numbers left out).
    std::string kind{};
};

// Destination of log records; implementations are safe to call from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

}  // namespace ferrow::platform
