#include "dnsproxy/DNSStatsWriter.h"

namespace ferrow::dnsproxy {

namespace {

const std::string countOnlyUpsert =
    "    INSERT INTO top_blocked (date, domain, count, categories)\n"
    "    VALUES (?, ?, ?, '[]')\n"
    "    ON CONFLICT(date, domain) DO UPDATE SET\n"
    "        count = count + ?";

}  // namespace

void DNSStatsWriter::recordQueryCounts(const Counts& c) {
    if (c.total < 1) return;
    database_.recordQueryCounts(c.total, c.blocked, c.allowed, c.failed);
}

void DNSStatsWriter::recordBlockedDomains(const std::map<std::string, shared::StatsDatabase::BlockedDomain>& domains) {
    std::map<std::string, shared::StatsDatabase::BlockedDomain> withCategories;
    std::vector<std::pair<std::string, int64_t>> countOnly;
    for (const auto& [domain, blocked] : domains) {
        if (blocked.categories.empty()) countOnly.emplace_back(domain, blocked.count);
        else withCategories.emplace(domain, blocked);
    }
    database_.recordBlockedDomains(withCategories);
    if (countOnly.empty() || !database_.isOpen() || database_.isReadOnly()) return;
    const int64_t day = shared::unixSeconds(shared::startOfDay(std::chrono::system_clock::now()));
    using B = shared::SQLiteBinding;
    for (const auto& [domain, count] : countOnly) {
        database_.execute(countOnlyUpsert, {B::int64(day), B::text(domain), B::int64(count), B::int64(count)});
    }
}

void DNSStatsWriter::recordCategoryBlocks(const std::map<std::string, int64_t>& counts, shared::Date at) {
    database_.recordCategoryBlocks(counts, at);
}

void DNSStatsWriter::insertQueryLogEntries(const std::vector<shared::StatsDatabase::QueryLogEntry>& entries) {
    database_.insertQueryLogEntries(entries);
}

}  // namespace ferrow::dnsproxy
