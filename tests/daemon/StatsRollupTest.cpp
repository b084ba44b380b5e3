/*
 * Traffic counts move from a raw table through minute, hourly and daily tables to a monthly one,
 * and these tests check that no byte is lost or counted twice on the way. A test sets the shared
 * clock, records bandwidth through StatsDatabase, moves the clock on and rolls up, directly or
 * through StatsRollupService. The clock decides which table a row belongs in, so it has to be set
 * before each of these steps. Results are read over separate SQLite connections, after drain() has
 * let pending work finish. The remaining cases are a competing writer, a step that fails half way
 * and the periodic service.
 */
#include <atomic>
#include <map>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "daemon/StatsRollupService.h"
#include "shared/ScopedTimeZone.h"
#include "shared/SqliteDatabase.h"
#include "shared/StatsDatabase.h"
#include "support/TempDir.h"

using namespace ferrow::test;
using namespace std::chrono;
using ferrow::daemon::StatsRollupService;
using ferrow::shared::Date;
using ferrow::shared::SqliteDatabase;
using ferrow::shared::StatsDatabase;
using B = ferrow::shared::SQLiteBinding;

namespace {

Date utc(sys_days day, seconds time) { return Date(day) + time; }
// Whole seconds since the epoch, the unit of the key columns.
int64_t unix(Date date) { return duration_cast<seconds>(date.time_since_epoch()).count(); }

// The key column holds the start of the period a row stands for, and its name differs between the
// tables.
struct Table {
    const char* name;
    const char* key;
};
// Ordered from the finest to the coarsest. The walking test pairs the first four with its window
// starts by position, so the order must stay.
const Table tables[] = {{"app_stats_raw", "timestamp"},
                        {"app_stats_minute", "timestamp"},
                        {"app_stats_hourly", "timestamp"},
                        {"app_stats_daily", "date"},
                        {"app_stats_monthly", "month"}};

struct StatsRollupTest : ::testing::Test {
    // Day and month borders depend on the time zone; UTC makes them agree with the dates computed
    // here. Declared first, so it is in force before the database opens and until after it closes.
    ScopedTimeZone zone{"UTC"};
    TempDir dir;
    std::filesystem::path support = dir / "support";
    // Shared with the clock function handed to StatsDatabase, and atomic because that function may
    // be called from another thread while a test moves the time.
    std::shared_ptr<std::atomic<int64_t>> clockSeconds = std::make_shared<std::atomic<int64_t>>(0);
    CapturedDaemonLog captured;
    std::unique_ptr<StatsDatabase> stats;

