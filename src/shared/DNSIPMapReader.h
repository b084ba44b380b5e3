#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Logger.h"
#include "shared/DNSIPMapHeader.h"

namespace ferrow::shared {

class DarwinNotificationCenter;

// The content filter's index of dns-ip-map.bin: for each address the names
// that resolved to it and until when. It reads the committed records fully at
// start and after a compaction, and incrementally after each update. On every
// notification and on a timer it compares the file at the path with the one
// it holds open (device and inode) and reopens a replaced file, so a missed
// compaction notification costs nothing but time. Every full read rebuilds
// the index from the file alone; a removed file empties it, and stop()
// returns the reader to its initial state. A read that fails is logged and
// changes neither read position: a full read leaves the index empty, an
// incremental one leaves it as it was, and the next update tries again. A
// header that is not valid on an update is logged and changes nothing.
class DNSIPMapReader {
public:
    using Now = std::function<uint32_t()>;

    struct DomainEntry {
        std::string domain;
        uint32_t expiresAt = 0;  // recordedAt + ttl, wrapping
        bool operator==(const DomainEntry&) const = default;
    };
    using Index = std::map<std::string, std::vector<DomainEntry>>;

    static constexpr int pruneInterval = 1000;

    // notifications may be null: the owner then calls handleMapUpdated() and
    // handleMapCompacted() itself. replacementCheckInterval 0 turns the timer off.
    DNSIPMapReader(std::filesystem::path supportDir, platform::Logger logger,
                   DarwinNotificationCenter* notifications = nullptr, Now now = systemNow,
                   std::chrono::milliseconds replacementCheckInterval = std::chrono::seconds(5));
    ~DNSIPMapReader();
    DNSIPMapReader(const DNSIPMapReader&) = delete;
    DNSIPMapReader& operator=(const DNSIPMapReader&) = delete;

    // Opens the map when it exists and reads it fully, then follows the
    // notifications and the timer. Does nothing when already started.
    void start();
    // Stops following the file, closes it and empties the index.
    void stop();
    bool isStarted() const;

    // The unexpired names recorded for the address; every 1000th lookup prunes.
    std::vector<std::string> lookup(const std::string& ip);
    // Drops expired entries and addresses left without entries.
    void pruneExpired();

    // Handler of dnsIPMapUpdated: reads what was committed since the last read,
    // or everything when the file was rewritten or replaced; empties the index
    // when the file is gone.
    void handleMapUpdated();
    // Handler of dnsIPMapCompacted: reopens the file and reads it whole; with
    // no file there the index is emptied.
    void handleMapCompacted();
    // Reopens and reads the file whole when the path now names another file,
    // or empties the index when the file is gone. True when it did.
    bool reopenIfReplaced();

    Index snapshot() const;
    size_t uniqueAddressCount() const;
    uint64_t lastReadOffset() const;
    uint64_t lastKnownWriteSequence() const;

    std::filesystem::path path() const;
    static uint32_t systemNow();

private:
    bool exists() const;
    bool openLocked();
    void closeLocked();
    // Empties the index and the read position.
    void forgetLocked();
    // Closes and forgets when the open file's path is gone; true when it did.
    bool forgetIfGoneLocked();
    uint64_t committedEndLocked(const DNSIPMapHeader& header) const;
    bool isReplacedLocked() const;
    void readFullLocked();
    void readIncrementalLocked();
    // 0, or the errno of a failed read (nothing indexed, the position kept).
    int readRangeLocked(uint64_t from, const DNSIPMapHeader& header, uint64_t committed);
    void pruneLocked();
    void checkLoop();

    std::filesystem::path supportDir_;
    platform::Logger logger_;
    DarwinNotificationCenter* notifications_;
    Now now_;
    std::chrono::milliseconds replacementCheckInterval_;

    mutable std::mutex mutex_;
    Index ipToDomains_;
    int fd_ = -1;
    uint64_t lastReadOffset_ = 0;
    uint64_t lastKnownWriteSequence_ = 0;
    bool isStarted_ = false;
    int64_t lookupCount_ = 0;

    // The periodic replacement check runs on a thread of its own.
    std::mutex checkMutex_;
    std::condition_variable checkWake_;
    bool checkStopping_ = false;
    std::thread checker_;
};

}  // namespace ferrow::shared
