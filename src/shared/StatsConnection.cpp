/*
 * Keeps one SQLite connection on the file that its path currently names. open() and
 * reopenIfNeeded() lead through openDatabase() to createTables(). A write goes through tryWrite(),
 * which follows a replaced file, reopens when it has no writable connection and retries an
 * unfinished schema before it runs the caller's body in a transaction. The file identities noted
 * at opening are what isReplaced() later compares with the disk. A stop's deadline, kept in an
 * atomic because another thread may set it, shortens the waits for locks.
 */
#include "shared/StatsConnection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "shared/OwnedFile.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteError.h"
#include "shared/StatsSchema.h"

namespace ferrow::shared {

namespace {

// Least time between a failed attempt at the schema and the next one that tryWrite() makes on the
// same connection.
constexpr auto schemaRetryInterval = std::chrono::seconds(10);

}  // namespace

// Nothing is opened here; that waits for open() or a later read or write. The queue is held by
// reference and must outlive this object.
StatsConnection::StatsConnection(std::filesystem::path supportDir, platform::Logger logger, Clock clock, Role role,
                                 platform::SerialQueue& queue)
    : supportDir_(std::move(supportDir)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      role_(role),
      queue_(queue) {}

StatsConnection::~StatsConnection() = default;

void StatsConnection::open() {
    openDatabase();
    createTables();
}

std::filesystem::path StatsConnection::databaseURL() const {
    std::error_code ec;
    if (!std::filesystem::exists(supportDir_, ec)) {
        std::filesystem::create_directories(supportDir_, ec);
        if (ec) logger_.debug("Cannot create shared directory: %s", ec.message().c_str());
    }
    return supportDir_ / StatsSchema::fileName;
}

// Lets go of the present connection before trying the path, so after a failure db_ is null and the
// identities are zero. There is no return value: callers look at db_ or canWrite(). A writer that
// cannot open read-write falls back to read-only, a reader has only the one attempt.
void StatsConnection::openDatabase(bool quiet) {
    const auto path = databaseURL();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    db_.reset();
    opened_ = openedWal_ = openedShm_ = {};
    openFailure_.clear();
    const bool reader = role_ == Role::reader;
    if (reader && !std::filesystem::exists(path, ec)) {
        logger_.info("No database yet: %s", path.c_str());
        return;
    }
    try {
        // The application reads only; a writer creates a missing file.
        db_ = std::make_unique<SqliteDatabase>(
            path, reader ? SqliteDatabase::Mode::readOnly : SqliteDatabase::Mode::readWriteCreate,
            StatsSchema::fileMode);
        // A file without write permission opens read-only even when asked for read-write.
        isReadOnly_ = reader || db_->isReadOnly();
    } catch (const SqliteError& error) {
        if (reader) {
            logger_.error("Failed to open database: %s", error.what());
            db_.reset();
            return;
        }
        logger_.debug("Read-write failed, trying read-only mode");
        // Kept before the second attempt, because tryWrite() gives this first error as its reason
        // when the read-only open fails too.
        openFailure_ = error.what();
        try {
            db_ = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::readOnly);
            isReadOnly_ = true;
        } catch (const SqliteError& error) {
            if (!quiet) logger_.error("Failed to open database: %s", error.what());
            db_.reset();
            return;
        }
    }
    // No longer than a stop allows for the pragmas and the schema.
    db_->setBusyTimeout(busyTimeout(SqliteDatabase::defaultBusyTimeout));
    // The timeout above is worked out once, whereas waitCut() reads the deadline anew whenever it
    // is asked, so a stop announced later counts as well.
    db_->setBusyCut([this] { return waitCut(); });
    // The DNS proxy runs its writer in the background.
    if (role_ == Role::writer) db_->giveWayInTheBackground();
    opened_ = FileIdentity::of(path);
    if (isReadOnly_) {
        if (!quiet) logger_.info("Database opened in read-only mode: %s", path.c_str());
    } else {
        openFailure_.clear();
        logger_.info("Database opened in read-write mode: %s", path.c_str());
        // Before the first statement: the connection holds no lock yet, and
        // the side files it creates take the file's group and mode.
        shareFiles();
        db_->keepWalFiles();
        for (const char* pragma : StatsSchema::pragmas()) {
            // Setting auto_vacuum takes the file's write lock, which another
            // process may hold for long: only when the file has another mode.
            if (std::string_view(pragma).starts_with("PRAGMA auto_vacuum") && autoVacuumIsIncremental()) continue;
            execute(pragma, {});
        }
    }
    // The -wal and -shm files are open once the connection has read.
    execute("SELECT 1 FROM sqlite_master LIMIT 1", {});
    openedWal_ = FileIdentity::of(path.string() + "-wal");
    openedShm_ = FileIdentity::of(path.string() + "-shm");
    if (!quiet || !isReadOnly_) logger_.info("Database opened: %s", path.c_str());
}

// A missing file yields zeros, the same as a default identity, so "none then" and "none now"
// compare equal. lstat makes a symbolic link count as itself, not as its target.
StatsConnection::FileIdentity StatsConnection::FileIdentity::of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {info.st_dev, info.st_ino};
}

