/*
 * Drives the statistics database on real SQLite files in a temporary directory and checks it from
 * three sides: its own read methods, raw SQL on the same file, and captured log lines. A typical
 * test sets the clock, queues writes, calls drain() and reads back; reads on the writing instance
 * see its queued writes without a drain, while raw SQL needs one. Later tests remove, replace,
 * block, overfill or age the file while a database is using it or before it opens. The last part
 * starts this test program again as three writer processes beside a reader thread, then compares
 * the stored sums with the rounds the writers report.
 */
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

namespace {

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

// Takes the calendar day as UTC whatever zone the process is in, so an expected local hour or
// midnight has to be written here as its UTC instant.
Date utc(sys_days day, seconds time) { return Date(day) + time; }
// Whole seconds since 1970, the unit of the timestamp and date columns; a fraction of a second is
// cut off.
int64_t unix(Date date) { return duration_cast<seconds>(date.time_since_epoch()).count(); }

// The given sink is the only place these messages go. Tests that open two databases pass two sinks
// when they need to know which one logged a line.
Logger makeLogger(const std::shared_ptr<CaptureLogSink>& sink) {
    return Logger("quenmark.Tolvane2", "StatsDatabase", {sink});
}

// A settable clock shared with the database's queue.
struct TestClock {
    // Held by shared pointer because the clock callback keeps its own copy: moving the time after
    // open() still reaches that database, and the counter lives as long as the callback. It is
    // atomic since the database's queue can read it while the test thread stores.
    std::shared_ptr<std::atomic<int64_t>> micros = std::make_shared<std::atomic<int64_t>>(0);
    void set(Date date) { micros->store(duration_cast<microseconds>(date.time_since_epoch()).count()); }
    StatsDatabase::Clock function() const {
        return [m = micros] { return Date(duration_cast<Date::duration>(microseconds(m->load()))); };
    }
};

// Runs a query for one integer. It returns -1 when there is no row, so a check such as "count is 4
// where the domain matches" also fails if the row itself is gone.
int64_t scalar(SqliteDatabase& db, const std::string& sql, const std::vector<SQLiteBinding>& bindings = {}) {
    auto s = db.prepare(sql);
    s.bindAll(bindings);
    if (!s.step()) return -1;
    return s.columnInt64(0);
}

std::set<std::string> names(SqliteDatabase& db, const std::string& type) {
    std::set<std::string> result;
    // SQLite keeps its own objects under the sqlite_ prefix: sqlite_sequence for AUTOINCREMENT and
    // the automatic indexes for UNIQUE constraints. Without the filter they would appear in the
    // sets compared below.
    auto s = db.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'");
    s.bind(1, B::text(type));
    while (s.step()) result.insert(*s.columnText(0));
    return result;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// file that cannot be examined gives 0, which matches none of the modes expected here.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class StatsDatabaseTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, and so destroyed after them and
    // after the clock and log. supportDir is only a name at this point: a fresh StatsDatabase
    // creates it, while a test that starts with raw() does so itself.
    ferrow::testsupport::TempDir dir;
    std::filesystem::path supportDir = dir.path() / "support";
    std::filesystem::path dbPath = supportDir / "stats.db";
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    TestClock clock;

    // Opens a further instance on the same path with the default role and row limit. A null sink
    // means the fixture's shared log; the result must be destroyed or drained before its queued
    // writes can be counted on in the file.
    std::unique_ptr<StatsDatabase> open(std::shared_ptr<CaptureLogSink> sink = nullptr) {
        return std::make_unique<StatsDatabase>(supportDir, makeLogger(sink ? sink : log), clock.function());
    }
    // A plain connection that bypasses the class under test: no schema, migration or clean-up runs
    // on it. It creates the file when it is missing.
    std::unique_ptr<SqliteDatabase> raw() {
        return std::make_unique<SqliteDatabase>(dbPath, SqliteDatabase::Mode::readWriteCreate);
    }
};

TEST_F(StatsDatabaseTest, FreshFileHasTheSchemaAndSettings) {
    auto stats = open();
    EXPECT_TRUE(stats->isOpen());
    EXPECT_FALSE(stats->isReadOnly());
    // The side files matter as much as the database: a group member reading a WAL database needs
    // the -wal and -shm files too.
    EXPECT_EQ(modeOf(dbPath), 0640u);
    EXPECT_EQ(modeOf(dbPath.string() + "-wal"), 0640u);
    EXPECT_EQ(modeOf(dbPath.string() + "-shm"), 0640u);

    auto db = raw();
    // Compares the whole set, so adding or dropping a table or index in the schema means changing
    // these lists.
    EXPECT_EQ(names(*db, "table"),
              (std::set<std::string>{"hourly_stats", "daily_stats", "top_blocked", "category_stats", "query_log",
                                     "app_stats_raw", "app_stats_minute", "app_stats_hourly", "app_stats_daily",
                                     "app_stats_monthly", "app_domain_stats", "app_metadata"}));
    EXPECT_EQ(names(*db, "index"),
              (std::set<std::string>{"idx_hourly_timestamp", "idx_daily_date", "idx_blocked_date",
                                     "idx_blocked_date_count", "idx_category_date", "idx_category_date_hour",
                                     "idx_query_log_timestamp", "idx_app_domain_app"}));
    // Page size and journal mode are stored in the file. This connection sets neither, so the
    // values it reports are those the database left behind. The page size has to be chosen before
    // the first page is written, which is why it is checked on a fresh file.
    EXPECT_EQ(scalar(*db, "PRAGMA page_size"), 16384);
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.columnText(0), "wal");
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('top_blocked') WHERE name = 'categories'"), 1);
    // The pattern has no wildcard at its end, so the stored CREATE statement must finish with
    // WITHOUT ROWID.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'app_metadata' AND sql LIKE '%WITHOUT ROWID'"), 1);

    EXPECT_TRUE(log->contains("Database opened in read-write mode: " + dbPath.string()));
    EXPECT_TRUE(log->contains("Database opened: " + dbPath.string()));
    // A new file goes through the migration step as well, so this line is expected on a first open
    // and not just for an older file.
    EXPECT_TRUE(log->contains("Migrated top_blocked table: added categories column"));
    EXPECT_TRUE(log->contains("Database tables created/verified"));

    // execute() reports trouble by returning false and logging. The misspelt statement fails while
    // it is being prepared; the one with a NULL domain compiles and fails when it runs, so the two
    // log different texts.
    EXPECT_FALSE(stats->execute("SELEC nothing"));
    EXPECT_TRUE(log->contains(ferrow::platform::LogLevel::error, "SQL prepare error: "));
    EXPECT_TRUE(stats->execute("INSERT INTO query_log (timestamp, domain) VALUES (?, ?)", {B::int64(1), B::text("a.b")}));
    EXPECT_FALSE(stats->execute("INSERT INTO query_log (timestamp, domain) VALUES (?, NULL)", {B::int64(1)}));
    EXPECT_TRUE(log->contains(ferrow::platform::LogLevel::error, "SQL execute error: "));
}

TEST_F(StatsDatabaseTest, MigrationAddsTheColumnOnceOverTwoOpens) {
    // raw() comes before any StatsDatabase here, so the directory has to exist already.
    std::filesystem::create_directories(supportDir);
    {
        auto db = raw();
        // The older form of the table, without a categories column, holding one row that the
        // migration must carry over.
        db->execute("CREATE TABLE top_blocked (id INTEGER PRIMARY KEY AUTOINCREMENT, date INTEGER NOT NULL, "
                    "domain TEXT NOT NULL, count INTEGER DEFAULT 0, UNIQUE(date, domain))");
        db->execute("INSERT INTO top_blocked (date, domain, count) VALUES (100, 'old.example', 4)");
    }
    auto firstLog = std::make_shared<CaptureLogSink>();
    auto secondLog = std::make_shared<CaptureLogSink>();
    // Each reset() closes the file before the next open, so the second instance learns the schema
    // from disk and has to notice that the column is there. Separate sinks show which of the two
    // opens migrated.
    open(firstLog).reset();
    open(secondLog).reset();
    EXPECT_TRUE(firstLog->contains("Migrated top_blocked table: added categories column"));
    EXPECT_FALSE(secondLog->contains("Migrated top_blocked table"));
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('top_blocked') WHERE name = 'categories'"), 1);
    // Checks three things at once: the old row is still found, its count is still 4, and the added
    // column is NULL for it. A missing row or a filled column would give -1.
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'old.example' AND categories IS NULL"), 4);
}

