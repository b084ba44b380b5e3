#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "shared/LocalCalendar.h"
#include "shared/SQLiteBinding.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteError.h"

namespace ferrow::shared {

// The one connection of a StatsDatabase to stats.db and the rules of using
// it: opening (a writer creating the file 0640 and sharing it and its -wal
// and -shm files with the support folder's group; a reader only opening what
// is there), following a file that was removed or replaced, the schema made
// or verified, statements run, write transactions, and the log lines of
// writing stopping and resuming. Everything but construction runs on the
// owner's serial queue.
class StatsConnection {
public:
    using Clock = std::function<Date()>;
    // A writer makes the file its own: it creates a missing one and sets
    // the journal mode and the schema. A reader (the application) opens only
    // a file that is there, as it is: a damaged or foreign one is never
    // changed by opening it, and one that appears later is opened then.
    enum class Role { writer, reader };
    // A writer whose file cannot be opened tries again at most this often.
    static constexpr std::chrono::seconds writeRetryInterval{1};
    // How long a write waits for locks while the query batches are held.
    static constexpr std::chrono::milliseconds heldBusyTimeout{250};

    StatsConnection(std::filesystem::path supportDir, platform::Logger logger, Clock clock, Role role,
                    platform::SerialQueue& queue);
    ~StatsConnection();
    StatsConnection(const StatsConnection&) = delete;
    StatsConnection& operator=(const StatsConnection&) = delete;

    platform::SerialQueue& queue() { return queue_; }
    const platform::Logger& logger() const { return logger_; }
    Date now() const { return clock_(); }
    Role role() const { return role_; }
    const std::filesystem::path& supportDir() const { return supportDir_; }
    // <supportDir>/stats.db; creates the support directory when missing.
    std::filesystem::path databaseURL() const;

    // On the queue from here on.
    // Opens the file and (a writer) makes or verifies the schema.
    void open();
    SqliteDatabase* db() { return db_.get(); }
    bool isOpen() const { return db_ != nullptr; }
    bool isReadOnly() const { return isReadOnly_; }
    bool canWrite() const;
    // A reader's turn: follows a replaced file, opens one that appeared.
    void reopenIfNeeded();
    // Runs one statement with bound parameters; false (and a log line) on failure.
    bool execute(const std::string& sql, const std::vector<SQLiteBinding>& bindings);
    // Runs `body` in one immediate transaction; rolls back on failure. The
    // first failure after a success is logged, and the next success.
    void writeBatch(const std::function<void(SqliteDatabase&)>& body);
    // The same, logging nothing: why nothing was written, empty when it was.
    // A writer without a writable connection opens the path first (at most
    // once per writeRetryInterval); `gate`, when given, runs before the
    // transaction and a reason it returns is one not to write. `stopsOwn`:
    // the stop's last write, which waits for locks until its deadline.
    std::string tryWrite(const std::function<void(SqliteDatabase&)>& body, std::chrono::milliseconds busyTimeout,
                         const std::function<std::string()>& gate = {}, bool stopsOwn = false);
    // A stop, which the service manager gives a limited time: from now on a
    // wait for locks, also one under way, ends at once (what it would have
    // written is held, and goes to the held-queries file), but for the
    // stop's own last write, which waits until `deadline`: what cannot be
    // written by then is kept for the next start. Any thread.
    void waitForLocksUntil(std::chrono::steady_clock::time_point deadline);
    // Whether a wait for locks now ends (see waitForLocksUntil).
    bool waitCut() const;
    // Whether a stop gave a deadline, and whether it has passed.
    bool hasLocksDeadline() const { return locksDeadline_.load() != INT64_MAX; }
    bool locksDeadlinePassed() const;
    // `wanted`, cut to what is left before that deadline (zero once it passed).
    std::chrono::milliseconds busyTimeout(std::chrono::milliseconds wanted) const;
    // heldQueries: the held queries this write took along.
    void noteWritten(int64_t heldQueries = 0);
    // holding: the write's queries are held.
    void noteNotWritten(const std::string& reason, bool holding = false);
    // Set while the DNS proxy's query batches wait: other writes then wait
    // only briefly for locks and leave saying that writing resumed to them.
    bool holdingQueries = false;
    // Runs `body` after reopening when needed; without a connection, or
    // when a statement fails, the result is `empty`. Waits for the queue.
    template <typename T>
    T read(T empty, const std::function<T(SqliteDatabase&)>& body);

private:
    // quiet: a failure (and a read-only open) is not logged; the reason is kept in openFailure_.
    void openDatabase(bool quiet = false);
    // Mode and group of the file and its -wal and -shm files (a writer's),
    // set before the connection's first statement.
    void shareFiles();
    // Whether the path no longer names the file the connection has open, or
    // its -shm file is another one than the connection uses.
    bool isReplaced() const;
    // Reopens the path when the open file was removed or replaced; a writer
    // first removes the -wal and -shm files of the file it lets go, so that
    // the new connection does not take their contents for its own.
    void followReplacement();
    void createTables();
    void migrateSchema();
    // Whether the open file's auto_vacuum mode is INCREMENTAL (2).
    bool autoVacuumIsIncremental();

    std::filesystem::path supportDir_;
    platform::Logger logger_;
    Clock clock_;
    Role role_;
    platform::SerialQueue& queue_;
    std::unique_ptr<SqliteDatabase> db_;
    bool isReadOnly_ = false;
    bool schemaReady_ = false;
    std::chrono::steady_clock::time_point lastSchemaAttempt_{};
    std::string openFailure_;  // why the last open failed
    std::chrono::steady_clock::time_point nextOpenAttempt_{};
    bool writeStopped_ = false;  // logged as stopped
    // The deadline of waitForLocksUntil, steady clock nanoseconds.
    std::atomic<int64_t> locksDeadline_{INT64_MAX};
    bool stopsOwnWrite_ = false;  // a tryWrite of the stop's own runs
    // The device and inode of a file; zero when there was none.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
        static FileIdentity of(const std::filesystem::path& path);
    };
    // The open file and the -wal and -shm files at its side when it was opened.
    FileIdentity opened_, openedWal_, openedShm_;
};

template <typename T>
T StatsConnection::read(T empty, const std::function<T(SqliteDatabase&)>& body) {
    T result = empty;
    queue_.sync([&] {
        reopenIfNeeded();
        if (!db_) return;
        try {
            result = body(*db_);
        } catch (const SqliteError&) {
            result = empty;
        }
    });
    return result;
}

}  // namespace ferrow::shared
