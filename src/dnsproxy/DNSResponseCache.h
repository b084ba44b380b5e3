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

    std::optional<std::vector<uint8_t>> get(const std::string& domain, uint16_t queryType, uint16_t queryClass,
                                            Variant variant);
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
        std::string domain;
        uint16_t queryType = 0;
    };

    static void key(std::string& into, const std::string& domain, uint16_t queryType, uint16_t queryClass,
                    Variant variant);

    size_t maxEntries_;
    Now now_;
    mutable std::shared_mutex lock_;  // lookups share it
    std::unordered_map<std::string, CacheEntry> cache_;
};

}  // namespace ferrow::dnsproxy
