/*
 * Forwards each log record to syslog with its level mapped to a priority; the texts are arguments
 * to a fixed format, so a percent sign in a message stays literal.
 */
#include "platform/SyslogSink.h"

#include <syslog.h>

namespace ferrow::platform {

void SyslogSink::write(const LogRecord& record) {
    int priority = LOG_NOTICE;
    switch (record.level) {
        case LogLevel::debug: priority = LOG_DEBUG; break;
        case LogLevel::info: priority = LOG_INFO; break;
        case LogLevel::notice: priority = LOG_NOTICE; break;
        case LogLevel::warning: priority = LOG_WARNING; break;
        case LogLevel::error: priority = LOG_ERR; break;
    }
    syslog(priority, "[%s:%s] %s", record.subsystem.c_str(), record.category.c_str(), record.message.c_str());
}

}  // namespace ferrow::platform
