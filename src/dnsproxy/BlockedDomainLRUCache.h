#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/StatsDatabase.h"

namespace ferrow::dnsproxy {

// Blocked domains since the last flush, most recent first. Past `capacity`
// the least recent one is evicted; its count and categories are kept until
// the next drain. Not thread-safe.
class BlockedDomainLRUCache {
public:
    explicit BlockedDomainLRUCache(size_t capacity) : capacity_(capacity) {}

    void record(const std::string& domain, const std::vector<std::string>& categories);
    // Everything recorded since the last drain, evicted counts included; empties the cache.
    std::map<std::string, shared::StatsDatabase::BlockedDomain> drain();
    size_t size() const { return index_.size(); }
    // The names held until the next drain, evicted ones included.
    size_t held() const { return index_.size() + evicted_.size(); }

private:
    struct Node {
        std::string domain;
        int64_t count = 0;
        std::vector<std::string> categories;
    };
    static void mergeCategories(std::vector<std::string>& into, const std::vector<std::string>& more);

    size_t capacity_;
    std::list<Node> order_;  // front: most recent
    // Keyed by views of the nodes' own names.
    std::unordered_map<std::string_view, std::list<Node>::iterator> index_;
    std::unordered_map<std::string, shared::StatsDatabase::BlockedDomain> evicted_;
};

}  // namespace ferrow::dnsproxy
