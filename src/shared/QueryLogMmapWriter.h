#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Logger.h"
#include "shared/QueryStatus.h"
#include "shared/SigbusGuard.h"

namespace ferrow::shared {

// The DNS proxy's appender to query-logs.mmap (created by the daemon): a
// read-write shared mapping of the whole ring; appends are serialised by a
// process-local lock. At most once a second an append checks that the path
// still names the mapped file and maps the new one when it was replaced or
// removed; when something else than a regular file took its place (a
// directory, a link) the writer lets go of the old file and logs why. Every page of the file is allocated before it is mapped, and the
// mapping is guarded: a store the file system still cannot back (the file
// cut short under it) turns the writer off with one log line instead of
// ending the process.
class QueryLogMmapWriter {
public:
    explicit QueryLogMmapWriter(std::filesystem::path path, platform::Logger logger);
    ~QueryLogMmapWriter();
    QueryLogMmapWriter(const QueryLogMmapWriter&) = delete;
    QueryLogMmapWriter& operator=(const QueryLogMmapWriter&) = delete;

    // Maps the file when it is a regular file of this user (a link at the path
    // is not followed) with the ring's size and a valid header, and its pages
    // can all be allocated. A failure is logged, or when `failure` is given,
    // said there in one line instead.
    bool open(std::string* failure = nullptr);
    bool isReady() const;

    // Copies the record into slot nextSlot and advances the header. False
    // when no valid ring is mapped, or the store faulted (the ring is unmapped then).
    bool append(int64_t timestamp, QueryStatus status, std::string_view domain,
                std::optional<std::string_view> category);

private:
    bool openLocked(std::string* failure = nullptr);
    void closeLocked();
    bool isReplacedLocked() const;

    std::filesystem::path path_;
    platform::Logger logger_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    uint8_t* mapped_ = nullptr;
    std::unique_ptr<SigbusGuard> guard_;
    std::chrono::steady_clock::time_point lastReplacementCheck_{};
};

}  // namespace ferrow::shared
