/*
 * Adds connection counts, traffic and application names to stats.db through upserts run as jobs on
 * the connection's queue. Connection counts go through writeBatch and are not kept here
 * afterwards. Traffic and names go through tryWrite, whose returned text is empty on success;
 * after a failure they are merged into the held maps, and the next traffic transaction writes them
 * together with the new increments. The held maps are changed on the queue, which is why they have
 * no lock, and finish() must run there too, as the last attempt. Queued jobs use this object, so
 * it has to outlive them.
 */
#include "shared/AppStatsWriter.h"

#include "shared/SqliteDatabase.h"

namespace ferrow::shared {

namespace {

using B = SQLiteBinding;

// Each amount is bound twice, once for a new row and once for the addition to a stored one. A row
// holding 100 received bytes that gets 40 more ends at 140.
const std::string appRawBandwidthUpsert =
    "INSERT INTO app_stats_raw (timestamp, signing_id, bytes_rx, bytes_tx)\n"
    "VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n"
    "bytes_rx = bytes_rx + ?,\n"
    "bytes_tx = bytes_tx + ?";
// A null name keeps the stored one, because COALESCE then falls back to the column. first_seen is
// missing from the update part, so it keeps the time of the first insert.
const std::string appMetadataUpsert =
    "INSERT INTO app_metadata (signing_id, display_name, bundle_identifier, first_seen, last_seen)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(signing_id) DO UPDATE SET\n"
    "display_name = COALESCE(?, display_name),\n"
    "bundle_identifier = COALESCE(?, bundle_identifier),\n"
    "last_seen = ?";

// The SQL null made here for an unknown name is what lets the upsert keep a name it already has.
B optionalText(const std::optional<std::string>& text) {
    if (text) return B::text(*text);
    return B::null();
}

// "<signing id>|<domain>" split at the first "|"; empty pieces are left out
// and do not count as the split.
std::optional<std::pair<std::string, std::string>> splitDomainKey(const std::string& key) {
    // "app|a.com" gives "app" and "a.com", and "||app|a.com" gives the same since leading bars are
    // skipped. "app" and "app|" give nothing. Bars after the split stay in the domain, so "app||x"
    // yields "|x".
    size_t start = 0;
    while (start < key.size()) {
        const size_t bar = key.find('|', start);
        if (bar == std::string::npos) return std::nullopt;
        if (bar > start) {
            if (bar + 1 >= key.size()) return std::nullopt;
            return std::pair(key.substr(start, bar - start), key.substr(bar + 1));
        }
        start = bar + 1;
    }
    return std::nullopt;
}

// Binds five values for the insert and then three for the update, in the order of the statement's
// placeholders. The caller supplies the transaction.
void writeAppMetadata(SqliteDatabase& db, const std::string& signingId, const AppMetadata& names, int64_t now) {
    db.withStatement(appMetadataUpsert, [&](SqliteStatement& s) {
        s.bindAll({B::text(signingId), optionalText(names.displayName), optionalText(names.bundleIdentifier),
                   B::int64(now), B::int64(now), optionalText(names.displayName), optionalText(names.bundleIdentifier),
                   B::int64(now)});
        s.step();
    });
}

}  // namespace

const std::string AppStatsWriter::connectionsUpsert =
    "    INSERT INTO app_stats_raw (timestamp, signing_id, connections, blocked)\n"
    "    VALUES (?, ?, ?, ?)\n"
    "    ON CONFLICT(timestamp, signing_id) DO UPDATE SET\n"
    "    connections = connections + ?,\n"
    "    blocked = blocked + ?";
const std::string AppStatsWriter::domainConnectionsUpsert =
    "    INSERT INTO app_domain_stats (date, signing_id, domain, connections, blocked)\n"
    "    VALUES (?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(date, signing_id, domain) DO UPDATE SET\n"
    "    connections = connections + ?,\n"
    "    blocked = blocked + ?";

AppStatsWriter::AppStatsWriter(StatsConnection& connection) : connection_(connection) {}

void AppStatsWriter::finish() {
    // Held names alone are reason enough to write: the traffic map is then empty and the
    // transaction carries just the names.
    if (!heldBandwidth_.empty() || !heldMetadata_.empty()) writeBandwidth(std::move(heldBandwidth_), true);
}

void AppStatsWriter::recordAppStats(const std::map<std::string, ConnectionCounts>& counts) {
    if (counts.empty()) return;
    // The counts are captured by copy because the job may run after the caller's map is gone.
    connection_.queue().async([this, counts] {
        // Integer division rounds down to a ten-second step, so 1234567 becomes 1234560 and writes
        // within one step add to the same row. The clock is read when the job runs, not when it
        // was queued.
        const int64_t bucket = unixSeconds(connection_.now()) / 10 * 10;
        connection_.writeBatch([&](SqliteDatabase& db) {
            for (const auto& item : counts) {
                const auto& signingId = item.first;
                const auto& c = item.second;
                db.withStatement(connectionsUpsert, [&](SqliteStatement& s) {
                    s.bindAll({B::int64(bucket), B::text(signingId), B::int64(c.total), B::int64(c.blocked),
                               B::int64(c.total), B::int64(c.blocked)});
                    s.step();
                });
            }
        });
    });
}

void AppStatsWriter::recordAppDomainStats(const std::map<std::string, ConnectionCounts>& counts) {
    if (counts.empty()) return;
    connection_.queue().async([this, counts] {
        // The start of the day is part of the row's key, so counts from one day gather in one row
        // per application and domain.
        const int64_t day = unixSeconds(startOfDay(connection_.now()));
        connection_.writeBatch([&](SqliteDatabase& db) {
            for (const auto& item : counts) {
                const auto& key = item.first;
                const auto& c = item.second;
                const auto parts = splitDomainKey(key);
                // A key that does not split is passed over, and the other entries are still
                // written.
                if (!parts) continue;
                db.withStatement(domainConnectionsUpsert, [&](SqliteStatement& s) {
                    s.bindAll({B::int64(day), B::text(parts->first), B::text(parts->second), B::int64(c.total),
                               B::int64(c.blocked), B::int64(c.total), B::int64(c.blocked)});
                    s.step();
                });
            }
        });
    });
}

void AppStatsWriter::recordBandwidth(const std::map<std::string, Bandwidth>& increments) {
    if (increments.empty() || connection_.role() == StatsConnection::Role::reader) return;
    connection_.queue().async([this, increments] {
        // Increments kept from failed writes go in with these, under this step.
        auto all = std::move(heldBandwidth_);
        // A moved-from map has no guaranteed content, so it is emptied explicitly before failures
        // can be merged into it again.
        heldBandwidth_.clear();
        // Held and new amounts become one sum per application: 100 held and 40 new bytes are
        // written as 140.
        for (const auto& [signingId, b] : increments) {
            auto& sum = all[signingId];
            sum.rx += b.rx;
            sum.tx += b.tx;
        }
        writeBandwidth(std::move(all));
    });
}

void AppStatsWriter::writeBandwidth(std::map<std::string, Bandwidth> increments, bool final) {
    // One reading of the clock serves both the names' times and the traffic's step.
    const int64_t now = unixSeconds(connection_.now());
    const int64_t bucket = now / 10 * 10;
    const std::string failure = connection_.tryWrite(
        [&](SqliteDatabase& db) {
            // Names whose own write failed come first, as they would have.
            for (const auto& [signingId, names] : heldMetadata_) writeAppMetadata(db, signingId, names, now);
            for (const auto& item : increments) {
                const auto& signingId = item.first;
                const auto& b = item.second;
                db.withStatement(appRawBandwidthUpsert, [&](SqliteStatement& s) {
                    s.bindAll({B::int64(bucket), B::text(signingId), B::int64(b.rx), B::int64(b.tx), B::int64(b.rx),
                               B::int64(b.tx)});
                    s.step();
                });
            }
        },
        SqliteDatabase::defaultBusyTimeout);
    if (failure.empty()) {
        if (!connection_.holdingQueries) connection_.noteWritten();
        // The held names were part of this transaction, so they can go now; after a failure they
        // stay for the next attempt. Clearing the flag lets a later overflow be logged again.
        heldMetadata_.clear();
        bandwidthOverBound_ = false;
        return;
    }
    // No further write follows the stop, so the loss is logged instead of being held.
    if (final) {
        connection_.logger().error(
            "The traffic of %zu applications could not be written to stats.db before the stop (%s)", increments.size(),
            failure.c_str());
        return;
    }
    connection_.noteNotWritten(failure);
    keepBandwidth(std::move(increments));
}

void AppStatsWriter::keepBandwidth(std::map<std::string, Bandwidth> increments) {
    for (auto& [signingId, b] : increments) {
        // At the bound, applications already held keep adding up; just new signing ids are left
        // out.
        if (heldBandwidth_.size() >= maxHeldApplications && !heldBandwidth_.count(signingId)) {
            if (!bandwidthOverBound_) {
                connection_.logger().error(
                    "Traffic of more than %zu applications waits for stats.db: that of further ones is left "
                    "out",
                    maxHeldApplications);
            }
            bandwidthOverBound_ = true;
            continue;
        }
        auto& sum = heldBandwidth_[signingId];
        sum.rx += b.rx;
        sum.tx += b.tx;
    }
}

std::map<std::string, AppStatsWriter::Bandwidth> AppStatsWriter::heldBandwidth() {
    std::map<std::string, Bandwidth> held;
    // Copies on the queue, where the map is changed, so the caller gets a map of its own.
    connection_.queue().sync([&] { held = heldBandwidth_; });
    return held;
}

void AppStatsWriter::upsertAppMetadata(const std::string& signingId, const std::optional<std::string>& displayName,
                                       const std::optional<std::string>& bundleIdentifier) {
    if (connection_.role() == StatsConnection::Role::reader) return;
    connection_.queue().async([this, signingId, displayName, bundleIdentifier] {
        const AppMetadata names{displayName, bundleIdentifier};
        const std::string failure = connection_.tryWrite(
            [&](SqliteDatabase& db) { writeAppMetadata(db, signingId, names, unixSeconds(connection_.now())); },
            SqliteDatabase::defaultBusyTimeout);
        if (failure.empty()) {
            if (!connection_.holdingQueries) connection_.noteWritten();
            return;
        }
        // Written with the next traffic.
        connection_.noteNotWritten(failure);
        // The bound applies to new signing ids; one already held can still take newer names.
        if (heldMetadata_.size() < maxHeldApplications || heldMetadata_.count(signingId)) {
            auto& held = heldMetadata_[signingId];
            // Merges as the upsert does: a known name replaces the held one and an absent one
            // leaves it alone.
            if (displayName) held.displayName = displayName;
            if (bundleIdentifier) held.bundleIdentifier = bundleIdentifier;
        }
    });
}

}  // namespace ferrow::shared
