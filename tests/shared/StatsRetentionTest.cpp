// The records kept bounded: trims, roll-ups and the size limit.

#include "StatsDatabaseFixture.h"

namespace {

using namespace statsdb_test;
using StatsRetentionTest = StatsDatabaseTest;

// Thirty batches of 7 make 210 rows against a limit of 50. The count is taken after each batch, so
// a table that outgrows the limit midway is caught as well as a wrong final count.
TEST_F(StatsRetentionTest, QueryLogKeepsOnlyTheNewestRowsUnderAFlood) {
    // The clock stands still: the 300-second clean-up never comes due, only the row limit acts.
    clock.set(utc(2025y / 7 / 1, 10h));
    const int64_t limit = 50;
    auto stats = std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(), limit);
    // A connection of the test's own, so the counts come from the file and not from the class
    // under test.
    auto db = raw();
    // Numbers run on across the batches, so a name tells its age: d0 is the oldest and d209 the
    // newest.
    int next = 0;
    int64_t most = 0;
    for (int batch = 0; batch < 30; ++batch) {
        std::vector<StatsDatabase::QueryLogEntry> entries;
        for (int i = 0; i < 7; ++i) entries.push_back({"d" + std::to_string(next++) + ".example", QueryStatus::allowed, std::nullopt});
        stats->insertQueryLogEntries(entries);
        // Without this wait the count could be taken before the batch is written.
        stats->drain();
        most = std::max(most, scalar(*db, "SELECT COUNT(*) FROM query_log"));
    }
    EXPECT_LE(most, limit);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), limit);
    // The newest ones stay.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = ?", {B::text("d" + std::to_string(next - 1) + ".example")}), 1);
    // With next at 210 and a limit of 50, d160 is the oldest row kept and d159 the youngest one
    // removed.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = ?", {B::text("d" + std::to_string(next - limit) + ".example")}), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = ?", {B::text("d" + std::to_string(next - limit - 1) + ".example")}), 0);
    EXPECT_EQ(stats->getRecentQueries(1000).size(), static_cast<size_t>(limit));
}

TEST_F(StatsRetentionTest, QueryLogDefaultLimitIsOneHundredThousandRows) {
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    const int total = 110000;
    // The entries are identical on purpose: repeated names are stored as separate rows, so 11
    // batches of 10000 really make 110000 rows.
    std::vector<StatsDatabase::QueryLogEntry> entries(10000, {"flood.example", QueryStatus::blocked, "adsTrackersPro"});
    for (int inserted = 0; inserted < total; inserted += static_cast<int>(entries.size())) {
        stats->insertQueryLogEntries(entries);
    }
    stats->drain();
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 100000);
    // The ids count up from 1 in order of insertion. A lowest id of 110000 - 100000 + 1 = 10001
    // therefore shows that the first 10000 rows went and no later ones.
    EXPECT_EQ(scalar(*db, "SELECT MIN(id) FROM query_log"), total - 100000 + 1);
}

// The connection counts are powers of two, so a sum shows exactly which rows were folded into it.
// The clock stands at 12:34:56, and the rows are placed on both sides of the current minute, hour,
// day and month.
TEST_F(StatsRetentionTest, RollupFoldsOldRowsAndKeepsSums) {
    // The expected day and month starts are written in UTC, so the zone is pinned to keep the
    // result the same on a machine set to another one.
    ScopedTimeZone zone("UTC");
    const Date now = utc(2025y / 7 / 1, 12h + 34min + 56s);
    clock.set(now);
    auto stats = open();
    const auto add = [&](const std::string& table, const std::string& column, Date at, int64_t connections) {
        ASSERT_TRUE(stats->execute("INSERT INTO " + table + " (" + column +
                                       ", signing_id, connections, blocked, bytes_rx, bytes_tx) VALUES (?, 'app', ?, 1, 10, 100)",
                                   {B::int64(unix(at)), B::int64(connections)}));
    };
    // 12:33:50 belongs to a finished minute and moves on to the minute table; 12:34:10 is in the
    // minute still running and stays raw.
    add("app_stats_raw", "timestamp", utc(2025y / 7 / 1, 12h + 33min + 50s), 1);
    add("app_stats_raw", "timestamp", utc(2025y / 7 / 1, 12h + 34min + 10s), 2);
    // The same split by hour: 11:59 is in a finished hour, 12:00 in the running one.
    add("app_stats_minute", "timestamp", utc(2025y / 7 / 1, 11h + 59min), 4);
    add("app_stats_minute", "timestamp", utc(2025y / 7 / 1, 12h), 8);
    add("app_stats_hourly", "timestamp", utc(2025y / 6 / 30, 23h), 16);
    add("app_stats_daily", "date", utc(2025y / 6 / 30, 0h), 32);
    add("app_stats_daily", "date", utc(2025y / 7 / 1, 0h), 64);
    // 7776000 seconds is 90 days. A row of exactly that age is kept, and one second more removes
    // it.
    ASSERT_TRUE(stats->execute("INSERT INTO app_domain_stats (date, signing_id, domain, connections) VALUES (?, 'app', 'kept', 1), (?, 'app', 'gone', 1)",
                               {B::int64(unix(now) - 7776000), B::int64(unix(now) - 7776001)}));

    // Reads the five tables over a fresh connection, sorted by time so the lists can be compared.
    // A table without rows gets no entry in the map.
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
    EXPECT_EQ(rows["app_stats_raw"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 12h + 34min + 10s)), 2}}));
    // The folded raw row takes the start of its minute, 12:33, as its timestamp. It goes no
    // further, since the hour 12 is not over.
    EXPECT_EQ(rows["app_stats_minute"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 12h)), 8},
                                                                                  {unix(utc(2025y / 7 / 1, 12h + 33min)), 1}}));
    EXPECT_EQ(rows["app_stats_hourly"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 11h)), 4}}));
    EXPECT_EQ(rows["app_stats_daily"], (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 7 / 1, 0h)), 64}}));
    // The hourly 16 and the daily 32 both belong to 30 June, a finished day in a finished month.
    // One roll-up has to carry both into June: 16 + 32 = 48.
    EXPECT_EQ(rows["app_stats_monthly"],
              (std::vector<std::pair<int64_t, int64_t>>{{unix(utc(2025y / 6 / 1, 0h)), 48}}));
    {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_domain_stats WHERE domain = 'kept'"), 1);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_domain_stats WHERE domain = 'gone'"), 0);
        // Seven rows with 10 bytes each went in, so 70 must remain across the five tables: folding
        // may move bytes but not lose or double them.
        EXPECT_EQ(scalar(*db, "SELECT SUM(bytes_rx) FROM (SELECT bytes_rx FROM app_stats_raw UNION ALL SELECT bytes_rx FROM app_stats_minute "
                              "UNION ALL SELECT bytes_rx FROM app_stats_hourly UNION ALL SELECT bytes_rx FROM app_stats_daily "
                              "UNION ALL SELECT bytes_rx FROM app_stats_monthly)"),
                  70);
    }
    EXPECT_TRUE(log->contains("Stats rollup complete"));

    stats->rollupAppStats();
    stats->drain();
    // The whole map can be compared because each of the five tables had rows, so the lookups above
    // added no empty entries to it.
    EXPECT_EQ(tableRows(), rows);  // nothing new to fold
}

