/*
 * Counts blocked names in a bounded recency list, with a side table for what falls out of it.
 * record moves or inserts a name at the front and, when the list is full, folds the oldest entry
 * into the side table; drain adds both together and empties them. The index keys are views into
 * the list nodes' strings, so an index entry has to go before its node's name changes.
 */
#include "dnsproxy/BlockedDomainLRUCache.h"

#include <algorithm>

namespace ferrow::dnsproxy {

void BlockedDomainLRUCache::mergeCategories(std::vector<std::string>& into, const std::vector<std::string>& more) {
    for (const auto& key : more) {
        if (std::find(into.begin(), into.end(), key) == into.end()) into.push_back(key);
    }
}

void BlockedDomainLRUCache::record(const std::string& domain, const std::vector<std::string>& categories) {
    if (auto found = index_.find(std::string_view(domain)); found != index_.end()) {
        auto node = found->second;
        node->count += 1;
        mergeCategories(node->categories, categories);
        // splice relinks the node without moving it in memory, so the iterator and the view held
        // in index_ stay valid.
        order_.splice(order_.begin(), order_, node);
        return;
    }
    // The test for an empty list lets a capacity of 0 hold one name instead of reaching for a last
    // node that does not exist.
    if (index_.size() >= capacity_ && !order_.empty()) {
        // The least recent node makes room and is used again for this name.
        auto last = std::prev(order_.end());
        index_.erase(std::string_view(last->domain));
        auto& evicted = evicted_[std::move(last->domain)];
        evicted.count += last->count;
        mergeCategories(evicted.categories, last->categories);
        last->domain = domain;
        last->count = 1;
        last->categories.clear();
        order_.splice(order_.begin(), order_, last);
    } else {
        order_.push_front(Node{domain, 1, {}});
    }
    mergeCategories(order_.front().categories, categories);
    index_.emplace(std::string_view(order_.front().domain), order_.begin());
}

std::map<std::string, shared::StatsDatabase::BlockedDomain> BlockedDomainLRUCache::drain() {
    std::map<std::string, shared::StatsDatabase::BlockedDomain> result;
    while (!evicted_.empty()) {
        auto node = evicted_.extract(evicted_.begin());
        result.emplace(std::move(node.key()), std::move(node.mapped()));
    }
    index_.clear();
    for (auto& node : order_) {
        // A name can be in both places: with capacity 2, recording a, b, c, a evicts a and then b,
        // so a drains with 1 + 1 = 2.
        auto& entry = result[std::move(node.domain)];
        entry.count += node.count;
        mergeCategories(entry.categories, node.categories);
    }
    order_.clear();
    return result;
}

}  // namespace ferrow::dnsproxy
