#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/DomainVerdict.h"
#include "shared/BlockCheckResult.h"

namespace ferrow::filter {

// The filter's bounded least-recently-used cache of verdicts by name. Keys
// are taken as given; the filter passes the normalised (lower-cased) name.
//
// A cache of at least 2 × minShardSize names is split by the names' hashes
// into up to maxShards shards, each a least-recently-used cache of its part
// of the capacity under a lock of its own, so that threads checking names
// side by side rarely wait for each other; a smaller cache is one shard, one
// exact order. Entries live in slots reserved at creation and keep their
// buffers, and verdicts carry their categories as bits, so that a lookup or
// a store allocates nothing once the cache has filled.
//
// clear() starts a new generation. A verdict computed before a clear carries
// the older generation and is dropped by set(), so a reload can never be
// undone by a store that raced it.
class DomainCache {
public:
    struct Statistics {
        int64_t size = 0;
        int64_t maxSize = 0;
        int64_t hitCount = 0;
        int64_t missCount = 0;
        double hitRate = 0;
    };

    static constexpr size_t maxShards = 8;
    static constexpr int64_t minShardSize = 512;

    explicit DomainCache(int64_t maxSize);
    ~DomainCache();
    DomainCache(const DomainCache&) = delete;
    DomainCache& operator=(const DomainCache&) = delete;

    std::optional<shared::BlockCheckResult> get(std::string_view domain);
    // The same as a verdict; counted like get().
    std::optional<DomainVerdict> find(std::string_view domain);
    // The generation to pass to set() for a verdict about to be computed.
    uint64_t generation() const;
    // Stores under the current generation.
    void set(std::string_view domain, const shared::BlockCheckResult& result);
    // Stores only when no clear() happened since `generation` was read;
    // returns whether it stored.
    bool set(std::string_view domain, const shared::BlockCheckResult& result, uint64_t generation);
    // The same for a verdict of the filter (matchedDomain: the name when blocked by the list).
    bool store(std::string_view domain, const DomainVerdict& verdict, uint64_t generation);
    // Empties the cache; the counters keep their values.
    void clear();

    size_t shardCount() const { return shards_.size(); }
    Statistics statistics() const;
    // "DomainCache(size: N/M, hitRate: P%)".
    std::string debugDescription() const;

private:
    struct Shard;
    struct Stored;

    Shard& shardOf(uint64_t hash) const;
    bool storeEntry(std::string_view domain, const Stored& stored, std::optional<uint64_t> generation);

    const int64_t maxSize_;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::atomic<uint64_t> generation_{0};
};

}  // namespace ferrow::filter
