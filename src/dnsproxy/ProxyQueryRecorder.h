#pragma once

#include "dnsproxy/QueryCounter.h"
#include "dnsproxy/QueryRecorder.h"
#include "shared/DNSIPMapWriter.h"

namespace ferrow::dnsproxy {

// The proxy's recorder: outcomes go to the query counter, the addresses of
// answers to the DNS-to-IP map.
class ProxyQueryRecorder : public QueryRecorder {
public:
    ProxyQueryRecorder(QueryCounter& counter, shared::DNSIPMapWriter& map) : counter_(counter), map_(map) {}

    void recordBlocked(const std::string& domain, const std::vector<std::string>& categories) override {
        counter_.recordBlocked(domain, categories);
    }
    void recordBlockedCategories(const std::string& domain, const filter::CategoryBits& categories) override {
        counter_.recordBlockedCategories(domain, categories);
    }
    void recordAllowed(const std::string& domain, bool fromCache) override {
        counter_.recordAllowed(domain.empty() ? nullptr : &domain, fromCache);
    }
    void recordFailed(const std::string& domain) override { counter_.recordFailed(domain.empty() ? nullptr : &domain); }
    void recordAddresses(const std::string& domain, const std::vector<std::string>& addresses,
                         const std::vector<uint32_t>& ttls) override;

    // Flushes the counter and the map and stops both.
    void stop();

private:
    QueryCounter& counter_;
    shared::DNSIPMapWriter& map_;
};

}  // namespace ferrow::dnsproxy
