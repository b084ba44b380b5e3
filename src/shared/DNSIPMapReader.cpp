/*
 * Keeps an in-memory index from address to names, built from the records that the map file's
 * header declares committed. Notifications and a timer thread both bring it up to date: a file
 * that is gone empties the index, a replaced one is read whole, and further commits to the same
 * file are read from the last position on. One mutex guards the index, the descriptor and the read
 * position, and the methods ending in Locked expect it to be held. A second one guards the timer's
 * stop flag.
 */
#include "shared/DNSIPMapReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/DNSIPMapEntry.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/DarwinNotificationCenter.h"

namespace ferrow::shared {

namespace {

// Up to size bytes from offset into `bytes` (fewer at the end of the file);
// 0, or the errno of a failed read.
int readAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>& bytes) {
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return error;
        }
        // End of the file: asking for 64 bytes of a 40-byte file gives 40, which the header
        // decoder refuses.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return 0;
}

// The map opened for reading, or -1 with the reason; a FIFO at the name never
// blocks the open.
int openMapFile(const std::filesystem::path& path, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return -1;
    }
    return fd;
}

}  // namespace

uint32_t DNSIPMapReader::systemNow() { return DNSIPMapWriter::systemNow(); }

DNSIPMapReader::DNSIPMapReader(std::filesystem::path supportDir, platform::Logger logger,
                               DarwinNotificationCenter* notifications, Now now,
                               std::chrono::milliseconds replacementCheckInterval)
    : supportDir_(std::move(supportDir)),
      logger_(std::move(logger)),
      notifications_(notifications),
      now_(std::move(now)),
      replacementCheckInterval_(replacementCheckInterval) {}

// The timer thread must be joined before the members it uses go away; destroying a joinable
// std::thread would also end the process.
DNSIPMapReader::~DNSIPMapReader() { stop(); }

std::filesystem::path DNSIPMapReader::path() const { return supportDir_ / DNSIPMapWriter::fileName; }

void DNSIPMapReader::start() {
    {
        std::lock_guard lock(mutex_);
        if (isStarted_) return;
        isStarted_ = true;
        if (exists()) {
            if (openLocked()) readFullLocked();
            logger_.info("DNS-IP Map Reader started (IPs indexed: %ld)", static_cast<long>(ipToDomains_.size()));
        } else {
            logger_.info("DNS-IP map file not found, will retry on notification");
        }
    }
    // Observed after the lock is released. A commit made between the first read and this point has
    // a new write sequence, so the next notification or timed check picks it up.
    if (notifications_) {
        notifications_->observe(DarwinNotificationCenter::Name::dnsIPMapUpdated, [this] { handleMapUpdated(); });
        notifications_->observe(DarwinNotificationCenter::Name::dnsIPMapCompacted, [this] { handleMapCompacted(); });
    }
    if (replacementCheckInterval_.count() > 0) {
        std::lock_guard lock(checkMutex_);
        // An earlier stop() leaves this true, which would end the new loop at once.
        checkStopping_ = false;
        checker_ = std::thread([this] { checkLoop(); });
    }
}

void DNSIPMapReader::checkLoop() {
    std::unique_lock lock(checkMutex_);
    // A timeout gives false and runs a check; the stop flag gives true and ends the loop. The flag
    // is tested before each wait, so a stop during a check is seen.
    while (!checkWake_.wait_for(lock, replacementCheckInterval_, [this] { return checkStopping_; })) {
        lock.unlock();
        // A file that appeared or was replaced since the last look, or a
        // commit whose notification was lost.
        if (!reopenIfReplaced()) handleMapUpdated();
        lock.lock();
    }
}

// Handlers and the timer thread take mutex_, so both are brought to an end before it is locked
// here; waiting for them while holding it would deadlock.
void DNSIPMapReader::stop() {
    if (notifications_) {
        notifications_->removeObserver(DarwinNotificationCenter::Name::dnsIPMapUpdated);
        notifications_->removeObserver(DarwinNotificationCenter::Name::dnsIPMapCompacted);
        // A handler already running finishes before the queue takes new work.
        notifications_->queue().sync([] {});
    }
    {
        std::lock_guard lock(checkMutex_);
        // Set under the mutex, or the timer thread could test the flag, miss the change and the
        // wake-up, and sleep a whole interval.
        checkStopping_ = true;
    }
    checkWake_.notify_all();
    if (checker_.joinable()) checker_.join();
    std::lock_guard lock(mutex_);
    const bool wasStarted = isStarted_;
    isStarted_ = false;
    closeLocked();
    // Back to the initial state: a later start reads the file afresh.
    forgetLocked();
    lookupCount_ = 0;
    if (wasStarted) logger_.info("DNS-IP Map Reader stopped");
}

