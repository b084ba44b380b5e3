#pragma once

#include "platform/LogSink.h"

namespace ferrow::platform {

// Writes each record as one syslog line "[subsystem:category] message".
class SyslogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
};

}  // namespace ferrow::platform
