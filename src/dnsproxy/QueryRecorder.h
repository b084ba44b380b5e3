#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/CategoryBits.h"

namespace ferrow::dnsproxy {

// Receives the outcome of every well-formed query (query log, statistics,
// DNS-to-IP map). Called on pipeline threads; implementations are thread-safe.
class QueryRecorder {
public:
    virtual ~QueryRecorder() = default;
    virtual void recordBlocked(const std::string& domain, const std::vector<std::string>& categories) = 0;
    // The same with the categories as bits (the query path's form); by
    // default as a list in key order.
    virtual void recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories) {
        std::vector<std::string> keys;
        categories.forEachKey([&](const std::string& key) { keys.push_back(key); });
        recordBlocked(domain, keys);
    }
    virtual void recordAllowed(const std::string& domain, bool fromCache) = 0;
    virtual void recordFailed(const std::string& domain) = 0;
    // The addresses of an answer without error, with their TTLs as stored.
    virtual void recordAddresses(const std::string& domain, const std::vector<std::string>& addresses,
                                 const std::vector<uint32_t>& ttls) = 0;
};

}  // namespace ferrow::dnsproxy
