#include "shared/DNSIPMapWriter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "shared/DarwinNotificationCenter.h"
#include "shared/LittleEndian.h"
#include "shared/OwnedFile.h"
#include "shared/RaisedToOrdinary.h"

namespace ferrow::shared {

namespace {

constexpr mode_t fileMode = 0640;

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("write");
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
}

// Reads up to size bytes, into a block of the pool; fewer only at the end of the file.
std::vector<uint8_t, DNSIPMapBlockAllocator<uint8_t>> readAt(int fd, uint64_t offset, size_t size,
                                                             DNSIPMapBlockPool& pool) {
    std::vector<uint8_t, DNSIPMapBlockAllocator<uint8_t>> bytes(size, DNSIPMapBlockAllocator<uint8_t>(&pool));
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("read");
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void syncFile(int fd) {
    if (::fsync(fd) != 0) throwErrno("fsync");
}

uint64_t fileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno("fstat");
    return static_cast<uint64_t>(info.st_size);
}

void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

DNSIPMapHeader freshHeader(uint32_t now) {
    DNSIPMapHeader header;
    header.lastCompactedAt = now;
    return header;
}

// Samples drawn from a generator seeded once from the system's random source.
DNSIPMapWriter::SamplePick systemPick() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(*engine); };
}

// The start of each record by its length alone, without checksums: up to a
// length outside 19-512 or a record that runs past the end. Sets `end` to
// where the walk stopped.
template <typename Visit>
void walkLengths(std::span<const uint8_t> bytes, size_t& end, Visit visit) {
    size_t position = 0;
    while (bytes.size() - position >= 2) {
        size_t length = le::load<uint16_t>(bytes.data() + position);
        if (length < DNSIPMapEntry::minRecordLength || length > DNSIPMapEntry::maxRecordLength ||
            length > bytes.size() - position) {
            break;
        }
        visit(bytes.data() + position);
        position += length;
    }
    end = position;
}

uint32_t recordExpiry(const uint8_t* record) {
    return le::load<uint32_t>(record + 3) + le::load<uint32_t>(record + 7);
}

// IPv6 texts in their canonical form; anything else unchanged.
std::pair<std::string, uint8_t> normalisedAddress(const std::string& text) {
    in6_addr address{};
    if (text.find(':') != std::string::npos && ::inet_pton(AF_INET6, text.c_str(), &address) == 1) {
        char canonical[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET6, &address, canonical, sizeof canonical)) return {canonical, DNSIPMapEntry::ipv6Flag};
    }
    return {text, 0};
}

// The address and the name of a whole record.
std::pair<std::string_view, std::string_view> pairOf(const uint8_t* record) {
    const size_t addressLength = record[11];
    const char* address = reinterpret_cast<const char*>(record + 12);
    const size_t domainLength = record[12 + addressLength];
    return {{reinterpret_cast<const char*>(record + 13 + addressLength), domainLength}, {address, addressLength}};
}

}  // namespace

// mutex_ as the queue's thread takes it: as an ordinary thread while it holds it.
class DNSIPMapWriter::QueueLock {
public:
    explicit QueueLock(std::mutex& mutex) : lock_(mutex) {}

private:
    RaisedToOrdinary raised_;  // first raised, last lowered
    std::lock_guard<std::mutex> lock_;
};

void DNSIPMapWriter::say(platform::LogLevel level, const char* format, ...) const {
    if (!logger_.isEnabled(level)) return;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    text.pop_back();
    // The log's locks are the answering threads' too.
    RaisedToOrdinary raised;
    logger_.write(level, std::move(text), format);
}

uint32_t DNSIPMapWriter::systemNow() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

DNSIPMapWriter::DNSIPMapWriter(std::filesystem::path supportDir, platform::Logger logger,
                               DarwinNotificationCenter* notifications, Now now, std::chrono::milliseconds flushDelay,
                               size_t maxPending, SamplePick pick)
    : supportDir_(std::move(supportDir)),
      logger_(std::move(logger)),
      notifications_(notifications),
      now_(std::move(now)),
      flushDelay_(flushDelay),
      maxPending_(std::max<size_t>(1, maxPending)),
      pick_(pick ? std::move(pick) : systemPick()),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel)) {
    // Not once the queue is gone: the buffers then go with the writer, and the pool with them.
    blocks_.onKept([this] {
        if (queue_) queue_->asyncAfter(DNSIPMapBlockPool::keptFor, [this] { trimBlocks(); });
    });
    // The map waits while queries are answered.
    queue_->runInBackground();
}

