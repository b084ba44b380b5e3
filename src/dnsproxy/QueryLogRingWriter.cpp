#include "dnsproxy/QueryLogRingWriter.h"

#include "shared/QueryLogRing.h"

namespace ferrow::dnsproxy {

QueryLogRingWriter::QueryLogRingWriter(std::filesystem::path supportDir, platform::Logger logger)
    : path_(supportDir / shared::QueryLogRing::fileName), logger_(std::move(logger)) {}

bool QueryLogRingWriter::ensureOpenLocked() {
    if (writer_ && writer_->isReady()) return true;
    if (!shared::QueryLogRing::ensureFile(path_, logger_)) return false;
    writer_ = std::make_unique<shared::QueryLogMmapWriter>(path_, logger_);
    return writer_->open();
}

void QueryLogRingWriter::append(int64_t timestamp, shared::QueryStatus status, const std::string& domain,
                                const std::optional<std::string>& category) {
    std::lock_guard lock(mutex_);
    if (!ensureOpenLocked()) return;
    std::optional<std::string_view> categoryView;
    if (category) categoryView = *category;
    if (!writer_->append(timestamp, status, domain, categoryView)) {
        // The ring was broken under us: make it again once and retry.
        writer_.reset();
        if (ensureOpenLocked()) writer_->append(timestamp, status, domain, categoryView);
    }
}

}  // namespace ferrow::dnsproxy
