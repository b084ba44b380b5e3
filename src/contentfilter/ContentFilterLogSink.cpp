/*
 * Passes platform log records on to the content filter's log, translating the level and adding the
 * sink's tag; the record's kind goes along, so repeated warnings are still grouped by it.
 */
#include "contentfilter/ContentFilterLogSink.h"

#include "contentfilter/ContentFilterLogger.h"

namespace ferrow::contentfilter {

namespace {

ContentFilterLogLevel levelOf(platform::LogLevel level) {
    switch (level) {
        case platform::LogLevel::debug: return ContentFilterLogLevel::debug;
        case platform::LogLevel::info: return ContentFilterLogLevel::info;
        case platform::LogLevel::notice: return ContentFilterLogLevel::notice;
        case platform::LogLevel::warning: return ContentFilterLogLevel::warn;
        case platform::LogLevel::error: return ContentFilterLogLevel::error;
    }
    // A value outside the enum counts as a notice.
    return ContentFilterLogLevel::notice;
}

}  // namespace

void ContentFilterLogSink::write(const platform::LogRecord& record) { log_.log(levelOf(record.level), tag_, record.message, record.kind);
}

}  // namespace ferrow::contentfilter
