/*
 * Gives each log level the fixed upper-case word that stands for it in a log line.
 */
#include "contentfilter/ContentFilterLogLevel.h"

namespace ferrow::contentfilter {

std::string_view fileText(ContentFilterLogLevel level) {
    switch (level) {
        case ContentFilterLogLevel::debug: return "DEBUG";
        case ContentFilterLogLevel::info: return "INFO";
        case ContentFilterLogLevel::notice: return "NOTICE";
        case ContentFilterLogLevel::warn: return "WARN";
        case ContentFilterLogLevel::error: return "ERROR";
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return "INFO";
}

}  // namespace ferrow::contentfilter
