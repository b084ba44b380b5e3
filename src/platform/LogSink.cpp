/*
 * Gives each log level its fixed text; a value outside the enumerators falls past the switch and
 * reads as NOTICE.
 */
#include "platform/LogSink.h"

namespace ferrow::platform {

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "DEBUG";
        case LogLevel::info: return "INFO";
        case LogLevel::notice: return "NOTICE";
        case LogLevel::warning: return "WARN";
        case LogLevel::error: return "ERROR";
    }
    return "NOTICE";
}

}  // namespace ferrow::platform
