/*
 * Keeps the process-wide logger in a function-local atomic shared_ptr, created on first use, so a
 * caller gets a NullFilterLogger rather than null.
 */
#include "shared/FilterLogger.h"

#include <atomic>

#include "shared/NullFilterLogger.h"

namespace ferrow::shared {

namespace {

std::atomic<std::shared_ptr<FilterLoggerProtocol>>& current() {
    static std::atomic<std::shared_ptr<FilterLoggerProtocol>> logger{std::make_shared<NullFilterLogger>()};
    return logger;
}

}  // namespace

// The returned pointer keeps its logger alive after a replacement.
std::shared_ptr<FilterLoggerProtocol> FilterLogger::shared() { return current().load(); }

void FilterLogger::setShared(std::shared_ptr<FilterLoggerProtocol> logger) {
    if (!logger) logger = std::make_shared<NullFilterLogger>();
    current().store(std::move(logger));
}

}  // namespace ferrow::shared
