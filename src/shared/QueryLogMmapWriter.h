#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/Logger.h"
#include "shared/QueryStatus.h"

namespace ferrow::shared {

// The DNS proxy's appender to query-logs.mmap (created by the daemon): a
// read-write shared mapping of the whole ring; appends are serialised by a
// process-local lock. At most once a second an append checks that the path
// still names the mapped file and maps the new one when it was replaced.
class QueryLogMmapWriter {
public:
    explicit QueryLogMmapWriter(std::filesystem::path path, platform::Logger logger);
    ~QueryLogMmapWriter();
    QueryLogMmapWriter(const QueryLogMmapWriter&) = delete;
    QueryLogMmapWriter& operator=(const QueryLogMmapWriter&) = delete;

    // Maps the file when it is a regular file of this user (a link at the path
    // is not followed) with the ring's size and a valid header.
    bool open();
    bool isReady() const;

    // Copies the record into slot nextSlot and advances the header. False
    // when no valid ring is mapped.
    bool append(int64_t timestamp, QueryStatus status, std::string_view domain,
                std::optional<std::string_view> category);

private:
    bool openLocked();
    void closeLocked();
    bool isReplacedLocked() const;

    std::filesystem::path path_;
    platform::Logger logger_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    uint8_t* mapped_ = nullptr;
    std::chrono::steady_clock::time_point lastReplacementCheck_{};
};

}  // namespace ferrow::shared