void StatsConnection::shareFiles() {
    // SQLite gives the side files it creates the mode and owners of the file;
    // those of older writers are set here as well. A file is opened only when
    // it needs a change: closing a descriptor of a file releases every lock
    // this process holds on it, SQLite's among them.
    const auto path = supportDir_ / StatsSchema::fileName;
    struct stat folder {};
    // If the folder cannot be examined its group is unknown, and no existing file can take the
    // shortcut below.
    const bool knowsGroup = ::stat(supportDir_.c_str(), &folder) == 0;
    for (const auto& file :
         {path, std::filesystem::path(path.string() + "-wal"), std::filesystem::path(path.string() + "-shm")}) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0) continue;
        // Group and all permission bits must match: with a file mode of 0640, a file at 0644 is
        // passed on to be changed even when its group is right.
        if (knowsGroup && S_ISREG(info.st_mode) && info.st_gid == folder.st_gid &&
            (info.st_mode & 07777) == StatsSchema::fileMode) {
            continue;
        }
        std::string reason;
        // ENOENT means the file went away after the lstat above, which leaves nothing to share.
        if (!OwnedFile::shareWithDirectoryGroup(file, StatsSchema::fileMode, &reason) && errno != ENOENT) {
            logger_.error("Cannot share %s with its folder's group: %s", file.c_str(), reason.c_str());
        }
    }
}

bool StatsConnection::isReplaced() const {
    if (!db_) return false;
    const auto path = supportDir_ / StatsSchema::fileName;
    // A removed file reads as zeros, which differ from the identity noted at opening, so removal
    // counts as replacement.
    if (FileIdentity::of(path) != opened_) return true;
    // Compared only if a -shm file was there at opening; one that appears later is no sign of a
    // replacement.
    return openedShm_ != FileIdentity{} && FileIdentity::of(path.string() + "-shm") != openedShm_;
}

void StatsConnection::followReplacement() {
    if (!isReplaced()) return;
    const auto path = supportDir_ / StatsSchema::fileName;
    logger_.info("Database file was removed or replaced, reopening: %s", path.c_str());
    // Closed before the side files are touched, so that they are not removed from under a live
    // connection.
    db_.reset();
    if (role_ == Role::writer) {
        for (const auto& [side, identity] :
             {std::pair(path.string() + "-wal", openedWal_), std::pair(path.string() + "-shm", openedShm_)}) {
            // Only files that still have the identity noted at opening are removed. Side files
            // that came with the replacement have another one and stay.
            if (identity != FileIdentity{} && FileIdentity::of(side) == identity) ::unlink(side.c_str());
        }
    }
    opened_ = openedWal_ = openedShm_ = {};
    if (role_ == Role::reader) return;  // read() opens whatever is there next
    // A failure is said by the write that finds no connection.
    openDatabase(true);
    // Holds off the reopening in tryWrite(), which calls this method first and would otherwise try
    // the same path again at once.
    nextOpenAttempt_ = std::chrono::steady_clock::now() + writeRetryInterval;
    createTables();
}

void StatsConnection::createTables() {
    if (isReadOnly_ || !db_ || role_ == Role::reader) return;
    lastSchemaAttempt_ = std::chrono::steady_clock::now();
    bool created = true;
    // execute() stands left of the && so that each statement runs even after an earlier one
    // failed; a single failure still leaves schemaReady_ false and brings a later retry.
    for (const char* statement : StatsSchema::statements()) created = execute(statement, {}) && created;
    migrateSchema();
    schemaReady_ = created;
    logger_.debug("Database tables created/verified");
}

// A failure is logged and goes no further: schemaReady_ depends on the statements in
// createTables() alone.
void StatsConnection::migrateSchema() {
    if (!db_) return;
    try {
        if (StatsSchema::addMissingColumns(*db_)) logger_.info("Migrated top_blocked table: added categories column");
    } catch (const SqliteError& error) {
        logger_.error("SQL execute error: %s", error.what());
    }
}

void StatsConnection::reopenIfNeeded() {
    followReplacement();
    if (db_) return;
    const auto path = databaseURL();
    std::error_code ec;
    // Checked before anything is logged, so that repeated reads without a file stay silent.
    if (!std::filesystem::exists(path, ec)) return;
    logger_.info("Database file found, attempting reopen: %s", path.c_str());
    openDatabase();
    if (db_) createTables();
}

// Prepares, binds and steps once, so rows a statement might return are dropped. Preparing has its
// own try block to tell a statement that does not compile from one that fails when run.
bool StatsConnection::execute(const std::string& sql, const std::vector<SQLiteBinding>& bindings) {
    if (!db_) return false;
    std::optional<SqliteStatement> statement;
    try {
        statement.emplace(db_->prepare(sql));
    } catch (const SqliteError& error) {
        logger_.error("SQL prepare error: %s", error.what());
        return false;
    }
    try {
        statement->bindAll(bindings);
        statement->step();
        return true;
    } catch (const SqliteError& error) {
        logger_.error("SQL execute error: %s", error.what());
        return false;
    }
}

