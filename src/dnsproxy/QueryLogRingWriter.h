#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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
// it on first use; an entry that finds no ring is dropped. A ring that
// cannot be made or mapped (a full disk) turns the query log off with one
// log line; it is tried again every retryInterval, and its return is logged.
class QueryLogRingWriter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds retryInterval{10};

    QueryLogRingWriter(std::filesystem::path supportDir, platform::Logger logger,
                       Clock clock = std::chrono::steady_clock::now);

    void append(int64_t timestamp, shared::QueryStatus status, const std::string& domain,
                const std::optional<std::string>& category);
    // Whether entries reach the ring now.
    bool isOn();

private:
    bool ensureOpenLocked();

    std::filesystem::path path_;
    platform::Logger logger_;
    Clock clock_;
    std::mutex mutex_;
    std::unique_ptr<shared::QueryLogMmapWriter> writer_;
    bool off_ = false;
    std::chrono::steady_clock::time_point nextAttempt_{};
};

}  // namespace ferrow::dnsproxy
