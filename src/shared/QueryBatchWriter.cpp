#include "shared/QueryBatchWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "shared/QueryRows.h"
#include "shared/HeldQueriesFile.h"
#include "shared/HeldQueriesLedger.h"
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
// How far the part (by its first id) was added, a slice at a time.
const std::string heldProgressTable =
    "CREATE TABLE IF NOT EXISTS held_parts_progress (id TEXT PRIMARY KEY, lines INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL) WITHOUT ROWID";
const std::string heldProgressTableExists =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'held_parts_progress'";
const std::string heldProgressOf = "SELECT lines FROM held_parts_progress WHERE id = ?";
const std::string heldProgressSet =
    "INSERT INTO held_parts_progress (id, lines, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET lines = excluded.lines, updated_at = excluded.updated_at";
const std::string heldProgressDone = "DELETE FROM held_parts_progress WHERE id = ?";

// Lines of one transaction at most, also when they carry no names or rows.
constexpr size_t heldFileSliceLines = 64;

// What the query log owes (QueryBatch::ledger), by the run that counted it;
// what parts of held-queries files owe under inheritedRun. A start settles
// the rows of the runs before it once nothing of theirs can come any more.
const std::string owedTable =
    "CREATE TABLE IF NOT EXISTS query_log_owed (run TEXT PRIMARY KEY, rows INTEGER NOT NULL, "
    "names INTEGER NOT NULL) WITHOUT ROWID";
const std::string owedAdd =
    "INSERT INTO query_log_owed (run, rows, names) VALUES (?, ?, ?) "
    "ON CONFLICT(run) DO UPDATE SET rows = rows + excluded.rows, names = names + excluded.names";
const std::string owedOfOthers =
    "SELECT COALESCE(SUM(rows), 0), COALESCE(SUM(names), 0) FROM query_log_owed WHERE run != ?";
const std::string owedOthersSettled = "DELETE FROM query_log_owed WHERE run != ?";
const std::string owedTableExists =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'query_log_owed'";
const std::string owedOthersExist = "SELECT COUNT(*) FROM query_log_owed WHERE run != ?";
const char* const inheritedRun = "held-queries-file";

// Adds to what `run` owes, in the caller's transaction.
void addOwed(SqliteDatabase& db, const std::string& run, int64_t rows, int64_t names) {
    if (rows == 0 && names == 0) return;
    db.execute(owedTable);
    db.execute(owedAdd, {B::text(run), B::int64(rows), B::int64(names)});
}

// A line of the held-queries file added in the caller's transaction.
void addLine(SqliteDatabase& db, const HeldQueriesFile::Line& line) {
    const QueryBatch& batch = line.batch;
    if (batch.total >= 1) QueryRows::counts(db, line.at, batch.total, batch.blocked, batch.allowed, batch.failed);
    QueryRows::blockedDomains(db, line.at, batch.blockedDomains);
    QueryRows::blockedCounts(db, line.at, batch.blockedCounts);
    QueryRows::categoryBlocks(db, batch.categories, line.at);
    QueryRows::queryLog(db, line.at, batch.entries);
}

// A line that could not be read back as the scan found it.
struct HeldFileUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

QueryBatchWriter::QueryBatchWriter(StatsConnection& connection, StatsRetention& retention)
    : connection_(connection), retention_(retention), runId_(randomUuid()), ledger_(connection.supportDir()) {}

QueryBatchWriter::~QueryBatchWriter() = default;

void QueryBatchWriter::finish() {
    if (held_.empty()) return;
    // On disk first (again, with what came since), so that a stop killed
    // while it waits for stats.db (for another process's locks) leaves the
    // batches in the held-queries file; then one write of them to stats.db,
    // which records the part as added in the same transaction: whether the
    // file then goes or a kill leaves it, nothing is counted twice.
    const int64_t queries = held_.queries;
    const std::string fileFailure = keepHeldOnDisk(true);
    keepLedger();
    // Until the stop's deadline, when it has one.
    markHeldWrite();
    const std::string failure = connection_.tryWrite(
        [&](SqliteDatabase& db) { writeHeldPart(db); },
        connection_.hasLocksDeadline() ? std::chrono::milliseconds(std::chrono::hours(1))
                                       : SqliteDatabase::defaultBusyTimeout,
        {}, true);
    const HeldQueriesFile file(connection_.supportDir());
    if (failure.empty()) {
        connection_.noteWritten(queries);
        heldWritten(true);
        return;
    }
    // Only what waited in memory alone is lost: the parts the file holds
    // already are counted at the next start.
    const int64_t lost = fileFailure.empty() ? 0 : std::clamp<int64_t>(ownHeld_ - ownInFile_, 0, queries);
    if (lost == 0) {
        connection_.logger().error(
            "%lld queries could not be written to stats.db before the stop (%s); kept in %s for the next start",
            static_cast<long long>(queries), failure.c_str(), file.path().c_str());
    } else if (lost == queries) {
        connection_.logger().error(
            "%lld queries could not be written to stats.db before the stop (%s), nor to %s (%s): they are "
            "not counted",
            static_cast<long long>(queries), failure.c_str(), file.path().c_str(), fileFailure.c_str());
    } else {
        connection_.logger().error(
            "%lld queries could not be written to stats.db before the stop (%s): %lld of them are kept in %s for "
            "the next start, the other %lld waited in memory alone and could not be added to it (%s): they are "
            "not counted",
            static_cast<long long>(queries), failure.c_str(), static_cast<long long>(queries - lost),
            file.path().c_str(), static_cast<long long>(lost), fileFailure.c_str());
    }
    // Said: the next start has nothing to say of them.
    if (lost > 0) ownInFile_ = ownHeld_;
    heldWriteMarker_.clear();
    keepLedger();
}

