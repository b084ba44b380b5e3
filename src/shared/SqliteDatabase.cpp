#include "shared/SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <iterator>
#include <thread>

#include "platform/ThreadPriority.h"
#include "shared/SqliteError.h"

namespace ferrow::shared {

namespace {

// Whether an account other than root and this user can put or change a link
// in `folder` (a folder, reached without links): one that can write there, or
// owns it. In a sticky folder only the link's owner, the folder's and root
// can, so a link of root's or this user's there counts as safe.
bool othersCanChangeLinkIn(const std::filesystem::path& folder, const struct stat& link) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return true;
    const uid_t self = ::geteuid();
    if (info.st_uid != 0 && info.st_uid != self) return true;
    const bool othersWrite = (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != 0);
    if (!othersWrite) return false;
    return !((info.st_mode & S_ISVTX) && (link.st_uid == 0 || link.st_uid == self));
}

// The path with its links resolved, as SQLite resolves them, so that SQLite
// (told to follow none) opens the same file. A link is refused where it
// matters: as the database's own name, or where another account could have
// put it (a folder it can write); SqliteError names the link and the cause.
std::filesystem::path withoutLinks(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::current_path(error) / path;
    std::vector<std::string> pending;  // components still to walk, the next one last
    for (const auto& part : absolute.relative_path()) pending.insert(pending.begin(), part.string());
    std::filesystem::path resolved = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const std::filesystem::path candidate = resolved / part;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // Missing or unreadable: the rest as it stands, for SQLite to report.
            resolved = candidate;
            continue;
        }
        if (pending.empty()) throw SqliteError(SQLITE_CANTOPEN, path.string() + ": a symbolic link, not followed");
        if (othersCanChangeLinkIn(resolved, info)) {
            throw SqliteError(SQLITE_CANTOPEN, path.string() + ": the symbolic link " + candidate.string() + " is in " +
                                                   resolved.string() +
                                                   ", a folder another account can change; not followed");
        }
        if (++links > 40) throw SqliteError(SQLITE_CANTOPEN, path.string() + ": too many symbolic links");
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
            throw SqliteError(SQLITE_CANTOPEN, path.string() + ": cannot read the symbolic link " + candidate.string());
        }
        target.resize(static_cast<size_t>(length));
        const std::filesystem::path next = target;
        if (next.is_absolute()) resolved = "/";
        std::vector<std::string> parts;
        for (const auto& piece : next.relative_path()) parts.push_back(piece.string());
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    }
    return resolved;
}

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
    // SQLite refuses a link anywhere in the path it is given, and at the side
    // files: it gets the path with the links that may be followed resolved.
    const std::filesystem::path resolved = withoutLinks(path);
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (mode == Mode::readWriteCreate) {
        createWithMode(resolved, createMode);
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else if (mode == Mode::readWrite) {
        checkExisting(resolved, true);
        flags |= SQLITE_OPEN_READWRITE;
    } else {
        checkExisting(resolved, false);
        flags |= SQLITE_OPEN_READONLY;
    }
    const int rc = sqlite3_open_v2(resolved.c_str(), &db_, flags, nullptr);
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
    busy_->timeout = std::max(busyTimeout, std::chrono::milliseconds(0));
    sqlite3_busy_handler(db_, &SqliteDatabase::busyHandler, busy_.get());
}

void SqliteDatabase::setBusyCut(std::function<bool()> cut) { busy_->cut = std::move(cut); }

void SqliteDatabase::giveWayInTheBackground() {
    sqlite3_progress_handler(
        db_, progressSteps,
        [](void*) {
            platform::ThreadPriority::yieldWhenDue();
            return 0;
        },
        nullptr);
}

// SQLite's own steps of waiting (its busy timeout's), at most 50 ms each, so
// that a cut is seen soon.
int SqliteDatabase::busyHandler(void* argument, int count) {
    auto& busy = *static_cast<Busy*>(argument);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) busy.started = now;
    if (busy.cut && busy.cut()) return 0;
    const auto left = busy.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - busy.started);
    if (left <= std::chrono::milliseconds(0)) return 0;
    static constexpr int steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
    const auto step = std::chrono::milliseconds(steps[std::min<size_t>(static_cast<size_t>(count), std::size(steps) - 1)]);
    std::this_thread::sleep_for(std::min(step, left));
    return 1;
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
