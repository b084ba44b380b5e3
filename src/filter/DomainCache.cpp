/*
 * Keeps recent verdicts by name in separate shards, each a least-recently-used cache behind its
 * own mutex. The hash of a name picks the shard and the slot where the search in its table starts;
 * the table yields an entry index, and entries are linked by index in order of use. A hit moves
 * its entry to the newest end, and a new name in a full shard takes over the oldest entry. A
 * caller that works out a verdict itself reads the generation beforehand and hands it back when
 * storing, so a result begun before a clear is refused.
 */
#include "filter/DomainCache.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace ferrow::filter {

// What an entry holds besides its name: the verdict and where matchedDomain points.
struct DomainCache::Stored {
    // `name` means the matched domain equals the entry's own name; the text is then not stored
    // again but rebuilt from the name asked for.
    enum class Matched : uint8_t { none, name, other };
    DomainVerdict verdict;
    Matched matched = Matched::none;
    std::string other;

    static Stored of(std::string_view domain, const shared::BlockCheckResult& result) {
        Stored stored{DomainVerdict::of(result), Matched::none, {}};
        if (result.matchedDomain) {
            if (*result.matchedDomain == domain) {
                stored.matched = Matched::name;
            } else {
                stored.matched = Matched::other;
                stored.other = *result.matchedDomain;
            }
        }
        return stored;
    }
    shared::BlockCheckResult result(std::string_view domain) const {
        shared::BlockCheckResult result{verdict.outcome, verdict.categories.keys(), std::nullopt};
        if (matched == Matched::name) result.matchedDomain = std::string(domain);
        if (matched == Matched::other) result.matchedDomain = other;
        return result;
    }
};

// One least-recently-used cache: entries in slots reserved at creation, linked
// from the oldest to the newest use, found through an open-addressing table.
struct DomainCache::Shard {
    // Marks both an empty table slot and the end of the use list.
    static constexpr uint32_t none = UINT32_MAX;

    struct Entry {
        std::string name;
        uint64_t hash = 0;
        Stored stored;
        uint32_t older = none, newer = none;
    };

    explicit Shard(size_t capacity) : capacity(capacity) {
        // A power of two, so that masking can replace the remainder, and at least twice the
        // capacity, so that empty slots always remain to end a probe. A capacity of 312 needs 624
        // slots and gets 1024.
        size_t slots = 8;
        while (slots < 2 * std::max<size_t>(capacity, 1)) slots <<= 1;
        table.assign(slots, none);
        entries.reserve(std::max<size_t>(capacity, 1));
    }

    size_t next(size_t slot) const { return (slot + 1) & (table.size() - 1); }
    size_t home(uint64_t hash) const { return hash & (table.size() - 1); }

    // Comparing the hash first spares most string comparisons; an empty slot proves the name
    // absent, which holds because removal leaves no gaps in a probe run.
    uint32_t find(std::string_view name, uint64_t hash) const {
        for (size_t slot = home(hash);; slot = next(slot)) {
            const uint32_t index = table[slot];
            if (index == none) return none;
            if (entries[index].hash == hash && entries[index].name == name) return index;
        }
    }

    // A missing neighbour means the entry is at that end of the list, so `oldest` or `newest` is
    // moved instead. The entry must be linked when this is called.
    void unlink(uint32_t index) {
        auto& entry = entries[index];
        (entry.older == none ? oldest : entries[entry.older].newer) = entry.newer;
        (entry.newer == none ? newest : entries[entry.newer].older) = entry.older;
        entry.older = entry.newer = none;
    }

    void linkNewest(uint32_t index) {
        auto& entry = entries[index];
        entry.older = newest;
        entry.newer = none;
        (newest == none ? oldest : entries[newest].newer) = index;
        newest = index;
    }

    void touch(uint32_t index) {
        if (index == newest) return;
        unlink(index);
        linkNewest(index);
    }

    // Linear probing without tombstones: the entries after the hole move back into it.
    void removeFromTable(uint32_t index) {
        // The index must be in the table, or this search would not end. It relies on the entry's
        // old hash, so it has to run before the entry is reused.
        size_t hole = home(entries[index].hash);
        while (table[hole] != index) hole = next(hole);
        const size_t mask = table.size() - 1;
        for (size_t slot = next(hole);; slot = next(slot)) {
            const uint32_t other = table[slot];
            if (other == none) break;
            const size_t otherHome = home(entries[other].hash);
            // Moves an entry only if its home is not after the hole, counting round the end of the
            // table. With 8 slots, a hole at 2 and an entry at 4: home 1 gives 3 >= 2 and it
            // moves; home 3 gives 1 >= 2, false, and it stays, since a search from 3 would never
            // pass slot 2.
            if (((slot - otherHome) & mask) >= ((slot - hole) & mask)) {
                table[hole] = other;
                hole = slot;
            }
        }
        table[hole] = none;
    }

    // The entry for a name not held yet, in the slot of the oldest when full.
    uint32_t add(std::string_view name, uint64_t hash) {
        uint32_t index;
        // A capacity of 0 still holds one entry, so `oldest` is a valid index whenever this branch
        // is taken.
        if (entries.size() >= std::max<size_t>(capacity, 1)) {
            index = oldest;
            unlink(index);
            removeFromTable(index);
        } else {
            index = static_cast<uint32_t>(entries.size());
            entries.emplace_back();
        }
        // A reused entry still carries the previous name's verdict; storeEntry overwrites it under
        // the same lock.
        auto& entry = entries[index];
        entry.name.assign(name);
        entry.hash = hash;
        size_t slot = home(hash);
        while (table[slot] != none) slot = next(slot);
        table[slot] = index;
        linkNewest(index);
        return index;
    }

