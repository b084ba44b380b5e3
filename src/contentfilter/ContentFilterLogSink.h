#pragma once

#include <string>

#include "platform/LogSink.h"

namespace ferrow::contentfilter {

class ContentFilterLogger;

// Hands the lines of a platform logger (the flow source's: its bound, the
// accounts' shares, the connections it resets) to the content filter's log
// under one tag, so they reach ferrow-contentfilter.log as well as the system
// log, through the log's level gate and its limit on repeated warnings.
class ContentFilterLogSink : public platform::LogSink {
public:
    ContentFilterLogSink(ContentFilterLogger& log, std::string tag) : log_(log), tag_(std::move(tag)) {}

    void write(const platform::LogRecord& record) override;

private:
    ContentFilterLogger& log_;
    std::string tag_;
};

}  // namespace ferrow::contentfilter
