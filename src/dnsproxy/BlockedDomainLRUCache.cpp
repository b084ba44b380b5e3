#include "dnsproxy/BlockedDomainLRUCache.h"

#include <algorithm>

#include "platform/ThreadPriority.h"

namespace ferrow::dnsproxy {

void BlockedDomainLRUCache::mergeCategories(std::vector<std::string>& into, const std::vector<std::string>& more) {
    for (const auto& key : more) {
        if (std::find(into.begin(), into.end(), key) == into.end()) into.push_back(key);
    }
}

void BlockedDomainLRUCache::record(const std::string& domain, const std::vector<std::string>& categories) {
    if (auto found = index_.find(domain); found != index_.end()) {
        auto node = found->second;
        node->count += 1;
        mergeCategories(node->categories, categories);
        order_.splice(order_.begin(), order_, node);
        return;
    }
    order_.push_front(Node{domain, 1, {}});
    mergeCategories(order_.front().categories, categories);
    index_.emplace(domain, order_.begin());
    if (index_.size() > capacity_) {
        auto& last = order_.back();
        evicted_[last.domain] += last.count;
        index_.erase(last.domain);
        order_.pop_back();
    }
}

std::map<std::string, shared::StatsDatabase::BlockedDomain> BlockedDomainLRUCache::drain() {
    std::map<std::string, shared::StatsDatabase::BlockedDomain> result;
    size_t moved = 0;
    for (auto& [domain, count] : evicted_) {
        platform::ThreadPriority::yieldNow(moved);
        result.emplace_hint(result.end(), domain, shared::StatsDatabase::BlockedDomain{count, {}});
    }
    evicted_.clear();
    for (auto& node : order_) {
        auto& entry = result[node.domain];
        entry.count += node.count;
        mergeCategories(entry.categories, node.categories);
    }
    order_.clear();
    index_.clear();
    return result;
}

}  // namespace ferrow::dnsproxy
