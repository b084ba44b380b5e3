#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Logger.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryStatus.h"

namespace ferrow::dnsproxy {

// Appends the counter's log entries to <supportDir>/query-logs.mmap. Makes
// the ring when it is missing, has the wrong size or a bad header, and maps
// it on first use; an entry that finds no ring is dropped.
class QueryLogRingWriter {
public:
    QueryLogRingWriter(std::filesystem::path supportDir, platform::Logger logger);

    void append(int64_t timestamp, shared::QueryStatus status, const std::string& domain,
                const std::optional<std::string>& category);

private:
    bool ensureOpenLocked();

    std::filesystem::path path_;
    platform::Logger logger_;
    std::mutex mutex_;
    std::unique_ptr<shared::QueryLogMmapWriter> writer_;
};

}  // namespace ferrow::dnsproxy
