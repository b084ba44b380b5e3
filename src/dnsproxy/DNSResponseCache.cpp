/*
 * Keeps answers in one string-keyed map whose entries are also linked in place into per-lifetime
 * lists, with a heap of lifetimes ranking those lists by their first entry's expiry. get() copies
 * an answer out under the shared lock and takes the exclusive lock only to drop an expired entry;
 * set() picks a lifetime, makes room and relinks the entry. The links and key pointers are raw
 * addresses into the map, which holds because unordered_map does not move its elements on a
 * rehash. The list and heap helpers take no lock themselves.
 */
#include "dnsproxy/DNSResponseCache.h"

#include <algorithm>

#include "dnsproxy/DNSMessage.h"

namespace ferrow::dnsproxy {

// lifetimes_ gets 3601 slots, so a lifetime in seconds is its own index and is used without a
// bounds check.
DNSResponseCache::DNSResponseCache(size_t maxEntries, Now now)
    : maxEntries_(maxEntries), now_(std::move(now)), lifetimes_(maxCacheTTL + 1) {
    // The reservation stops at 1048576 buckets' worth, so a very large limit does not claim its
    // memory up front.
    cache_.reserve(std::min<size_t>(maxEntries_ + 1, 1 << 20));
}

DNSResponseCache::~DNSResponseCache() = default;

// Only ASCII letters are folded, since DNS names compare without regard to case. "Example.COM"
// with type 28, class 1 and only DO set gives "example.com:28:1:-D".
void DNSResponseCache::key(std::string& result, const std::string& domain, uint16_t queryType, uint16_t queryClass,
                           Variant variant) {
    result.clear();
    for (char c : domain) result.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    // ":<type>:<class>:" and the two bits, as "%u" would write the numbers.
    auto number = [&](unsigned value) {
        char digits[8];
        size_t length = 0;
        // Digits come out lowest first and are pushed in reverse; testing after the first digit
        // makes 0 come out as "0".
        do {
            digits[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        result.push_back(':');
        while (length > 0) result.push_back(digits[--length]);
    };
    number(queryType);
    number(queryClass);
    result.push_back(':');
    result.push_back(variant.checkingDisabled ? 'C' : '-');
    result.push_back(variant.dnssecOK ? 'D' : '-');
}

std::optional<std::chrono::seconds> DNSResponseCache::cacheTTL(const std::vector<uint8_t>& response) {
    if (response.size() < DNSMessage::headerSize + 1) return std::nullopt;
    auto ttl = DNSMessage::firstAnswerTTL(response);
    if (!ttl) return std::nullopt;
    // A TTL of 86400 becomes 3600. The cap also keeps the result a valid index into lifetimes_.
    return std::chrono::seconds(std::min(*ttl, maxCacheTTL));
}

std::optional<std::vector<uint8_t>> DNSResponseCache::get(const std::string& domain, uint16_t queryType,
                                                          uint16_t queryClass, Variant variant) {
    std::vector<uint8_t> answer;
    if (!get(domain, queryType, queryClass, variant, answer)) return std::nullopt;
    return answer;
}

bool DNSResponseCache::get(const std::string& domain, uint16_t queryType, uint16_t queryClass, Variant variant,
                           std::vector<uint8_t>& answer, std::chrono::seconds* left) {
    thread_local std::string k;  // keeps its buffer from query to query
    key(k, domain, queryType, queryClass, variant);
    auto now = now_();
    {
        std::shared_lock guard(lock_);
        auto it = cache_.find(k);
        if (it == cache_.end()) return false;
        if (now <= it->second.expirationTime) {
            answer.assign(it->second.response.begin(), it->second.response.end());
            // Rounded down, so 2.9 seconds left is reported as 2; the test above keeps it from
            // going negative.
            if (left) *left = std::chrono::floor<std::chrono::seconds>(it->second.expirationTime - now);
            return true;
        }
    }
    // A shared lock cannot be upgraded, so another thread may have replaced or erased the entry in
    // between. It is looked up and tested again, and a fresh replacement stays.
    std::unique_lock guard(lock_);
    auto it = cache_.find(k);
    if (it != cache_.end() && now > it->second.expirationTime) eraseLocked(it->second);
    return false;
}

void DNSResponseCache::set(const std::string& domain, uint16_t queryType, uint16_t queryClass,
                           std::vector<uint8_t> response, Variant variant) {
    if (response.size() >= 3 && (response[2] & 0x02)) return;  // truncated
    // An answer without an answer record, such as a name that does not exist, is kept for the
    // default 300 seconds.
    const auto lifetime = cacheTTL(response).value_or(defaultTTL);
    const auto now = now_();
    std::string k;
    key(k, domain, queryType, queryClass, variant);
    std::unique_lock guard(lock_);
    auto found = cache_.find(k);
    // Replacing an entry under an existing key needs no room, so nothing is evicted for it.
    if (found == cache_.end() && cache_.size() >= maxEntries_) {
        // Every expired entry, then the one closest to expiry.
        while (auto* earliest = earliestLocked()) {
            // The heap yields entries by expiry, so the first one still alive ends the sweep.
            if (earliest->expirationTime > now) break;
            eraseLocked(*earliest);
        }
        if (cache_.size() >= maxEntries_) {
            if (auto* earliest = earliestLocked()) eraseLocked(*earliest);
        }
    }
    if (found == cache_.end()) {
        found = cache_.try_emplace(std::move(k)).first;
        // Points at the map's own copy of the key, which lives as long as the entry; eraseLocked()
        // finds the entry through it.
        found->second.key = &found->first;
    } else {
        // Must come before the fields change: removeLocked() finds the list by the old lifetime,
        // and the heap is ordered by the old expiry.
        removeLocked(found->second);
    }
    auto& entry = found->second;
    entry.response = std::move(response);
    entry.expirationTime = now + lifetime;
    entry.lifetime = static_cast<uint32_t>(lifetime.count());
    insertLocked(entry);
}

void DNSResponseCache::clear() {
    std::unique_lock guard(lock_);
    cache_.clear();
    // Only lifetimes in the heap have entries, so resetting these leaves every list empty without
    // walking all the slots.
    for (uint32_t lifetime : heap_) lifetimes_[lifetime] = Lifetime{};
    heap_.clear();
}

size_t DNSResponseCache::size() const {
    std::shared_lock guard(lock_);
    return cache_.size();
}

void DNSResponseCache::eraseLocked(CacheEntry& entry) {
    // Looked up first and erased by iterator, because the key that entry.key points to is
    // destroyed with the entry. The reference is dead afterwards.
    auto it = cache_.find(*entry.key);
    removeLocked(entry);
    cache_.erase(it);
}

DNSResponseCache::CacheEntry* DNSResponseCache::earliestLocked() const {
    return heap_.empty() ? nullptr : lifetimes_[heap_.front()].first;
}

void DNSResponseCache::insertLocked(CacheEntry& entry) {
    auto& list = lifetimes_[entry.lifetime];
    const bool wasEmpty = list.first == nullptr;
    // Stores come in time order, so the new entry belongs at the end; only a
    // clock set back puts it further forward.
    CacheEntry* before = list.last;
    while (before && before->expirationTime > entry.expirationTime) before = before->earlier;
    entry.earlier = before;
    entry.later = before ? before->later : list.first;
    (entry.earlier ? entry.earlier->later : list.first) = &entry;
    (entry.later ? entry.later->earlier : list.last) = &entry;
    // A list that was empty enters the heap at the end and rises to its place. Otherwise the heap
    // changes only if the new entry became the first, which can only move its list up.
    if (wasEmpty) {
        list.heapPosition = heap_.size();
        heap_.push_back(entry.lifetime);
        siftUp(list.heapPosition);
    } else if (list.first == &entry) {
        siftUp(list.heapPosition);
    }
}

void DNSResponseCache::removeLocked(CacheEntry& entry) {
    auto& list = lifetimes_[entry.lifetime];
    // Read before relinking, which overwrites list.first. Removing any other entry leaves the
    // heap's order as it was.
    const bool wasFirst = list.first == &entry;
    (entry.earlier ? entry.earlier->later : list.first) = entry.later;
    (entry.later ? entry.later->earlier : list.last) = entry.earlier;
    entry.earlier = entry.later = nullptr;
    if (!wasFirst) return;
    const size_t position = list.heapPosition;
    if (list.first) {
        siftDown(position);  // its first entry now expires later
        return;
    }
    // The list is empty: its place in the heap goes to the last one.
    const uint32_t moved = heap_.back();
    heap_.pop_back();
    // If the emptied list was itself last in the heap, dropping the last element was all that was
    // needed.
    if (position < heap_.size()) {
        heap_[position] = moved;
        lifetimes_[moved].heapPosition = position;
        placeInHeap(position);
    }
}

// Both lists must have an entry, since their first ones are dereferenced; an emptied list
// therefore leaves the heap before anything is compared.
bool DNSResponseCache::expiresBefore(uint32_t a, uint32_t b) const {
    return lifetimes_[a].first->expirationTime < lifetimes_[b].first->expirationTime;
}

// An element moved in from the end can belong above or below its new place. With expiries 1, 10,
// 2, 11, 12, 3, 4, emptying position 3 puts 4 there, under the 10 at position 1, so it has to
// rise.
void DNSResponseCache::placeInHeap(size_t position) {
    if (position > 0 && expiresBefore(heap_[position], heap_[(position - 1) / 2])) {
        siftUp(position);
    } else {
        siftDown(position);
    }
}

void DNSResponseCache::siftUp(size_t position) {
    while (position > 0) {
        const size_t parent = (position - 1) / 2;
        if (!expiresBefore(heap_[position], heap_[parent])) break;
        std::swap(heap_[position], heap_[parent]);
        // Every swap must update both stored positions, or a later removal would start from the
        // wrong heap slot.
        lifetimes_[heap_[position]].heapPosition = position;
        lifetimes_[heap_[parent]].heapPosition = parent;
        position = parent;
    }
}

void DNSResponseCache::siftDown(size_t position) {
    for (;;) {
        size_t smallest = position;
        // The children of position 2 are 5 and 6; the bound on heap_.size() covers a node with one
        // child or none.
        for (size_t child = 2 * position + 1; child <= 2 * position + 2 && child < heap_.size(); ++child) {
            if (expiresBefore(heap_[child], heap_[smallest])) smallest = child;
        }
        if (smallest == position) return;
        std::swap(heap_[position], heap_[smallest]);
        lifetimes_[heap_[position]].heapPosition = position;
        lifetimes_[heap_[smallest]].heapPosition = smallest;
        position = smallest;
    }
}

}  // namespace ferrow::dnsproxy
