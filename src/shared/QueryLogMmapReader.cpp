/*
 * Serves the newest query records from a ring file that its writer may be changing during the
 * read. A read first settles which mapping to use, takes the ring's position, copies the slots it
 * lacks with a marker check on both sides of each copy, joins them to the list of the previous
 * read, and drops what later appends may have overwritten. No lock is shared with the writer, so
 * the order of these loads and fences is what keeps half-written records out. The cached list
 * outlives the mapping: while the file cannot be used, reads answer from it.
 */
#include "shared/QueryLogMmapReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/Utf8.h"
#include "shared/LittleEndian.h"
#include "shared/QueryLogRing.h"

namespace ferrow::shared {

namespace {

std::string lossyText(const uint8_t* bytes, size_t length) { return format::decodeUtf8Lossy({bytes, length}); }

// Works on a private copy of the slot, so the writer cannot change a length between its check and
// its use. A length of 0 or above the field's maximum leaves the domain empty or the category
// unset.
QueryLogMmapReader::Item decodeItem(const QueryLogRing::Slot& slot, int64_t id) {
    QueryLogMmapReader::Item item;
    item.id = id;
    item.timestamp = std::chrono::sys_seconds(std::chrono::seconds(le::load<int64_t>(slot.data() + QueryLogRing::timestampOffset)));
    const size_t domainLength = slot[QueryLogRing::domainLengthOffset];
    if (domainLength >= 1 && domainLength <= QueryLogRing::maxDomainLength) {
        item.domain = lossyText(slot.data() + QueryLogRing::domainOffset, domainLength);
    }
    const uint8_t status = slot[QueryLogRing::statusOffset];
    item.status = queryStatusFromStored(status);
    const size_t categoryLength = slot[QueryLogRing::categoryLengthOffset];
    if (categoryLength >= 1 && categoryLength <= QueryLogRing::maxCategoryLength) {
        item.category = lossyText(slot.data() + QueryLogRing::categoryOffset, categoryLength);
    }
    return item;
}

}  // namespace

QueryLogMmapReader::QueryLogMmapReader(std::filesystem::path path, platform::Logger logger, SteadyNow steadyNow)
    : path_(std::move(path)), logger_(std::move(logger)), steadyNow_(std::move(steadyNow)) {
    setupMmap();
}

QueryLogMmapReader::~QueryLogMmapReader() { cleanup(); }

void QueryLogMmapReader::setupMmap() {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        logger_.debug("Mmap file does not exist yet: %s", path_.c_str());
        return;
    }
    auto size = std::filesystem::file_size(path_, error);
    if (error) {
        logger_.error("Failed to setup mmap reader: %s", error.message().c_str());
        return;
    }
    // The mapping has a fixed length; touching pages of it beyond the end of a shorter file would
    // raise SIGBUS.
    if (size != QueryLogRing::fileSize) {
        logger_.error("Mmap file has unexpected size, skipping");
        return;
    }
    cleanup();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        logger_.error("Failed to setup mmap reader: %s", std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || static_cast<size_t>(info.st_size) != QueryLogRing::fileSize) {
        // Replaced between the size check and the open.
        logger_.error("Mmap file has unexpected size, skipping");
        cleanup();
        return;
    }
    void* address = ::mmap(nullptr, QueryLogRing::fileSize, PROT_READ, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) {
        logger_.error("mmap failed: %s", std::strerror(errno));
        return;
    }
    mappedMemory_ = static_cast<const uint8_t*>(address);
    // Tells cached records of an earlier mapping from those of this one, even when the two rings'
    // counts happen to agree.
    ++mapping_;
    if (QueryLogRing::loadHeader(mappedMemory_).isValid()) {
        isReady_ = true;
        logger_.info("Mmap reader initialized successfully");
    } else {
        logger_.error("Invalid mmap header");
        cleanup();
    }
}

// Can be called with nothing open or mapped. The cached list is left alone so that prefix can
// still answer from it.
void QueryLogMmapReader::cleanup() {
    if (mappedMemory_) ::munmap(const_cast<uint8_t*>(mappedMemory_), QueryLogRing::fileSize);
    mappedMemory_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    isReady_ = false;
}

// After an attempt at 0 s, a read at 4 s does nothing and one at 5 s tries again. The
// constructor's own attempt is not recorded here, so the first read after it may try at once.
void QueryLogMmapReader::reconnectIfNeeded() {
    if (isReady_) return;
    auto now = steadyNow_();
    if (lastReconnectAttempt_ && now - *lastReconnectAttempt_ < reconnectCooldown) return;
    lastReconnectAttempt_ = now;
    setupMmap();
}

// Compares the path's device and inode with those of the open descriptor, which is why fd_ stays
// open once the mapping exists. When the path cannot be looked up, the old mapping stays in use.
bool QueryLogMmapReader::reopenIfReplaced() {
    if (fd_ < 0) return false;
    struct stat atPath {}, open {};
    if (::stat(path_.c_str(), &atPath) != 0) return false;
    if (::fstat(fd_, &open) == 0 && atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino) return false;
    cleanup();
    setupMmap();
    return true;
}

