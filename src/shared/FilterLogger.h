#pragma once

#include <memory>

#include "shared/FilterLoggerProtocol.h"

namespace ferrow::shared {

// Holds the process-wide filter logger: a NullFilterLogger until an extension
// installs its own. Reading and replacing it are atomic.
class FilterLogger {
public:
    FilterLogger() = delete;

    static std::shared_ptr<FilterLoggerProtocol> shared();
    // Installing nothing puts a NullFilterLogger back.
    static void setShared(std::shared_ptr<FilterLoggerProtocol> logger);
};

}  // namespace ferrow::shared
