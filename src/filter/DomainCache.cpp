#include "filter/DomainCache.h"

#include <algorithm>
#include <cstdio>

namespace ferrow::filter {

DomainCache::DomainCache(int64_t maxSize) : maxSize_(maxSize) {
    index_.reserve(static_cast<size_t>(std::clamp<int64_t>(maxSize, 0, 1 << 20)));
}

std::optional<shared::BlockCheckResult> DomainCache::get(std::string_view domain) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(domain);
    if (it == index_.end()) {
        ++missCount_;
        return std::nullopt;
    }
    order_.splice(order_.end(), order_, it->second);
    ++hitCount_;
    return it->second->result;
}

uint64_t DomainCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void DomainCache::set(std::string_view domain, const shared::BlockCheckResult& result) {
    std::lock_guard lock(mutex_);
    storeLocked(domain, result);
}

bool DomainCache::set(std::string_view domain, const shared::BlockCheckResult& result, uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    storeLocked(domain, result);
    return true;
}

void DomainCache::storeLocked(std::string_view domain, const shared::BlockCheckResult& result) {
    auto it = index_.find(domain);
    if (it != index_.end()) {
        order_.splice(order_.end(), order_, it->second);
        it->second->result = result;
        return;
    }
    if (static_cast<int64_t>(index_.size()) >= maxSize_ && !order_.empty()) {
        index_.erase(order_.front().domain);
        order_.pop_front();
    }
    order_.push_back(Entry{std::string(domain), result});
    auto last = std::prev(order_.end());
    index_.emplace(last->domain, last);
}

void DomainCache::clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
    ++generation_;
}

DomainCache::Statistics DomainCache::statistics() const {
    std::lock_guard lock(mutex_);
    Statistics s;
    s.size = static_cast<int64_t>(index_.size());
    s.maxSize = maxSize_;
    s.hitCount = hitCount_;
    s.missCount = missCount_;
    int64_t total = hitCount_ + missCount_;
    s.hitRate = total < 1 ? 0.0 : static_cast<double>(hitCount_) / static_cast<double>(total);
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
