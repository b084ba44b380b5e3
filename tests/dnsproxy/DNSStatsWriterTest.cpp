#include "dnsproxy/DNSStatsWriter.h"

#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/CaptureLogSink.h"
#include "shared/SqliteDatabase.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

platform::Logger quiet() { return platform::Logger("test", "t", {std::make_shared<platform::CaptureLogSink>()}); }

// Whether the database's thread sleeps in SQLite's wait for a lock another
// writer holds (its busy handler sleeps; an idle queue waits on a futex).
bool statsThreadWaitsForALock() {
    const std::string name = std::string(shared::StatsDatabase::queueLabel).substr(0, 15);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        long call = -1;
        std::ifstream(task.path() / "syscall") >> call;
        return call == SYS_clock_nanosleep || call == SYS_nanosleep;
    }
    return false;
}

// A flood of distinct blocked names goes in several transactions, so that
// counts handed over after it are written after at most one of them, not
// behind the whole flood; every name still lands with its count and categories.
TEST(DNSStatsWriterTest, CountsGoInBetweenTheTransactionsOfAFloodOfNames) {
    test::TempDir dir;
    shared::StatsDatabase database{dir.path(), quiet()};
    DNSStatsWriter writer{database};
    constexpr size_t names = DNSStatsWriter::namesPerBatch * 4 + 7;

    shared::SqliteDatabase db(dir / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate);
    db.execute("CREATE TABLE written(what TEXT)");
    db.execute("CREATE TRIGGER name_written AFTER INSERT ON top_blocked BEGIN INSERT INTO written VALUES('name'); END");
    db.execute("CREATE TRIGGER counts_written AFTER INSERT ON hourly_stats "
               "BEGIN INSERT INTO written VALUES('counts'); END");
    std::map<std::string, shared::StatsDatabase::BlockedDomain> flood;
    for (size_t i = 0; i < names; ++i) flood["n" + std::to_string(i) + ".example"] = {2, {"ads"}};

    // Held by another writer until the flood's first write waits for it and
    // the counts are queued behind that.
    db.execute("BEGIN IMMEDIATE");
    writer.recordNames(std::move(flood));
    while (!statsThreadWaitsForALock()) std::this_thread::yield();
    writer.recordCounts({5, 5, 0, 0}, {{"ads", 5}}, std::chrono::system_clock::now());
    db.execute("COMMIT");
    writer.drain();

    auto before = db.prepare("SELECT count(*) FROM written WHERE rowid < (SELECT rowid FROM written WHERE what = 'counts')");
    ASSERT_TRUE(before.step());
    EXPECT_LE(before.columnInt64(0), static_cast<int64_t>(DNSStatsWriter::namesPerBatch));
    auto stored = db.prepare("SELECT count(*), min(count), max(count) FROM top_blocked WHERE categories = '[\"ads\"]'");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.columnInt64(0), static_cast<int64_t>(names));
    EXPECT_EQ(stored.columnInt64(1), 2);
    EXPECT_EQ(stored.columnInt64(2), 2);
}

}  // namespace
}  // namespace ferrow::dnsproxy