bool StatsConnection::autoVacuumIsIncremental() {
    try {
        return db_->withStatement("PRAGMA auto_vacuum", [](SqliteStatement& s) { return s.step() && s.columnInt64(0) == 2; });
    } catch (const SqliteError&) {
        return false;
    }
}

bool StatsConnection::canWrite() const { return db_ != nullptr && !isReadOnly_; }

void StatsConnection::writeBatch(const std::function<void(SqliteDatabase&)>& body) {
    if (role_ == Role::reader) return;
    const std::string failure = tryWrite(body, holdingQueries ? heldBusyTimeout : SqliteDatabase::defaultBusyTimeout);
    if (failure.empty()) {
        if (!holdingQueries) noteWritten();  // otherwise the held batches say when writing resumed
    } else {
        noteNotWritten(failure);
    }
}

std::string StatsConnection::tryWrite(const std::function<void(SqliteDatabase&)>& body,
                                      std::chrono::milliseconds busyTimeout, const std::function<std::string()>& gate,
                                      bool stopsOwn) {
    // Read by waitCut() while this write waits for a lock. The guard clears it on every way out,
    // early returns and exceptions included, so that later writes do not inherit the stop's longer
    // wait.
    stopsOwnWrite_ = stopsOwn;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{stopsOwnWrite_};
    followReplacement();
    // This also covers a connection that fell back to read-only: it is given up and opened anew,
    // so a file that has become writable is picked up.
    if (!canWrite() && role_ == Role::writer) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextOpenAttempt_) {
            nextOpenAttempt_ = now + writeRetryInterval;
            openDatabase(true);
            if (canWrite()) createTables();
        }
    }
    if (!canWrite()) {
        if (db_) return "it opens only for reading";
        return openFailure_.empty() ? "it cannot be opened" : openFailure_;
    }
    // A schema that could not be made (a full disk at start) is tried again now and then.
    if (!schemaReady_ && std::chrono::steady_clock::now() - lastSchemaAttempt_ >= schemaRetryInterval) createTables();
    std::string failure;
    if (gate) failure = gate();
    // The parameter hides the member function of the same name, hence `this->`. The timeout is set
    // after the gate has run, so the time the gate took is already off what is left before a
    // deadline.
    db_->setBusyTimeout(this->busyTimeout(busyTimeout));
    if (failure.empty()) {
        try {
            db_->immediateTransaction([&] { body(*db_); });
        } catch (const SqliteError& error) {
            failure = error.what();
        }
    }
    // Puts back the usual wait for statements run outside tryWrite(), again cut to the deadline.
    db_->setBusyTimeout(this->busyTimeout(SqliteDatabase::defaultBusyTimeout));
    return failure;
}

void StatsConnection::waitForLocksUntil(std::chrono::steady_clock::time_point deadline) {
    locksDeadline_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count());
}

bool StatsConnection::locksDeadlinePassed() const {
    const int64_t deadline = locksDeadline_.load();
    return deadline != INT64_MAX &&
           std::chrono::steady_clock::now() >= std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
}

// Three cases: without a deadline no wait is cut; with one, an ordinary wait is cut immediately,
// and the stop's own write only when the deadline arrives. For a deadline 5 s ahead that means now
// and in 5 s.
bool StatsConnection::waitCut() const {
    const int64_t deadline = locksDeadline_.load();
    if (deadline == INT64_MAX) return false;
    if (!stopsOwnWrite_) return true;
    return std::chrono::steady_clock::now() >= std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
}

// With 250 ms wanted, 5 s left gives 250 and 100 ms left gives 100; a deadline that has passed
// leaves a negative rest, which is raised to 0. `wanted` must not be negative, since std::clamp
// needs its lower bound not to exceed the upper.
std::chrono::milliseconds StatsConnection::busyTimeout(std::chrono::milliseconds wanted) const {
    const int64_t deadline = locksDeadline_.load();
    if (deadline == INT64_MAX) return wanted;
    const auto left = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)) -
                      std::chrono::steady_clock::now();
    return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(0),
                      wanted);
}

// Speaks only after noteNotWritten() has logged a stop, so ordinary successful writes leave no
// line.
void StatsConnection::noteWritten(int64_t heldQueries) {
    if (!writeStopped_) return;
    writeStopped_ = false;
    if (heldQueries > 0) {
        logger_.warning("Writing to stats.db resumed, with the %lld queries held meanwhile: %s",
                        static_cast<long long>(heldQueries), (supportDir_ / StatsSchema::fileName).c_str());
    } else {
        logger_.warning("Writing to stats.db resumed: %s", (supportDir_ / StatsSchema::fileName).c_str());
    }
}

// Only the first reason is logged; further failures, even for another reason, stay silent until
// noteWritten() clears the flag.
void StatsConnection::noteNotWritten(const std::string& reason, bool holding) {
    if (writeStopped_) return;
    writeStopped_ = true;
    logger_.error("Writing to stats.db stopped (%s)%s: %s", reason.c_str(),
                  holding ? "; queries are counted in memory and written once it can be written again" : "",
                  (supportDir_ / StatsSchema::fileName).c_str());
}

}  // namespace ferrow::shared
