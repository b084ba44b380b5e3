#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "shared/DNSIPMapBlockPool.h"
#include "shared/DNSIPMapEntry.h"
#include "shared/DNSIPMapHeader.h"
#include "shared/DNSIPMapStampTable.h"

namespace ferrow::shared {

class DarwinNotificationCenter;

// Keeps dns-ip-map.bin in the support directory (0640, the support folder's
// group, so that the group's members read it): buffers the address-to-name
// entries of forwarded DNS answers, commits them in batches (records, sync,
// header, sync, then dnsIPMapUpdated) and compacts the file through
// dns-ip-map.bin.new when it grows past 5 MiB or fills with expired records;
// compaction keeps the newest live record of each address and name, at most
// half the size limit of them.
//
// record() only appends to the pending list; every file operation runs on the
// writer's own serial queue, a background thread (see ThreadPriority), so a
// DNS answer never waits for a sync or a compaction. Pending entries are
// committed within flushDelay, or as soon as more than 99 are waiting but no
// sooner than minFlushInterval after the last commit, so that a stream of
// answers costs one sync pair per interval. While the file is behind and
// maxPending entries wait, new ones are dropped (and counted in the log), so
// memory stays bounded under a flood of answers.
// A flush that finds the map removed or replaced, or none open after a failed
// compaction, opens the file at the path (creating a missing one); while that
// fails the flushed entries are dropped, and a failed compaction is tried
// again compactionRetryDelay later: the writer never gives up.
//
// Nor does an answer wait for memory or for the writer's thread: the pending
// list is a block of the file's records that the queue has grown ahead (its
// pages written, at least pendingBytesAtLeast, twice the most that came
// between two commits in the last pendingPeakKept) and swaps for its spare
// at each commit; a recording thread only copies bytes into it and never
// maps, unmaps or first touches a page, which would wait for the process's
// memory-map lock while another thread holds it. Entries that find it full
// move to a standby block grown ahead too, the full one waiting for the
// commit (which grows the next standby), so that a commit held up by a
// compaction or a slow disk loses nothing; entries that find both full
// are dropped as beyond maxPending are, and a commit is asked for at once
// once it is half full (or past the surge mark), ahead of other work and
// with the queue's thread raised to an ordinary one until it has run
// (SerialQueue::hastenUrgent); blocks grown by a burst go back to the least
// size pendingShrinkDelay after the last commit. The table of stamps grows
// on the queue too, to twice its room once three quarters of it are taken;
// a stamp that finds no room is not kept (the pair is appended again next
// time). The queue's thread takes the lock that recording threads take, and
// writes its log lines (whose locks they take too), only as an ordinary
// thread, never in the idle or catching-up class it otherwise runs in, where
// other work may keep it off the CPU while it holds them.
//
// An address and name recorded again within half the TTL of the record that
// holds them is not appended when that record lives at least as long as the
// new one would: readers keep the latest expiry of a pair, so only an answer
// that outlives the record adds anything. The expiry check behind compaction samples the expiry times
// of the committed records, which the writer keeps in memory as it commits
// them; it reads the file only when it has not written it itself (after
// loading a header or a failed compaction).
//
// The stamps of the recorded pairs, the pending list, the expiry times and
// the work of a flush or a compaction are flat blocks, never a node per
// pair, and the large ones are pages of the writer's pool
// (DNSIPMapBlockPool): a block freed is kept and taken again for the next
// one of its size, so that the writer's steady work maps and unmaps
// nothing (which waits for the memory-map lock that answering threads
// wait for too); what it maps or unmaps, it does as an ordinary thread. A
// block not taken again for a while (10 s, up to 2 minutes for a size that
// comes back at longer intervals) goes back to the system, so what a burst
// of answers grew does not stay, where the C library would keep it in the
// thread's arena.
class DNSIPMapWriter {
public:
    using Now = std::function<uint32_t()>;
    // A uniformly drawn index below count (count is at least 1).
    using SamplePick = std::function<size_t(size_t count)>;