    void clear() {
        // The vector keeps its reserved memory, and the hit and miss counts carry on across a
        // clear.
        entries.clear();
        std::fill(table.begin(), table.end(), none);
        oldest = newest = none;
    }

    mutable std::mutex mutex;
    const size_t capacity;
    std::vector<Entry> entries;
    std::vector<uint32_t> table;  // entry indices by hash
    uint32_t oldest = none, newest = none;
    int64_t hits = 0, misses = 0;
};

DomainCache::DomainCache(int64_t maxSize) : maxSize_(maxSize) {
    // A negative size counts as 0 here, while statistics report the size as it was given.
    const size_t capacity = static_cast<size_t>(std::clamp<int64_t>(maxSize, 0, int64_t(1) << 24));
    const size_t count = std::clamp<size_t>(capacity / minShardSize, 1, maxShards);
    for (size_t i = 0; i < count; ++i) {
        // The capacity spread evenly; the first shards take the remainder.
        shards_.push_back(std::make_unique<Shard>(capacity / count + (i < capacity % count ? 1 : 0)));
    }
}

DomainCache::~DomainCache() = default;

// Using the same bits for both would give the names of one shard similar home slots and lengthen
// the probes.
DomainCache::Shard& DomainCache::shardOf(uint64_t hash) const {
    // The table slot comes from the low bits, the shard from the high ones.
    return *shards_[(hash >> 48) % shards_.size()];
}

// Even a lookup needs the exclusive lock, because a hit relinks the entry and the counters change.
std::optional<DomainVerdict> DomainCache::find(std::string_view domain) {
    const uint64_t hash = std::hash<std::string_view>{}(domain);
    auto& shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    const uint32_t index = shard.find(domain, hash);
    if (index == Shard::none) {
        ++shard.misses;
        return std::nullopt;
    }
    shard.touch(index);
    ++shard.hits;
    return shard.entries[index].stored.verdict;
}

// Unlike find, this builds the full result, with category keys and matched domain as text.
std::optional<shared::BlockCheckResult> DomainCache::get(std::string_view domain) {
    const uint64_t hash = std::hash<std::string_view>{}(domain);
    auto& shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    const uint32_t index = shard.find(domain, hash);
    if (index == Shard::none) {
        ++shard.misses;
        return std::nullopt;
    }
    shard.touch(index);
    ++shard.hits;
    return shard.entries[index].stored.result(domain);
}

// To be read before the verdict is worked out; read afterwards, it would let a result based on old
// state pass the check in storeEntry.
uint64_t DomainCache::generation() const { return generation_.load(); }

void DomainCache::set(std::string_view domain, const shared::BlockCheckResult& result) {
    storeEntry(domain, Stored::of(domain, result), std::nullopt);
}

bool DomainCache::set(std::string_view domain, const shared::BlockCheckResult& result, uint64_t generation) {
    return storeEntry(domain, Stored::of(domain, result), generation);
}

bool DomainCache::store(std::string_view domain, const DomainVerdict& verdict, uint64_t generation) {
    // No matched domain is passed in, so for a list block the name itself is recorded as the
    // match.
    const auto matched = verdict.outcome == shared::BlockResult::blockedByList ? Stored::Matched::name
                                                                               : Stored::Matched::none;
    return storeEntry(domain, Stored{verdict, matched, {}}, generation);
}

bool DomainCache::storeEntry(std::string_view domain, const Stored& stored, std::optional<uint64_t> generation) {
    const uint64_t hash = std::hash<std::string_view>{}(domain);
    auto& shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    // Read under the shard's lock: clear() moves the generation on before it empties the shards.
    if (generation && *generation != generation_.load()) return false;
    uint32_t index = shard.find(domain, hash);
    if (index == Shard::none) {
        index = shard.add(domain, hash);
    } else {
        shard.touch(index);
    }
    shard.entries[index].stored = stored;
    return true;
}

void DomainCache::clear() {
    // Must come before the emptying. A store that still sees the old number holds its shard's
    // lock, so this loop reaches that shard later and removes the entry; a store after the
    // emptying sees the new number and is refused.
    ++generation_;
    for (auto& shard : shards_) {
        std::lock_guard lock(shard->mutex);
        shard->clear();
    }
}

DomainCache::Statistics DomainCache::statistics() const {
    Statistics s;
    s.maxSize = maxSize_;
    // Shards are locked one after another, so under load the totals need not belong to a single
    // moment.
    for (const auto& shard : shards_) {
        std::lock_guard lock(shard->mutex);
        s.size += static_cast<int64_t>(shard->entries.size());
        s.hitCount += shard->hits;
        s.missCount += shard->misses;
    }
    int64_t total = s.hitCount + s.missCount;
    // Before the first lookup the rate is 0 and nothing is divided by zero; 3 hits and 1 miss give
    // 0.75, printed as 75.0%.
    s.hitRate = total < 1 ? 0.0 : static_cast<double>(s.hitCount) / static_cast<double>(total);
    return s;
}

std::string DomainCache::debugDescription() const {
    Statistics s = statistics();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f%%", s.hitRate * 100.0);
    return "DomainCache(size: " + std::to_string(s.size) + "/" + std::to_string(s.maxSize) + ", hitRate: " + rate +
           ")";
}

}  // namespace ferrow::filter