TEST_F(StatsDatabaseTest, QueryCountsAddUpPerLocalHourAndDay) {
    ScopedTimeZone zone("Europe/Berlin");
    // Berlin is on summer time here, so local midnight falls at 22:00 UTC of the previous day. A
    // database that grouped days by UTC would fail the checks below.
    const sys_days july1 = 2025y / 7 / 1;  // local = UTC + 2
    clock.set(utc(july1, 8h + 15min));
    auto stats = open();
    // The arguments are total, blocked, allowed and failed, in the order of QueryStatsSnapshot: 5
    // = 2 + 2 + 1.
    stats->recordQueryCounts(5, 2, 2, 1);
    stats->drain();
    clock.set(utc(july1, 8h + 45min));
    stats->recordQueryCounts(3, 1, 1, 1);
    // Finishes the work already queued before the clock moves on, so these counts stay with 08:45.
    stats->drain();
    clock.set(utc(july1, 9h + 5min));
    stats->recordQueryCounts(1, 0, 1, 0);
    stats->drain();

    const auto hours = stats->getHourlyStats(24);
    ASSERT_EQ(hours.size(), 2u);
    // The calls at 08:15 and 08:45 share the bucket that starts at 08:00 UTC: 5 + 3 = 8 in total
    // and 2 + 1 = 3 blocked. The call at 09:05 opens the next bucket.
    EXPECT_EQ(hours[0].timestamp, utc(july1, 8h));
    EXPECT_EQ(hours[0].stats, (QueryStatsSnapshot{8, 3, 3, 2}));
    EXPECT_EQ(hours[1].timestamp, utc(july1, 9h));
    EXPECT_EQ(hours[1].stats, (QueryStatsSnapshot{1, 0, 1, 0}));
    EXPECT_NE(hours[0].id, stats->getHourlyStats(24)[0].id);  // a new id at each read
    // A span of zero hours still returns the current bucket, though it began at 09:00 and the
    // clock says 09:05: the lower bound is taken back to the start of the hour.
    EXPECT_EQ(stats->getHourlyStats(0).size(), 1u);
    EXPECT_EQ(stats->getTodayStats(), (QueryStatsSnapshot{9, 3, 4, 2}));

    stats->drain();
    clock.set(utc(july1, 22h + 30s));  // 00:00:30 local on July 2nd
    stats->recordQueryCounts(1, 1, 0, 0);
    // Thirty seconds past local midnight the day's count starts again at 1, although the UTC date
    // is still July 1st. The all-time figure spans both days: 9 + 1 = 10.
    EXPECT_EQ(stats->getTodayStats(), (QueryStatsSnapshot{1, 1, 0, 0}));
    EXPECT_EQ(stats->getAllTimeStats(), (QueryStatsSnapshot{10, 4, 4, 2}));
    const auto days = stats->getDailyStats(1);
    ASSERT_EQ(days.size(), 2u);
    // A day is keyed by the instant of its local midnight, so July 1st in Berlin is stored as June
    // 30th, 22:00 UTC.
    EXPECT_EQ(days[0].date, utc(2025y / 6 / 30, 22h));
    EXPECT_EQ(days[1].date, utc(july1, 22h));
    EXPECT_EQ(stats->getDailyStats(0).size(), 1u);

    auto db = raw();
    // The three hours are 08:00, 09:00 and 22:00 UTC.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM hourly_stats"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM daily_stats WHERE length(id) = 36"), 2);
}

TEST_F(StatsDatabaseTest, ThousandBlocksOfOneCategoryLeaveOneWholeDayRow) {
    ScopedTimeZone zone("Europe/Berlin");
    // The block times below are passed in with each call; the clock at day + 23h does not decide
    // which hour or day they land in.
    const Date day = utc(2025y / 7 / 1, 22h);  // local midnight of July 2nd
    clock.set(day + 23h);
    auto stats = open();
    for (int i = 0; i < 1000; ++i) {
        // One block a minute. The last is at minute 999, which is 16:39, so the thousand blocks
        // are spread over 17 hourly rows but must share one whole-day row.
        stats->recordCategoryBlocks({{"adsTrackersPro", 1}}, day + seconds(i * 60));
    }
    // The zero count for adsTrackersPro is there to show that it adds nothing: its sum must remain
    // 1000.
    stats->recordCategoryBlocks({{"gambling", 2}, {"adsTrackersPro", 0}}, day + 5h);
    stats->recordCategoryBlocks({{"adsTrackersPro", 7}}, day + 25h);  // the next day
    stats->drain();

    auto db = raw();
    const int64_t dayKey = unix(day);
    // Whole-day rows have a NULL hour, and SQLite treats NULLs as distinct in a UNIQUE constraint.
    // An upsert relying on such a constraint would insert a fresh row for every block, so the
    // number of rows is checked as well as the sum.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM category_stats WHERE hour IS NULL AND category = 'adsTrackersPro' AND date = ?",
                     {B::int64(dayKey)}),
              1);
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour IS NULL AND category = 'adsTrackersPro' AND date = ?",
                     {B::int64(dayKey)}),
              1000);
    EXPECT_EQ(scalar(*db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NOT NULL AND category = 'adsTrackersPro' AND date = ?",
                     {B::int64(dayKey)}),
              1000);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM category_stats WHERE hour IS NOT NULL AND category = 'adsTrackersPro' AND date = ?",
                     {B::int64(dayKey)}),
              17);  // 1000 minutes touch the hours 0 to 16
    // The bounds are widened to whole days. Here the end even lies before the start, but both fall
    // on the same day, so the full 1000 and 2 come back.
    EXPECT_EQ(stats->getCategoryStats(day + 12h, day + 1h),
              (std::map<std::string, int64_t>{{"adsTrackersPro", 1000}, {"gambling", 2}}));
    // The end at day + 26h is 02:00 on the next day, which brings in that day's 7: 1000 + 7 =
    // 1007.
    EXPECT_EQ(stats->getCategoryStats(day, day + 26h),
              (std::map<std::string, int64_t>{{"adsTrackersPro", 1007}, {"gambling", 2}}));

    // A file from an older writer with two whole-day rows: readers sum them and only one grows.
    db->execute("INSERT INTO category_stats (date, hour, category, blocked_count) VALUES (?, NULL, 'drugs', 5)",
                {B::int64(dayKey)});
    db->execute("INSERT INTO category_stats (date, hour, category, blocked_count) VALUES (?, NULL, 'drugs', 7)",
                {B::int64(dayKey)});
    stats->recordCategoryBlocks({{"drugs", 3}}, day + 2h);
    // 5 + 7 + 3 = 15. Had both rows taken the new 3, the sum would be 18.
    EXPECT_EQ(stats->getCategoryStats(day, day).at("drugs"), 15);
}

TEST_F(StatsDatabaseTest, TopBlockedDomainsPerDay) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    stats->recordBlockedDomains({{"a.example", {2, {"adsTrackersPro"}}}, {"b.example", {1, {}}}});
    // Counts add up, so a.example reaches 2 + 3 = 5, while its categories are replaced. The byte
    // 0xff is not valid UTF-8, so the list for c.example has no JSON form.
    stats->recordBlockedDomains({{"a.example", {3, {"malwarePhishing", "piracy"}}}, {"c.example", {4, {"\xff"}}}});
    stats->drain();
    stats->drain();
    clock.set(utc(2025y / 7 / 2, 10h));
    stats->recordBlockedDomains({{"a.example", {1, {"piracy"}}}});

    // With the clock on July 2nd only that day's row counts, so the 5 from the day before does not
    // show.
    EXPECT_EQ(stats->getTopBlockedDomains(10), (std::vector<std::pair<std::string, int64_t>>{{"a.example", 1}}));
    stats->drain();
    // Setting the clock back makes July 1st today again. The limit of 2 then leaves out b.example,
    // which has a count of 1.
    clock.set(utc(2025y / 7 / 1, 23h));
    EXPECT_EQ(stats->getTopBlockedDomains(2),
              (std::vector<std::pair<std::string, int64_t>>{{"a.example", 5}, {"c.example", 4}}));

    auto db = raw();
    auto text = [&](const std::string& domain) {
        auto s = db->prepare("SELECT categories FROM top_blocked WHERE domain = ? AND date = ?");
        s.bindAll({B::text(domain), B::int64(unix(utc(2025y / 7 / 1, 0h)))});
        EXPECT_TRUE(s.step());
        return s.columnText(0);
    };
    // The list holds just what the second call brought; adsTrackersPro from the first call is
    // gone, so lists are not merged.
    EXPECT_EQ(text("a.example"), R"(["malwarePhishing","piracy"])");
    // An empty list is stored as an empty JSON array. NULL is what remains when the list cannot be
    // encoded.
    EXPECT_EQ(text("b.example"), "[]");
    EXPECT_EQ(text("c.example"), std::nullopt);  // not encodable
}

