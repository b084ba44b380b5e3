/*
 * Opens the ring lazily and writes entries to it under one mutex, which also guards the back-off
 * state. While the writer is ready, an append costs no clock read; otherwise ensureOpenLocked
 * makes and maps the file, or refuses until nextAttempt_.
 */
#include "dnsproxy/QueryLogRingWriter.h"

#include "shared/QueryLogRing.h"

namespace ferrow::dnsproxy {

QueryLogRingWriter::QueryLogRingWriter(std::filesystem::path supportDir, platform::Logger logger, Clock clock)
    : path_(supportDir / shared::QueryLogRing::fileName), logger_(std::move(logger)), clock_(std::move(clock)) {}

bool QueryLogRingWriter::ensureOpenLocked() {
    if (writer_ && writer_->isReady()) return true;
    const auto now = clock_();
    // off_ is false before the first failure, so the first attempt doesn't wait. After a failure
    // at 100 s, a call at 105 s returns here and one at 110 s tries again.
    if (off_ && now < nextAttempt_) return false;
    std::string failure;
    bool opened = shared::QueryLogRing::ensureFile(path_, logger_, &failure);
    if (opened) {
        writer_ = std::make_unique<shared::QueryLogMmapWriter>(path_, logger_);
        opened = writer_->open(&failure);
    }
    if (!opened) {
        writer_.reset();
        nextAttempt_ = now + retryInterval;
        if (!off_) logger_.error("The query log is off: %s", failure.c_str());
        off_ = true;
        return false;
    }
    if (off_) logger_.warning("The query log is on again: %s", path_.c_str());
    off_ = false;
    return true;
}

void QueryLogRingWriter::append(int64_t timestamp, shared::QueryStatus status, const std::string& domain,
                                const std::optional<std::string>& category) {
    std::lock_guard lock(mutex_);
    if (!ensureOpenLocked()) return;
    std::optional<std::string_view> categoryView;
    if (category) categoryView = *category;
    if (!writer_->append(timestamp, status, domain, categoryView)) {
        // The ring was broken or removed under us: make it again once and retry.
        writer_.reset();
        // This second result is ignored: an entry that fails twice is lost.
        if (ensureOpenLocked()) writer_->append(timestamp, status, domain, categoryView);
    }
}

bool QueryLogRingWriter::isOn() {
    std::lock_guard lock(mutex_);
    return writer_ && writer_->isReady();
}

}  // namespace ferrow::dnsproxy
