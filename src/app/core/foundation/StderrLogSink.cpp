/*
 * Builds the whole line before taking the lock, so the mutex covers just the write and the flush,
 * and records from several threads do not mix.
 */
#include "app/core/foundation/StderrLogSink.h"

#include <cstdio>
#include <string>

namespace ferrow::app {

void StderrLogSink::write(const platform::LogRecord& record) {
    std::string line = "[" + record.category + "] ";
    if (record.level >= platform::LogLevel::warning) line += std::string(platform::logLevelName(record.level)) + ": ";
    // Line breaks inside a message become spaces, which keeps one record on one line.
    for (char c : record.message) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace ferrow::app
