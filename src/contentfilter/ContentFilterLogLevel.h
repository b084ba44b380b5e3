#pragma once

#include <string_view>

namespace ferrow::contentfilter {

// The level of one line of the content filter's log.
enum class ContentFilterLogLevel { debug = 0, info = 1, notice = 2, warn = 3, error = 4 };

// "DEBUG", "INFO", "NOTICE", "WARN", "ERROR".
std::string_view fileText(ContentFilterLogLevel level);

}  // namespace ferrow::contentfilter
