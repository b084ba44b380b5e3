#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Logger.h"
#include "shared/QueryLogItem.h"
#include "shared/QueryStatus.h"

namespace ferrow::shared {

// The application's reader of query-logs.mmap: a read-only shared mapping of
// the ring. It reads the newest records asked for (newest first) whenever
// totalWritten has moved, decoding only the slots appended since its last
// read of the same mapping, keeps that list, and returns at most the asked
// number of items from it. Before each read it checks that the path still
// names the mapped file and maps the new one when it was replaced. Not
// thread-safe: used from one thread.
class QueryLogMmapReader {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // One query of the ring; id is its sequence number (the newest has totalWritten).
    using Item = QueryLogItem;

    static constexpr std::chrono::seconds reconnectCooldown{5};

    // Tries the first set-up at once.
    QueryLogMmapReader(std::filesystem::path path, platform::Logger logger,
                       SteadyNow steadyNow = std::chrono::steady_clock::now);
    ~QueryLogMmapReader();
    QueryLogMmapReader(const QueryLogMmapReader&) = delete;
    QueryLogMmapReader& operator=(const QueryLogMmapReader&) = delete;

    // Newest first, at most min(limit, 2000) items.
    std::vector<Item> readEntries(size_t limit);

    bool isReady() const { return isReady_; }
    uint32_t lastTotalWritten() const { return lastTotalWritten_; }

    // Maps the file again when the path names another file than the mapped
    // one. True when it did (successfully or not).
    bool reopenIfReplaced();

private:
    void setupMmap();
    void cleanup();
    void reconnectIfNeeded();
    std::vector<Item> prefix(size_t limit) const;

    std::filesystem::path path_;
    platform::Logger logger_;
    SteadyNow steadyNow_;
    int fd_ = -1;
    const uint8_t* mappedMemory_ = nullptr;
    uint32_t lastTotalWritten_ = 0;
    bool isReady_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastReconnectAttempt_;
    std::vector<Item> cachedEntries_;
    uint32_t cachedTotalWritten_ = 0;
    // Slots the cached list covers (from the newest), and the mapping it came from.
    uint32_t cachedDepth_ = 0;
    uint64_t cachedMapping_ = 0;
    uint64_t mapping_ = 0;
    // False while the cached list lacks the newest record (its append was in
    // progress), so the next read looks again.
    bool cacheComplete_ = false;
};

}  // namespace ferrow::shared
