/*
 * Checks the ring file before each read and keeps one mapped reader between reads, under a mutex
 * that covers both the check and the reader.
 */
#include "app/core/insights/QueryLogRingSource.h"

#include <sys/stat.h>

#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"

namespace ferrow::app {

QueryLogRingSource::QueryLogRingSource(std::filesystem::path path, platform::Logger logger)
    : path_(std::move(path)), logger_(std::move(logger)) {}

QueryLogRingSource::~QueryLogRingSource() = default;

std::optional<QueryLogRingSource::Read> QueryLogRingSource::read(size_t limit) {
    std::lock_guard lock(mutex_);
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) != shared::QueryLogRing::fileSize) {
        reader_.reset();
        return std::nullopt;
    }
    if (!reader_) reader_ = std::make_unique<shared::QueryLogMmapReader>(path_, logger_);
    Read result;
    result.items = reader_->readEntries(limit);
    // A reader that is not ready after reading is dropped with whatever it returned, so the next
    // call builds a new one for the path.
    if (!reader_->isReady()) {
        reader_.reset();
        return std::nullopt;
    }
    result.totalWritten = reader_->lastTotalWritten();
    return result;
}

}  // namespace ferrow::app
