/*
 * Appends query records to a fixed-size ring file through a shared mapping, for readers that take
 * no lock. The mutex orders the callers within this object, while the slot markers and fences let
 * a reader notice a record that is being changed. About once a second an append also checks that
 * the path still names the mapped file, and opens it anew if not. A disk fault during a write
 * closes the ring, and a later check can open it again.
 */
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

bool QueryLogMmapWriter::open(std::string* failure) {
    std::lock_guard lock(mutex_);
    return openLocked(failure);
}

bool QueryLogMmapWriter::isReady() const {
    std::lock_guard lock(mutex_);
    return mapped_ != nullptr;
}

// Needs mutex_ held. Closes the current ring first, so a failure leaves nothing mapped and append
// returns false until a later attempt succeeds.
bool QueryLogMmapWriter::openLocked(std::string* failure) {
    closeLocked();
    lastReplacementCheck_ = std::chrono::steady_clock::now();
    // Closes a descriptor not yet handed to fd_; callers pass -1 once there is none to close. The
    // reason goes to the caller when it asked for it, else to the log.
    auto fail = [&](int fd, const std::string& message) {
        if (fd >= 0) ::close(fd);
        if (failure) {
            *failure = message;
        } else {
            logger_.error("%s", message.c_str());
        }
        return false;
    };
    std::string reason;
    int fd = OwnedFile::open(path_, O_RDWR, 0, &reason);
    if (fd < 0) return fail(-1, "Failed to open query log " + path_.string() + ": " + reason);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) != QueryLogRing::fileSize) {
        return fail(fd, "Query log " + path_.string() + " has unexpected size");
    }
    // A ring with holes (made by an older daemon) gets its pages now, while
    // a full disk can still say no.
    if (int allocation = ::posix_fallocate(fd, 0, static_cast<off_t>(QueryLogRing::fileSize)); allocation != 0) {
        // posix_fallocate returns its error number and does not set errno.
        return fail(fd, "Query log " + path_.string() + " cannot be allocated: " + std::strerror(allocation));
    }
    void* address = ::mmap(nullptr, QueryLogRing::fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return fail(fd, std::string("mmap failed: ") + std::strerror(errno));
    fd_ = fd;
    mapped_ = static_cast<uint8_t*>(address);
    // In place before the header is read, the first access to the mapped pages.
    guard_ = std::make_unique<SigbusGuard>(mapped_, QueryLogRing::fileSize);
    if (!QueryLogRing::loadHeader(mapped_).isValid()) {
        closeLocked();
        return fail(-1, "Invalid mmap header");
    }
    logger_.info("Mmap writer initialized successfully");
    return true;
}

void QueryLogMmapWriter::closeLocked() {
    // The guard goes before the mapping, since the address range it was given may be reused after
    // munmap.
    guard_.reset();
    if (mapped_) ::munmap(mapped_, QueryLogRing::fileSize);
    mapped_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// With nothing open, a missing path or one that is not a regular file gives false, so append does
// not retry and log the same failure every second.
bool QueryLogMmapWriter::isReplacedLocked() const {
    struct stat atPath {}, open {};
    // Removed: the writer lets go of the unlinked file.
    if (::lstat(path_.c_str(), &atPath) != 0) return errno == ENOENT && fd_ >= 0;
    // Something else than a regular file (a directory, a link, never
    // followed) replaced the mapped one: the writer lets go of it, and the
    // new attempt says why the path cannot be used.
    if (!S_ISREG(atPath.st_mode)) return fd_ >= 0;
    // With nothing open, a regular file at the path counts as a replacement; this is how append
    // recovers after a failed open or a fault.
    if (fd_ < 0 || ::fstat(fd_, &open) != 0) return true;
    return atPath.st_dev != open.st_dev || atPath.st_ino != open.st_ino;
}

bool QueryLogMmapWriter::append(int64_t timestamp, QueryStatus status, std::string_view domain,
                                std::optional<std::string_view> category) {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    // Limits the path lookup to one a second, so records appended shortly after a replacement may
    // still go to the old file.
    if (now - lastReplacementCheck_ >= std::chrono::seconds(1)) {
        lastReplacementCheck_ = now;
        if (isReplacedLocked()) openLocked();
    }
    if (!mapped_) return false;
    auto header = QueryLogRing::loadHeader(mapped_);
    if (header.isValid()) {
        // Encoded before the marker is cleared, so the slot stays unmarked for little more than
        // the copy.
        auto record = QueryLogRing::encodeSlot(timestamp, status, domain, category);
        uint8_t* slot = mapped_ + QueryLogRing::slotOffset(header.position.nextSlot);
        // Marker cleared before the body changes, set again after the header moved.
        QueryLogRing::storeMarker(slot, 0);
        // Keeps the cleared marker ahead of the body's bytes; otherwise a reader could copy a
        // mixed record and find the marker set both times.
        std::atomic_thread_fence(std::memory_order_release);
        QueryLogRing::writeSlot(slot, record);
        // The slot index wraps to 0 after slotCount - 1, while totalWritten goes on counting and
        // gives the record its sequence number.
        QueryLogRing::storePosition(mapped_, {(header.position.nextSlot + 1) % QueryLogRing::slotCount,
                                              header.position.totalWritten + 1});
        QueryLogRing::storeMarker(slot, QueryLogRing::slotMarker);
    }
    // Looked at after the writes, because a fault shows here and not as an error from the stores
    // themselves.
    if (guard_ && guard_->faulted()) {
        logger_.error("Query log %s could not be written (SIGBUS: the file was cut short or its disk is full); "
                      "the query log is off",
                      path_.c_str());
        closeLocked();
        return false;
    }
    return header.isValid();
}

}  // namespace ferrow::shared
