/*
 * Packs the parts of a flush into ledger batches and moves them into the database's queue. The
 * counts go in with the urgent flag set, names and log entries without it.
 */
#include "dnsproxy/DNSStatsWriter.h"

namespace ferrow::dnsproxy {

void DNSStatsWriter::recordCounts(const Counts& counts, std::map<std::string, int64_t> categories, shared::Date at) {
    shared::StatsDatabase::QueryBatch batch;
    batch.total = counts.total;
    batch.blocked = counts.blocked;
    batch.allowed = counts.allowed;
    batch.failed = counts.failed;
    batch.categories = std::move(categories);
    batch.categoriesAt = at;
    batch.ledger = true;
    batch.rowsOwed = counts.rowsOwed;
    batch.namesOwed = counts.namesOwed;
    database_.recordQueryBatch(std::move(batch), true);
}

void DNSStatsWriter::recordNames(std::map<std::string, shared::StatsDatabase::BlockedDomain> domains) {
    shared::StatsDatabase::QueryBatch batch;
    batch.ledger = true;
    size_t names = 0;
    while (!domains.empty()) {
        // Extracting moves the name and its data out without a copy, and lets the test below see
        // when the last one is taken.
        auto node = domains.extract(domains.begin());
        if (node.mapped().categories.empty()) {
            batch.blockedCounts.emplace_back(std::move(node.key()), node.mapped().count);
        } else {
            batch.blockedDomains.insert(batch.blockedDomains.end(), std::move(node));
        }
        // 2500 names go out as 1024, 1024 and 452; an empty map sends nothing.
        if (++names % namesPerBatch == 0 || domains.empty()) {
            database_.recordQueryBatch(std::move(batch));
            // The batch was moved from, so it starts afresh and needs its ledger mark again.
            batch = {};
            batch.ledger = true;
        }
    }
}

void DNSStatsWriter::recordLog(std::vector<shared::StatsDatabase::QueryLogEntry> entries) {
    shared::StatsDatabase::QueryBatch batch;
    batch.ledger = true;
    batch.entries = std::move(entries);
    database_.recordQueryBatch(std::move(batch));
}

}  // namespace ferrow::dnsproxy
