#include "dnsproxy/DNSResponseCache.h"

#include <algorithm>
#include <cstdio>

#include "dnsproxy/DNSMessage.h"

namespace ferrow::dnsproxy {

DNSResponseCache::DNSResponseCache(size_t maxEntries, Now now) : maxEntries_(maxEntries), now_(std::move(now)) {}

void DNSResponseCache::key(std::string& result, const std::string& domain, uint16_t queryType, uint16_t queryClass,
                           Variant variant) {
    result.clear();
    for (char c : domain) result.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    char numbers[24];
    int length = std::snprintf(numbers, sizeof numbers, ":%u:%u:%c%c", unsigned(queryType), unsigned(queryClass),
                               variant.checkingDisabled ? 'C' : '-', variant.dnssecOK ? 'D' : '-');
    result.append(numbers, static_cast<size_t>(length));
}

std::optional<std::chrono::seconds> DNSResponseCache::cacheTTL(const std::vector<uint8_t>& response) {
    if (response.size() < DNSMessage::headerSize + 1) return std::nullopt;
    auto ttl = DNSMessage::firstAnswerTTL(response);
    if (!ttl) return std::nullopt;
    return std::chrono::seconds(std::min(*ttl, maxCacheTTL));
}

std::optional<std::vector<uint8_t>> DNSResponseCache::get(const std::string& domain, uint16_t queryType,
                                                          uint16_t queryClass, Variant variant) {
    thread_local std::string k;  // keeps its buffer from query to query
    key(k, domain, queryType, queryClass, variant);
    auto now = now_();
    {
        std::shared_lock guard(lock_);
        auto it = cache_.find(k);
        if (it == cache_.end()) return std::nullopt;
        if (now <= it->second.expirationTime) return it->second.response;
    }
    std::unique_lock guard(lock_);
    auto it = cache_.find(k);
    if (it != cache_.end() && now > it->second.expirationTime) cache_.erase(it);
    return std::nullopt;
}

void DNSResponseCache::set(const std::string& domain, uint16_t queryType, uint16_t queryClass,
                           std::vector<uint8_t> response, Variant variant) {
    if (response.size() >= 3 && (response[2] & 0x02)) return;  // truncated
    auto lifetime = cacheTTL(response).value_or(defaultTTL);
    auto now = now_();
    CacheEntry entry{std::move(response), now + lifetime, domain, queryType};
    std::string k;
    key(k, domain, queryType, queryClass, variant);
    std::unique_lock guard(lock_);
    if (cache_.size() >= maxEntries_ && !cache_.contains(k)) {
        std::erase_if(cache_, [&](const auto& item) { return item.second.expirationTime <= now; });
        if (cache_.size() >= maxEntries_) {
            auto earliest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
                return a.second.expirationTime < b.second.expirationTime;
            });
            cache_.erase(earliest);
        }
    }
    cache_.insert_or_assign(std::move(k), std::move(entry));
}

void DNSResponseCache::clear() {
    std::unique_lock guard(lock_);
    cache_.clear();
}

size_t DNSResponseCache::size() const {
    std::shared_lock guard(lock_);
    return cache_.size();
}

}  // namespace ferrow::dnsproxy