bool DNSIPMapReader::isStarted() const {
    std::lock_guard lock(mutex_);
    return isStarted_;
}

bool DNSIPMapReader::exists() const {
    struct stat info {};
    return ::lstat(path().c_str(), &info) == 0;
}

bool DNSIPMapReader::openLocked() {
    // Closed first, so a failed open leaves fd_ at -1, and isReplacedLocked() then reports true
    // while the path has a file, which brings the next try.
    closeLocked();
    std::string reason;
    fd_ = openMapFile(path(), reason);
    if (fd_ < 0) logger_.error("Failed to open map file: %s", reason.c_str());
    return fd_ >= 0;
}

void DNSIPMapReader::forgetLocked() {
    ipToDomains_.clear();
    lastReadOffset_ = 0;
    lastKnownWriteSequence_ = 0;
}

bool DNSIPMapReader::forgetIfGoneLocked() {
    if (fd_ < 0 || exists()) return false;
    closeLocked();
    forgetLocked();
    logger_.info("Map file removed, index emptied");
    return true;
}

void DNSIPMapReader::closeLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DNSIPMapReader::isReplacedLocked() const {
    struct stat atPath {};
    if (::stat(path().c_str(), &atPath) != 0) return false;  // gone: keep what is open
    // Nothing open but a file at the path: counts as replaced, which is how a map that appears
    // later gets opened.
    if (fd_ < 0) return true;
    struct stat open {};
    if (::fstat(fd_, &open) != 0) return true;
    // An inode number is unique just within its device, hence both. The open descriptor keeps the
    // old inode in use, so a new file cannot be given its number meanwhile.
    return atPath.st_dev != open.st_dev || atPath.st_ino != open.st_ino;
}

bool DNSIPMapReader::reopenIfReplaced() {
    std::lock_guard lock(mutex_);
    if (!isStarted_) return false;
    if (forgetIfGoneLocked()) return true;
    if (!isReplacedLocked()) return false;
    if (openLocked()) readFullLocked();
    return true;
}

void DNSIPMapReader::handleMapUpdated() {
    std::lock_guard lock(mutex_);
    if (!isStarted_) return;
    if (forgetIfGoneLocked()) return;
    if (isReplacedLocked()) {
        if (openLocked()) readFullLocked();
        return;
    }
    if (fd_ < 0) return;
    readIncrementalLocked();
}

void DNSIPMapReader::handleMapCompacted() {
    std::lock_guard lock(mutex_);
    if (!isStarted_) return;
    closeLocked();
    if (!exists()) {
        logger_.error("Map file not found after compaction notification");
        forgetLocked();
        return;
    }
    std::string reason;
    fd_ = openMapFile(path(), reason);
    if (fd_ < 0) {
        // The index keeps its entries until they expire; the next update opens the file again.
        logger_.error("Failed to reopen after compaction: %s", reason.c_str());
        return;
    }
    readFullLocked();
    logger_.info("Reloaded after compaction: %ld unique IPs", static_cast<long>(ipToDomains_.size()));
}

uint64_t DNSIPMapReader::committedEndLocked(const DNSIPMapHeader& header) const {
    struct stat info {};
    uint64_t committed = header.committedOffset;
    // Bytes past the committed offset may belong to an unfinished append, and an offset past the
    // end has no bytes behind it. Offset 300 in a 500-byte file gives 300, and offset 500 in a
    // 300-byte file gives 300 too.
    if (::fstat(fd_, &info) == 0) committed = std::min<uint64_t>(committed, static_cast<uint64_t>(info.st_size));
    return committed;
}

void DNSIPMapReader::readFullLocked() {
    if (fd_ < 0) return;
    // The file alone decides what is indexed: names a compaction or a fresh
    // file dropped are forgotten.
    ipToDomains_.clear();
    std::vector<uint8_t> bytes;
    if (int error = readAt(fd_, 0, DNSIPMapHeader::size, bytes)) {
        logger_.error("Full reload failed: %s", std::strerror(error));
        return;
    }
    auto header = DNSIPMapHeader::decode(bytes);
    if (!header || !header->isValid()) {
        logger_.error("Invalid or missing header during full reload");
        // Back to nothing read: a fresh map has sequence 0 and its first commit makes it 1, so the
        // next incremental read starts at byte 64.
        lastReadOffset_ = DNSIPMapHeader::size;
        lastKnownWriteSequence_ = 0;
        return;
    }
    if (int error = readRangeLocked(DNSIPMapHeader::size, *header, committedEndLocked(*header))) {
        logger_.error("Full reload failed: %s", std::strerror(error));
        return;
    }
    logger_.info("Full reload complete: %ld unique IPs indexed", static_cast<long>(ipToDomains_.size()));
}

