#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Logger.h"
#include "shared/QueryLogItem.h"

namespace ferrow::shared {
class QueryLogMmapReader;
}

namespace ferrow::app {

// The query-log ring as the logs page reads it, on a worker thread: the
// newest entries while a valid ring is mapped, else nothing. A missing,
// foreign-sized or replaced file never serves the entries read before: the
// reader is dropped and set up again. Reads are serialised.
class QueryLogRingSource {
public:
    struct Read {
        std::vector<shared::QueryLogItem> items;
        int64_t totalWritten = 0;  // the newest id of the ring
    };

    QueryLogRingSource(std::filesystem::path path, platform::Logger logger);
    ~QueryLogRingSource();

    std::optional<Read> read(size_t limit);

private:
    std::filesystem::path path_;
    platform::Logger logger_;
    std::mutex mutex_;
    std::unique_ptr<shared::QueryLogMmapReader> reader_;
};

}  // namespace ferrow::app
