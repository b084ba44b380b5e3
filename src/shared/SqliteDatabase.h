#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/SqliteStatement.h"

struct sqlite3;

namespace ferrow::shared {

// One SQLite connection, opened in full-mutex mode with a busy timeout, and
// closed with the object. Statements take their values through bound
// parameters only. Errors throw SqliteError.
class SqliteDatabase {
public:
    // readWrite opens an existing file only.
    enum class Mode { readWriteCreate, readWrite, readOnly };
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    // A file that readWriteCreate has to create is created with `createMode`
    // (not reduced by the umask); SQLite gives its side files the same mode.
    // A link at the path (or at a side file) is never followed, nor one in a
    // folder another account can change; links in the folders above it are
    // (a support folder under a linked /var, a build tree on another disk).
    // An existing file must be a regular file (of this user for the two
    // writable modes). Otherwise SqliteError, naming the cause.
    SqliteDatabase(const std::filesystem::path& path, Mode mode, mode_t createMode = 0644,
                   std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // How long a statement waits for another connection's lock from now on.
    void setBusyTimeout(std::chrono::milliseconds busyTimeout);
    // From now on such a wait also ends as soon as `cut` returns true (it is
    // asked at least every 50 ms of the wait).
    void setBusyCut(std::function<bool()> cut);
    // Statements run by a background thread give the CPU to waiting threads
    // as they go (platform::ThreadPriority::yieldWhenDue, asked every
    // progressSteps of SQLite's steps).
    void giveWayInTheBackground();
    static constexpr int progressSteps = 1000;
    // True also when a read-write open only got read access to the file.
    bool isReadOnly() const;

    // Runs one statement to its end, with optional parameters.
    void execute(std::string_view sql, const std::vector<SQLiteBinding>& bindings = {});
    // A fresh statement owned by the caller.
    SqliteStatement prepare(std::string_view sql);
    // Runs `body` with the connection's cached statement for `sql` (prepared
    // on first use), then resets it, so no read transaction stays open.
    template <typename F>
    auto withStatement(const std::string& sql, F&& body) -> decltype(body(std::declval<SqliteStatement&>()));

    // Keeps the -wal and -shm files when the connection closes (the WAL
    // emptied when a journal size limit is set), so that readers who may not
    // create them can still open the file while no writer has it open.
    void keepWalFiles();

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    std::string errorMessage() const;

    // BEGIN IMMEDIATE (waiting for other writers up to the busy timeout),
    // `body`, COMMIT; ROLLBACK when anything throws, and the error is rethrown.
    void immediateTransaction(const std::function<void()>& body);

private:
    SqliteStatement& cached(const std::string& sql);

    // What a wait for a lock may take; its address is the busy handler's.
    struct Busy {
        std::chrono::milliseconds timeout{0};
        std::function<bool()> cut;
        std::chrono::steady_clock::time_point started;
    };
    static int busyHandler(void* busy, int count);

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Busy> busy_ = std::make_unique<Busy>();
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements_;
};

template <typename F>
auto SqliteDatabase::withStatement(const std::string& sql, F&& body)
    -> decltype(body(std::declval<SqliteStatement&>())) {
    SqliteStatement& statement = cached(sql);
    struct Reset {
        SqliteStatement& statement;
        ~Reset() { statement.reset(); }
    } reset{statement};
    statement.reset();
    return body(statement);
}

}  // namespace ferrow::shared