// Many names at once go out several to a statement: each still adds to its
// own count, and only names flushed with categories replace the stored ones.
TEST_F(StatsDatabaseTest, TopBlockedNamesOfALargeBatchAddToTheirOwnCounts) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    auto name = [](int i) { return "n" + std::to_string(i) + ".example"; };
    // 150 names (twice a full statement and a rest) with categories, 130 without.
    auto batch = [&](int from, int to, int64_t count, const std::string& category) {
        StatsDatabase::QueryBatch queries;
        for (int i = from; i < to; ++i) {
            // Even numbers carry a category and odd ones go in as bare counts, so names 0 to 279
            // give 140 of each kind. The totals grow with the names, which keeps the batch
            // consistent in itself.
            if (i % 2 == 0) {
                queries.blockedDomains.emplace(name(i), StatsDatabase::BlockedDomain{count, {category}});
            } else {
                queries.blockedCounts.emplace_back(name(i), count);
            }
            queries.total += count;
            queries.blocked += count;
        }
        return queries;
    };
    stats->recordQueryBatch(batch(0, 280, 1, "ads"));
    // Names 200 to 279 come a second time and 280 to 329 are new. The category cannot be encoded,
    // so it also shows what happens to a list stored by the first batch.
    stats->recordQueryBatch(batch(200, 330, 2, "\xff"));  // 80 names again, 50 new ones
    stats->drain();

    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM top_blocked"), 330);
    // 280 names once plus 130 names twice is 540. A statement that gave one name's count to a
    // neighbour could keep this sum, which is why single names are checked next.
    EXPECT_EQ(scalar(*db, "SELECT SUM(count) FROM top_blocked"), 280 + 2 * 130);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'n0.example'"), 1);
    // In both batches: 1 + 2 = 3. Name 0 is in the first alone and 329 in the second alone.
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'n201.example'"), 3);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'n329.example'"), 2);
    auto categories = [&](int i) {
        auto s = db->prepare("SELECT categories FROM top_blocked WHERE domain = ?");
        s.bindAll({B::text(name(i))});
        EXPECT_TRUE(s.step());
        return s.columnText(0);
    };
    EXPECT_EQ(categories(0), R"(["ads"])");
    EXPECT_EQ(categories(1), "[]");
    EXPECT_EQ(categories(200), std::nullopt);  // replaced by one that cannot be encoded
    EXPECT_EQ(categories(201), "[]");          // kept: flushed without categories
    EXPECT_EQ(categories(278), std::nullopt);
    // Exactly 80 names have a count of 3. If even the last of the top 80 has it, none of the names
    // with 1 or 2 came before them.
    const auto top = stats->getTopBlockedDomains(80);
    ASSERT_EQ(top.size(), 80u);
    EXPECT_EQ(top.back().second, 3) << "the 80 names flushed twice lead";
}

TEST_F(StatsDatabaseTest, QueryLogInsertReadCleanupAndClear) {
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    // One second past 24 hours, so this row is ready to go whenever a clean-up runs. The count of
    // rows below therefore shows whether one did.
    ASSERT_TRUE(stats->execute("INSERT INTO query_log (timestamp, domain, status) VALUES (?, 'old.example', 0)",
                               {B::int64(unix(start) - 86401)}));
    // Status 7 stands for no known status; reading must cope with it and report the row as
    // allowed.
    ASSERT_TRUE(stats->execute("INSERT INTO query_log (timestamp, domain, status) VALUES (?, 'odd.example', 7)",
                               {B::int64(unix(start) - 100)}));
    stats->drain();
    clock.set(start + 100s);
    stats->insertQueryLogEntries({{"a.example", QueryStatus::blocked, "adsTrackersPro"},
                                  {"b.example", QueryStatus::cacheHit, std::nullopt}});
    auto items = stats->getRecentQueries(10);
    ASSERT_EQ(items.size(), 4u);  // no clean-up within 300 seconds of the start
    // Rows come newest first. The two new entries share one second, so the test does not rely on
    // their order and looks them up by name further down.
    EXPECT_EQ(items[0].timestamp, start + 100s);
    EXPECT_EQ(items[2].domain, "odd.example");
    EXPECT_EQ(items[2].status, QueryStatus::allowed);
    EXPECT_EQ(items[3].domain, "old.example");
    std::map<std::string, ferrow::shared::QueryLogItem> byDomain;
    for (const auto& item : items) byDomain[item.domain] = item;
    EXPECT_EQ(byDomain["a.example"].status, QueryStatus::blocked);
    EXPECT_EQ(byDomain["a.example"].category, "adsTrackersPro");
    EXPECT_EQ(byDomain["b.example"].status, QueryStatus::cacheHit);
    EXPECT_EQ(byDomain["b.example"].category, std::nullopt);
    EXPECT_EQ(stats->getRecentQueries(1).size(), 1u);
    EXPECT_FALSE(log->contains("Query log cleanup"));
    // Counts by time: from the first second given, before the second.
    EXPECT_EQ(stats->countQueriesBefore(unix(start) + 100), 2);
    EXPECT_EQ(stats->countQueriesBetween(unix(start) - 100, unix(start) + 100), 1);
    EXPECT_EQ(stats->countQueriesBetween(unix(start) + 100, unix(start) + 101), 2);
    EXPECT_EQ(stats->countQueriesBetween(unix(start) - 86401, unix(start) + 101), 4);
    // A range that ends before it starts counts nothing.
    EXPECT_EQ(stats->countQueriesBetween(unix(start) + 101, unix(start) + 100), 0);

    stats->drain();
    // Now more than 300 seconds have passed since the start, so this insert also brings the
    // clean-up. It takes old.example and leaves c, a, b and odd: four rows again, but different
    // ones.
    clock.set(start + 301s);
    stats->insertQueryLogEntries({{"c.example", QueryStatus::failed, std::nullopt}});
    items = stats->getRecentQueries(10);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].domain, "c.example");
    EXPECT_EQ(items[0].status, QueryStatus::failed);
    EXPECT_EQ(items.back().domain, "odd.example");
    EXPECT_TRUE(log->contains("Query log cleanup: removed entries older than 24 hours"));

    stats->clearQueryLog();
    EXPECT_TRUE(stats->getRecentQueries(10).empty());
}

// A reader creates nothing and changes nothing by opening: no file while
// the writers have made none, a foreign file left as it is; it follows the
// writers' file once it appears, and reads it read-only.
TEST_F(StatsDatabaseTest, AReaderCreatesNothingAndFollowsTheWritersFile) {
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    // The role is the last argument, so the default row limit has to be spelt out to reach it.
    auto reader = [&] {
        return std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(),
                                               StatsDatabase::defaultQueryLogRowLimit, StatsDatabase::Role::reader);
    };
    auto stats = reader();
    // Having no file is a normal state for a reader: it stays closed, and its reads return zeros
    // or empty lists.
    EXPECT_FALSE(stats->isOpen());
    EXPECT_FALSE(std::filesystem::exists(dbPath));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 0);

    {
        // This writer is destroyed at the end of the block, so the reader below finds a file that
        // no other connection has open.
        auto writer = open();
        writer->insertQueryLogEntries({{"a.example", QueryStatus::blocked, std::nullopt}});
        writer->drain();
    }
    ASSERT_EQ(stats->getRecentQueries(10).size(), 1u);  // opened now
    EXPECT_TRUE(stats->isReadOnly());
    // Calls that would change the data are accepted on a reader and do nothing; the row is still
    // there afterwards.
    stats->clearQueryLog();
    EXPECT_EQ(stats->getRecentQueries(10).size(), 1u);
    stats.reset();

    // All three files go, so that the plain database created next starts without a -wal or -shm
    // from the old one. The reader was closed first.
    std::filesystem::remove(dbPath);
    std::filesystem::remove(dbPath.string() + "-wal");
    std::filesystem::remove(dbPath.string() + "-shm");
    {
        auto db = raw();
        db->execute("CREATE TABLE notes (body TEXT)");
    }
    // Taken before the reader opens the foreign file. Creating tables, switching the journal mode
    // or migrating would change the table list, the size or the modification time.
    const auto foreign = std::filesystem::file_size(dbPath);
    const auto modified = std::filesystem::last_write_time(dbPath);
    stats = reader();
    EXPECT_TRUE(stats->isOpen());
    // The foreign file has no query_log table, and the read still ends in an empty list.
    EXPECT_TRUE(stats->getRecentQueries(10).empty());
    stats.reset();
    auto db = raw();
    EXPECT_EQ(names(*db, "table"), std::set<std::string>{"notes"});
    EXPECT_EQ(std::filesystem::file_size(dbPath), foreign);
    EXPECT_EQ(std::filesystem::last_write_time(dbPath), modified);
}

TEST_F(StatsDatabaseTest, QueryLogKeepsOnlyTheNewestRowsUnderAFlood) {
    // The clock stands still: the 300-second clean-up never comes due, only the row limit acts.
    clock.set(utc(2025y / 7 / 1, 10h));
    // A small limit that is not a multiple of the batch size of 7, so the table passes it in the
    // middle of a batch: seven batches make 49 rows, the eighth 56.
    const int64_t limit = 50;
    auto stats = std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(), limit);
    auto db = raw();
    int next = 0;
    int64_t most = 0;
    for (int batch = 0; batch < 30; ++batch) {
        std::vector<StatsDatabase::QueryLogEntry> entries;
        for (int i = 0; i < 7; ++i) entries.push_back({"d" + std::to_string(next++) + ".example", QueryStatus::allowed, std::nullopt});
        stats->insertQueryLogEntries(entries);
        stats->drain();
        // Measured after each batch, because a trim that ran just now and then could still leave
        // 50 rows at the end while the table had grown well past the limit in between.
        most = std::max(most, scalar(*db, "SELECT COUNT(*) FROM query_log"));
    }
    EXPECT_LE(most, limit);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), limit);
    // The newest ones stay.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = ?", {B::text("d" + std::to_string(next - 1) + ".example")}), 1);
    // 210 names were written, d0 to d209. With 50 kept, d160 is the oldest that stays and d159 the
    // newest that goes.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = ?", {B::text("d" + std::to_string(next - limit) + ".example")}), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = ?", {B::text("d" + std::to_string(next - limit - 1) + ".example")}), 0);
    EXPECT_EQ(stats->getRecentQueries(1000).size(), static_cast<size_t>(limit));
}

