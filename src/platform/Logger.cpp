/*
 * Filters log lines by level and rate and hands those that pass to the sinks. The printf-style
 * methods meet in logv() and finished texts enter through write(); both check the level first,
 * then the limiter if one is set, and end in deliver(). The methods that derive a logger return a
 * changed copy, which shares each pointer it does not replace, so a level set on one logger also
 * applies to those holding the same level pointer.
 */
#include "platform/Logger.h"

#include <cstdio>
#include <cstring>

#include "platform/LogRateLimiter.h"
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
    // A new atomic, not a store to the old one, which would change the level of the loggers
    // sharing it.
    copy.minimumLevel_ = std::make_shared<std::atomic<int>>(static_cast<int>(LogLevel::debug));
    return copy;
}

namespace {

// Whether a printf format has words of its own besides its conversions.
bool hasOwnWords(const char* format) {
    int letters = 0;
    for (const char* c = format; *c; ++c) {
        if (*c == '%') {
            // Skip the conversion up to its letter ("%%" included).
            ++c;
            while (*c && std::strchr("-+ #0123456789.*hlqjztL", *c)) ++c;
            // The format ended inside a conversion; going on would step past the terminator.
            if (!*c) break;
            continue;
        }
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) ++letters;
    }
    // "%zu bytes" counts five letters and has words of its own; "%d ms" counts two and has not.
    return letters >= 3;
}

}  // namespace

Logger Logger::withRateLimiter(std::shared_ptr<LogRateLimiter> limiter) const {
    Logger copy = *this;
    copy.limiter_ = std::move(limiter);
    return copy;
}

bool Logger::isEnabled(LogLevel level) const { return static_cast<int>(level) >= minimumLevel_->load(); }

void Logger::setMinimumLevel(LogLevel level) { minimumLevel_->store(static_cast<int>(level)); }

bool Logger::admit(LogLevel level, std::string_view kind, std::string& message, bool exactKind) const {
    // Lines below warning pass without being counted or remembered by the limiter.
    if (!limiter_ || level < LogLevel::warning) return true;
    std::string key = category_;
    // The newline sets category and kind apart: "ab" with "c" and "a" with "bc" give different
    // keys.
    key += '\n';
    if (exactKind) {
        key += kind;
    } else {
        key += LogRateLimiter::kindOf(std::string(kind));
    }
    // `kind` may be a view of `message` itself, as in write() without a kind, so the key has to be
    // complete before the message is replaced.
    auto line = limiter_->admit(std::move(key), message);
    if (!line) return false;
    message = std::move(*line);
    return true;
}

void Logger::deliver(LogLevel level, std::string message, std::string_view kind) const {
    // The time is taken once, so the sinks all see the same one.
    LogRecord record{std::chrono::system_clock::now(), level, subsystem_, category_, std::move(message), std::string(kind)};
    for (const auto& sink : *sinks_) sink->write(record);
}

void Logger::write(LogLevel level, std::string message) const {
    if (!isEnabled(level)) return;
    if (limiter_ && !admit(level, message, message, false)) return;
    deliver(level, std::move(message));
}

void Logger::write(LogLevel level, std::string message, std::string_view kind) const {
    if (!isEnabled(level)) return;
    if (limiter_ && !admit(level, kind, message, true)) return;
    deliver(level, std::move(message), kind);
}

void Logger::logv(LogLevel level, const char* format, va_list args) const {
    if (!isEnabled(level)) return;
    va_list copy;
    // Measuring the length uses up the copy, as a va_list cannot be walked twice; `args` stays
    // fresh for the formatting pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (length > 0) {
        // One byte more for the terminator that vsnprintf writes, cut off again afterwards.
        message.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<size_t>(length));
    }
    // A format that is mostly conversions ("%s") says nothing of the line's kind.
    if (limiter_ && !(hasOwnWords(format) ? admit(level, format, message, true)
                                          : admit(level, message, message, false))) {
        return;
    }
    deliver(level, std::move(message));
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