    static constexpr const char* fileName = "dns-ip-map.bin";
    static constexpr const char* newFileName = "dns-ip-map.bin.new";
    static constexpr const char* queueLabel = "quenmark.Tolvane2.extension.dnsipmap";
    static constexpr uint64_t compactionSizeLimit = 5242880;
    static constexpr size_t expirySampleSize = 20;
    static constexpr double expiredShareLimit = 0.4;
    static constexpr size_t flushThreshold = 99;
    static constexpr uint32_t maxTTL = 3600;
    static constexpr size_t defaultMaxPending = 65536;
    // The pending list's block: never smaller, nor larger than maxPending
    // records of the greatest length.
    static constexpr size_t pendingBytesAtLeast = 64 * 1024;
    // Blocks of the pending list larger than pendingBytesAtLeast go back
    // to that size once no answer was recorded for this long.
    static constexpr std::chrono::seconds pendingShrinkDelay{5};
    // The pending blocks are sized for the most that came between two
    // commits in this long (a compaction or a slow disk makes a commit long).
    static constexpr std::chrono::seconds pendingPeakKept{30};
    // Stamps the table has room for at least.
    static constexpr size_t stampRoomAtLeast = 2048;
    static constexpr std::chrono::milliseconds minFlushInterval{100};
    static constexpr std::chrono::seconds compactionRetryDelay{5};

    // notifications may be null (nothing is posted then); now gives the Unix
    // time in whole seconds; pick draws the expiry samples (default: a
    // generator seeded from the system's random source).
    DNSIPMapWriter(std::filesystem::path supportDir, platform::Logger logger,
                   DarwinNotificationCenter* notifications = nullptr, Now now = systemNow,
                   std::chrono::milliseconds flushDelay = std::chrono::milliseconds(100),
                   size_t maxPending = defaultMaxPending, SamplePick pick = {});
    // Runs stop().
    ~DNSIPMapWriter();
    DNSIPMapWriter(const DNSIPMapWriter&) = delete;
    DNSIPMapWriter& operator=(const DNSIPMapWriter&) = delete;

    // Removes a left-over .new file, creates the directory (0755) and the map
    // (0640) when missing, opens it, loads the header and compacts once. Does
    // nothing when already started; a file that cannot be opened, a link at
    // the map's name (never followed) or a file that is not a regular file of
    // this user is logged and the writer stays stopped.
    void start();
    // Commits what is pending, closes the file and stops. Does nothing when stopped.
    void stop();
    // One entry per address of a forwarded answer: IPv6 texts in the canonical
    // inet_ntop form with flags 1, others as given with flags 0; ttl capped at
    // 3600 (3600 when absent); recordedAt now. Ignored while stopped; an
    // address whose record for this domain is younger than half its TTL and
    // expires no sooner than the new one would is skipped.
    void record(const std::string& domain, const std::vector<std::string>& addresses, std::optional<uint32_t> ttl);
    // Commits the pending entries now and waits for it (and any compaction).
    void flush();
    // Lets the writer's background thread catch up once its work has waited
    // longer than maxLag (platform::SerialQueue::keepUp). Any thread.
    bool keepUp(std::chrono::steady_clock::duration maxLag);
    // The writer's thread leaves the background for good (a stop is waiting for it).
    void hurry();

    bool isStarted() const;
    std::filesystem::path path() const { return supportDir_ / fileName; }
    std::filesystem::path newPath() const { return supportDir_ / newFileName; }
    // The writer's copy of the header (read on its queue).
    DNSIPMapHeader currentHeader();
    // Whether the expiry trigger would compact now: more than 40 % of a sample
    // of at most 20 committed records (drawn with pick) have expired. Runs on
    // the queue; nothing is compacted.
    bool expiryTriggerFires();

    static uint32_t systemNow();
    // What the writer's pool of blocks did so far.
    DNSIPMapBlockPool::Figures blockFigures() const { return blocks_.figures(); }

private:
    // When a pair of address and name was last appended, and with which TTL.
    using Stamp = DNSIPMapStampTable::Stamp;
    // The writer's large buffers: blocks of its pool.
    template <typename T>
    using Buffer = std::vector<T, DNSIPMapBlockAllocator<T>>;
    // Records waiting for a commit, as the file holds them, in a block of
    // `bytes.size()` bytes (its capacity) grown ahead.
    struct Pending {
        Buffer<uint8_t> bytes;
        size_t used = 0;
        size_t count = 0;
    };
    class QueueLock;