TEST_F(StatsDatabaseTest, QueryLogDefaultLimitIsOneHundredThousandRows) {
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    const int total = 110000;
    // The entries are all alike, so the check below goes by row ids and not by names.
    std::vector<StatsDatabase::QueryLogEntry> entries(10000, {"flood.example", QueryStatus::blocked, "adsTrackersPro"});
    for (int inserted = 0; inserted < total; inserted += static_cast<int>(entries.size())) {
        stats->insertQueryLogEntries(entries);
    }
    stats->drain();
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 100000);
    // Ids run from 1 to 110000 in a new table. If the oldest 10000 rows went, the lowest id left
    // is 10001.
    EXPECT_EQ(scalar(*db, "SELECT MIN(id) FROM query_log"), total - 100000 + 1);
}

TEST_F(StatsDatabaseTest, PerApplicationRowsAddWithinTheirBuckets) {
    ScopedTimeZone zone("Europe/Berlin");
    // A whole multiple of ten seconds. The calls at +1, +5 and +8 seconds therefore fall into the
    // raw bucket that starts at t, and the one at +10 begins the next.
    const Date t = utc(2025y / 7 / 1, 10h + 20min);
    clock.set(t + 1s);
    auto stats = open();
    stats->recordAppStats({{"app.one", {3, 1}}});
    stats->drain();
    clock.set(t + 5s);
    stats->recordBandwidth({{"app.one", {100, 50}}});
    stats->drain();
    clock.set(t + 8s);
    stats->recordAppStats({{"app.one", {2, 0}}, {"app.two", {1, 1}}});
    stats->drain();
    clock.set(t + 10s);
    stats->recordBandwidth({{"app.one", {1, 1}}});
    // Keys join application and domain with a bar. Entries with the counts 9 and 9 lack one of the
    // two parts or the bar itself and are dropped. A second bar belongs to the domain, so
    // "app.two||y" gives "|y", and a leading bar is skipped when an application and a domain still
    // follow.
    stats->recordAppDomainStats({{"app.one|x.example", {2, 1}},
                                 {"app.one|", {9, 9}},
                                 {"|x.example", {9, 9}},
                                 {"app.one", {9, 9}},
                                 {"app.two||y", {1, 0}},
                                 {"|app.two|z.example", {4, 2}}});
    stats->drain();
    clock.set(t + 20s);
    stats->recordAppDomainStats({{"app.one|x.example", {1, 1}}});
    stats->drain();

    auto db = raw();
    // Connections from two calls meet in this row, 3 + 2 = 5, and the bandwidth recorded between
    // them joins the same row. The later 1 and 1 stay out, as they belong to the next bucket.
    auto row = db->prepare("SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_raw WHERE timestamp = ? AND signing_id = 'app.one'");
    row.bind(1, B::int64(unix(t)));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnInt64(0), 5);
    EXPECT_EQ(row.columnInt64(1), 1);
    EXPECT_EQ(row.columnInt64(2), 100);
    EXPECT_EQ(row.columnInt64(3), 50);
    // Two applications in the first bucket and app.one again in the second make three rows.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_raw"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_domain_stats WHERE date = ?", {B::int64(unix(utc(2025y / 6 / 30, 22h)))}), 3);

    EXPECT_EQ(stats->getAppDomainStats("app.one", 1), (std::vector<AppDomainStats>{{"x.example", 3, 2}}));
    // The order follows the number of connections, 4, 3, 1, and not the order in which the
    // applications were asked for.
    EXPECT_EQ(stats->getAppDomainStats(std::vector<std::string>{"app.two", "app.one"}, 1),
              (std::vector<AppDomainStats>{{"z.example", 4, 2}, {"x.example", 3, 2}, {"|y", 1, 0}}));
    EXPECT_TRUE(stats->getAppDomainStats(std::vector<std::string>{}, 1).empty());
}

TEST_F(StatsDatabaseTest, AppDomainStatsKeepTheTwentyBiggest) {
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    std::map<std::string, StatsDatabase::ConnectionCounts> counts;
    // The number serves as name and as connection count, so the ranking is known: of 25 names the
    // twenty biggest are d25 down to d6. A span of 0 days still covers today.
    for (int i = 1; i <= 25; ++i) counts["app|d" + std::to_string(i) + ".example"] = {i, 0};
    stats->recordAppDomainStats(counts);
    const auto rows = stats->getAppDomainStats("app", 0);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().domain, "d25.example");
    EXPECT_EQ(rows.back().domain, "d6.example");
}

TEST_F(StatsDatabaseTest, SpanOfHoursChoosesTheTable) {
    const Date now = utc(2025y / 7 / 1, 10h);
    clock.set(now);
    auto stats = open();
    const int64_t recent = unix(now) - 1800;
    // Each table gets its own power of ten for the same two applications, so the connection count
    // in an answer reveals which table was read.
    const std::pair<const char*, int64_t> tables[] = {{"app_stats_raw", 1},
                                                      {"app_stats_minute", 10},
                                                      {"app_stats_hourly", 100},
                                                      {"app_stats_daily", 1000}};
    for (const auto& [table, connections] : tables) {
        // The daily table calls its time column date; the other three call it timestamp.
        const std::string column = std::string(table) == "app_stats_daily" ? "date" : "timestamp";
        for (const char* app : {"app.one", "app.two"}) {
            ASSERT_TRUE(stats->execute("INSERT INTO " + std::string(table) + " (" + column +
                                           ", signing_id, connections, blocked, bytes_rx, bytes_tx) VALUES (?, ?, ?, 1, 2, 3)",
                                       {B::int64(recent), B::text(app), B::int64(connections)}));
        }
    }
    // Both sides of each switch: 1 hour reads the raw rows, 2 to 24 the minutes, 25 to 168 the
    // hours, and 169 or more the days.
    const std::pair<int, int64_t> cases[] = {{1, 1},    {2, 10},    {24, 10},
                                             {25, 100}, {168, 100}, {169, 1000}, {1000, 1000}};
    for (const auto& [hours, connections] : cases) {
        const auto one = stats->getAppStats("app.one", hours);
        ASSERT_TRUE(one) << hours;
        EXPECT_EQ(*one, (AppActivityStats{"app.one", connections, 1, 2, 3})) << hours;
        const auto activity = stats->getAppActivity(hours);
        ASSERT_EQ(activity.size(), 2u) << hours;
        EXPECT_EQ(activity[0].totalConnections, connections) << hours;
        // Totals add the applications together and carry the first identifier of the list as their
        // name, here app.two although app.one is also included.
        EXPECT_EQ(stats->getAppTotals({"app.two", "app.one"}, hours),
                  (AppActivityStats{"app.two", 2 * connections, 2, 4, 6}))
            << hours;
        EXPECT_EQ(stats->getAppTotals({"app.one"}, hours), one) << hours;
    }
    // No applications, or one without rows, gives no value instead of a record full of zeros.
    EXPECT_EQ(stats->getAppTotals({}, 1), std::nullopt);
    EXPECT_EQ(stats->getAppStats("app.unknown", 1), std::nullopt);

    // The bound is the span start itself, not a bucket boundary.
    stats->drain();
    // The rows were written for now - 1800 s, so at now + 1800 s they are exactly one hour old and
    // still count. One second later they do not.
    clock.set(now + 1800s);
    EXPECT_TRUE(stats->getAppStats("app.one", 1));
    stats->drain();
    clock.set(now + 1801s);
    EXPECT_FALSE(stats->getAppStats("app.one", 1));

    // Only bytes sent: no activity to report.
    stats->drain();
    clock.set(now);
    // Bytes sent alone are not reported as activity, whereas a single byte received is enough in
    // the case after it.
    ASSERT_TRUE(stats->execute("INSERT INTO app_stats_raw (timestamp, signing_id, bytes_tx) VALUES (?, 'app.quiet', 500)",
                               {B::int64(recent)}));
    EXPECT_EQ(stats->getAppStats("app.quiet", 1), std::nullopt);
    ASSERT_TRUE(stats->execute("INSERT INTO app_stats_raw (timestamp, signing_id, bytes_rx) VALUES (?, 'app.listener', 1)",
                               {B::int64(recent)}));
    EXPECT_EQ(stats->getAppStats("app.listener", 1), (AppActivityStats{"app.listener", 0, 0, 1, 0}));
}

TEST_F(StatsDatabaseTest, MetadataKeepsKnownNames) {
    const Date t = utc(2025y / 7 / 1, 10h);
    clock.set(t);
    auto stats = open();
    stats->upsertAppMetadata("app.one", "App One", "com.example.one");
    stats->drain();
    clock.set(t + 60s);
    // Missing names mean "not known this time": they must not wipe out what is stored, yet the
    // call still counts as a sighting and moves last_seen.
    stats->upsertAppMetadata("app.one", std::nullopt, std::nullopt);
    stats->upsertAppMetadata("app.two", std::nullopt, "com.example.two");
    stats->drain();
    clock.set(t + 120s);
    // Adds the name that was missing before and leaves the bundle-style second value from the
    // earlier call in place, so a record can be completed over several calls.
    stats->upsertAppMetadata("app.two", "App Two", std::nullopt);
    const auto metadata = stats->getAppMetadata();
    EXPECT_EQ(metadata, (std::map<std::string, StatsDatabase::AppMetadata>{
                            {"app.one", {"App One", "com.example.one"}},
                            {"app.two", {"App Two", "com.example.two"}}}));
    auto db = raw();
    // first_seen stays with the first call, last_seen follows the latest one for app.one at t + 60
    // s.
    EXPECT_EQ(scalar(*db, "SELECT first_seen FROM app_metadata WHERE signing_id = 'app.one'"), unix(t));
    EXPECT_EQ(scalar(*db, "SELECT last_seen FROM app_metadata WHERE signing_id = 'app.one'"), unix(t) + 60);
    EXPECT_EQ(scalar(*db, "SELECT first_seen FROM app_metadata WHERE signing_id = 'app.two'"), unix(t) + 60);
}

