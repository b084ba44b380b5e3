/*
 * Adapts the shared filter code's logging interface to platform::Logger: a tag becomes the log
 * category, and all the overloads end in write(), which checks the level before it does any other
 * work.
 */
#pragma once

#include "platform/Logger.h"
#include "shared/FilterLoggerProtocol.h"

namespace ferrow::dnsproxy {

// Lets the shared filter code write into the extension's log; lines without
// a category go under GENERAL.
class ExtensionFilterLogger : public shared::FilterLoggerProtocol {
public:
    explicit ExtensionFilterLogger(platform::Logger log) : log_(std::move(log)) {}

    // Both forms of a name are overridden side by side; declaring just one of them here would hide
    // the base's other one from code that uses this class directly.
    void debug(const std::string& tag, const std::string& message) override { write(platform::LogLevel::debug, tag, message); }
    void info(const std::string& tag, const std::string& message) override { write(platform::LogLevel::info, tag, message); }
    void notice(const std::string& tag, const std::string& message) override {
        write(platform::LogLevel::notice, tag, message);
    }
    void warning(const std::string& tag, const std::string& message) override {
        write(platform::LogLevel::warning, tag, message);
    }
    void error(const std::string& tag, const std::string& message) override { write(platform::LogLevel::error, tag, message); }
    void debug(const std::string& message) override { write(platform::LogLevel::debug, "GENERAL", message); }
    void info(const std::string& message) override { write(platform::LogLevel::info, "GENERAL", message); }
    void notice(const std::string& message) override { write(platform::LogLevel::notice, "GENERAL", message); }
    void warning(const std::string& message) override { write(platform::LogLevel::warning, "GENERAL", message); }
    void error(const std::string& message) override { write(platform::LogLevel::error, "GENERAL", message); }

private:
    void write(platform::LogLevel level, const std::string& tag, const std::string& message) {
        // The level is tested first, so a disabled line does not pay for a logger with its own
        // category. That logger serves this one line.
        if (log_.isEnabled(level)) log_.withCategory(tag).write(level, message);
    }

    platform::Logger log_;
};

}  // namespace ferrow::dnsproxy
