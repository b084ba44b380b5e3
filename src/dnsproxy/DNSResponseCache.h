#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ferrow::dnsproxy {

// Upstream answers kept in memory by name, type, class and the query's
// DNSSEC bits, each until its first answer record's TTL (at most one hour)
// runs out.
//
// A store into a full cache removes every expired entry, then, if the cache
// is still full, the one that expires first. Lifetimes are whole seconds
// (0-3600), so the entries of one lifetime expire in the order they were
// stored: each lifetime keeps its entries in a list ordered by expiry, and a
// small heap over the heads of these lists finds the one that expires first.
// Lookups and stores take constant time; an eviction costs the logarithm of
// the number of distinct lifetimes held.
class DNSResponseCache {
public:
    using Clock = std::chrono::system_clock;
    using Now = std::function<Clock::time_point()>;

    // The query bits that change what an upstream answers: CD (checking
    // disabled: answers that failed validation are not withheld) and DO
    // (DNSSEC OK: signatures are included). Answers for one are never served
    // for another.
    struct Variant {
        bool checkingDisabled = false;
        bool dnssecOK = false;
    };

    static constexpr size_t defaultMaxEntries = 1000;
    static constexpr std::chrono::seconds defaultTTL{300};
    static constexpr uint32_t maxCacheTTL = 3600;

    explicit DNSResponseCache(size_t maxEntries = defaultMaxEntries, Now now = Clock::now);
    ~DNSResponseCache();
    DNSResponseCache(const DNSResponseCache&) = delete;
    DNSResponseCache& operator=(const DNSResponseCache&) = delete;

    std::optional<std::vector<uint8_t>> get(const std::string& domain, uint16_t queryType, uint16_t queryClass,
                                            Variant variant);
    // The same into `answer` (its storage reused); false when nothing is cached.
    // `left`, when given, gets the whole seconds the entry has left.
    bool get(const std::string& domain, uint16_t queryType, uint16_t queryClass, Variant variant,
             std::vector<uint8_t>& answer, std::chrono::seconds* left = nullptr);
    // Truncated answers are never stored.
    void set(const std::string& domain, uint16_t queryType, uint16_t queryClass, std::vector<uint8_t> response,
             Variant variant);
    // The same for queries without CD and DO.
    std::optional<std::vector<uint8_t>> get(const std::string& domain, uint16_t queryType, uint16_t queryClass) {
        return get(domain, queryType, queryClass, Variant{});
    }
    void set(const std::string& domain, uint16_t queryType, uint16_t queryClass, std::vector<uint8_t> response) {
        set(domain, queryType, queryClass, std::move(response), Variant{});
    }
    void clear();
    size_t size() const;

    // Lifetime of an answer: its first answer record's TTL capped at one
    // hour; nothing when it has no answer record.
    static std::optional<std::chrono::seconds> cacheTTL(const std::vector<uint8_t>& response);

private:
    struct CacheEntry {
        std::vector<uint8_t> response;
        Clock::time_point expirationTime;
        const std::string* key = nullptr;  // the index's key of this entry
        uint32_t lifetime = 0;             // seconds: the list it is in
        CacheEntry* earlier = nullptr;     // neighbours in that list, by expiry
        CacheEntry* later = nullptr;
    };
    // The entries of one lifetime, earliest expiry first.
    struct Lifetime {
        CacheEntry* first = nullptr;
        CacheEntry* last = nullptr;
        size_t heapPosition = 0;  // in heap_ while the list is not empty
    };

    static void key(std::string& into, const std::string& domain, uint16_t queryType, uint16_t queryClass,
                    Variant variant);

    // All under the exclusive lock.
    void insertLocked(CacheEntry& entry);
    // Takes the entry out of its list (not out of the index).
    void removeLocked(CacheEntry& entry);
    // Takes it out of its list and the index.
    void eraseLocked(CacheEntry& entry);
    CacheEntry* earliestLocked() const;
    bool expiresBefore(uint32_t a, uint32_t b) const;
    void siftUp(size_t position);
    void siftDown(size_t position);
    void placeInHeap(size_t position);

    size_t maxEntries_;
    Now now_;
    mutable std::shared_mutex lock_;  // lookups share it
    std::unordered_map<std::string, CacheEntry> cache_;
    std::vector<Lifetime> lifetimes_;  // by lifetime in seconds, 0-3600
    std::vector<uint32_t> heap_;       // lifetimes with entries, earliest first entry on top
};

}  // namespace ferrow::dnsproxy