TEST_F(StatsDatabaseTest, RollupFoldsOldRowsAndKeepsSums) {
    ScopedTimeZone zone("UTC");
    // Chosen inside a minute, an hour, a day and a month, so that every level has a period still
    // running and one already over.
    const Date now = utc(2025y / 7 / 1, 12h + 34min + 56s);
    clock.set(now);
    auto stats = open();
    const auto add = [&](const std::string& table, const std::string& column, Date at, int64_t connections) {
        ASSERT_TRUE(stats->execute("INSERT INTO " + table + " (" + column +
                                       ", signing_id, connections, blocked, bytes_rx, bytes_tx) VALUES (?, 'app', ?, 1, 10, 100)",
                                   {B::int64(unix(at)), B::int64(connections)}));
    };
    // The connection counts are powers of two, so each sum below tells exactly which rows were
    // folded together. The pairs lie on either side of the current minute, hour or month.
    add("app_stats_raw", "timestamp", utc(2025y / 7 / 1, 12h + 33min + 50s), 1);
    add("app_stats_raw", "timestamp", utc(2025y / 7 / 1, 12h + 34min + 10s), 2);
    add("app_stats_minute", "timestamp", utc(2025y / 7 / 1, 11h + 59min), 4);
    add("app_stats_minute", "timestamp", utc(2025y / 7 / 1, 12h), 8);
    add("app_stats_hourly", "timestamp", utc(2025y / 6 / 30, 23h), 16);
    add("app_stats_daily", "date", utc(2025y / 6 / 30, 0h), 32);
    add("app_stats_daily", "date", utc(2025y / 7 / 1, 0h), 64);
    // 7776000 seconds are 90 days. A row of exactly that age is kept and one a second older is
    // deleted.
    ASSERT_TRUE(stats->execute("INSERT INTO app_domain_stats (date, signing_id, domain, connections) VALUES (?, 'app', 'kept', 1), (?, 'app', 'gone', 1)",
                               {B::int64(unix(now) - 7776000), B::int64(unix(now) - 7776001)}));

    // Takes a snapshot of time and connections for the five tables over a fresh connection, so
    // that two roll-ups can be compared as a whole.
    const auto tableRows = [&] {
        std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> rows;
        auto db = raw();
        for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
                 {"app_stats_raw", "timestamp"}, {"app_stats_minute", "timestamp"}, {"app_stats_hourly", "timestamp"},
                 {"app_stats_daily", "date"}, {"app_stats_monthly", "month"}}) {
            auto s = db->prepare("SELECT " + column + ", connections FROM " + table + " ORDER BY 1");
            while (s.step()) rows[table].emplace_back(s.columnInt64(0), s.columnInt64(1));
        }
        return rows;
    };
    stats->rollupAppStats();
    stats->drain();
    auto rows = tableRows();
    // The current minute began at 12:34:00. The row from 12:34:10 stays raw, while the one from
    // 12:33:50 becomes the minute row of 12:33.
    EXPECT_EQ(rows["app_stats_raw"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 12h + 34min + 10s)), 2}}));
    EXPECT_EQ(rows["app_stats_minute"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 12h)), 8},
                                                                                  {unix(utc(2025y / 7 / 1, 12h + 33min)), 1}}));
    // Only the minute row before 12:00 has left its hour and becomes the hourly row of 11:00;
    // 12:00 itself belongs to the running hour.
    EXPECT_EQ(rows["app_stats_hourly"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 11h)), 4}}));
    EXPECT_EQ(rows["app_stats_daily"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 0h)), 64}}));
    // 16 + 32 = 48. The hourly row of June 30th has to become part of a day and then of the month
    // within one roll-up, so the levels must be folded from fine to coarse; in the other order it
    // would stop at the daily table.
    EXPECT_EQ(rows["app_stats_monthly"],
              (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 6 / 1, 0h)), 48}}));
    {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_domain_stats WHERE domain = 'kept'"), 1);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_domain_stats WHERE domain = 'gone'"), 0);
        // Seven rows with 10 bytes each were inserted. The sum over all five tables is still 70 if
        // folding neither lost nor doubled one.
        EXPECT_EQ(scalar(*db, "SELECT SUM(bytes_rx) FROM (SELECT bytes_rx FROM app_stats_raw UNION ALL SELECT bytes_rx FROM app_stats_minute "
                              "UNION ALL SELECT bytes_rx FROM app_stats_hourly UNION ALL SELECT bytes_rx FROM app_stats_daily "
                              "UNION ALL SELECT bytes_rx FROM app_stats_monthly)"),
                  70);
    }
    EXPECT_TRUE(log->contains("Stats rollup complete"));

    stats->rollupAppStats();
    stats->drain();
    // The clock has not moved, so a second run must leave everything as it is. Adding a period
    // again would show up here at once.
    EXPECT_EQ(tableRows(), rows);  // nothing new to fold
}

TEST_F(StatsDatabaseTest, ReadersReopenOnceTheFileAppears) {
    // The support directory cannot be created while a plain file holds its place.
    std::ofstream(dir.file("blocker")) << "x";
    const auto blockedDir = dir.path() / "blocker" / "support";
    // Opened with the default role despite its name, so it tries to create the directory, fails
    // and logs an error. The constructor does not throw, and the object remains usable.
    StatsDatabase reader(blockedDir, makeLogger(log), clock.function());
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(log->contains(ferrow::platform::LogLevel::error, "Failed to open database: "));
    EXPECT_EQ(reader.getAllTimeStats(), QueryStatsSnapshot{});
    EXPECT_TRUE(reader.getRecentQueries(5).empty());
    // Without a connection, writes are dropped and not kept for later. The check after the
    // reopening shows it: the total is 4, not 5.
    reader.clearQueryLog();
    reader.recordQueryCounts(1, 1, 0, 0);  // dropped without a connection
    reader.drain();
    // Reopening is tried once a file exists at the path; until then the reads above must not
    // announce one.
    EXPECT_FALSE(log->contains("Database file found"));

    std::filesystem::remove(dir.file("blocker"));
    const Date t = utc(2025y / 7 / 1, 10h);
    clock.set(t);
    {
        StatsDatabase writer(blockedDir, makeLogger(std::make_shared<CaptureLogSink>()), clock.function());
        // There is no drain() before the block ends, so this also relies on the destructor to
        // finish the queued write.
        writer.recordQueryCounts(4, 1, 2, 1);
    }
    // This read finds the new file and opens it by itself; nobody tells the waiting instance that
    // the file has appeared.
    EXPECT_EQ(reader.getAllTimeStats(), (QueryStatsSnapshot{4, 1, 2, 1}));
    EXPECT_TRUE(log->contains("Database file found, attempting reopen: " + (blockedDir / "stats.db").string()));
    EXPECT_TRUE(reader.isOpen());
}

TEST_F(StatsDatabaseTest, ReadOnlyFileIsReadButNeverWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    clock.set(utc(2025y / 7 / 1, 10h));
    // The temporary database is destroyed at the end of this statement, which completes the insert
    // and closes the file before its mode changes.
    open()->insertQueryLogEntries({{"a.example", QueryStatus::blocked, std::nullopt}});
    ::chmod(dbPath.c_str(), 0444);
    auto readOnlyLog = std::make_shared<CaptureLogSink>();
    auto stats = open(readOnlyLog);
    // The role is the default one. It is the file's mode that makes this connection fall back to
    // read-only.
    EXPECT_TRUE(stats->isReadOnly());
    EXPECT_TRUE(readOnlyLog->contains("Database opened in read-only mode: " + dbPath.string()));
    stats->clearQueryLog();
    stats->insertQueryLogEntries({{"b.example", QueryStatus::allowed, std::nullopt}});
    EXPECT_EQ(stats->getRecentQueries(10).size(), 1u);
}

