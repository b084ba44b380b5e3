/*
 * Gives each test a temporary directory holding a stats.db path, and two routes to that file:
 * open() runs the StatsDatabase under test, while raw() goes straight to SQLite, to prepare older
 * files or check stored rows. Time comes from TestClock, whose counter the database's clock
 * callback shares. Writes are queued, so a test calls drain(), or destroys the database, before it
 * looks at the raw file. The free helpers judge file modes, sizes, locks and log lines from
 * outside the database.
 */
#pragma once

// The fixture and helpers of the statistics database's suites: a temporary
// support folder, a settable clock, a captured log, and raw reads of the file.

#include "shared/StatsDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ScopedTimeZone.h"
#include "platform/CaptureLogSink.h"
#include "shared/SqliteDatabase.h"
#include "support/TempDir.h"

namespace statsdb_test {

using namespace std::chrono;
using ferrow::platform::CaptureLogSink;
using ferrow::platform::Logger;
using ferrow::shared::AppActivityStats;
using ferrow::shared::AppDomainStats;
using ferrow::shared::Date;
using ferrow::shared::QueryStatsSnapshot;
using ferrow::shared::QueryStatus;
using ferrow::shared::SQLiteBinding;
using ferrow::shared::SqliteDatabase;
using ferrow::shared::StatsDatabase;
using ferrow::test::ScopedTimeZone;
using B = SQLiteBinding;

inline Date utc(sys_days day, seconds time) { return Date(day) + time; }
inline int64_t unix(Date date) { return duration_cast<seconds>(date.time_since_epoch()).count(); }

// The sink is the logger's sole one, so a test with several databases can give each its own and
// tell their messages apart.
inline Logger makeLogger(const std::shared_ptr<CaptureLogSink>& sink) {
    return Logger("quenmark.Tolvane2", "StatsDatabase", {sink});
}

// A settable clock shared with the database's queue.
struct TestClock {
    // The callback copies this pointer, so set() reaches databases that are already open; it is
    // atomic because their queue may read it from another thread.
    std::shared_ptr<std::atomic<int64_t>> micros = std::make_shared<std::atomic<int64_t>>(0);
    void set(Date date) { micros->store(duration_cast<microseconds>(date.time_since_epoch()).count()); }
    StatsDatabase::Clock function() const {
        return [m = micros] { return Date(duration_cast<Date::duration>(microseconds(m->load()))); };
    }
};

// Returns -1 when the query yields no row, which keeps a missing row apart from a count of 0.
inline int64_t scalar(SqliteDatabase& db, const std::string& sql, const std::vector<SQLiteBinding>& bindings = {}) {
    auto s = db.prepare(sql);
    s.bindAll(bindings);
    if (!s.step()) return -1;
    return s.columnInt64(0);
}

inline std::set<std::string> names(SqliteDatabase& db, const std::string& type) {
    std::set<std::string> result;
    // The name filter leaves out sqlite_sequence, which AUTOINCREMENT creates, and the automatic
    // indexes behind UNIQUE constraints.
    auto s = db.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'");
    s.bind(1, B::text(type));
    while (s.step()) result.insert(*s.columnText(0));
    return result;
}

// A missing file gives 0, so comparing with 0640 fails instead of throwing.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class StatsDatabaseTest : public ::testing::Test {
protected:
    ferrow::testsupport::TempDir dir;
    // The paths build on the members above them, so the declaration order matters. The directory
    // itself is not created here.
    std::filesystem::path supportDir = dir.path() / "support";
    std::filesystem::path dbPath = supportDir / "stats.db";
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    TestClock clock;

    std::unique_ptr<StatsDatabase> open(std::shared_ptr<CaptureLogSink> sink = nullptr) {
        return std::make_unique<StatsDatabase>(supportDir, makeLogger(sink ? sink : log), clock.function());
    }
    // Creates the file if it is missing; a test that calls this before open() makes supportDir
    // first.
    std::unique_ptr<SqliteDatabase> raw() {
        return std::make_unique<SqliteDatabase>(dbPath, SqliteDatabase::Mode::readWriteCreate);
    }
};


struct FileFacts {
    bool exists = false;
    gid_t group = 0;
    mode_t mode = 0;
    off_t size = 0;
};
// Uses lstat, so a symbolic link is described itself, not its target.
inline FileFacts factsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {true, info.st_gid, info.st_mode & 07777, info.st_size};
}

// A missing file counts as 0 bytes, the same as an empty one.
inline int64_t fileBytes(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// The lock another process holds on a byte of a file, as that process sees
// it: F_UNLCK when none (asked from a child, which does not share ours).
inline short lockSeenByAnotherProcess(const std::filesystem::path& path, off_t byte) {
    // F_GETLK does not report the caller's own locks, hence the child. It asks for a write lock,
    // which conflicts with shared locks too, and passes the answer back as its exit status; 100
    // means the question failed.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0) ::_exit(100);
        ::_exit(lock.l_type);
    }
    return static_cast<short>(ferrow::test::waitForChild(child));
}

inline size_t linesWithText(const CaptureLogSink& sink, const std::string& text) {
    size_t count = 0;
    for (const auto& message : sink.messages()) count += message.find(text) != std::string::npos;
    return count;
}

inline bool waitForHeldQueries(StatsDatabase& stats, int64_t queries) {
    // Real time, because the test clock stands still while the database retries.
    const auto limit = steady_clock::now() + 20s;
    while (stats.heldQueries() != queries) {
        if (steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// stats.db out of reach (its files moved aside, a directory at its name)
// until restore() puts them back.
struct OutOfReach {
    std::filesystem::path db, aside;
    OutOfReach(std::filesystem::path path, const std::filesystem::path& dir) : db(std::move(path)), aside(dir / "aside") {
        std::filesystem::create_directories(aside);
        // All three files must exist, since rename throws for a missing one.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::rename(db.string() + suffix, aside / (db.filename().string() + suffix));
        }
        std::filesystem::create_directory(db);
    }
    void restore() {
        // The placeholder directory goes first: a file cannot be renamed over a directory.
        std::filesystem::remove(db);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::rename(aside / (db.filename().string() + suffix), db.string() + suffix);
        }
    }
};

// A batch of five queries at `at`: two blocked names with categories, one
// without, three query-log rows.
inline StatsDatabase::QueryBatch fiveQueries(Date at) {
    StatsDatabase::QueryBatch batch;
    // The parts agree: a.example twice and d.example once make 3 blocked, plus 1 allowed and 1
    // failed gives 5. Both a.example queries count in both categories.
    batch.total = 5, batch.blocked = 3, batch.allowed = 1, batch.failed = 1;
    batch.blockedDomains = {{"a.example", {2, {"ads", "tracking"}}}};
    batch.blockedCounts = {{"d.example", 1}};
    batch.categories = {{"ads", 2}, {"tracking", 2}};
    batch.categoriesAt = at;
    batch.entries = {{"a.example", QueryStatus::blocked, "ads"},
                     {"b.example", QueryStatus::allowed, std::nullopt},
                     {"c.example", QueryStatus::failed, std::nullopt}};
    return batch;
}

}  // namespace statsdb_test
