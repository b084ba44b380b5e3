#include "shared/SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <climits>

#include "shared/SqliteError.h"

namespace ferrow::shared {

namespace {

// Creates a missing file with exactly `mode`; an existing one is left alone.
void createWithMode(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) return;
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
    int flags = SQLITE_OPEN_FULLMUTEX;
    if (mode == Mode::readWriteCreate) {
        createWithMode(path, createMode);
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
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
    const auto timeout = busyTimeout.count() > INT_MAX ? INT_MAX : static_cast<int>(busyTimeout.count());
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