void DNSIPMapReader::readIncrementalLocked() {
    std::vector<uint8_t> bytes;
    if (int error = readAt(fd_, 0, DNSIPMapHeader::size, bytes)) {
        logger_.error("Update notification handler failed: %s", std::strerror(error));
        return;
    }
    auto header = DNSIPMapHeader::decode(bytes);
    if (!header || !header->isValid()) {
        // Being re-initialised (or damaged): the index and the read position
        // stay; the next valid header tells whether to read on or again.
        logger_.error("Invalid header on update notification");
        return;
    }
    // No commit since the last read, so an idle timed check costs one header read.
    if (header->writeSequence == lastKnownWriteSequence_) return;
    const uint64_t committed = committedEndLocked(*header);
    // Appending raises both values. A known sequence of 9 followed by 2, or a committed end before
    // the read position, cannot come from appends.
    if (header->writeSequence < lastKnownWriteSequence_ || committed < lastReadOffset_) {
        // Rewritten in place: read it again from the start.
        readFullLocked();
    } else if (int error =
                   readRangeLocked(std::max<uint64_t>(lastReadOffset_, DNSIPMapHeader::size), *header, committed)) {
        // The position and sequence stay: the next notification or check reads the same range again.
        logger_.error("Incremental read failed: %s", std::strerror(error));
    }
}

// Indexes nothing until the whole range is in memory, which is why an error can return with
// nothing to undo.
int DNSIPMapReader::readRangeLocked(uint64_t from, const DNSIPMapHeader& header, uint64_t committed) {
    if (committed > from) {
        std::vector<uint8_t> bytes;
        if (int error = readAt(fd_, from, static_cast<size_t>(committed - from), bytes)) return error;
        const uint32_t now = now_();
        for (size_t position = 0; position < bytes.size();) {
            auto decoded = DNSIPMapEntry::decode(bytes, position);
            if (!decoded) break;  // the rest is unreadable until the file is rewritten
            const auto& entry = decoded->first;
            position += decoded->second;
            if (entry.isExpired(now)) continue;
            auto& domains = ipToDomains_[entry.ip];
            auto found = std::find_if(domains.begin(), domains.end(),
                                      [&](const DomainEntry& known) { return known.domain == entry.domain; });
            if (found == domains.end()) {
                domains.push_back(DomainEntry{entry.domain, entry.expiresAt()});
            } else if (entry.expiresAt() > found->expiresAt) {
                // The latest expiry wins: a name held until 1000 stays so after a record ending at
                // 900 and moves to 1200 after one ending at 1200.
                found->expiresAt = entry.expiresAt();
            }
        }
    }
    // Also reached after a break at an unreadable record: the next update starts at the newly
    // committed records instead of meeting that record again.
    lastReadOffset_ = committed;
    lastKnownWriteSequence_ = header.writeSequence;
    return 0;
}

std::vector<std::string> DNSIPMapReader::lookup(const std::string& ip) {
    std::lock_guard lock(mutex_);
    // Counted before the test, so the first prune comes with lookup 1000, and done before the
    // search, as it may erase the address.
    if (++lookupCount_ % pruneInterval == 0) pruneLocked();
    std::vector<std::string> names;
    auto found = ipToDomains_.find(ip);
    if (found == ipToDomains_.end()) return names;
    const uint32_t now = now_();
    for (const auto& entry : found->second) {
        if (entry.expiresAt > now) names.push_back(entry.domain);  // live while expiresAt > now
    }
    return names;
}

void DNSIPMapReader::pruneExpired() {
    std::lock_guard lock(mutex_);
    pruneLocked();
}

void DNSIPMapReader::pruneLocked() {
    const uint32_t now = now_();
    for (auto it = ipToDomains_.begin(); it != ipToDomains_.end();) {
        auto& domains = it->second;
        // Drops just what lookup() would leave out at the same time, so pruning changes no answer.
        std::erase_if(domains, [&](const DomainEntry& entry) { return entry.expiresAt <= now; });
        it = domains.empty() ? ipToDomains_.erase(it) : std::next(it);
    }
}

// A copy made under the lock, so the caller can walk it while updates go on; it may hold expired
// names not yet pruned.
DNSIPMapReader::Index DNSIPMapReader::snapshot() const {
    std::lock_guard lock(mutex_);
    return ipToDomains_;
}

size_t DNSIPMapReader::uniqueAddressCount() const {
    std::lock_guard lock(mutex_);
    return ipToDomains_.size();
}

uint64_t DNSIPMapReader::lastReadOffset() const {
    std::lock_guard lock(mutex_);
    return lastReadOffset_;
}

uint64_t DNSIPMapReader::lastKnownWriteSequence() const {
    std::lock_guard lock(mutex_);
    return lastKnownWriteSequence_;
}

}  // namespace ferrow::shared
