#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/BlockCheckResult.h"

namespace ferrow::filter {

// The filter's bounded least-recently-used cache of verdicts by name. Every
// operation is O(1) under one mutex. Keys are taken as given; the filter
// passes the normalised (lower-cased) name.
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

    explicit DomainCache(int64_t maxSize);
    DomainCache(const DomainCache&) = delete;
    DomainCache& operator=(const DomainCache&) = delete;

    std::optional<shared::BlockCheckResult> get(std::string_view domain);
    // The generation to pass to set() for a verdict about to be computed.
    uint64_t generation() const;
    // Stores under the current generation.
    void set(std::string_view domain, const shared::BlockCheckResult& result);
    // Stores only when no clear() happened since `generation` was read;
    // returns whether it stored.
    bool set(std::string_view domain, const shared::BlockCheckResult& result, uint64_t generation);
    // Empties the cache; the counters keep their values.
    void clear();

    Statistics statistics() const;
    // "DomainCache(size: N/M, hitRate: P%)".
    std::string debugDescription() const;

private:
    struct Entry {
        std::string domain;
        shared::BlockCheckResult result;
    };
    using Order = std::list<Entry>;

    void storeLocked(std::string_view domain, const shared::BlockCheckResult& result);

    const int64_t maxSize_;
    mutable std::mutex mutex_;
    Order order_;  // least recently used first
    std::unordered_map<std::string_view, Order::iterator> index_;  // keys view into order_
    int64_t hitCount_ = 0;
    int64_t missCount_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace ferrow::filter
