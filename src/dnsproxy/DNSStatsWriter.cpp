#include "dnsproxy/DNSStatsWriter.h"

namespace ferrow::dnsproxy {

void DNSStatsWriter::recordFlush(const Counts& counts,
                                 const std::map<std::string, shared::StatsDatabase::BlockedDomain>& domains,
                                 std::map<std::string, int64_t> categories, shared::Date at,
                                 std::vector<shared::StatsDatabase::QueryLogEntry> entries) {
    shared::StatsDatabase::QueryBatch batch;
    batch.total = counts.total;
    batch.blocked = counts.blocked;
    batch.allowed = counts.allowed;
    batch.failed = counts.failed;
    for (const auto& [domain, blocked] : domains) {
        if (blocked.categories.empty()) batch.blockedCounts.emplace_back(domain, blocked.count);
        else batch.blockedDomains.emplace(domain, blocked);
    }
    batch.categories = std::move(categories);
    batch.categoriesAt = at;
    batch.entries = std::move(entries);
    database_.recordQueryBatch(std::move(batch));
}

}  // namespace ferrow::dnsproxy