    void SetUp() override {
        stats = std::make_unique<StatsDatabase>(support, captured.logger,
                                                [c = clockSeconds] { return Date(seconds(c->load())); });
    }
    void at(Date date) { clockSeconds->store(unix(date)); }
    // A new connection sees what has been committed, as another process would.
    std::unique_ptr<SqliteDatabase> connection() {
        return std::make_unique<SqliteDatabase>(support / StatsDatabase::fileName, SqliteDatabase::Mode::readWriteCreate,
                                                0640, milliseconds(200));
    }
    // Gives -1 when there is no row, which no count or byte sum can be, so a missing result does
    // not pass for zero.
    static int64_t scalar(SqliteDatabase& db, const std::string& sql) {
        auto s = db.prepare(sql);
        return s.step() ? s.columnInt64(0) : -1;
    }
    // Received and sent bytes over every table.
    std::pair<int64_t, int64_t> byteSums() {
        auto db = connection();
        int64_t rx = 0;
        int64_t tx = 0;
        for (const auto& table : tables) {
            // TOTAL gives 0 for an empty table, where SUM would give NULL.
            rx += scalar(*db, std::string("SELECT TOTAL(bytes_rx) FROM ") + table.name);
            tx += scalar(*db, std::string("SELECT TOTAL(bytes_tx) FROM ") + table.name);
        }
        return {rx, tx};
    }
    // The smallest key of each table.
    std::map<std::string, int64_t> oldestKeys() {
        auto db = connection();
        std::map<std::string, int64_t> keys;
        for (const auto& table : tables) {
            auto s = db->prepare(std::string("SELECT MIN(") + table.key + ") FROM " + table.name);
            // MIN over an empty table still returns one row, holding NULL. Such a table is left
            // out of the map; a 0 would look like a key from 1970.
            if (s.step() && !s.isNull(0)) keys[table.name] = s.columnInt64(0);
        }
        return keys;
    }
    std::map<std::string, int64_t> rowCounts() {
        auto db = connection();
        std::map<std::string, int64_t> counts;
        for (const auto& table : tables) counts[table.name] = scalar(*db, std::string("SELECT COUNT(*) FROM ") + table.name);
        return counts;
    }
    // Waits for the roll-up to finish, so a test can read the tables right afterwards.
    void rollup() {
        stats->rollupAppStats();
        stats->drain();
    }
};

TEST_F(StatsRollupTest, TrafficWalkedAcrossMinuteHourDayAndMonthKeepsItsSums) {
    // From 23:58:30 on the last day of January, 45 s steps into February.
    const Date start = utc(2026y / 1 / 31, 23h + 58min + 30s);
    int64_t rx = 0;
    int64_t tx = 0;
    for (int step = 0; step < 12; ++step) {
        const Date now = start + seconds(45 * step);
        at(now);
        // The amounts grow with each step, so a row lost and another counted twice cannot cancel
        // out.
        stats->recordBandwidth({{"/usr/bin/app", {100 + step, 1000 + step}}, {"/usr/bin/other", {1, 2}}});
        rx += 100 + step + 1;
        tx += 1000 + step + 2;
        rollup();
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(byteSums(), std::make_pair(rx, tx));

        // Each table holds rows only from the start of its window on.
        const int64_t t = unix(now);
        const sys_days today = floor<days>(now);
        const year_month_day date(today);
        auto keys = oldestKeys();
        // Integer division cuts the time down to the start of its minute and hour. At 00:00:45 on
        // 1 February raw rows may reach back to 00:00:00, minute rows to the start of the hour,
        // hourly rows to that of the day and daily rows to that of the month. Monthly rows have no
        // limit here.
        const int64_t floors[] = {t / 60 * 60, t / 3600 * 3600, unix(Date(today)),
                                  unix(Date(sys_days(date.year() / date.month() / 1)))};
        for (size_t i = 0; i < std::size(floors); ++i) {
            auto found = keys.find(tables[i].name);
            if (found != keys.end()) {
                EXPECT_GE(found->second, floors[i]) << tables[i].name;
            }
        }
    }
    // After midnight of the month change: January's traffic is one monthly row per application.
    auto db = connection();
    // Steps 0 and 1, at 23:58:30 and 23:59:15, belong to January. Two applications make two rows,
    // both keyed by the first of that month.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_monthly"), 2);
    EXPECT_EQ(scalar(*db, "SELECT MIN(month) FROM app_stats_monthly"), unix(utc(2026y / 1 / 1, 0s)));

    // A second roll-up at the same moment changes nothing.
    auto before = rowCounts();
    auto sums = byteSums();
    rollup();
    EXPECT_EQ(rowCounts(), before);
    EXPECT_EQ(byteSums(), sums);
}

TEST_F(StatsRollupTest, AnotherWriterHoldingTheLockMakesTheRollupWaitForTheNextTick) {
    at(utc(2026y / 3 / 10, 10h));
    stats->recordBandwidth({{"/usr/bin/app", {10, 20}}});
    stats->drain();
    at(utc(2026y / 3 / 10, 12h + 5min));
    auto before = byteSums();

    auto other = connection();
    // Takes the write lock at once instead of at the first write. Other connections can still
    // read, but the roll-up cannot begin writing.
    other->execute("BEGIN IMMEDIATE");
    other->execute("INSERT INTO app_stats_raw (timestamp, signing_id, bytes_rx, bytes_tx) VALUES (?, 'late', 5, 6)",
                   {B::int64(unix(utc(2026y / 3 / 10, 12h)))});
    rollup();  // waits for the busy timeout, then gives up
    // Asked over the connection that holds the transaction, which sees its own uncommitted row:
    // the recorded one and 'late' make two.
    EXPECT_EQ(scalar(*other, "SELECT COUNT(*) FROM app_stats_raw"), 2);
    EXPECT_EQ(scalar(*other, "SELECT COUNT(*) FROM app_stats_minute"), 0);
    other->execute("COMMIT");
    other.reset();
    EXPECT_EQ(byteSums(), std::make_pair(before.first + 5, before.second + 6));

    rollup();
    auto db = connection();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_raw"), 0);
    // At 12:05 the row from 10:00 lies outside the current hour and passes through the minute
    // table into the hourly one within a single roll-up. The row from 12:00 lies within that hour
    // and stops at minutes.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_hourly"), 1);  // 10:00
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_minute"), 1);  // 12:00
    db.reset();
    EXPECT_EQ(byteSums(), std::make_pair(before.first + 5, before.second + 6));
}

TEST_F(StatsRollupTest, AFailingStepRollsTheWholeRollupBack) {
    at(utc(2026y / 3 / 10, 9h + 30min));
    stats->recordBandwidth({{"/usr/bin/app", {10, 20}}});
    stats->drain();
    at(utc(2026y / 3 / 10, 11h + 1min));
    {
        auto db = connection();
        // ABORT undoes the failing statement but keeps the earlier ones of the same transaction.
        // The counts can therefore return to their old values only if the roll-up rolls its
        // transaction back itself.
        db->execute("CREATE TRIGGER refuse BEFORE INSERT ON app_stats_hourly BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    auto counts = rowCounts();
    rollup();  // raw -> minute goes through, minute -> hour fails
    EXPECT_EQ(rowCounts(), counts);
    EXPECT_EQ(byteSums(), std::make_pair(int64_t{10}, int64_t{20}));
    EXPECT_TRUE(captured.sink->contains("refused"));

    connection()->execute("DROP TRIGGER refuse");
    rollup();
    auto db = connection();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_raw"), 0);
    // Still 10 after the repeated attempt: the failed one left no share behind that could be added
    // a second time.
    EXPECT_EQ(scalar(*db, "SELECT bytes_rx FROM app_stats_hourly"), 10);
}

TEST_F(StatsRollupTest, ServiceRollsUpEveryInterval) {
    at(utc(2026y / 3 / 10, 9h));
    stats->recordBandwidth({{"/usr/bin/app", {10, 20}}});
    stats->drain();
    at(utc(2026y / 3 / 10, 9h + 2min));
    StatsRollupService service(*stats, captured.log, milliseconds(20));
    service.start();
    bool folded = false;
    // Up to 500 waits of 10 ms, so a slow machine gets five seconds and a fast one leaves at the
    // first success.
    for (int i = 0; i < 500 && !folded; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
        stats->drain();
        // At 09:02 the row from 09:00 is past its minute but within its hour, so it settles in the
        // minute table and later ticks leave it there.
        folded = scalar(*connection(), "SELECT COUNT(*) FROM app_stats_minute") == 1;
    }
    service.stop();
    EXPECT_TRUE(folded);
    // The interval of 20 ms is reported in whole seconds, hence the 0.
    EXPECT_TRUE(captured.sink->contains("StatsRollupService: Started (every 0s)"));
}

}  // namespace
