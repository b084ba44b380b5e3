/*
 * Builds a ContentFilterLogger for a test over a temporary directory, after writing a config there
 * with filtering on and the given logging level.
 */
#pragma once

#include <memory>

#include "contentfilter/ContentFilterLogger.h"
#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"
#include "shared/SharedConfig.h"
#include "support/TempDir.h"

namespace ferrow::contentfilter::testing {

// A content-filter log in a temporary directory whose system-log side is captured.
struct LoggerFixture {
    explicit LoggerFixture(shared::LoggingLevel level = shared::LoggingLevel::verbose)
        : sink(std::make_shared<platform::CaptureLogSink>()),
          config(std::make_shared<shared::SharedConfig>(dir.path(), platform::Logger("test", "config", {sink}))) {
        shared::SharedConfig::Config c;
        c.filteringEnabled = true;
        c.loggingLevel = level;
        config->writeConfig(c);
        // Built in the body, not the initializer list, so the config is already written when the
        // logger receives it.
        log = std::make_unique<ContentFilterLogger>(dir.path(), config, platform::Logger("test", "cf", {sink}));
    }

    // Must stay the first member: config's initializer uses its path, and reverse destruction
    // removes log and config before it.
    test::TempDir dir;
    // Both the config's and the log's platform loggers write here, so captured entries can come
    // from either.
    std::shared_ptr<platform::CaptureLogSink> sink;
    std::shared_ptr<shared::SharedConfig> config;
    std::unique_ptr<ContentFilterLogger> log;
};

}  // namespace ferrow::contentfilter::testing