namespace {

struct FileFacts {
    bool exists = false;
    gid_t group = 0;
    mode_t mode = 0;
    off_t size = 0;
};
FileFacts factsOf(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the entry itself and does not follow a link. If there is none, the zeros are
    // returned with exists false, which callers have to check first.
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {true, info.st_gid, info.st_mode & 07777, info.st_size};
}

int64_t fileBytes(const std::filesystem::path& path) {
    // With an error code the size query does not throw, and a missing file counts as 0 bytes.
    // Checks for an empty WAL below thus accept a removed one too.
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

}  // namespace

// The application, a member of the support folder's group, reads what the
// writers made: the file and its -wal and -shm files get the folder's group
// and 0640, also when an older writer left them root's and 0644, and they
// stay (the WAL emptied) when the last writer closes.
TEST_F(StatsDatabaseTest, WritersShareTheFilesWithTheFoldersGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs root";
    // chown takes a bare number, so no such group has to be set up on the machine.
    constexpr gid_t group = 54321;
    std::filesystem::create_directories(supportDir);
    ASSERT_EQ(::chown(supportDir.c_str(), 0, group), 0);
    clock.set(utc(2025y / 7 / 1, 10h));
    const std::vector<std::filesystem::path> files = {dbPath, dbPath.string() + "-wal", dbPath.string() + "-shm"};
    {
        // An older writer's files, still open.
        auto older = raw();
        // Switching to WAL and then writing brings the -wal and -shm files into being. The
        // connection stays open so that they are still there when the new writer arrives.
        older->execute("PRAGMA journal_mode=WAL");
        older->execute("CREATE TABLE notes (body TEXT)");
        for (const auto& file : files) {
            ASSERT_TRUE(factsOf(file).exists) << file;
            // Sets group and mode to values other than the expected ones, so the checks below can
            // pass only if the writer changes them itself.
            ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        auto stats = open();
        stats->recordQueryCounts(3, 1, 1, 1);
        stats->drain();
        // The older connection closes while stats is still open, so the files are inspected with
        // the new writer as their last user.
        older.reset();
        for (const auto& file : files) {
            EXPECT_EQ(factsOf(file).group, group) << file;
            EXPECT_EQ(factsOf(file).mode, 0640u) << file;
        }
    }
    // By default SQLite deletes the -wal and -shm files when the last connection closes. Here they
    // must remain, so that a reader finds them in place with the right group and mode.
    for (const auto& file : files) EXPECT_TRUE(factsOf(file).exists) << file << " went with the last writer";
    EXPECT_EQ(factsOf(files[1]).size, 0);
    // With the WAL empty, the counts this reader finds must have reached the main file.
    StatsDatabase reader(supportDir, makeLogger(log), clock.function(), StatsDatabase::defaultQueryLogRowLimit,
                         StatsDatabase::Role::reader);
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_EQ(reader.getTodayStats(), (QueryStatsSnapshot{3, 1, 1, 1}));
}

namespace {

// The lock another process holds on a byte of a file, as that process sees
// it: F_UNLCK when none (asked from a child, which does not share ours).
short lockSeenByAnotherProcess(const std::filesystem::path& path, off_t byte) {
    // Record locks belong to a process, and F_GETLK leaves out those of the caller, so the
    // question has to come from another one.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        // Asks about a write lock because it conflicts with shared and exclusive locks alike. A
        // question about a read lock would overlook a shared holder.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        // The exit status carries the answer, and 100 marks a failed open or query. _exit leaves
        // at once, without running the parent's exit handlers or flushing its buffers a second
        // time.
        if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0) ::_exit(100);
        ::_exit(lock.l_type);
    }
    return static_cast<short>(ferrow::test::waitForChild(child));
}

}  // namespace

// A writer keeps SQLite's locks on stats.db-shm once it has shared the files
// with the folder's group: otherwise the next process to open the file (the
// application) takes the -shm as abandoned and rebuilds it under the writer.
TEST_F(StatsDatabaseTest, AWriterKeepsItsLocksWhileItSharesTheFiles) {
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    stats->recordQueryCounts(1, 1, 0, 0);
    stats->drain();
    // SQLite's "DMS" byte of the -shm file: shared by every process using it.
    constexpr off_t dmsByte = 128;
    // POSIX locks vanish as soon as the process closes any descriptor of the file, even one SQLite
    // did not open. A writer that set group or mode through its own descriptor of the -shm file
    // would lose this lock while still using the file.
    EXPECT_EQ(lockSeenByAnotherProcess(dbPath.string() + "-shm", dmsByte), F_RDLCK);
    stats.reset();
    // The same for a file an older writer left with another mode.
    ::chmod(dbPath.c_str(), 0644);
    ::chmod((dbPath.string() + "-shm").c_str(), 0644);
    // This time the writer has a mode to correct, so the lock is checked after a real change and
    // not just after finding everything in order.
    stats = open();
    stats->recordQueryCounts(1, 1, 0, 0);
    stats->drain();
    EXPECT_EQ(modeOf(dbPath.string() + "-shm"), 0640u);
    EXPECT_EQ(lockSeenByAnotherProcess(dbPath.string() + "-shm", dmsByte), F_RDLCK);
    EXPECT_EQ(stats->getTodayStats().totalQueries, 2);
}

// A writer whose file is removed or replaced under it writes its next batch
// into the file at the path, and a reader follows it there.
TEST_F(StatsDatabaseTest, WritersAndReadersFollowARemovedOrReplacedFile) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto writer = open();
    auto reader = std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(),
                                                  StatsDatabase::defaultQueryLogRowLimit, StatsDatabase::Role::reader);
    writer->recordQueryCounts(1, 1, 0, 0);
    writer->drain();
    ASSERT_EQ(reader->getTodayStats().totalQueries, 1);

    for (const auto& file : {dbPath.string(), dbPath.string() + "-wal", dbPath.string() + "-shm"}) {
        // Both databases are still open. On a POSIX system they keep the removed files alive
        // through their descriptors, so a write to them could succeed and be lost; the existence
        // check after the next batch catches that.
        std::filesystem::remove(file);
    }
    writer->recordQueryCounts(2, 0, 2, 0);
    writer->drain();
    ASSERT_TRUE(std::filesystem::exists(dbPath)) << "the batch went into the removed file";
    // The result is 2 and not 3, because the first query went away with the removed file.
    EXPECT_EQ(reader->getTodayStats().totalQueries, 2);

    // Another statistics file laid over the path.
    ferrow::testsupport::TempDir other;
    {
        StatsDatabase replacement(other.path(), makeLogger(std::make_shared<CaptureLogSink>()), clock.function());
        // The replacement is closed at the end of the block, so its counts are in the main file
        // and moving that file alone is enough.
        replacement.recordQueryCounts(10, 0, 10, 0);
    }
    // Only the database file is replaced. The -wal and -shm files at the path still belong to the
    // previous one, and their contents must not be applied to the newcomer.
    std::filesystem::rename(other.path() / "stats.db", dbPath);
    writer->recordQueryCounts(5, 5, 0, 0);
    writer->drain();
    // 10 from the replacement plus the new 5 make 15; the 2 from the earlier file are gone.
    EXPECT_EQ(reader->getTodayStats(), (QueryStatsSnapshot{15, 5, 10, 0}));
    EXPECT_TRUE(log->contains("Database file was removed or replaced, reopening"));
    writer.reset();
    reader.reset();
    // Both databases are closed by now, so this connection checks what is really left on disk.
    // Pages mixed in from the old WAL could leave the counts looking right and still damage the
    // file.
    auto db = raw();
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
}

