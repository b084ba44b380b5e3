#pragma once

#include <mutex>

#include "platform/LogSink.h"

namespace ferrow::app {

// Writes each record as one line on standard error: "[category] message",
// with the level for warnings and errors.
class StderrLogSink : public platform::LogSink {
public:
    void write(const platform::LogRecord& record) override;

private:
    std::mutex mutex_;
};

}  // namespace ferrow::app