std::vector<QueryLogMmapReader::Item> QueryLogMmapReader::prefix(size_t limit) const {
    const size_t count = std::min(limit, cachedEntries_.size());
    return {cachedEntries_.begin(), cachedEntries_.begin() + static_cast<ptrdiff_t>(count)};
}

std::vector<QueryLogMmapReader::Item> QueryLogMmapReader::readEntries(size_t limit) {
    reopenIfReplaced();
    reconnectIfNeeded();
    if (!mappedMemory_) return prefix(limit);
    const auto header = QueryLogRing::loadHeader(mappedMemory_);
    if (!header.isValid()) return prefix(limit);
    const uint32_t total = header.position.totalWritten;
    if (total == 0) return {};
    // The newest slots the caller wants.
    const uint32_t depth = static_cast<uint32_t>(std::min<size_t>({limit, total, QueryLogRing::slotCount}));
    const bool sameRing = cachedMapping_ == mapping_;
    if (sameRing && cacheComplete_ && cachedTotalWritten_ == total && cachedDepth_ >= depth) return prefix(limit);

    // Records read before and not lapped since are kept: only the slots
    // appended since are decoded.
    uint32_t fresh = depth;
    if (sameRing && cacheComplete_ && cachedTotalWritten_ > 0 && cachedTotalWritten_ <= total) {
        const uint32_t added = total - cachedTotalWritten_;
        // With 100 written at the last read and 110 now, a depth of 50 needs 10 fresh slots,
        // provided the cache covers the other 40; otherwise all 50 are decoded.
        if (added < depth && cachedDepth_ >= depth - added) fresh = added;
    }
    std::vector<Item> items;
    items.reserve(depth);
    std::vector<uint32_t> ages;  // k - 1 of each item
    ages.reserve(depth);
    bool newestPresent = fresh == 0;
    QueryLogRing::Slot copy;
    for (uint32_t k = 1; k <= fresh; ++k) {
        // nextSlot is where the next append goes, so k = 1 is the slot before it. Adding slotCount
        // first keeps the unsigned subtraction from wrapping: nextSlot 0 and k = 1 give slotCount
        // - 1.
        const uint32_t slotIndex = (header.position.nextSlot + QueryLogRing::slotCount - k) % QueryLogRing::slotCount;
        const uint8_t* slot = mappedMemory_ + QueryLogRing::slotOffset(slotIndex);
        if (QueryLogRing::loadMarker(slot) != QueryLogRing::slotMarker) continue;
        QueryLogRing::copySlot(copy, slot);
        // Keeps the copy's loads ahead of the second marker load; without it a slot changed during
        // the copy could still pass the check.
        std::atomic_thread_fence(std::memory_order_acquire);
        // Cleared or set again by an append that ran during the copy.
        if (QueryLogRing::loadMarker(slot) != QueryLogRing::slotMarker) continue;
        if (k == 1) newestPresent = true;
        items.push_back(decodeItem(copy, int64_t{total} - (k - 1)));
        ages.push_back(k - 1);
    }
    if (fresh < depth) {
        const int64_t oldestId = int64_t{total} - depth;  // the kept records are above it
        for (Item& item : cachedEntries_) {
            // The cache is newest first, so the first id too old ends the loop: with total 110 and
            // depth 50, ids 61 to 100 are kept.
            if (item.id <= oldestId) break;
            ages.push_back(static_cast<uint32_t>(int64_t{total} - item.id));
            items.push_back(std::move(item));
        }
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // Slots that appends made since the header was read may have overwritten.
    const uint32_t appendedSince = QueryLogRing::loadPosition(mappedMemory_).totalWritten - total;
    if (appendedSince > 0) {
        // Appends overwrite the oldest slots first: after 3 of them in a ring of 2000, ages 1997
        // to 1999 may be gone and those below 1997 stand.
        const uint32_t keep = appendedSince >= QueryLogRing::slotCount ? 0 : QueryLogRing::slotCount - appendedSince;
        // Ages rise along the list but have gaps where a slot was skipped, so they are compared
        // instead of being used as indexes.
        size_t kept = 0;
        while (kept < items.size() && ages[kept] < keep) ++kept;
        items.resize(kept);
    }

    cachedEntries_ = std::move(items);
    cachedTotalWritten_ = total;
    // Counts slots looked at, not items found, so skipped slots do not make the cache seem too
    // shallow next time.
    cachedDepth_ = depth;
    cachedMapping_ = mapping_;
    // The writer moves the position before it sets the marker, so the newest slot can be counted
    // but still unmarked.
    cacheComplete_ = newestPresent;
    if (lastTotalWritten_ != total) lastTotalWritten_ = total;
    return prefix(limit);
}

}  // namespace ferrow::shared
