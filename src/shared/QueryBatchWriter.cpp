#include "shared/QueryBatchWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "shared/QueryRows.h"
#include "shared/RandomUuid.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteError.h"
#include "shared/StatsSchema.h"

namespace ferrow::shared {

namespace {

using B = SQLiteBinding;

// The parts of held-queries files that have been added, made with the first
// of them; ids are kept for 90 days.
const std::string heldPartsTable =
    "CREATE TABLE IF NOT EXISTS held_parts_added (id TEXT PRIMARY KEY, added_at INTEGER NOT NULL) WITHOUT ROWID";
const std::string heldPartsTableExists =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'held_parts_added'";
const std::string heldPartAdded = "SELECT COUNT(*) FROM held_parts_added WHERE id = ?";
const std::string heldPartInsert = "INSERT OR IGNORE INTO held_parts_added (id, added_at) VALUES (?, ?)";
const std::string heldPartsCleanup = "DELETE FROM held_parts_added WHERE added_at < ?";

}  // namespace

struct QueryBatchWriter::HeldFilePart {
    HeldQueriesFile::Part part;
    HeldQueryBatches queries;
};

QueryBatchWriter::QueryBatchWriter(StatsConnection& connection, StatsRetention& retention)
    : connection_(connection), retention_(retention) {}

QueryBatchWriter::~QueryBatchWriter() = default;

void QueryBatchWriter::finish() { writeHeld(true); }

void QueryBatchWriter::recoverHeldQueries() {
    if (connection_.role() != StatsConnection::Role::writer) return;
    connection_.queue().async([this] {
        if (heldFile_ != HeldFile::ignored) return;
        heldFile_ = HeldFile::settled;
        const HeldQueriesFile file(connection_.supportDir());
        auto contents = file.read();
        using State = HeldQueriesFile::Contents::State;
        if (contents.state == State::missing) return;
        if (contents.state == State::unreadable) {
            connection_.logger().error("%s cannot be read (%s): the queries it keeps are not counted",
                                       file.path().c_str(), contents.error.c_str());
            return;
        }
        std::vector<HeldFilePart> parts;
        if (contents.state == State::ok) {
            try {
                for (auto& part : contents.parts) {
                    HeldQueryBatches queries;
                    queries.addJson(part.body);
                    parts.push_back({std::move(part), std::move(queries)});
                }
            } catch (const std::exception& error) {
                contents.state = State::damaged;
                contents.error = error.what();
            }
        }
        if (contents.state == State::damaged) {
            connection_.logger().error("%s is damaged (%s): the queries it keeps are not counted; moved aside to %s%s",
                                       file.path().c_str(), contents.error.c_str(), file.path().c_str(),
                                       HeldQueriesFile::damagedSuffix);
            file.setAside();
            return;
        }
        heldFileParts_ = std::move(parts);
        heldFile_ = HeldFile::pending;
        writeHeld();
    });
}

int64_t QueryBatchWriter::heldQueries() {
    int64_t queries = 0;
    connection_.queue().sync([&] { queries = held_.queries; });
    return queries;
}

std::string QueryBatchWriter::walOverLimit() {
    const std::string wal = (connection_.supportDir() / StatsSchema::fileName).string() + "-wal";
    struct stat info {};
    if (::lstat(wal.c_str(), &info) != 0 || info.st_size <= walLimitBytes) return {};
    // Emptied when nobody reads an older state of the file, waiting briefly
    // (the writer lock is held meanwhile); otherwise nothing is written.
    try {
        connection_.db()->setBusyTimeout(connection_.busyTimeout(StatsConnection::heldBusyTimeout));
        const bool done = connection_.db()->withStatement(
            "PRAGMA wal_checkpoint(TRUNCATE)", [](SqliteStatement& s) { return s.step() && s.columnInt64(0) == 0; });
        if (done) return {};
    } catch (const SqliteError&) {
        // Said below.
    }
    return "its write-ahead log holds " + std::to_string(info.st_size >> 20) +
           " MiB and cannot be checkpointed: another process holds locks on it";
}

void QueryBatchWriter::recordQueryCounts(int64_t total, int64_t blocked, int64_t allowed, int64_t failed) {
    connection_.queue().async([this, total, blocked, allowed, failed] {
        const Date now = connection_.now();
        connection_.writeBatch(
            [&](SqliteDatabase& db) { QueryRows::counts(db, now, total, blocked, allowed, failed); });
    });
}

void QueryBatchWriter::recordBlockedDomains(const std::map<std::string, BlockedDomain>& domains) {
    if (domains.empty()) return;
    connection_.queue().async([this, domains] {
        const Date now = connection_.now();
        connection_.writeBatch([&](SqliteDatabase& db) { QueryRows::blockedDomains(db, now, domains); });
        retention_.countWritten(0, static_cast<int64_t>(domains.size()));
        retention_.cleanupIfNeeded();
    });
}

void QueryBatchWriter::recordCategoryBlocks(const std::map<std::string, int64_t>& counts, Date at) {
    if (counts.empty()) return;
    connection_.queue().async([this, counts, at] {
        connection_.writeBatch([&](SqliteDatabase& db) { QueryRows::categoryBlocks(db, counts, at); });
    });
}

void QueryBatchWriter::insertQueryLogEntries(const std::vector<QueryLogEntry>& entries) {
    if (entries.empty()) return;
    connection_.queue().async([this, entries] {
        const Date now = connection_.now();
        connection_.writeBatch([&](SqliteDatabase& db) { QueryRows::queryLog(db, now, entries); });
        retention_.countWritten(static_cast<int64_t>(entries.size()), 0);
        retention_.cleanupIfNeeded();
    });
}

void QueryBatchWriter::recordQueryBatch(QueryBatch batch) {
    if (connection_.role() == StatsConnection::Role::reader) return;
    recoverHeldQueries();
    if (batch.total < 1 && batch.blockedDomains.empty() && batch.blockedCounts.empty() && batch.categories.empty() &&
        batch.entries.empty()) {
        return;
    }
    connection_.queue().async(
        [this, batch = std::move(batch)]() mutable { recordQueriesOnQueue(std::move(batch), connection_.now()); });
}

void QueryBatchWriter::recordQueriesOnQueue(QueryBatch batch, Date now) {
    if (held_.empty() && heldFile_ != HeldFile::pending) {
        const std::string failure = connection_.tryWrite(
            [&](SqliteDatabase& db) {
                if (batch.total >= 1)
                    QueryRows::counts(db, now, batch.total, batch.blocked, batch.allowed, batch.failed);
                QueryRows::blockedDomains(db, now, batch.blockedDomains);
                QueryRows::blockedCounts(db, now, batch.blockedCounts);
                QueryRows::categoryBlocks(db, batch.categories, batch.categoriesAt);
                QueryRows::queryLog(db, now, batch.entries);
            },
            SqliteDatabase::defaultBusyTimeout, [this] { return walOverLimit(); });
        if (failure.empty()) {
            connection_.noteWritten();
            retention_.countWritten(static_cast<int64_t>(batch.entries.size()),
                                    static_cast<int64_t>(batch.blockedDomains.size() + batch.blockedCounts.size()));
            retention_.cleanupIfNeeded();
            return;
        }
        connection_.noteNotWritten(failure, true);
        nextHeldAttempt_ = std::chrono::steady_clock::now() + StatsConnection::writeRetryInterval;
    }
    if (!held_.add(std::move(batch), now)) {
        connection_.logger().error(
            "More than %zu query-log rows or %zu blocked names wait for stats.db: the oldest rows and new names are "
            "left out, the counts kept",
            HeldQueryBatches::maxQueryLogRows, HeldQueryBatches::maxBlockedNames);
    }
    connection_.holdingQueries = true;
    writeHeld();
}

void QueryBatchWriter::writeHeld(bool final) {
    if (held_.empty() && heldFile_ != HeldFile::pending) return;
    if (!final && std::chrono::steady_clock::now() < nextHeldAttempt_) return scheduleHeldRetry();
    // At the stop the last write waits as long as any and may pass the WAL's limit once.
    const std::string failure = connection_.tryWrite(
        [&](SqliteDatabase& db) {
            if (heldFile_ == HeldFile::pending) takeOverHeldFile(db);
            held_.write(db);
            if (held_.fileIds.empty()) return;
            db.execute(heldPartsTable);
            const int64_t now = unixSeconds(connection_.now());
            for (const auto& id : held_.fileIds) db.execute(heldPartInsert, {B::text(id), B::int64(now)});
            db.execute(heldPartsCleanup, {B::int64(now - StatsSchema::domainStatsRetentionSeconds)});
        },
        final ? SqliteDatabase::defaultBusyTimeout : StatsConnection::heldBusyTimeout,
        final ? std::function<std::string()>() : [this] { return walOverLimit(); });
    if (!failure.empty()) {
        if (final) return keepHeldForNextStart(failure);
        connection_.noteNotWritten(failure, true);
        nextHeldAttempt_ = std::chrono::steady_clock::now() + StatsConnection::writeRetryInterval;
        return scheduleHeldRetry();
    }
    if (!held_.fileIds.empty()) {
        const HeldQueriesFile file(connection_.supportDir());
        if (!file.remove())
            connection_.logger().error("Cannot remove %s: %s", file.path().c_str(), std::strerror(errno));
        connection_.logger().warning("Wrote the %lld queries kept at the last stop to stats.db",
                                     static_cast<long long>(held_.fileQueries));
    }
    connection_.noteWritten(held_.queries);
    retention_.countWritten(static_cast<int64_t>(held_.entryCount), static_cast<int64_t>(held_.nameCount));
    held_ = HeldQueryBatches{};
    connection_.holdingQueries = false;
    if (!final) retention_.cleanupIfNeeded();
}

void QueryBatchWriter::takeOverHeldFile(SqliteDatabase& db) {
    // Which parts were added already (a stop came after their write and
    // before the file went), asked before anything is taken.
    const bool known =
        db.withStatement(heldPartsTableExists, [](SqliteStatement& s) { return s.step() && s.columnInt64(0) > 0; });
    std::vector<bool> added;
    for (const auto& held : heldFileParts_) {
        added.push_back(known && db.withStatement(heldPartAdded, [&](SqliteStatement& s) {
            s.bind(1, B::text(held.part.id));
            return s.step() && s.columnInt64(0) > 0;
        }));
    }
    const int64_t before = held_.queries;
    for (size_t i = 0; i < heldFileParts_.size(); ++i) {
        auto& [part, queries] = heldFileParts_[i];
        held_.fileIds.push_back(part.id);
        if (added[i]) continue;
        for (auto& [key, hour] : queries.hours) {
            QueryBatch batch{hour.total,
                             hour.blocked,
                             hour.allowed,
                             hour.failed,
                             std::move(hour.blockedDomains),
                             {hour.blockedCounts.begin(), hour.blockedCounts.end()},
                             std::move(hour.categories),
                             hour.at,
                             {}};
            held_.add(std::move(batch), hour.at);
        }
        for (auto& [at, chunk] : queries.entries) {
            QueryBatch batch;
            batch.entries = std::move(chunk);
            held_.add(std::move(batch), at);
        }
    }
    held_.fileQueries += held_.queries - before;
    heldFileParts_.clear();
    heldFile_ = HeldFile::settled;
    connection_.holdingQueries = !held_.empty();
}

void QueryBatchWriter::keepHeldForNextStart(const std::string& reason) {
    // Nothing new: a file there stays as it is.
    if (!held_.hasRows()) return;
    const HeldQueriesFile file(connection_.supportDir());
    std::vector<HeldQueriesFile::Part> parts;
    // Parts whose fate stats.db could not tell this run stay as they are.
    for (auto& held : heldFileParts_) parts.push_back(std::move(held.part));
    parts.push_back({randomUuid(), held_.toJson()});
    size_t dropped = 0;
    const std::string failure = file.write(parts, &dropped);
    if (failure.empty() && dropped > 0) {
        connection_.logger().error(
            "%s keeps the queries of %zu stops that could not write stats.db: the oldest %zu are dropped",
            file.path().c_str(), parts.size(), dropped);
    }
    if (failure.empty()) {
        connection_.logger().error(
            "%lld queries could not be written to stats.db before the stop (%s); kept in %s for the next "
            "start",
            static_cast<long long>(held_.queries), reason.c_str(), file.path().c_str());
    } else {
        connection_.logger().error(
            "%lld queries could not be written to stats.db before the stop (%s), nor to %s (%s): they are "
            "not counted",
            static_cast<long long>(held_.queries), reason.c_str(), file.path().c_str(), failure.c_str());
    }
}

void QueryBatchWriter::scheduleHeldRetry() {
    if (heldRetryScheduled_) return;
    heldRetryScheduled_ = true;
    const auto delay = std::max<std::chrono::steady_clock::duration>(
        nextHeldAttempt_ - std::chrono::steady_clock::now(), std::chrono::milliseconds(1));
    connection_.queue().asyncAfter(delay, [this] {
        heldRetryScheduled_ = false;
        writeHeld();
    });
}

}  // namespace ferrow::shared
