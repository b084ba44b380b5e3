#include "platform/Logger.h"

#include <cstdio>

#include "platform/SyslogSink.h"

namespace ferrow::platform {

Logger::Logger(std::string subsystem, std::string category)
    : Logger(std::move(subsystem), std::move(category), {std::make_shared<SyslogSink>()}) {}

Logger::Logger(std::string subsystem, std::string category, std::vector<std::shared_ptr<LogSink>> sinks)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)),
      sinks_(std::make_shared<const std::vector<std::shared_ptr<LogSink>>>(std::move(sinks))),
      minimumLevel_(std::make_shared<std::atomic<int>>(static_cast<int>(LogLevel::debug))) {}

Logger Logger::withCategory(std::string category) const {
    Logger copy = *this;
    copy.category_ = std::move(category);
    return copy;
}

Logger Logger::withOwnLevel() const {
    Logger copy = *this;
    copy.minimumLevel_ = std::make_shared<std::atomic<int>>(static_cast<int>(LogLevel::debug));
    return copy;
}

bool Logger::isEnabled(LogLevel level) const { return static_cast<int>(level) >= minimumLevel_->load(); }

void Logger::setMinimumLevel(LogLevel level) { minimumLevel_->store(static_cast<int>(level)); }

void Logger::write(LogLevel level, std::string message) const {
    if (!isEnabled(level)) return;
    LogRecord record{std::chrono::system_clock::now(), level, subsystem_, category_, std::move(message)};
    for (const auto& sink : *sinks_) sink->write(record);
}

void Logger::logv(LogLevel level, const char* format, va_list args) const {
    if (!isEnabled(level)) return;
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (length > 0) {
        message.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<size_t>(length));
    }
    write(level, std::move(message));
}

#define FERROW_LOGGER_LEVEL(name, level)          \
    void Logger::name(const char* format, ...) const { \
        va_list args;                             \
        va_start(args, format);                   \
        logv(level, format, args);                \
        va_end(args);                             \
    }

FERROW_LOGGER_LEVEL(debug, LogLevel::debug)
FERROW_LOGGER_LEVEL(info, LogLevel::info)
FERROW_LOGGER_LEVEL(notice, LogLevel::notice)
FERROW_LOGGER_LEVEL(warning, LogLevel::warning)
FERROW_LOGGER_LEVEL(error, LogLevel::error)
#undef FERROW_LOGGER_LEVEL

void Logger::log(LogLevel level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    logv(level, format, args);
    va_end(args);
}

}  // namespace ferrow::platform