void QueryBatchWriter::writeHeldPart(SqliteDatabase& db) {
    held_.write(db);
    addOwed(db, runId_, held_.owedRows, held_.owedNames);
    addOwed(db, inheritedRun, held_.inheritedRows, held_.inheritedNames);
    if (heldIds_.empty() && heldWriteMarker_.empty()) return;
    const int64_t now = unixSeconds(connection_.now());
    db.execute(heldPartsTable);
    for (const auto& id : heldIds_) db.execute(heldPartInsert, {B::text(id), B::int64(now)});
    // What the ledger names this write by: a start after a kill finds it here.
    if (!heldWriteMarker_.empty()) db.execute(heldPartInsert, {B::text(heldWriteMarker_), B::int64(now)});
}

void QueryBatchWriter::markHeldWrite() {
    heldWriteMarker_ = randomUuid();
    keepLedger(HeldQueriesLedger::Where::statsDb, heldWriteMarker_);
}

void QueryBatchWriter::keepLedger(HeldQueriesLedger::Where where, const std::string& writeId) {
    if (!ledgerInUse_) return;
    HeldQueriesLedger::Record record{runId_, std::max<int64_t>(ownHeld_ - ownInFile_, 0), where, writeId};
    if (record.queries == 0) record.where = HeldQueriesLedger::Where::none, record.writeId.clear();
    if (ledgerWritten_ && record == *ledgerWritten_) return;
    std::string keptAside;
    const std::string failure = ledger_.write(record, &keptAside);
    noteLedgerKeptAside(keptAside);
    if (!failure.empty()) {
        if (!ledgerFailing_) {
            connection_.logger().error(
                "%s cannot be written (%s): a kill would lose the queries that wait in memory without saying how many",
                ledger_.path().c_str(), failure.c_str());
        }
        ledgerFailing_ = true;
        ledgerWritten_.reset();
        return;
    }
    ledgerFailing_ = false;
    ledgerWritten_ = std::move(record);
}

void QueryBatchWriter::noteLedgerKeptAside(const std::string& keptAside) {
    if (keptAside.empty()) return;
    connection_.logger().error("%s was %s", ledger_.path().c_str(), keptAside.c_str());
}

