#include "shared/SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>

#include "shared/SqliteError.h"

namespace ferrow::shared {

namespace {

// What is at the path must be a regular file, and one of this user when it is
// to be written; a link there is never followed, and a FIFO never blocks the
// check. A missing file is left for the open to report (or create).
void checkExisting(const std::filesystem::path& path, bool forWriting) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) throw SqliteError(SQLITE_CANTOPEN, path.string() + ": a symbolic link, not followed");
        return;  // missing or unreadable: SQLite says so
    }
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(info.st_mode) || (forWriting && info.st_uid != ::geteuid())) {
        throw SqliteError(SQLITE_CANTOPEN, path.string() + (forWriting ? ": not a regular file owned by this user"
                                                                        : ": not a regular file"));
    }
}

// Creates a missing file with exactly `mode`; an existing one is checked.
void createWithMode(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) return checkExisting(path, true);
        throw SqliteError(SQLITE_CANTOPEN, "cannot create " + path.string() + ": " + std::strerror(errno));
    }
    const int rc = ::fchmod(fd, mode);
    const int error = errno;
    ::close(fd);
    if (rc != 0) {
        throw SqliteError(SQLITE_CANTOPEN, "cannot set the mode of " + path.string() + ": " + std::strerror(error));
    }
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, Mode mode, mode_t createMode,
                               std::chrono::milliseconds busyTimeout)
    : path_(path) {
    // SQLite itself refuses a link at the database name or at its side files.
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (mode == Mode::readWriteCreate) {
        createWithMode(path, createMode);
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else if (mode == Mode::readWrite) {
        checkExisting(path, true);
        flags |= SQLITE_OPEN_READWRITE;
    } else {
        checkExisting(path, false);
        flags |= SQLITE_OPEN_READONLY;
    }
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(rc, message);
    }
    sqlite3_extended_result_codes(db_, 1);
    setBusyTimeout(busyTimeout);
}

void SqliteDatabase::setBusyTimeout(std::chrono::milliseconds busyTimeout) {
    const auto timeout = busyTimeout.count() > INT_MAX ? INT_MAX : static_cast<int>(std::max<int64_t>(0, busyTimeout.count()));
    sqlite3_busy_timeout(db_, timeout);
}

SqliteDatabase::~SqliteDatabase() {
    statements_.clear();
    sqlite3_close_v2(db_);
}

bool SqliteDatabase::isReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

void SqliteDatabase::execute(std::string_view sql, const std::vector<SQLiteBinding>& bindings) {
    SqliteStatement statement(db_, sql);
    statement.bindAll(bindings);
    while (statement.step()) {
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) { return SqliteStatement(db_, sql); }

SqliteStatement& SqliteDatabase::cached(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        it = statements_.emplace(sql, std::make_unique<SqliteStatement>(db_, sql)).first;
    }
    return *it->second;
}

void SqliteDatabase::keepWalFiles() {
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

int64_t SqliteDatabase::changes() const { return sqlite3_changes64(db_); }

std::string SqliteDatabase::errorMessage() const { return sqlite3_errmsg(db_); }

void SqliteDatabase::immediateTransaction(const std::function<void()>& body) {
    execute("BEGIN IMMEDIATE");
    try {
        body();
        execute("COMMIT");
    } catch (...) {
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace ferrow::shared
