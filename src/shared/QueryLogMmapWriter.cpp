#include "shared/QueryLogMmapWriter.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/OwnedFile.h"
#include "shared/QueryLogRing.h"

namespace ferrow::shared {

QueryLogMmapWriter::QueryLogMmapWriter(std::filesystem::path path, platform::Logger logger)
    : path_(std::move(path)), logger_(std::move(logger)) {}

QueryLogMmapWriter::~QueryLogMmapWriter() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

bool QueryLogMmapWriter::open() {
    std::lock_guard lock(mutex_);
    return openLocked();
}

bool QueryLogMmapWriter::isReady() const {
    std::lock_guard lock(mutex_);
    return mapped_ != nullptr;
}

bool QueryLogMmapWriter::openLocked() {
    closeLocked();
    lastReplacementCheck_ = std::chrono::steady_clock::now();
    std::string reason;
    int fd = OwnedFile::open(path_, O_RDWR, 0, &reason);
    if (fd < 0) {
        logger_.error("Failed to open query log %s: %s", path_.c_str(), reason.c_str());
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) != QueryLogRing::fileSize) {
        logger_.error("Query log %s has unexpected size", path_.c_str());
        ::close(fd);
        return false;
    }
    void* address = ::mmap(nullptr, QueryLogRing::fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        logger_.error("mmap failed: %s", std::strerror(errno));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    mapped_ = static_cast<uint8_t*>(address);
    if (!QueryLogRing::loadHeader(mapped_).isValid()) {
        logger_.error("Invalid mmap header");
        closeLocked();
        return false;
    }
    return true;
}

void QueryLogMmapWriter::closeLocked() {
    if (mapped_) ::munmap(mapped_, QueryLogRing::fileSize);
    mapped_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool QueryLogMmapWriter::isReplacedLocked() const {
    struct stat atPath {}, open {};
    if (::lstat(path_.c_str(), &atPath) != 0) return false;
    // Only a regular file is worth a new attempt; a link there stays refused.
    if (!S_ISREG(atPath.st_mode)) return false;
    if (fd_ < 0 || ::fstat(fd_, &open) != 0) return true;
    return atPath.st_dev != open.st_dev || atPath.st_ino != open.st_ino;
}

bool QueryLogMmapWriter::append(int64_t timestamp, QueryStatus status, std::string_view domain,
                                std::optional<std::string_view> category) {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (now - lastReplacementCheck_ >= std::chrono::seconds(1)) {
        lastReplacementCheck_ = now;
        if (isReplacedLocked()) openLocked();
    }
    if (!mapped_) return false;
    auto header = QueryLogRing::loadHeader(mapped_);
    if (!header.isValid()) return false;

    auto record = QueryLogRing::encodeSlot(timestamp, status, domain, category);
    uint8_t* slot = mapped_ + QueryLogRing::slotOffset(header.position.nextSlot);
    // Marker cleared before the body changes, set again after the header moved.
    QueryLogRing::storeMarker(slot, 0);
    std::atomic_thread_fence(std::memory_order_release);
    QueryLogRing::writeSlot(slot, record);
    QueryLogRing::storePosition(mapped_, {(header.position.nextSlot + 1) % QueryLogRing::slotCount,
                                          header.position.totalWritten + 1});
    QueryLogRing::storeMarker(slot, QueryLogRing::slotMarker);
    return true;
}

}  // namespace ferrow::shared