    static uint64_t pairKey(std::string_view domain, std::string_view ip);
    // Whether the record of the stamp makes a new one recorded now with ttl
    // needless: younger than half its TTL, and living no shorter than the new one would.
    static bool covers(const Stamp& stamp, uint32_t now, uint32_t ttl);
    // Pending entries from which on a commit starts at once.
    size_t surgeMark() const;
    // A pending list of `capacity` bytes, every page written.
    Pending freshPending(size_t capacity);
    template <typename T>
    DNSIPMapBlockAllocator<T> blocksFor() {
        return DNSIPMapBlockAllocator<T>(&blocks_);
    }
    // On the queue: the pool's blocks not taken again for a while go back,
    // and the next trim is queued while it keeps any.
    void trimBlocks();
    // The block for the pending list after a commit that took `used` bytes.
    size_t nextPendingCapacity(size_t used) const;
    // On the queue: the table of stamps with room for twice as many.
    void growStamps();
    // On the queue: the pending list's blocks back to the least size while nothing waits.
    void shrinkPending();
    // Runs flushPending after delay (at once for zero); under mutex_.
    void scheduleFlushLocked(std::chrono::steady_clock::duration delay);
    // Runs flushPending at once, as urgent work (once while one is asked for); under mutex_.
    void askForSurgeFlushLocked();
    // Stamps of the pending entries, as far as the table has room; under mutex_.
    void stampPendingLocked();
    void forgetStamps();
    // The expiry times of the committed records by their lengths, as the file holds them.
    bool loadExpiries();
    void startOnQueue();
    // Opens (a missing one: creates) the map at path() and loads its header.
    bool openMap(std::string& reason);
    // Whether the path no longer names the open map.
    bool isReplaced() const;
    // Follows a removed or replaced map and opens one when none is open; the
    // first failure is logged, and the next success.
    bool ensureMap();
    void flushPending();
    // Commits the records of `pending`.
    void flushRecords(const Pending& pending);
    void loadHeader();
    void compactIfNeeded();
    bool shouldCompactForExpiry();
    void compact();
    void recoverAfterFailedCompaction();
    void closeFile();
    void post(const char* name);
    // A line of the log, written as an ordinary thread: the log's locks are
    // the answering threads' too.
    void say(platform::LogLevel level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    std::filesystem::path supportDir_;
    platform::Logger logger_;
    DarwinNotificationCenter* notifications_;
    Now now_;
    std::chrono::milliseconds flushDelay_;
    // Before every buffer: they give their blocks back to it.
    DNSIPMapBlockPool blocks_;

    // Guards the pending list, the stamps, the started flag and the
    // scheduling flags; the queue takes it through QueueLock.
    mutable std::mutex mutex_;
    Pending pending_;
    // A block grown ahead that the pending list moves to when it is full
    // (while filled_ is empty), and the full block it leaves for the commit.
    Pending standby_;
    Pending filled_;
    std::atomic<size_t> pendingCount_{0};  // entries of pending_ and filled_, read without the lock
    size_t maxPending_;
    size_t droppedEntries_ = 0;  // since the last flush
    // The bytes of answers that found no room though within maxPending, since the last flush.
    size_t refusedBytes_ = 0;
    bool isStarted_ = false;
    bool timedFlushScheduled_ = false;
    bool immediateFlushScheduled_ = false;
    bool surgeFlushScheduled_ = false;
    bool stampGrowthScheduled_ = false;
    std::chrono::steady_clock::time_point lastFlushAt_{};
    // Pairs appended since the map was last written whole, by pairKey.
    DNSIPMapStampTable recorded_{&blocks_};

    // Touched only on the queue.
    // The block the pending list takes over at the next commit.
    Pending spare_;
    // The most bytes that came between two commits lately, and when.
    size_t peakWanted_ = 0;
    std::chrono::steady_clock::time_point peakWantedAt_{};
    uint64_t commits_ = 0;
    uint64_t commitsAtShrink_ = 0;
    bool shrinkScheduled_ = false;
    int fd_ = -1;
    uint32_t currentEntryCount_ = 0;
    uint64_t currentCommittedOffset_ = DNSIPMapHeader::size;
    uint64_t currentWriteSequence_ = 0;
    uint32_t currentLastCompactedAt_ = 0;
    // recordedAt + ttl of each committed record, in file order, as far as
    // the records' lengths lead; known once the file was read or written
    // whole, and extendable by appends when the lengths lead to its end.
    Buffer<uint32_t> expiries_{blocksFor<uint32_t>()};
    bool expiriesKnown_ = false;
    bool expiriesExtendable_ = false;
    SamplePick pick_;
    bool mapLost_ = false;
    bool compactionFailing_ = false;
    std::chrono::steady_clock::time_point nextCompactionAttempt_{};

    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace ferrow::shared
