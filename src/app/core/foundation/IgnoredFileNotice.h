#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Logger.h"

namespace ferrow::app {

// Says in the log that a file another process writes, which this
// application reads only up to a limit, is set aside: larger than its
// limit, no regular file, or unreadable. Once for each version of the file
// (its identity, size and time), not at every look. Looks at the file's
// facts only, never its bytes. Main thread.
class IgnoredFileNotice {
public:
    IgnoredFileNotice(std::filesystem::path path, size_t limit, const char* what);

    // Looks now; whether the file is set aside (a missing file is not).
    bool check(const platform::Logger& logger);
    // Why it would be set aside now; none when it is readable or missing.
    std::optional<std::string> problem() const;

private:
    std::filesystem::path path_;
    size_t limit_;
    const char* what_;
    // What was said last: the file's version and the problem.
    std::optional<std::string> said_;
};

}  // namespace ferrow::app
