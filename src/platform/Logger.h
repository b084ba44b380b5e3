#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LogSink.h"

namespace ferrow::platform {

class LogRateLimiter;

// A logging handle with a subsystem and a category that formats printf-style
// lines and hands them to its sinks. Copies share the sinks and the minimum level.
class Logger {
public:
    // Logs to syslog only.
    Logger(std::string subsystem, std::string category);
    Logger(std::string subsystem, std::string category, std::vector<std::shared_ptr<LogSink>> sinks);

    // A logger with another category and the same sinks and level.
    Logger withCategory(std::string category) const;
    // A logger with the same sinks and category and a minimum level of its
    // own, starting at debug (everything passes): setting either level leaves
    // the other alone.
    Logger withOwnLevel() const;
    // A logger whose warning and error lines go through the limiter (null:
    // none), shared with the loggers made from it. A line's kind is its
    // category with its printf format, or with the text given to write().
    Logger withRateLimiter(std::shared_ptr<LogRateLimiter> limiter) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(LogLevel level) const;
    void setMinimumLevel(LogLevel level);

    void log(LogLevel level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void notice(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Logs a finished text without formatting.
    void write(LogLevel level, std::string message) const;
    // The same; to the rate limiter (and the sinks), lines of one `kind` are repeats.
    void write(LogLevel level, std::string message, std::string_view kind) const;

private:
    void logv(LogLevel level, const char* format, va_list args) const;
    void deliver(LogLevel level, std::string message, std::string_view kind = {}) const;
    // Whether the line passes the limiter; it may gain a count of those held back.
    bool admit(LogLevel level, std::string_view kind, std::string& message, bool exactKind) const;

    std::string subsystem_;
    std::string category_;
    std::shared_ptr<const std::vector<std::shared_ptr<LogSink>>> sinks_;
    std::shared_ptr<std::atomic<int>> minimumLevel_;
    std::shared_ptr<LogRateLimiter> limiter_;
};

}  // namespace ferrow::platform