namespace {

size_t linesWithText(const CaptureLogSink& sink, const std::string& text) {
    size_t count = 0;
    // Counts messages that contain the text, not occurrences, so one message adds at most 1.
    for (const auto& message : sink.messages()) count += message.find(text) != std::string::npos;
    return count;
}

bool waitForHeldQueries(StatsDatabase& stats, int64_t queries) {
    // Uses real time because the test clock stands still. The wait ends as soon as the count fits;
    // the 20 seconds are just the limit for a failure.
    const auto limit = steady_clock::now() + 20s;
    while (stats.heldQueries() != queries) {
        if (steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

// The proxy's query batches that find no file they can write (here a
// directory in its place) wait in memory, and go in once one is back: each
// count, name and category in its own hour, each query-log row with its time.
// Stopping and resuming are one line each.
TEST_F(StatsDatabaseTest, QueryBatchesThatCannotBeWrittenWaitAndGoInAtTheirHours) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    for (const auto& file : {dbPath.string(), dbPath.string() + "-wal", dbPath.string() + "-shm"}) {
        std::filesystem::remove(file);
    }
    // SQLite cannot open a directory as a database, nor create a file at a name that is taken, so
    // writes fail until the directory goes.
    std::filesystem::create_directory(dbPath);

    StatsDatabase::QueryBatch first;
    first.total = 3, first.blocked = 1, first.allowed = 1, first.failed = 1;
    first.blockedDomains = {{"a.example", {1, {"ads"}}}};
    first.categories = {{"ads", 1}};
    // The batch carries its own time for the categories, equal to the clock when it is handed
    // over. Hourly counts and query-log rows must end up at that time too.
    first.categoriesAt = start + 10min;
    first.entries = {{"a.example", QueryStatus::blocked, "ads"},
                     {"b.example", QueryStatus::allowed, std::nullopt},
                     {"c.example", QueryStatus::failed, std::nullopt}};
    clock.set(start + 10min);
    stats->recordQueryBatch(first);
    stats->drain();
    StatsDatabase::QueryBatch second;
    second.total = 2, second.blocked = 2;
    second.blockedDomains = {{"a.example", {1, {"ads"}}}};
    second.blockedCounts = {{"d.example", 1}};
    second.categories = {{"ads", 2}};
    second.categoriesAt = start + 70min;
    second.entries = {{"a.example", QueryStatus::blocked, "ads"}, {"d.example", QueryStatus::blocked, std::nullopt}};
    clock.set(start + 70min);
    stats->recordQueryBatch(second);
    stats->drain();
    // Held batches are counted in queries: 3 + 2 = 5. Two batches failed, but the log line about
    // stopping appears once.
    EXPECT_EQ(stats->heldQueries(), 5);
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db stopped"), 1u);

    std::filesystem::remove(dbPath);
    // No new batch is sent. The held ones go in by themselves while the test merely asks for the
    // count.
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db stopped"), 1u);
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db resumed, with the 5 queries held meanwhile"), 1u);
    EXPECT_EQ(stats->getHourlyStats(4).size(), 2u);
    auto db = raw();
    const int64_t ten = unix(start), eleven = unix(start + 1h);
    // By the time of writing the clock stands at 11:10. Had the batches taken the time of writing,
    // all five queries would be in the hour of eleven and this row would not exist.
    EXPECT_EQ(scalar(*db, "SELECT total_queries FROM hourly_stats WHERE timestamp = ?", {B::int64(ten)}), 3);
    EXPECT_EQ(scalar(*db, "SELECT blocked_queries FROM hourly_stats WHERE timestamp = ?", {B::int64(eleven)}), 2);
    EXPECT_EQ(stats->getTodayStats(), (QueryStatsSnapshot{5, 3, 1, 1}));
    // a.example is in both batches, once each, and d.example in the second without categories.
    // Waiting must merge neither away.
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 2);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'd.example'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour = 10"), 1);
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour = 11"), 2);
    // The whole-day row is the sum of the two hours, 1 + 2 = 3, although the batches were made an
    // hour apart.
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour IS NULL"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE timestamp = ?", {B::int64(unix(start + 10min))}), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE timestamp = ?", {B::int64(unix(start + 70min))}), 2);
}

// What waits stays bounded: past maxHeldQueryLogRows the oldest rows go (said
// once), every count stays.
TEST_F(StatsDatabaseTest, WaitingQueryBatchesKeepTheNewestRowsAndEveryCount) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    for (const auto& file : {dbPath.string(), dbPath.string() + "-wal", dbPath.string() + "-shm"}) {
        std::filesystem::remove(file);
    }
    std::filesystem::create_directory(dbPath);
    // Three batches give 90000 rows. The checks at the end need a limit that lies above two
    // batches and below three.
    const int64_t perBatch = 30000;
    for (int batch = 0; batch < 3; ++batch) {
        StatsDatabase::QueryBatch queries;
        queries.total = queries.allowed = perBatch;
        for (int64_t i = 0; i < perBatch; ++i) {
            queries.entries.push_back({"b" + std::to_string(batch) + "-" + std::to_string(i) + ".example",
                                       QueryStatus::allowed, std::nullopt});
        }
        stats->recordQueryBatch(std::move(queries));
    }
    // Held queries stand for counts, not rows, so the figure stays at 90000 although rows have
    // already been given up.
    EXPECT_EQ(stats->heldQueries(), 3 * perBatch);
    EXPECT_EQ(linesWithText(*log, "query-log rows or"), 1u);

    std::filesystem::remove(dbPath);
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 3 * perBatch);
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), int64_t(StatsDatabase::maxHeldQueryLogRows));
    // The last batch survives whole. The first is cut from its front: its entry 0 is gone and its
    // last entry is still there, so rows are given up oldest first even within a batch.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain LIKE 'b2-%'"), perBatch);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = 'b0-0.example'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = 'b0-29999.example'"), 1);
}

// A WAL past its limit that cannot be checkpointed (a reader keeps an older
// state of the file) takes no query batch: it waits, and goes in once the
// WAL could be emptied.
TEST_F(StatsDatabaseTest, AWalThatCannotBeCheckpointedTakesNoQueryBatchUntilItCan) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    stats->recordQueryCounts(1, 0, 1, 0);
    stats->drain();
    auto reader = std::make_unique<SqliteDatabase>(dbPath, SqliteDatabase::Mode::readOnly);
    // BEGIN alone takes no snapshot in SQLite; the SELECT that follows does. From then on this
    // connection pins the old state, and a checkpoint cannot empty the WAL past it.
    reader->execute("BEGIN");
    EXPECT_EQ(scalar(*reader, "SELECT COUNT(*) FROM daily_stats"), 1);
    {
        auto filler = raw();
        filler->execute("CREATE TABLE test_filler (body BLOB)");
        filler->immediateTransaction([&] {
            // 600 blobs of 16000 bytes are 9.6 million bytes, written in one transaction over a
            // raw connection so that StatsDatabase has no part in growing the WAL.
            for (int i = 0; i < 600; ++i) filler->execute("INSERT INTO test_filler VALUES (randomblob(16000))");
        });
    }
    const int64_t walSize = fileBytes(dbPath.string() + "-wal");
    // Makes sure the WAL is really past the limit; otherwise the batch would be written and the
    // test would prove nothing.
    ASSERT_GT(walSize, StatsDatabase::walLimitBytes);

    StatsDatabase::QueryBatch batch;
    batch.total = batch.blocked = 4;
    batch.entries = {{"a.example", QueryStatus::blocked, std::nullopt}};
    stats->recordQueryBatch(batch);
    EXPECT_EQ(stats->heldQueries(), 4);
    // The unchanged size shows that the batch was held back before anything of it was written, not
    // written and then undone.
    EXPECT_EQ(fileBytes(dbPath.string() + "-wal"), walSize);
    EXPECT_EQ(linesWithText(*log, "cannot be checkpointed"), 1u);

    // Ending the read transaction releases the old state. Nothing else changes, so it is this
    // alone that lets the batch through: 1 + 4 = 5 queries.
    reader->execute("COMMIT");
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 5);
    EXPECT_LE(fileBytes(dbPath.string() + "-wal"), StatsDatabase::walLimitBytes);
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db resumed"), 1u);
}

// top_blocked keeps 90 days and the most blocked names of each day.
TEST_F(StatsDatabaseTest, TopBlockedIsPrunedByAgeAndNamesPerDay) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 3 / 1, 10h);
    clock.set(start);
    auto stats = open();
    stats->recordBlockedDomains({{"old.example", {7, {}}}});
    stats->drain();
    // 91 days later the first name is past the 90 that are kept, even though its count of 7 is
    // higher than most of the new ones.
    clock.set(start + days(91));
    std::map<std::string, StatsDatabase::BlockedDomain> names;
    for (int i = 0; i < StatsDatabase::topBlockedRowsPerDay + 500; ++i) {
        // Ten names stand out with 1000 to 1009 and the rest have 1. The 500 surplus names must
        // come from the rest, and the leaders n9 and n8 must survive.
        names["n" + std::to_string(i) + ".example"] = {i < 10 ? 1000 + i : 1, {}};
    }
    stats->recordBlockedDomains(names);
    stats->drain();
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM top_blocked WHERE domain = 'old.example'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM top_blocked"), StatsDatabase::topBlockedRowsPerDay);
    EXPECT_EQ(stats->getTopBlockedDomains(2),
              (std::vector<std::pair<std::string, int64_t>>{{"n9.example", 1009}, {"n8.example", 1008}}));
}

// Past its size limit the file loses its oldest data first, down to three
// quarters of the limit, and gives the space back: the file on disk shrinks
// and the WAL is emptied.
TEST_F(StatsDatabaseTest, TheSizeLimitTakesTheOldestDataFirstAndShrinksTheFile) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 6 / 1, 6h);
    clock.set(start);
    // A row limit of one million keeps it out of play: 16000 rows are written, so what disappears
    // is due to the size limit.
    auto stats = std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(), 1000000);
    const std::string padding(200, 'x');
    // Eight batches three hours apart: six on the first day, two on the next.
    for (int batch = 0; batch < 8; ++batch) {
        // From 06:00 in steps of three hours, batch 5 is at 21:00 and batch 6 at midnight, so the
        // daily table gets two rows.
        clock.set(start + hours(3 * batch));
        stats->recordQueryCounts(1, 0, 1, 0);
        std::vector<StatsDatabase::QueryLogEntry> entries;
        for (int i = 0; i < 2000; ++i) {
            entries.push_back({"d" + std::to_string(batch) + "-" + std::to_string(i) + padding + ".example",
                               QueryStatus::allowed, std::nullopt});
        }
        stats->insertQueryLogEntries(entries);
    }
    stats->drain();
    // The file has to start at more than twice the limit set next, so that there is something to
    // remove.
    ASSERT_GT(fileBytes(dbPath) + fileBytes(dbPath.string() + "-wal"), 2 << 20);
    stats->setMaxDatabaseSizeMB(1);
    stats->drain();
    // Each batch has 2000 names with 200 characters of padding, at least 400000 bytes. Within
    // 1048576 bytes there is room for two at most, so batch 5, third from the end, cannot remain
    // whole.
    EXPECT_LE(fileBytes(dbPath), 1 << 20);
    EXPECT_EQ(fileBytes(dbPath.string() + "-wal"), 0);
    auto db = raw();
    // The newest entries stayed, the oldest went; every day's totals stayed.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain LIKE 'd7-1999x%'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain LIKE 'd5-%'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM daily_stats"), 2);
    EXPECT_TRUE(log->contains("of the oldest rows"));
    // Below 1 MB is no limit at all: the default stands, said once.
    stats->setMaxDatabaseSizeMB(0);
    stats->setMaxDatabaseSizeMB(-5);
    stats->drain();
    size_t said = 0;
    for (const auto& message : log->messages()) said += message.find("maxDatabaseSizeMB") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