void QueryBatchWriter::settleLedger(const HeldQueriesFile::Reader& reader) {
    ledgerInUse_ = true;
    const auto earlier = ledger_.read();
    std::string keptAside;
    const std::string failure = ledger_.open(&keptAside);
    noteLedgerKeptAside(keptAside);
    if (!failure.empty()) {
        connection_.logger().error(
            "%s cannot be made (%s): a kill would lose the queries that wait in memory without saying how many",
            ledger_.path().c_str(), failure.c_str());
        ledgerFailing_ = true;
    }
    int64_t lost = 0;
    bool unsure = false;
    if (earlier && earlier->run != runId_ && earlier->queries > 0) {
        const std::string& id = earlier->writeId;
        auto hasId = [&](const std::vector<std::string>& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        switch (earlier->where) {
            case HeldQueriesLedger::Where::none: lost = earlier->queries; break;
            case HeldQueriesLedger::Where::heldFile: {
                // In a whole part of the file (the take-over counts them), or
                // in an addition cut short (said with it); else lost.
                const bool inFile =
                    std::any_of(reader.parts().begin(), reader.parts().end(), [&](const HeldQueriesFile::Part& part) {
                        return part.write == id || hasId(part.ids);
                    });
                const bool torn = hasId(reader.tornIds()) && reader.tornQueries();
                if (!inFile && !torn) lost = earlier->queries;
                break;
            }
            case HeldQueriesLedger::Where::statsDb: {
                const auto recorded = partRecorded(id);
                if (!recorded || !*recorded) lost = earlier->queries;
                unsure = !recorded;
                break;
            }
        }
    }
    // This run's record, none held: what the one before held is settled.
    keepLedger();
    if (lost == 0) return;
    if (unsure) {
        connection_.logger().warning(
            "Up to %lld queries answered before this start are not counted: the process that answered them ended "
            "while they waited in memory, and whether the write to stats.db it had begun took them cannot be told "
            "(stats.db cannot be read)",
            static_cast<long long>(lost));
    } else {
        connection_.logger().warning(
            "%lld queries answered before this start are not counted: the process that answered them ended while "
            "they waited in memory (neither stats.db nor %s could take them)",
            static_cast<long long>(lost), HeldQueriesFile(connection_.supportDir()).path().c_str());
    }
}

std::optional<bool> QueryBatchWriter::partRecorded(const std::string& id) {
    if (!connection_.isOpen()) connection_.reopenIfNeeded();
    SqliteDatabase* db = connection_.db();
    if (!db) return std::nullopt;
    try {
        db->setBusyTimeout(connection_.busyTimeout(StatsConnection::heldBusyTimeout));
        const bool exists = db->withStatement(
            heldPartsTableExists, [](SqliteStatement& s) { return s.step() && s.columnInt64(0) > 0; });
        const bool found = exists && db->withStatement(heldPartAdded, [&](SqliteStatement& s) {
            s.bind(1, B::text(id));
            return s.step() && s.columnInt64(0) > 0;
        });
        db->setBusyTimeout(connection_.busyTimeout(SqliteDatabase::defaultBusyTimeout));
        return found;
    } catch (const SqliteError&) {
        db->setBusyTimeout(connection_.busyTimeout(SqliteDatabase::defaultBusyTimeout));
        return std::nullopt;
    }
}

void QueryBatchWriter::heldWritten(bool atStop) {
    retention_.countWritten(static_cast<int64_t>(held_.entryCount), static_cast<int64_t>(held_.nameCount));
    if (!heldIds_.empty()) {
        // Removed as a start removes it once every part is added: only the
        // file this run wrote, and only when it holds nothing else. Other
        // parts there are taken over as at a start.
        const HeldQueriesFile file(connection_.supportDir());
        if (heldFileAlone_ && heldFile_ != HeldFile::pending && heldFileIdentity_.stillAt(file.path())) {
            if (!file.remove()) {
                connection_.logger().error("Cannot remove %s: %s", file.path().c_str(), std::strerror(errno));
            }
            // The file held this part alone: the parts of earlier runs merged
            // into it are in stats.db now, with what they owe.
            if (mergedEarlierParts_) owedToSettle_ = true;
            mergedEarlierParts_ = false;
        } else if (heldFile_ == HeldFile::settled && !atStop) {
            heldFile_ = HeldFile::ignored;
            recoverHeldQueries();
        }
    }
    held_ = HeldQueryBatches{};
    heldIds_.clear();
    heldWriteMarker_.clear();
    ownHeld_ = 0;
    ownInFile_ = 0;
    keepLedger();
    pendingLines_.clear();
    pendingQueries_ = 0;
    pendingOwed_ = {};
    pendingSince_.reset();
    appendedBytes_ = 0;
    heldFileAlone_ = false;
    heldFileIdentity_ = {};
    connection_.holdingQueries = false;
    settleOwed();
}

void QueryBatchWriter::settleOwed() {
    // Not while parts that earlier runs left may still bring rows or names
    // for their counts: a held-queries file being taken over, or its parts
    // merged into the held batches.
    if (!owedToSettle_ || heldFile_ == HeldFile::pending || held_.inheritedRows != 0 || held_.inheritedNames != 0) {
        return;
    }
    // Written only when earlier runs left something in the ledger.
    if (!connection_.isOpen()) connection_.reopenIfNeeded();
    SqliteDatabase* reader = connection_.db();
    if (!reader) return;
    try {
        reader->setBusyTimeout(connection_.busyTimeout(StatsConnection::heldBusyTimeout));
        const bool any =
            reader->withStatement(owedTableExists,
                                  [](SqliteStatement& statement) { return statement.step() && statement.columnInt64(0) > 0; }) &&
            reader->withStatement(owedOthersExist, [&](SqliteStatement& statement) {
                statement.bind(1, B::text(runId_));
                return statement.step() && statement.columnInt64(0) > 0;
            });
        reader->setBusyTimeout(connection_.busyTimeout(SqliteDatabase::defaultBusyTimeout));
        if (!any) {
            owedToSettle_ = false;
            return;
        }
    } catch (const SqliteError&) {
        reader->setBusyTimeout(connection_.busyTimeout(SqliteDatabase::defaultBusyTimeout));
        return;  // tried again after the next write
    }
    int64_t rows = 0, names = 0;
    const std::string failure = connection_.tryWrite(
        [&](SqliteDatabase& db) {
            db.withStatement(owedOfOthers, [&](SqliteStatement& statement) {
                statement.bind(1, B::text(runId_));
                if (statement.step()) {
                    rows = statement.columnInt64(0);
                    names = statement.columnInt64(1);
                }
                return true;
            });
            db.execute(owedOthersSettled, {B::text(runId_)});
        },
        StatsConnection::heldBusyTimeout, [this] { return walOverLimit(); });
    if (!failure.empty()) return;  // tried again after the next write
    owedToSettle_ = false;
    if (rows > 0 || names > 0) {
        connection_.logger().warning(
            "%lld queries counted before this start got no log entry, and %lld blocked ones no count among the "
            "top-blocked names: the process that counted them ended before it wrote them",
            static_cast<long long>(std::max<int64_t>(rows, 0)), static_cast<long long>(std::max<int64_t>(names, 0)));
    }
}

void QueryBatchWriter::recoverHeldQueries() {
    if (connection_.role() != StatsConnection::Role::writer) return;
    connection_.queue().async([this] {
        if (heldFile_ != HeldFile::ignored) return;
        heldFile_ = HeldFile::settled;
        const HeldQueriesFile file(connection_.supportDir());
        settleTemporary(file);
        auto reader = std::make_unique<HeldQueriesFile::Reader>(file.path());
        // Before the file is taken over: as the run before left it.
        settleLedger(*reader);
        using State = HeldQueriesFile::State;
        switch (reader->state()) {
            case State::missing:
                owedToSettle_ = true;
                settleOwed();
                return;
            case State::unreadable:
                connection_.logger().error("%s cannot be read (%s): the queries it keeps are not counted",
                                           file.path().c_str(), reader->error().c_str());
                return;
            case State::damaged:
                connection_.logger().error(
                    "%s is damaged (%s): the queries it keeps are not counted; moved aside to %s%s",
                    file.path().c_str(), reader->error().c_str(), file.path().c_str(),
                    HeldQueriesFile::damagedSuffix);
                file.setAside();
                owedToSettle_ = true;
                settleOwed();
                return;
            case State::ok: break;
        }
        noteTorn(*reader);
        heldReader_ = std::move(reader);
        heldFates_.assign(heldReader_->parts().size(), PartFate{});
        heldFatesKnown_ = false;
        heldFile_ = HeldFile::pending;
        takeOverStarted_ = std::chrono::steady_clock::now();
        takeOverSlice();
    });
}

void QueryBatchWriter::settleTemporary(const HeldQueriesFile& file) {
    const auto temporary = file.temporaryPath();
    // Written whole, never added to: one without its end is unfinished.
    const HeldQueriesFile::Reader left(temporary, false);
    switch (left.state()) {
        case HeldQueriesFile::State::missing: return;
        case HeldQueriesFile::State::ok:
            // A rewrite of the file (while writes kept failing, or at a stop)
            // was ended after the temporary was written whole and before it
            // was put in place: it holds what the file there held and has not
            // been added, and the queries held then.
            if (::rename(temporary.c_str(), file.path().c_str()) == 0) {
                connection_.logger().warning(
                    "%s was left whole by a rewrite of the file that was cut short: taken in place of %s",
                    temporary.c_str(), file.path().c_str());
                return;
            }
            connection_.logger().error("Cannot put %s in place: %s", temporary.c_str(), std::strerror(errno));
            break;
        default:
            connection_.logger().error("%s was left unfinished by a rewrite of the file that was cut short (%s): removed",
                                       temporary.c_str(), left.error().c_str());
            break;
    }
    ::unlink(temporary.c_str());
}

bool QueryBatchWriter::lookUpParts(const HeldQueriesFile::Reader& reader, std::vector<PartFate>& fates) {
    if (!connection_.isOpen()) connection_.reopenIfNeeded();
    SqliteDatabase* db = connection_.db();
    if (!db) return false;
    try {
        db->setBusyTimeout(connection_.busyTimeout(StatsConnection::heldBusyTimeout));
        auto exists = [&](const std::string& sql) {
            return db->withStatement(sql, [](SqliteStatement& s) { return s.step() && s.columnInt64(0) > 0; });
        };
        const bool anyAdded = exists(heldPartsTableExists);
        const bool anyProgress = exists(heldProgressTableExists);
        fates.assign(reader.parts().size(), PartFate{});
        for (size_t i = 0; i < reader.parts().size(); ++i) {
            const auto& part = reader.parts()[i];
            PartFate& fate = fates[i];
            fate.kind = PartFate::Kind::notAdded;
            for (const auto& id : part.ids) {
                if (anyAdded && db->withStatement(heldPartAdded, [&](SqliteStatement& s) {
                        s.bind(1, B::text(id));
                        return s.step() && s.columnInt64(0) > 0;
                    })) {
                    fate.kind = PartFate::Kind::added;
                }
            }
            if (fate.kind == PartFate::Kind::added || !anyProgress) continue;
            const int64_t lines = db->withStatement(heldProgressOf, [&](SqliteStatement& s) {
                s.bind(1, B::text(part.ids.front()));
                return s.step() ? s.columnInt64(0) : int64_t{0};
            });
            if (lines > 0) {
                fate.kind = PartFate::Kind::partial;
                fate.linesDone = std::min<size_t>(static_cast<size_t>(lines), part.lines);
                fate.cursor.line = fate.linesDone;
            }
        }
        db->setBusyTimeout(connection_.busyTimeout(SqliteDatabase::defaultBusyTimeout));
        return true;
    } catch (const SqliteError&) {
        db->setBusyTimeout(connection_.busyTimeout(SqliteDatabase::defaultBusyTimeout));
        return false;
    }
}

void QueryBatchWriter::scheduleTakeOver(std::chrono::steady_clock::duration delay) {
    if (takeOverScheduled_) return;
    takeOverScheduled_ = true;
    auto slice = [this] {
        takeOverScheduled_ = false;
        takeOverSlice();
    };
    // Each slice is due when it is queued, so a background queue never sees
    // a take-over as late: one that has gone on for takeOverUrgentAfter goes
    // on as urgent work, which a busy machine does not keep waiting for long.
    if (delay == std::chrono::steady_clock::duration::zero() &&
        std::chrono::steady_clock::now() - takeOverStarted_ >= takeOverUrgentAfter) {
        connection_.queue().asyncUrgent(std::move(slice));
    } else {
        connection_.queue().asyncAfter(delay, std::move(slice));
    }
}

void QueryBatchWriter::takeOverSlice() {
    if (heldFile_ != HeldFile::pending) return;
    if (takeOverCut()) {
        // Each slice recorded how far it got: the next start goes on from there.
        connection_.logger().warning(
            "The stop ends the take-over of %s: what it keeps that is not written yet (%lld queries written so far) "
            "stays in it for the next start",
            HeldQueriesFile(connection_.supportDir()).path().c_str(), static_cast<long long>(heldFileQueries_));
        heldFile_ = HeldFile::settled;
        heldReader_.reset();
        heldFates_.clear();
        return;
    }
    if (!heldFatesKnown_) {
        if (!lookUpParts(*heldReader_, heldFates_)) return scheduleTakeOver(StatsConnection::writeRetryInterval);
        heldFatesKnown_ = true;
    }
    const auto& parts = heldReader_->parts();
    auto nextPart = [&] {
        size_t index = 0;
        while (index < parts.size() && heldFates_[index].kind == PartFate::Kind::added) ++index;
        return index;
    };
    if (nextPart() == parts.size()) return finishTakeOver();
    // The parts in order, as far as one slice goes: each one's lines, then
    // how far it got, or its ids once it is whole, in the same transaction.
    std::vector<std::pair<size_t, HeldQueriesFile::Reader::Cursor>> reached;
    int64_t queries = 0;
    size_t entries = 0, names = 0;
    std::string failure;
    try {
        failure = connection_.tryWrite(
            [&](SqliteDatabase& db) {
                reached.clear();
                queries = 0, entries = 0, names = 0;
                size_t lines = 0;
                const int64_t now = unixSeconds(connection_.now());
                db.execute(heldProgressTable);
                db.execute(heldPartsTable);
                for (size_t index = nextPart(); index < parts.size(); ++index) {
                    const auto& part = parts[index];
                    if (heldFates_[index].kind == PartFate::Kind::added) continue;
                    auto cursor = heldFates_[index].cursor;
                    bool full = false;
                    const bool read =
                        heldReader_->forEachLine(part, cursor, [&](const HeldQueriesFile::Line& line, auto) {
                            addLine(db, line);
                            queries += line.batch.total;
                            entries += line.batch.entries.size();
                            names += line.batch.blockedDomains.size() + line.batch.blockedCounts.size();
                            full = entries + names >= heldFileSlice || ++lines >= heldFileSliceLines;
                            return !full;
                        });
                    if (!read) throw HeldFileUnreadable(heldReader_->error());
                    reached.emplace_back(index, cursor);
                    if (cursor.line < part.lines) {
                        db.execute(heldProgressSet, {B::text(part.ids.front()),
                                                     B::int64(static_cast<int64_t>(cursor.line)), B::int64(now)});
                        break;
                    }
                    for (const auto& id : part.ids) db.execute(heldPartInsert, {B::text(id), B::int64(now)});
                    db.execute(heldProgressDone, {B::text(part.ids.front())});
                    addOwed(db, inheritedRun, part.owed.rows, part.owed.names);
                    if (full) break;
                }
                db.execute(heldPartsCleanup, {B::int64(now - StatsSchema::domainStatsRetentionSeconds)});
            },
            StatsConnection::heldBusyTimeout, [this] { return walOverLimit(); });
    } catch (const HeldFileUnreadable& error) {
        // The file changed under its descriptor: what is added so far stays
        // added (and recorded so); the rest is left in the file.
        connection_.logger().error("%s cannot be read any more (%s): the queries it keeps that are not counted yet "
                                   "stay in it",
                                   HeldQueriesFile(connection_.supportDir()).path().c_str(), error.what());
        heldFile_ = HeldFile::settled;
        heldReader_.reset();
        heldFates_.clear();
        return;
    }
    if (!failure.empty()) {
        connection_.noteNotWritten(failure);
        return scheduleTakeOver(StatsConnection::writeRetryInterval);
    }
    connection_.noteWritten();
    for (const auto& [index, cursor] : reached) {
        PartFate& fate = heldFates_[index];
        fate.cursor = cursor;
        fate.linesDone = cursor.line;
        fate.kind = cursor.line < parts[index].lines ? PartFate::Kind::partial : PartFate::Kind::added;
    }
    heldFileQueries_ += queries;
    retention_.countWritten(static_cast<int64_t>(entries), static_cast<int64_t>(names));
    if (nextPart() == parts.size()) return finishTakeOver();
    // The next slice after the batches queued meanwhile in its lane.
    scheduleTakeOver(std::chrono::steady_clock::duration::zero());
}

void QueryBatchWriter::finishTakeOver() {
    const HeldQueriesFile file(connection_.supportDir());
    heldFile_ = HeldFile::settled;
    if (heldFileQueries_ > 0) {
        connection_.logger().warning("Wrote the %lld queries kept at the last stop to stats.db",
                                     static_cast<long long>(heldFileQueries_));
    }
    if (heldReader_->stillAt(file.path()) && !file.remove()) {
        connection_.logger().error("Cannot remove %s: %s", file.path().c_str(), std::strerror(errno));
    }
    heldReader_.reset();
    heldFates_.clear();
    // Every part is in stats.db, and so is what it owes.
    owedToSettle_ = true;
    settleOwed();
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

void QueryBatchWriter::recordQueryBatch(QueryBatch batch, bool urgent) {
    if (connection_.role() == StatsConnection::Role::reader) return;
    recoverHeldQueries();
    if (batch.total < 1 && batch.blockedDomains.empty() && batch.blockedCounts.empty() && batch.categories.empty() &&
        batch.entries.empty() && batch.rowsOwedDelta() == 0 && batch.namesOwedDelta() == 0) {
        return;
    }
    auto task = [this, batch = std::move(batch), queued = std::chrono::steady_clock::now()]() mutable {
        recordQueriesOnQueue(std::move(batch), connection_.now(), queued);
    };
    if (urgent) {
        connection_.queue().asyncUrgent(std::move(task));
    } else {
        connection_.queue().async(std::move(task));
    }
}

void QueryBatchWriter::recordQueriesOnQueue(QueryBatch batch, Date now, std::chrono::steady_clock::time_point queued) {
    if (held_.empty()) {
        const int64_t owedRows = batch.rowsOwedDelta(), owedNames = batch.namesOwedDelta();
        const std::string failure = connection_.tryWrite(
            [&](SqliteDatabase& db) {
                if (batch.total >= 1)
                    QueryRows::counts(db, now, batch.total, batch.blocked, batch.allowed, batch.failed);
                QueryRows::blockedDomains(db, now, batch.blockedDomains);
                QueryRows::blockedCounts(db, now, batch.blockedCounts);
                QueryRows::categoryBlocks(db, batch.categories, batch.categoriesAt);
                QueryRows::queryLog(db, now, batch.entries);
                addOwed(db, runId_, owedRows, owedNames);
            },
            lockWait, [this] { return walOverLimit(); });
        if (failure.empty()) {
            connection_.noteWritten();
            retention_.countWritten(static_cast<int64_t>(batch.entries.size()),
                                    static_cast<int64_t>(batch.blockedDomains.size() + batch.blockedCounts.size()));
            retention_.cleanupIfNeeded();
            if (owedToSettle_) settleOwed();
            return;
        }
        connection_.noteNotWritten(failure, true);
        nextHeldAttempt_ = std::chrono::steady_clock::now() + StatsConnection::writeRetryInterval;
    }
    // Its lines to add to the file, when the file holds the batches before
    // it (else the file is written whole, from the held batches); then the
    // batch joins the held ones.
    HeldQueryBatches single;
    single.add(std::move(batch), now);
    if (heldFileIdentity_.inode != 0) {
        for (auto& line : HeldQueriesFile::encode(single)) pendingLines_.push_back(std::move(line));
        pendingQueries_ += single.queries;
    }
    if (!pendingSince_ || queued < *pendingSince_) pendingSince_ = queued;
    const bool wasOver = held_.overBound;
    const bool toAppend = heldFileIdentity_.inode != 0;
    const int64_t owedRowsBefore = held_.owedRows, owedNamesBefore = held_.owedNames;
    ownHeld_ += single.queries;
    holdToo(std::move(single));
    // What it owes, and what the bound left out owes again (the file's part
    // says what the held batches do).
    if (toAppend) {
        pendingOwed_.rows += held_.owedRows - owedRowsBefore;
        pendingOwed_.names += held_.owedNames - owedNamesBefore;
    }
    if (!wasOver && held_.overBound) {
        connection_.logger().error(
            "More than %zu query-log rows or %zu blocked names wait for stats.db: the oldest rows and new names are "
            "left out, the counts kept",
            HeldQueryBatches::maxQueryLogRows, HeldQueryBatches::maxBlockedNames);
    }
    connection_.holdingQueries = true;
    writeHeld();
}

void QueryBatchWriter::writeHeld() {
    if (held_.empty()) return;
    if (std::chrono::steady_clock::now() < nextHeldAttempt_) {
        keepHeldOnDisk();
        keepLedger();
        return scheduleHeldRetry();
    }
    markHeldWrite();
    const std::string failure = connection_.tryWrite([&](SqliteDatabase& db) { writeHeldPart(db); },
                                                     StatsConnection::heldBusyTimeout,
                                                     [this] { return walOverLimit(); });
    if (!failure.empty()) {
        heldWriteMarker_.clear();
        connection_.noteNotWritten(failure, true);
        nextHeldAttempt_ = std::chrono::steady_clock::now() + StatsConnection::writeRetryInterval;
        keepHeldOnDisk();
        keepLedger();
        return scheduleHeldRetry();
    }
    connection_.noteWritten(held_.queries);
    heldWritten(false);
    retention_.cleanupIfNeeded();
}

std::string QueryBatchWriter::keepHeldOnDisk(bool now) {
    if (held_.empty()) return {};
    const auto at = std::chrono::steady_clock::now();
    const bool inFile = !heldIds_.empty() && heldFileIdentity_.inode != 0;
    if (inFile && !pendingSince_) return {};
    std::string failure;
    if (inFile && appendedBytes_ < std::max<uint64_t>(heldFileBytes_, compactAfterBytes)) {
        // What came since goes after the rest, once the oldest of it has waited appendAfter.
        if (!now && pendingSince_ && at - *pendingSince_ < appendAfter) {
            scheduleAppend(*pendingSince_ + appendAfter);
            return {};
        }
        const std::string id = randomUuid();
        const uint64_t before = heldFileEnd_;
        const HeldQueriesFile file(connection_.supportDir());
        keepLedger(HeldQueriesLedger::Where::heldFile, id);
        bool inFile = false;
        failure = file.append(heldFileIdentity_, heldFileEnd_, heldFileParts_, {id}, pendingQueries_, pendingLines_,
                              pendingOwed_, &inFile);
        if (inFile) {
            // Its bytes are in the file, synced or not: its id is the held
            // batches' (so that the part is never merged into them again, nor
            // counted again once they are written).
            heldIds_.push_back(id);
            ownInFile_ += pendingQueries_;
            appendedBytes_ += heldFileEnd_ - before;
            pendingLines_.clear();
            pendingQueries_ = 0;
            pendingOwed_ = {};
            pendingSince_.reset();
        } else {
            failedAppendId_ = id;
        }
        if (failure.empty()) {
            heldFileFailing_ = false;
            return {};
        }
        if (inFile) {
            connection_.logger().error(
                "%s holds the queries added to it a moment ago, but %s: it is written whole again", file.path().c_str(),
                failure.c_str());
        }
        // Not the file as this run left it, too large, cut short or not on
        // disk for sure: written whole (from the held batches) from now on,
        // until that succeeds.
        forgetHeldFile();
    }
    // Written whole: the first time, when the parts added to it have come to
    // as much as it held (the held batches are bounded, its parts are not),
    // and when it could not be added to; after a failure at most once per
    // writeRetryInterval.
    if (!now && heldFileFailing_ && at - heldFileWritten_ < StatsConnection::writeRetryInterval) {
        return failure.empty() ? "it could not be written a moment ago" : failure;
    }
    heldFileWritten_ = at;
    failure = keepHeldInFile();
    if (failure.empty()) {
        heldFileFailing_ = false;
    } else {
        forgetHeldFile();
    }
    if (!failure.empty() && !heldFileFailing_) {
        heldFileFailing_ = true;
        connection_.logger().error("The queries waiting for stats.db cannot be kept in %s (%s): they wait in memory",
                                   HeldQueriesFile(connection_.supportDir()).path().c_str(), failure.c_str());
    }
    return failure;
}

void QueryBatchWriter::holdToo(HeldQueryBatches batches) {
    const size_t before = held_.rowsLeftOut;
    held_.merge(std::move(batches));
    logRowsLeftOut_ += static_cast<int64_t>(held_.rowsLeftOut - before);
}

void QueryBatchWriter::forgetHeldFile() {
    heldFileIdentity_ = {};
    heldFileAlone_ = false;
    pendingLines_.clear();
    pendingQueries_ = 0;
    pendingOwed_ = {};
}

void QueryBatchWriter::scheduleAppend(std::chrono::steady_clock::time_point at) {
    if (appendScheduled_) return;
    appendScheduled_ = true;
    const auto delay = std::max<std::chrono::steady_clock::duration>(at - std::chrono::steady_clock::now(),
                                                                     std::chrono::milliseconds(1));
    connection_.queue().asyncAfter(delay, [this] {
        appendScheduled_ = false;
        keepHeldOnDisk();
        keepLedger();
    });
}

void QueryBatchWriter::noteTorn(const HeldQueriesFile::Reader& reader) {
    if (reader.tornBytes() == 0) return;
    const std::string path = HeldQueriesFile(connection_.supportDir()).path();
    const auto bytes = static_cast<unsigned long long>(reader.tornBytes());
    if (!reader.tornPartLost()) {
        connection_.logger().warning(
            "%s ends in an end line that was cut short (its last %llu bytes): every part in it is whole and counted",
            path.c_str(), bytes);
    } else if (reader.tornQueries()) {
        connection_.logger().error(
            "%s ends in an addition that was cut short (its last %llu bytes: %s): the %lld queries of that addition "
            "are not counted",
            path.c_str(), bytes, reader.error().c_str(), static_cast<long long>(*reader.tornQueries()));
    } else {
        connection_.logger().error(
            "%s ends in an addition that was cut short (its last %llu bytes: %s): the queries of that addition are "
            "not counted",
            path.c_str(), bytes, reader.error().c_str());
    }
}

bool QueryBatchWriter::takeOverCut() const {
    return connection_.hasLocksDeadline() ? connection_.locksDeadlinePassed() : stopping_.load();
}

std::string QueryBatchWriter::keepHeldInFile() {
    const HeldQueriesFile file(connection_.supportDir());
    // What the file there holds: the parts stats.db has not added at all
    // join the held batches, the ones it added are left out, the one this
    // run wrote before is in the held batches already, and those it added
    // in part, or whose fate it cannot tell, stay as they are.
    HeldQueriesFile::Reader current(file.path());
    if (heldIds_.empty()) heldIds_.push_back(randomUuid());
    auto ours = [&](const HeldQueriesFile::Part& part) {
        return std::any_of(part.ids.begin(), part.ids.end(), [&](const std::string& id) {
            return std::find(heldIds_.begin(), heldIds_.end(), id) != heldIds_.end();
        });
    };
    std::vector<const HeldQueriesFile::Part*> kept;
    if (current.state() == HeldQueriesFile::State::ok) {
        // An addition of this run cut short is in the held batches: only
        // another's is lost.
        const auto& torn = current.tornIds();
        if (torn.empty() || std::none_of(torn.begin(), torn.end(), [&](const std::string& id) {
                return id == failedAppendId_ || std::find(heldIds_.begin(), heldIds_.end(), id) != heldIds_.end();
            })) {
            noteTorn(current);
        }
        std::vector<PartFate> fates;
        const bool known = lookUpParts(current, fates);
        for (size_t i = 0; i < current.parts().size(); ++i) {
            const auto& part = current.parts()[i];
            if (ours(part)) continue;
            const auto kind = known ? fates[i].kind : PartFate::Kind::unknown;
            if (kind == PartFate::Kind::added) continue;
            if (kind == PartFate::Kind::notAdded) {
                // Read whole before it is merged: a part that cannot be read back stays as it is.
                HeldQueryBatches batches;
                HeldQueriesFile::Reader::Cursor cursor;
                if (current.forEachLine(part, cursor, [&](const HeldQueriesFile::Line& line, auto) {
                        batches.add(line.batch, line.at);
                        return true;
                    })) {
                    batches.inheritedRows = part.owed.rows;
                    batches.inheritedNames = part.owed.names;
                    holdToo(std::move(batches));
                    mergedEarlierParts_ = true;
                    heldIds_.insert(heldIds_.end(), part.ids.begin(), part.ids.end());
                    continue;
                }
            }
            kept.push_back(&part);
        }
    } else if (current.state() != HeldQueriesFile::State::missing) {
        connection_.logger().error("%s is damaged or cannot be read (%s): moved aside to %s%s", file.path().c_str(),
                                   current.error().c_str(), file.path().c_str(), HeldQueriesFile::damagedSuffix);
        file.setAside();
    }
    // Within the size the reader takes: the oldest parts kept as they were go first.
    const std::vector<std::string> lines = HeldQueriesFile::encode(held_);
    const HeldQueriesFile::Owed heldOwed{held_.owedRows + held_.inheritedRows, held_.owedNames + held_.inheritedNames};
    // The ledger names the write by an id of its own, in the part's header.
    const std::string writeId = randomUuid();
    const uint64_t heldBytes = HeldQueriesFile::partBytes(heldIds_, held_.queries, lines, heldOwed, writeId);
    uint64_t total = 64 + heldBytes;
    std::vector<uint64_t> keptBytes;
    for (const auto* part : kept) {
        keptBytes.push_back(part->legacyLines
                                ? HeldQueriesFile::partBytes(part->ids, part->queries, *part->legacyLines, part->owed)
                                : part->end - part->begin);
        total += keptBytes.back();
    }
    size_t first = 0;
    for (; first < kept.size() && total > HeldQueriesFile::sizeLimit; ++first) total -= keptBytes[first];
    if (first > 0) {
        connection_.logger().error("%s would pass %zu MiB: the %zu oldest parts it kept are dropped",
                                   file.path().c_str(), HeldQueriesFile::sizeLimit >> 20, first);
    }
    std::string failure;
    if (total > HeldQueriesFile::sizeLimit) {
        failure = "the queries held are larger than the file may be";
    } else {
        HeldQueriesFile::Writer writer(file);
        for (size_t i = first; i < kept.size() && writer.error().empty(); ++i) {
            const auto& part = *kept[i];
            writer.beginPart(part.ids, part.queries, part.owed);
            HeldQueriesFile::Reader::Cursor cursor;
            if (!current.forEachLine(part, cursor, [&](const HeldQueriesFile::Line&, std::string_view raw) {
                    writer.rawLine(raw);
                    return true;
                })) {
                failure = "the file there cannot be read back: " + current.error();
                break;
            }
            writer.endPart();
        }
        if (failure.empty()) {
            keepLedger(HeldQueriesLedger::Where::heldFile, writeId);
            writer.beginPart(heldIds_, held_.queries, heldOwed, writeId);
            for (const auto& line : lines) writer.rawLine(line);
            writer.endPart();
            failure = writer.commit();
        }
        if (failure.empty()) {
            ownInFile_ = ownHeld_;
            heldFileIdentity_ = writer.identity();
            heldFileAlone_ = first >= kept.size();
            heldFileEnd_ = writer.endOffset();
            heldFileParts_ = writer.parts();
            heldFileBytes_ = writer.bytes();
            appendedBytes_ = 0;
            pendingLines_.clear();
            pendingQueries_ = 0;
            pendingOwed_ = {};
            pendingSince_.reset();
        }
    }
    // The file there now is not the one this run took over.
    if (heldFile_ == HeldFile::pending) {
        heldFile_ = HeldFile::settled;
        heldReader_.reset();
        heldFates_.clear();
    }
    return failure;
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