DNSIPMapWriter::~DNSIPMapWriter() {
    stop();
    queue_.reset();  // drops the delayed flushes: stop() committed everything
    closeFile();
}

bool DNSIPMapWriter::isStarted() const {
    std::lock_guard lock(mutex_);
    return isStarted_;
}

uint64_t DNSIPMapWriter::pairKey(std::string_view domain, std::string_view ip) {
    const uint64_t a = std::hash<std::string_view>{}(domain);
    const uint64_t b = std::hash<std::string_view>{}(ip);
    return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

bool DNSIPMapWriter::covers(const Stamp& stamp, uint32_t now, uint32_t ttl) {
    return now >= stamp.recordedAt && 2 * uint64_t(now - stamp.recordedAt) < stamp.ttl &&
           uint64_t(stamp.recordedAt) + stamp.ttl >= uint64_t(now) + ttl;
}

DNSIPMapHeader DNSIPMapWriter::currentHeader() {
    DNSIPMapHeader header;
    queue_->sync([&] {
        header.entryCount = currentEntryCount_;
        header.lastCompactedAt = currentLastCompactedAt_;
        header.writeSequence = currentWriteSequence_;
        header.committedOffset = currentCommittedOffset_;
    });
    return header;
}

void DNSIPMapWriter::start() {
    queue_->sync([this] { startOnQueue(); });
}

void DNSIPMapWriter::startOnQueue() {
    {
        QueueLock lock(mutex_);
        if (isStarted_) return;
    }
    std::error_code ignored;
    // Left over from an interrupted compaction.
    if (std::filesystem::remove(newPath(), ignored)) {
        say(platform::LogLevel::info, "Deleted stale temp file: %s", newPath().c_str());
    }
    if (std::filesystem::create_directories(supportDir_, ignored)) ::chmod(supportDir_.c_str(), 0755);

    std::string reason;
    if (!openMap(reason)) {
        say(platform::LogLevel::error, "Failed to open DNS-IP map at %s: %s", path().c_str(), reason.c_str());
        return;
    }
    // Room for the first answers, before any comes.
    Pending pending = freshPending(pendingBytesAtLeast);
    Pending standby = freshPending(pendingBytesAtLeast);
    spare_ = freshPending(pendingBytesAtLeast);
    DNSIPMapStampTable stamps(&blocks_);
    stamps.reserve(stampRoomAtLeast);
    {
        QueueLock lock(mutex_);
        isStarted_ = true;
        std::swap(pending_, pending);
        std::swap(standby_, standby);
        pendingCount_.store(0, std::memory_order_relaxed);
        recorded_.swap(stamps);
    }
    say(platform::LogLevel::info, "DNS-IP Map Writer started (entries: %u, offset: %llu)", currentEntryCount_,
                 static_cast<unsigned long long>(currentCommittedOffset_));
    compact();
}

bool DNSIPMapWriter::openMap(std::string& reason) {
    closeFile();
    const auto mapPath = path();
    int fd = OwnedFile::open(mapPath, O_RDWR, 0, &reason);
    if (fd < 0 && errno == ENOENT) {
        // A new map is exactly one fresh header.
        fd = OwnedFile::open(mapPath, O_RDWR | O_CREAT | O_EXCL, fileMode, &reason);
        if (fd >= 0) {
            auto header = freshHeader(now_()).encoded();
            try {
                writeAll(fd, header.data(), header.size(), 0);
                syncFile(fd);
                say(platform::LogLevel::info, "Created new DNS-IP map file");
            } catch (const std::system_error& error) {
                say(platform::LogLevel::error, "Failed to create DNS-IP map at %s: %s", mapPath.c_str(),
                    error.what());
            }
        } else if (errno == EEXIST) {
            fd = OwnedFile::open(mapPath, O_RDWR, 0, &reason);
        }
    }
    if (fd < 0) return false;
    if (!OwnedFile::shareWithDirectoryGroup(fd, supportDir_, fileMode, &reason)) {
        say(platform::LogLevel::error, "DNS-IP map at %s: %s", mapPath.c_str(), reason.c_str());
    }
    fd_ = fd;
    loadHeader();
    return true;
}

bool DNSIPMapWriter::isReplaced() const {
    if (fd_ < 0) return false;
    struct stat atPath {}, open {};
    if (::lstat(path().c_str(), &atPath) != 0) return errno == ENOENT;
    if (::fstat(fd_, &open) != 0) return true;
    return atPath.st_dev != open.st_dev || atPath.st_ino != open.st_ino;
}

bool DNSIPMapWriter::ensureMap() {
    if (isReplaced()) {
        say(platform::LogLevel::info, "DNS-IP map %s was removed or replaced, reopening", path().c_str());
        closeFile();
    }
    if (fd_ >= 0) return true;
    std::string reason;
    if (openMap(reason)) {
        // Whatever the file holds now, the pairs recorded before are not known in it.
        forgetStamps();
        if (mapLost_) say(platform::LogLevel::warning, "DNS-IP map is written again: %s", path().c_str());
        mapLost_ = false;
        return true;
    }
    if (!mapLost_) {
        say(platform::LogLevel::error, "DNS-IP map %s cannot be opened (%s); answers are not mapped until it can",
            path().c_str(),
                      reason.c_str());
    }
    mapLost_ = true;
    return false;
}

void DNSIPMapWriter::stop() {
    if (!queue_) return;
    queue_->sync([this] {
        // Nothing is kept for a writer that stopped.
        DNSIPMapBlockPool::Releasing releasing(blocks_);
        Pending filled;
        Pending pending;
        {
            QueueLock lock(mutex_);
            if (!isStarted_) return;
            std::swap(filled, filled_);
            std::swap(pending, pending_);
            pendingCount_.store(0, std::memory_order_relaxed);
        }
        flushRecords(filled);
        flushRecords(pending);
        closeFile();
        // Freed after the lock.
        Pending late;
        Pending lateFilled;
        Pending standby;
        DNSIPMapStampTable stamps(&blocks_);
        {
            QueueLock lock(mutex_);
            isStarted_ = false;
            std::swap(late, pending_);
            std::swap(lateFilled, filled_);
            std::swap(standby, standby_);
            pendingCount_.store(0, std::memory_order_relaxed);
            recorded_.swap(stamps);
        }
        spare_ = Pending();
        expiries_.clear();
        expiriesKnown_ = false;
        say(platform::LogLevel::info, "DNS-IP Map Writer stopped");
    });
}

bool DNSIPMapWriter::keepUp(std::chrono::steady_clock::duration maxLag) { return queue_->keepUp(maxLag); }

void DNSIPMapWriter::hurry() { queue_->hurry(); }

void DNSIPMapWriter::record(const std::string& domain, const std::vector<std::string>& addresses,
                            std::optional<uint32_t> ttl) {
    const uint32_t recordedAt = now_();
    const uint32_t storedTTL = ttl ? std::min(*ttl, maxTTL) : maxTTL;
    // Each address's record as the file will hold it, made before the lock.
    struct Candidate {
        std::vector<uint8_t> record;
        uint64_t key;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(addresses.size());
    for (const auto& text : addresses) {
        auto [ip, flags] = normalisedAddress(text);
        const uint64_t key = pairKey(domain, ip);
        auto record = DNSIPMapEntry{flags, recordedAt, storedTTL, std::move(ip), domain}.encoded();
        if (!record) continue;  // too long for a record: dropped
        candidates.push_back(Candidate{std::move(*record), key});
    }
    std::lock_guard lock(mutex_);
    if (!isStarted_ || candidates.empty()) return;
    // Pairs whose record is still young need no new one.
    std::erase_if(candidates, [&](const Candidate& candidate) {
        const Stamp* found = recorded_.find(candidate.key);
        return found && covers(*found, recordedAt, storedTTL);
    });
    if (candidates.empty()) return;
    size_t bytes = 0;
    for (const auto& candidate : candidates) bytes += candidate.record.size();
    const bool pastMaxPending = pending_.count + filled_.count + candidates.size() > maxPending_;
    if (!pastMaxPending && pending_.used + bytes > pending_.bytes.size() && filled_.count == 0 &&
        bytes <= standby_.bytes.size()) {
        // The block is full: the standby takes the answers while the full
        // one waits for the commit (swaps only: nothing is allocated here).
        std::swap(filled_, pending_);
        std::swap(pending_, standby_);
        askForSurgeFlushLocked();
    }
    if (pastMaxPending || pending_.used + bytes > pending_.bytes.size()) {
        droppedEntries_ += candidates.size();
        if (pastMaxPending) return;  // a flush is scheduled whenever entries are pending
        // A block too small for the answers: the next is sized for them too.
        refusedBytes_ += bytes;
        askForSurgeFlushLocked();
        return;
    }
    for (const auto& candidate : candidates) {
        std::memcpy(pending_.bytes.data() + pending_.used, candidate.record.data(), candidate.record.size());
        pending_.used += candidate.record.size();
        ++pending_.count;
        // Without room the pair goes unstamped: it is appended again next time.
        recorded_.setWithinRoom(candidate.key, Stamp{recordedAt, storedTTL});
    }
    pendingCount_.store(pending_.count + filled_.count, std::memory_order_relaxed);
    if (!stampGrowthScheduled_ && 4 * recorded_.size() >= 3 * recorded_.room()) {
        stampGrowthScheduled_ = true;
        queue_->async([this] { growStamps(); });
    }
    if (pending_.count >= surgeMark() || 2 * pending_.used >= pending_.bytes.size()) {
        askForSurgeFlushLocked();
    } else if (pending_.count > flushThreshold) {
        if (!immediateFlushScheduled_) {
            immediateFlushScheduled_ = true;
            // Coalesced: no sooner than minFlushInterval after the last commit.
            const auto due = lastFlushAt_ + minFlushInterval;
            const auto now = std::chrono::steady_clock::now();
            scheduleFlushLocked(due > now ? due - now : std::chrono::steady_clock::duration::zero());
        }
    } else if (!timedFlushScheduled_) {
        timedFlushScheduled_ = true;
        scheduleFlushLocked(flushDelay_);
    }
}

void DNSIPMapWriter::askForSurgeFlushLocked() {
    if (surgeFlushScheduled_) return;
    surgeFlushScheduled_ = true;
    // A surge: commit at once, before the pending list fills up; ahead of
    // other work, and as an ordinary thread, for the idle class may keep the
    // queue off the CPU until long after the block is full.
    queue_->asyncUrgent([this] { flushPending(); });
    queue_->hastenUrgent(std::chrono::steady_clock::duration::zero());
}

size_t DNSIPMapWriter::surgeMark() const { return std::max<size_t>(flushThreshold + 1, maxPending_ / 4); }

DNSIPMapWriter::Pending DNSIPMapWriter::freshPending(size_t capacity) {
    Pending pending;
    pending.bytes = Buffer<uint8_t>(blocksFor<uint8_t>());
    pending.bytes.resize(capacity);  // written: every page is there before an answer copies into it
    return pending;
}

size_t DNSIPMapWriter::nextPendingCapacity(size_t used) const {
    const size_t largest = std::max(pendingBytesAtLeast, maxPending_ * DNSIPMapEntry::maxRecordLength);
    return std::min(largest, std::bit_ceil(std::max(pendingBytesAtLeast, 2 * used)));
}

void DNSIPMapWriter::growStamps() {
    size_t room = 0;
    {
        QueueLock lock(mutex_);
        room = recorded_.room();
    }
    // Twice the room, allocated and written before the lock; the copy under
    // it takes no new page.
    DNSIPMapStampTable larger(&blocks_);
    larger.reserve(std::max(stampRoomAtLeast, 2 * room));
    {
        QueueLock lock(mutex_);
        stampGrowthScheduled_ = false;
        if (!isStarted_ || larger.room() <= recorded_.room()) return;
        recorded_.copyTo(larger);
        recorded_.swap(larger);
    }
    // The old table is freed after the lock.
}

void DNSIPMapWriter::trimBlocks() {
    const auto next = blocks_.trim();
    if (!next) return;
    const auto delay = std::max<std::chrono::steady_clock::duration>(*next - std::chrono::steady_clock::now(),
                                                                     std::chrono::milliseconds(1));
    queue_->asyncAfter(delay, [this] { trimBlocks(); });
}

void DNSIPMapWriter::scheduleFlushLocked(std::chrono::steady_clock::duration delay) {
    if (delay <= std::chrono::steady_clock::duration::zero()) {
        queue_->async([this] { flushPending(); });
        return;
    }
    queue_->asyncAfter(delay, [this] { flushPending(); });
}

void DNSIPMapWriter::stampPendingLocked() {
    for (const Pending* block : {&filled_, &pending_}) {
        size_t end = 0;
        walkLengths(std::span<const uint8_t>(block->bytes.data(), block->used), end, [&](const uint8_t* record) {
            const auto [domain, ip] = pairOf(record);
            const Stamp stamp{le::load<uint32_t>(record + 3), le::load<uint32_t>(record + 7)};
            recorded_.setWithinRoom(pairKey(domain, ip), stamp);
        });
    }
}

void DNSIPMapWriter::forgetStamps() {
    DNSIPMapStampTable forgotten(&blocks_);
    forgotten.reserve(stampRoomAtLeast);
    QueueLock lock(mutex_);
    recorded_.swap(forgotten);  // freed after the lock
}

bool DNSIPMapWriter::expiryTriggerFires() {
    bool fires = false;
    queue_->sync([&] { fires = shouldCompactForExpiry(); });
    return fires;
}

void DNSIPMapWriter::flush() {
    queue_->sync([this] { flushPending(); });
}

void DNSIPMapWriter::flushPending() {
    size_t used = 0;
    size_t refused = 0;
    size_t standbySize = 0;
    {
        QueueLock lock(mutex_);
        used = pending_.used + filled_.used;
        refused = refusedBytes_;
        standbySize = standby_.bytes.size();
    }
    // The block that takes the answers from the swap on: twice the most that
    // came between two commits (found room or not) in the last
    // pendingPeakKept, for a commit may take long (a compaction, a slow
    // disk); made before the lock.
    const auto now = std::chrono::steady_clock::now();
    if (used + refused >= peakWanted_ || now - peakWantedAt_ > pendingPeakKept) {
        peakWanted_ = used + refused;
        peakWantedAt_ = now;
    }
    const size_t capacity = nextPendingCapacity(peakWanted_);
    if (spare_.bytes.size() != capacity) {
        // One of another size goes back at once: a burst's blocks as it grows, not kept.
        DNSIPMapBlockPool::Releasing releasing(blocks_);
        spare_ = freshPending(capacity);
    }
    // A standby of that size too, unless it has one (one taken since is made at the next commit).
    Pending standby = standbySize == capacity ? Pending() : freshPending(capacity);
    Pending filled;
    Pending pending;
    size_t dropped = 0;
    {
        QueueLock lock(mutex_);
        timedFlushScheduled_ = false;
        immediateFlushScheduled_ = false;
        surgeFlushScheduled_ = false;
        lastFlushAt_ = std::chrono::steady_clock::now();
        if (!isStarted_) return;
        std::swap(dropped, droppedEntries_);
        refusedBytes_ = 0;
        if (pending_.count > 0 || filled_.count > 0 || refused > 0) {
            std::swap(filled, filled_);
            std::swap(pending, pending_);
            std::swap(pending_, spare_);
            pendingCount_.store(0, std::memory_order_relaxed);
        }
        if (!standby.bytes.empty()) std::swap(standby_, standby);  // the old one is freed after the lock
    }
    if (dropped > 0) {
        say(platform::LogLevel::warning, "DNS-IP map is behind: %zu entries dropped", dropped);
    }
    if (pending.bytes.empty()) return;
    ++commits_;
    flushRecords(filled);
    flushRecords(pending);
    // The next spare, resized at the next commit when it needs another size.
    pending.used = 0;
    pending.count = 0;
    spare_ = std::move(pending);
    for (Pending* block : {&filled, &standby}) {
        if (block->bytes.empty() || block->bytes.size() == capacity) continue;  // kept for the next standby
        DNSIPMapBlockPool::Releasing releasing(blocks_);
        *block = Pending();
    }
    if (!shrinkScheduled_ && std::max(capacity, spare_.bytes.size()) > pendingBytesAtLeast) {
        shrinkScheduled_ = true;
        commitsAtShrink_ = commits_;
        queue_->asyncAfter(pendingShrinkDelay, [this] { shrinkPending(); });
    }
}

void DNSIPMapWriter::shrinkPending() {
    if (commitsAtShrink_ != commits_) {
        // Answers came meanwhile: look again later.
        commitsAtShrink_ = commits_;
        queue_->asyncAfter(pendingShrinkDelay, [this] { shrinkPending(); });
        return;
    }
    shrinkScheduled_ = false;
    peakWanted_ = 0;
    // The burst is over: its blocks go back at once, not kept.
    DNSIPMapBlockPool::Releasing releasing(blocks_);
    if (spare_.bytes.size() > pendingBytesAtLeast) spare_ = freshPending(pendingBytesAtLeast);
    Pending least = freshPending(pendingBytesAtLeast);
    Pending leastStandby = freshPending(pendingBytesAtLeast);
    {
        QueueLock lock(mutex_);
        if (!isStarted_ || pending_.count > 0 || filled_.count > 0) return;
        if (pending_.bytes.size() > pendingBytesAtLeast) std::swap(pending_, least);
        if (standby_.bytes.size() > pendingBytesAtLeast) std::swap(standby_, leastStandby);
    }
    // The large blocks are freed after the lock.
}

void DNSIPMapWriter::flushRecords(const Pending& pending) {
    if (pending.count == 0) return;
    if (!ensureMap()) {
        forgetStamps();  // these entries are not in the file
        return;
    }
    Buffer<uint32_t> expiries(blocksFor<uint32_t>());
    expiries.reserve(pending.count);
    size_t end = 0;
    walkLengths(std::span<const uint8_t>(pending.bytes.data(), pending.used), end,
                [&](const uint8_t* record) { expiries.push_back(recordExpiry(record)); });
    const uint32_t written = static_cast<uint32_t>(expiries.size());

    DNSIPMapHeader header;
    header.entryCount = currentEntryCount_ + written;
    header.lastCompactedAt = currentLastCompactedAt_;
    header.writeSequence = currentWriteSequence_ + 1;
    header.committedOffset = currentCommittedOffset_ + end;
    try {
        writeAll(fd_, pending.bytes.data(), end, currentCommittedOffset_);
        syncFile(fd_);
        auto bytes = header.encoded();
        writeAll(fd_, bytes.data(), bytes.size(), 0);
        syncFile(fd_);
    } catch (const std::system_error& error) {
        say(platform::LogLevel::error, "Flush failed: %s", error.what());
        forgetStamps();  // these entries are not in the file
        return;
    }
    currentEntryCount_ = header.entryCount;
    currentWriteSequence_ = header.writeSequence;
    currentCommittedOffset_ = header.committedOffset;
    if (expiriesKnown_ && expiriesExtendable_) {
        expiries_.insert(expiries_.end(), expiries.begin(), expiries.end());
    } else {
        expiriesKnown_ = false;  // read from the file when next needed
    }
    post(DarwinNotificationCenter::Name::dnsIPMapUpdated);
    compactIfNeeded();
}

void DNSIPMapWriter::loadHeader() {
    if (fd_ < 0) return;
    expiriesKnown_ = false;
    try {
        const uint64_t size = fileSize(fd_);
        auto bytes = readAt(fd_, 0, DNSIPMapHeader::size, blocks_);
        auto header = DNSIPMapHeader::decode(bytes);
        if (header && header->isValid()) {
            uint64_t committed = header->committedOffset;
            if (committed > size) {
                say(platform::LogLevel::error, "committedOffset (%llu) > file size (%llu), clamping",
                              static_cast<unsigned long long>(committed), static_cast<unsigned long long>(size));
                committed = size;
            }
            currentEntryCount_ = header->entryCount;
            currentCommittedOffset_ = committed;
            currentWriteSequence_ = header->writeSequence;
            currentLastCompactedAt_ = header->lastCompactedAt;
            return;
        }
        say(platform::LogLevel::error, "Invalid header, reinitializing file");
        const DNSIPMapHeader fresh = freshHeader(now_());
        auto encoded = fresh.encoded();
        writeAll(fd_, encoded.data(), encoded.size(), 0);
        if (::ftruncate(fd_, static_cast<off_t>(DNSIPMapHeader::size)) != 0) throwErrno("ftruncate");
        syncFile(fd_);
        currentEntryCount_ = 0;
        currentCommittedOffset_ = DNSIPMapHeader::size;
        currentWriteSequence_ = 0;
        currentLastCompactedAt_ = fresh.lastCompactedAt;
    } catch (const std::system_error& error) {
        say(platform::LogLevel::error, "Failed to read header: %s", error.what());
    }
}

void DNSIPMapWriter::compactIfNeeded() {
    // After a failed compaction the flushes go on appending; compaction is tried again a little later.
    if (std::chrono::steady_clock::now() < nextCompactionAttempt_) return;
    if (currentCommittedOffset_ > compactionSizeLimit) {
        say(platform::LogLevel::info, "Compaction trigger T1: file size %llu > %llu",
                     static_cast<unsigned long long>(currentCommittedOffset_),
                     static_cast<unsigned long long>(compactionSizeLimit));
        compact();
    } else if (shouldCompactForExpiry()) {
        say(platform::LogLevel::info, "Compaction trigger T2: >40%% entries expired");
        compact();
    }
}

bool DNSIPMapWriter::loadExpiries() {
    Buffer<uint8_t> bytes(blocksFor<uint8_t>());
    try {
        bytes = readAt(fd_, DNSIPMapHeader::size, currentCommittedOffset_ - DNSIPMapHeader::size, blocks_);
    } catch (const std::system_error& error) {
        say(platform::LogLevel::error, "Expiration sampling failed: %s", error.what());
        return false;
    }
    expiries_.clear();
    size_t end = 0;
    walkLengths(bytes, end, [&](const uint8_t* record) { expiries_.push_back(recordExpiry(record)); });
    expiriesKnown_ = true;
    expiriesExtendable_ = end == currentCommittedOffset_ - DNSIPMapHeader::size;
    return true;
}

bool DNSIPMapWriter::shouldCompactForExpiry() {
    if (fd_ < 0 || currentEntryCount_ == 0) return false;
    if (!expiriesKnown_ && !loadExpiries()) return false;
    if (expiries_.empty()) return false;
    const size_t sampleSize = std::min({static_cast<size_t>(currentEntryCount_), expirySampleSize, expiries_.size()});
    const uint32_t now = now_();
    size_t expired = 0;
    for (size_t i = 0; i < sampleSize; ++i) {
        if (expiries_[pick_(expiries_.size())] < now) ++expired;
    }
    return static_cast<double>(expired) / static_cast<double>(sampleSize) > expiredShareLimit;
}

void DNSIPMapWriter::compact() {
    if (fd_ < 0) return;
    const uint32_t now = now_();
    // Everything this builds is a few flat blocks, freed when it returns
    // but for the kept expiries and stamps, which are allocated last and at
    // their final size: no small allocations outlive the compaction among
    // its freed memory.
    Buffer<uint8_t> contents(blocksFor<uint8_t>());
    uint32_t keptCount = 0;
    Buffer<uint32_t> keptExpiries(blocksFor<uint32_t>());
    DNSIPMapStampTable keptStamps(&blocks_);
    if (currentCommittedOffset_ > DNSIPMapHeader::size) {
        Buffer<uint8_t> bytes(blocksFor<uint8_t>());
        try {
            bytes = readAt(fd_, DNSIPMapHeader::size, currentCommittedOffset_ - DNSIPMapHeader::size, blocks_);
        } catch (const std::system_error& error) {
            say(platform::LogLevel::error, "Compaction read failed: %s", error.what());
            return;
        }
        if (bytes.empty()) {
            say(platform::LogLevel::error, "Compaction: could not read entries");
            return;
        }
        // Live records in file order.
        struct Live {
            uint64_t pair;
            Stamp stamp;
            size_t position;
            uint16_t length;
            bool newest;  // the newest record of its address and name
            bool kept;
        };
        Buffer<Live> live(blocksFor<Live>());
        {
            // Room for every record, in one block rather than a series of them.
            size_t records = 0, end = 0;
            walkLengths(bytes, end, [&](const uint8_t*) { ++records; });
            live.reserve(records);
        }
        for (size_t position = 0; position < bytes.size();) {
            auto decoded = DNSIPMapEntry::decode(bytes, position);
            if (!decoded) break;
            const auto& entry = decoded->first;
            if (!entry.isExpired(now)) {
                live.push_back({pairKey(entry.domain, entry.ip), Stamp{entry.recordedAt, entry.ttl},
                                position, static_cast<uint16_t>(decoded->second), false, false});
            }
            position += decoded->second;
        }
        // The address and the name of a record, with their length bytes.
        auto pairBytes = [&](const Live& record) {
            return std::span<const uint8_t>(bytes).subspan(record.position + 11, record.length - 15u);
        };
        // The newest of each pair: by key, newest first; records whose keys
        // are equal are told apart by their bytes.
        Buffer<uint32_t> order(live.size(), blocksFor<uint32_t>());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return live[a].pair != live[b].pair ? live[a].pair < live[b].pair : a > b;
        });
        for (size_t start = 0; start < order.size();) {
            size_t end = start;
            while (end < order.size() && live[order[end]].pair == live[order[start]].pair) ++end;
            for (size_t i = start; i < end; ++i) {
                Live& record = live[order[i]];
                record.newest = std::none_of(order.begin() + static_cast<ptrdiff_t>(start),
                                             order.begin() + static_cast<ptrdiff_t>(i), [&](uint32_t newer) {
                                                 return live[newer].newest &&
                                                        std::ranges::equal(pairBytes(live[newer]), pairBytes(record));
                                             });
            }
            start = end;
        }
        // Newest first, the newest of each pair fill at most half the size
        // limit, so a flood of answers cannot grow the map without bound.
        size_t keptBytes = 0;
        for (auto it = live.rbegin(); it != live.rend(); ++it) {
            if (keptBytes + it->length > compactionSizeLimit / 2) break;
            if (!it->newest) continue;
            it->kept = true;
            keptBytes += it->length;
            ++keptCount;
        }
        contents.reserve(DNSIPMapHeader::size + keptBytes);
        contents.resize(DNSIPMapHeader::size);
        keptExpiries.reserve(keptCount);
        // With room for the pending pairs and the answers to come (the table
        // only grows on the queue).
        keptStamps.reserve(std::max(stampRoomAtLeast, (keptCount + pendingCount_.load()) * 3 / 2));
        for (const Live& record : live) {
            if (!record.kept) continue;
            const auto first = bytes.begin() + static_cast<ptrdiff_t>(record.position);
            contents.insert(contents.end(), first, first + record.length);
            keptExpiries.push_back(record.stamp.recordedAt + record.stamp.ttl);
            keptStamps.set(record.pair, record.stamp);
        }
    } else {
        contents.resize(DNSIPMapHeader::size);
        keptStamps.reserve(std::max(stampRoomAtLeast, pendingCount_.load() * 3 / 2));
    }

    DNSIPMapHeader header;
    header.entryCount = keptCount;
    header.lastCompactedAt = now;
    header.writeSequence = currentWriteSequence_ + 1;
    header.committedOffset = contents.size();
    const auto encoded = header.encoded();
    std::copy(encoded.begin(), encoded.end(), contents.begin());
    const auto mapPath = path();
    const auto temporary = newPath();
    try {
        // A stale .new, or a link planted there, is removed, never written through.
        std::string reason;
        int out = OwnedFile::createFresh(temporary, O_WRONLY, fileMode, &reason);
        if (out < 0) throw std::system_error(errno, std::generic_category(), "open .new: " + reason);
        try {
            if (!OwnedFile::shareWithDirectoryGroup(out, supportDir_, fileMode, &reason)) {
                throw std::system_error(errno, std::generic_category(), ".new: " + reason);
            }
            writeAll(out, contents.data(), contents.size(), 0);
            syncFile(out);
        } catch (...) {
            ::close(out);
            throw;
        }
        ::close(out);
        // The old map stays open until the new one is in its place.
        if (::rename(temporary.c_str(), mapPath.c_str()) != 0) throwErrno("rename");
        syncDirectory(supportDir_);
        closeFile();
        fd_ = OwnedFile::open(mapPath, O_RDWR, 0, &reason);
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "reopen: " + reason);
    } catch (const std::system_error& error) {
        if (!compactionFailing_) say(platform::LogLevel::error, "Compaction failed: %s", error.what());
        compactionFailing_ = true;
        nextCompactionAttempt_ = std::chrono::steady_clock::now() + compactionRetryDelay;
        recoverAfterFailedCompaction();
        return;
    }
    compactionFailing_ = false;
    currentEntryCount_ = keptCount;
    currentCommittedOffset_ = header.committedOffset;
    currentWriteSequence_ = header.writeSequence;
    currentLastCompactedAt_ = now;
    expiries_ = std::move(keptExpiries);
    expiriesKnown_ = true;
    expiriesExtendable_ = true;
    {
        // The map now holds the kept pairs; the pending ones follow with the
        // next flush. The old table is freed after the lock, which the query
        // path takes.
        QueueLock lock(mutex_);
        recorded_.swap(keptStamps);
        stampPendingLocked();
    }
    say(platform::LogLevel::info, "Compaction complete: %u entries, %llu bytes", keptCount,
                 static_cast<unsigned long long>(header.committedOffset));
    post(DarwinNotificationCenter::Name::dnsIPMapCompacted);
}

void DNSIPMapWriter::recoverAfterFailedCompaction() {
    std::error_code ignored;
    std::filesystem::remove(newPath(), ignored);
    if (fd_ >= 0) return;  // the old map is still open
    // The compacted map is in place but could not be opened: the next flush opens it.
    ensureMap();
}

void DNSIPMapWriter::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void DNSIPMapWriter::post(const char* name) {
    if (notifications_) notifications_->post(name);
}

}  // namespace ferrow::shared