// top_blocked keeps 90 days and the most blocked names of each day.
TEST_F(StatsRetentionTest, TopBlockedIsPrunedByAgeAndNamesPerDay) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 3 / 1, 10h);
    clock.set(start);
    auto stats = open();
    stats->recordBlockedDomains({{"old.example", {7, {}}}});
    stats->drain();
    // 91 days on, the first row is past its 90 days. Nothing but the next recordBlockedDomains
    // runs after the jump, so the pruning has to come with it.
    clock.set(start + days(91));
    std::map<std::string, StatsDatabase::BlockedDomain> names;
    // 500 names more than a day may keep. The first ten have counts from 1000 to 1009 and the rest
    // 1, so a cut that ignored the counts could lose the ones expected at the top.
    for (int i = 0; i < StatsDatabase::topBlockedRowsPerDay + 500; ++i) {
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
TEST_F(StatsRetentionTest, TheSizeLimitTakesTheOldestDataFirstAndShrinksTheFile) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 6 / 1, 6h);
    clock.set(start);
    // 16000 rows are inserted, far below this row limit, so what disappears later is the work of
    // the size limit.
    auto stats = std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(), 1000000);
    // 200 extra bytes in each name make the 16000 rows take more than 3 MB.
    const std::string padding(200, 'x');
    // Eight batches three hours apart: six on the first day, two on the next.
    for (int batch = 0; batch < 8; ++batch) {
        clock.set(start + hours(3 * batch));
        // One count per batch, so daily_stats gets a row for each of the two days.
        stats->recordQueryCounts(1, 0, 1, 0);
        std::vector<StatsDatabase::QueryLogEntry> entries;
        for (int i = 0; i < 2000; ++i) {
            entries.push_back({"d" + std::to_string(batch) + "-" + std::to_string(i) + padding + ".example",
                               QueryStatus::allowed, std::nullopt});
        }
        stats->insertQueryLogEntries(entries);
    }
    stats->drain();
    // Rows not yet moved into the main file are in the WAL, so both are added up. Without well
    // over 1 MB here the trim would have nothing to do.
    ASSERT_GT(fileBytes(dbPath) + fileBytes(dbPath.string() + "-wal"), 2 << 20);
    stats->setMaxDatabaseSizeMB(1);
    stats->drain();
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
    // The comparison adds 1 for each message that names the setting, so the two values below 1
    // must share a single message.
    for (const auto& message : log->messages()) said += message.find("maxDatabaseSizeMB") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

// A file made without incremental vacuum (by an older writer) that is mostly
// free pages after a large delete is rebuilt once, at a roll-up, and smaller.
TEST_F(StatsRetentionTest, AnOldFileFullOfFreePagesIsRebuiltSmaller) {
    {
        // No database has been opened yet, so the directory has to be made before the file.
        std::filesystem::create_directories(supportDir);
        auto db = raw();
        // SQLite settles the page size when it first writes the file and cannot change it in WAL
        // mode, so this comes before the two statements below.
        db->execute("PRAGMA page_size=16384");
        db->execute("PRAGMA journal_mode=WAL");
        db->execute("CREATE TABLE filler (body TEXT)");
        // Each row nearly fills a page of 16384 bytes, so 400 of them take about 6.4 MB.
        for (int i = 0; i < 400; ++i) db->execute("INSERT INTO filler VALUES (?)", {B::text(std::string(16000, 'f'))});
        // The delete only marks pages as free, and the file keeps its size. Leaving the block
        // closes the connection, which lets SQLite move the WAL into the main file before it is
        // measured.
        db->execute("DELETE FROM filler");
    }
    const int64_t before = fileBytes(dbPath);
    ASSERT_GT(before, 4 << 20);
    auto stats = open();
    stats->rollupAppStats();
    stats->drain();
    EXPECT_LT(fileBytes(dbPath), before / 4);
    auto db = raw();
    // SQLite reports 2 for incremental vacuum, so the rebuild also changed the mode of the file.
    EXPECT_EQ(scalar(*db, "PRAGMA auto_vacuum"), 2);
    EXPECT_TRUE(log->contains("stats.db rebuilt without its"));
}

}  // namespace