// A file made without incremental vacuum (by an older writer) that is mostly
// free pages after a large delete is rebuilt once, at a roll-up, and smaller.
TEST_F(StatsDatabaseTest, AnOldFileFullOfFreePagesIsRebuiltSmaller) {
    {
        std::filesystem::create_directories(supportDir);
        auto db = raw();
        // The page size must be set before the file has content, and before WAL mode fixes it.
        // Automatic vacuum is not mentioned, which leaves it off as SQLite does by default.
        db->execute("PRAGMA page_size=16384");
        db->execute("PRAGMA journal_mode=WAL");
        db->execute("CREATE TABLE filler (body TEXT)");
        for (int i = 0; i < 400; ++i) db->execute("INSERT INTO filler VALUES (?)", {B::text(std::string(16000, 'f'))});
        // The 6.4 million bytes of text are gone, but without vacuum the pages merely move to the
        // free list and the file keeps its size.
        db->execute("DELETE FROM filler");
    }
    // Measured after the block has closed the connection, so the WAL has been taken into the main
    // file.
    const int64_t before = fileBytes(dbPath);
    ASSERT_GT(before, 4 << 20);
    auto stats = open();
    stats->rollupAppStats();
    stats->drain();
    EXPECT_LT(fileBytes(dbPath), before / 4);
    auto db = raw();
    // 2 means incremental. An existing file with automatic vacuum off can take on this setting
    // only through a full VACUUM, so the value confirms the rebuild as well as the smaller size
    // does.
    EXPECT_EQ(scalar(*db, "PRAGMA auto_vacuum"), 2);
    EXPECT_TRUE(log->contains("stats.db rebuilt without its"));
}

// MARK: several processes

struct RoleCounts {
    int64_t iterations = 0;
};

// One writer process: the DNS proxy ("dns"), the content filter ("filter") or
// the daemon ("daemon"), writing as fast as it can for the given time.
TEST(StatsDatabaseChild, DISABLED_Writer) {
    // The test is disabled by its name and so left out of normal runs; the process test below
    // starts it by name with these arguments. If one is missing, the assertion fails and the
    // parent sees it in the exit status.
    const auto supportDir = ferrow::test::childArgument("support-dir");
    const auto role = ferrow::test::childArgument("role");
    const auto result = ferrow::test::childArgument("result");
    const auto millis = ferrow::test::childArgument("millis");
    ASSERT_TRUE(supportDir && role && result && millis);
    auto sink = std::make_shared<CaptureLogSink>();
    // No test clock is passed, so the processes do not depend on one another's idea of the time.
    StatsDatabase stats(*supportDir, makeLogger(sink));
    ASSERT_TRUE(stats.isOpen());
    const auto deadline = steady_clock::now() + milliseconds(std::stoll(*millis));
    int64_t iterations = 0;
    while (steady_clock::now() < deadline) {
        // The amounts per round are fixed, and the parent multiplies them by the number of rounds.
        // Changing a figure here means changing the matching sum in the process test.
        if (*role == "dns") {
            stats.recordQueryCounts(3, 1, 1, 1);
            stats.recordBlockedDomains({{"blocked.example", {1, {"adsTrackersPro"}}}});
            stats.recordCategoryBlocks({{"adsTrackersPro", 1}}, system_clock::now());
            stats.insertQueryLogEntries({{"a.example", QueryStatus::blocked, "adsTrackersPro"},
                                         {"b.example", QueryStatus::allowed, std::nullopt},
                                         {"c.example", QueryStatus::cacheHit, std::nullopt}});
        } else if (*role == "filter") {
            stats.recordAppStats({{"app.one", {2, 1}}});
            stats.recordAppDomainStats({{"app.one|x.example", {2, 1}}});
        } else {
            stats.upsertAppMetadata("app.one", "App One", std::nullopt);
            stats.recordBandwidth({{"app.one", {100, 50}}});
            // Rolling up in every round moves rows between tables while the filter process adds to
            // them, which is the collision this role is for.
            stats.rollupAppStats();
        }
        // A round is counted only after its writes have left the queue, so the reported number
        // matches what should be in the file.
        stats.drain();
        ++iterations;
    }
    std::ofstream(*result) << iterations;
    for (const auto& message : sink->messages()) {
        // Failed statements are logged with "SQL" in the text and otherwise just return false.
        // Looking for it turns a busy or failed statement in this process into a failed child.
        EXPECT_EQ(message.find("SQL"), std::string::npos) << message;
    }
}

TEST(StatsDatabaseProcessTest, ThreeWritersAndAReaderLoseNoRow) {
    ferrow::testsupport::TempDir dir;
    const auto supportDir = dir.path() / "support";
    const std::vector<std::string> roles = {"dns", "filter", "daemon"};
    std::vector<pid_t> children;
    // The children start before the reader thread does, so the process has no reader thread of its
    // own while it spawns them.
    for (const auto& role : roles) {
        children.push_back(ferrow::test::spawnTest(
            "StatsDatabaseChild.DISABLED_Writer",
            {"--support-dir=" + supportDir.string(), "--role=" + role, "--result=" + dir.file(role + ".count"),
             "--millis=3000"}));
    }

    // The reader: totals only ever grow while the writers run.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        auto sink = std::make_shared<CaptureLogSink>();
        // A database of its own with the default role, so four openers may meet at a file that
        // does not exist yet and all have to cope with its creation.
        StatsDatabase stats(supportDir, makeLogger(sink));
        int64_t lastTotal = 0;
        int64_t lastRecent = 0;
        int reads = 0;
        while (!done.load()) {
            const int64_t total = stats.getAllTimeStats().totalQueries;
            // Reads see committed states one after another, so a total that fell would mean a lost
            // update or a table replaced under the reader.
            EXPECT_GE(total, lastTotal);
            lastTotal = total;
            const auto recent = static_cast<int64_t>(stats.getRecentQueries(3).size());
            EXPECT_GE(recent, lastRecent);
            lastRecent = recent;
            // The results of these two reads are not checked; they are here to run against the
            // roll-ups and category writes at the same time.
            stats.getAppActivity(1);
            stats.getCategoryStats(system_clock::now() - 48h, system_clock::now());
            ++reads;
        }
        EXPECT_GT(reads, 0);
    });
    // The children are awaited before the flag is set, so the reader keeps reading for as long as
    // there is a writer. Setting it earlier would end the overlap.
    for (pid_t child : children) EXPECT_EQ(ferrow::test::waitForChild(child), 0);
    done = true;
    reader.join();

    std::map<std::string, int64_t> iterations;
    for (const auto& role : roles) {
        std::ifstream in(dir.file(role + ".count"));
        in >> iterations[role];
        // Without a completed round the sums below would compare nothing with nothing.
        EXPECT_GT(iterations[role], 0) << role;
    }
    const int64_t dns = iterations["dns"];
    const int64_t filter = iterations["filter"];
    const int64_t daemon = iterations["daemon"];

    SqliteDatabase db(supportDir / "stats.db", SqliteDatabase::Mode::readOnly);
    // Sums over all days and hours, so a run across midnight or a full hour gives the same result.
    // Each dns round adds 3 queries, of which 1 is blocked.
    EXPECT_EQ(scalar(db, "SELECT SUM(total_queries) FROM daily_stats"), 3 * dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked_queries) FROM hourly_stats"), dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(count) FROM top_blocked"), dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NULL"), dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NOT NULL"), dns);
    // The largest number of whole-day rows for one date and category. More than 1 would mean that
    // an update missed the existing row and inserted another.
    EXPECT_EQ(scalar(db, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM category_stats WHERE hour IS NULL GROUP BY date, category)"), 1);
    // Expects that no row was trimmed, so the rounds must stay below the default limit of 100000
    // rows. A longer run time for the children would have to respect that.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM query_log"), 3 * dns);
    // The daemon rolls up during the run, so where a row ends up depends on timing. Adding the
    // five tables makes the sums independent of it, and a row lost or doubled while being folded
    // would show.
    const std::string allAppRows =
        "(SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_raw UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_minute UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_hourly UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_daily UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_monthly)";
    EXPECT_EQ(scalar(db, "SELECT SUM(connections) FROM " + allAppRows), 2 * filter);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked) FROM " + allAppRows), filter);
    // Bandwidth comes from the daemon alone and connections from the filter alone, though both
    // write to the same application's rows. Each sum thus shows that neither process overwrote the
    // other's columns.
    EXPECT_EQ(scalar(db, "SELECT SUM(bytes_rx) FROM " + allAppRows), 100 * daemon);
    EXPECT_EQ(scalar(db, "SELECT SUM(bytes_tx) FROM " + allAppRows), 50 * daemon);
    EXPECT_EQ(scalar(db, "SELECT SUM(connections) FROM app_domain_stats"), 2 * filter);
    // Repeated upserts of one application must leave a single row.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM app_metadata"), 1);
}

}  // namespace
