// The DNS proxy's batches: their rows, the WAL bound and the batches held.

#include "StatsDatabaseFixture.h"
#include "shared/HeldQueriesFile.h"

#include <cerrno>
#include <cstring>
#include <future>

namespace {

using namespace statsdb_test;
struct QueryBatchWriterTest : StatsDatabaseTest {
    // The writer at `start`, with five queries written then.
    std::unique_ptr<StatsDatabase> openWithFiveQueries(Date start) {
        clock.set(start);
        auto stats = open();
        stats->recordQueryBatch(fiveQueries(start));
        stats->drain();
        return stats;
    }
    // A start with `copy` as its held-queries file, which it takes over.
    std::unique_ptr<StatsDatabase> startWithHeldFile(const std::filesystem::path& copy) {
        std::filesystem::copy_file(copy, supportDir / "stats-held.json");
        auto stats = open();
        stats->recoverHeldQueries();
        return stats;
    }
};

// Whether the file is gone within `within` (a held-queries file taken over a slice at a time).
bool waitUntilGone(const std::filesystem::path& path, std::chrono::seconds within = 20s) {
    const auto limit = steady_clock::now() + within;
    while (std::filesystem::exists(path)) {
        if (steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(QueryBatchWriterTest, QueryCountsAddUpPerLocalHourAndDay) {
    ScopedTimeZone zone("Europe/Berlin");
    const sys_days july1 = 2025y / 7 / 1;  // local = UTC + 2
    clock.set(utc(july1, 8h + 15min));
    auto stats = open();
    stats->recordQueryCounts(5, 2, 2, 1);
    stats->drain();
    clock.set(utc(july1, 8h + 45min));
    stats->recordQueryCounts(3, 1, 1, 1);
    stats->drain();
    clock.set(utc(july1, 9h + 5min));
    stats->recordQueryCounts(1, 0, 1, 0);
    stats->drain();

    const auto hours = stats->getHourlyStats(24);
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[0].timestamp, utc(july1, 8h));
    EXPECT_EQ(hours[0].stats, (QueryStatsSnapshot{8, 3, 3, 2}));
    EXPECT_EQ(hours[1].timestamp, utc(july1, 9h));
    EXPECT_EQ(hours[1].stats, (QueryStatsSnapshot{1, 0, 1, 0}));
    EXPECT_NE(hours[0].id, stats->getHourlyStats(24)[0].id);  // a new id at each read
    EXPECT_EQ(stats->getHourlyStats(0).size(), 1u);
    EXPECT_EQ(stats->getTodayStats(), (QueryStatsSnapshot{9, 3, 4, 2}));

    stats->drain();
    clock.set(utc(july1, 22h + 30s));  // 00:00:30 local on July 2nd
    stats->recordQueryCounts(1, 1, 0, 0);
    EXPECT_EQ(stats->getTodayStats(), (QueryStatsSnapshot{1, 1, 0, 0}));
    EXPECT_EQ(stats->getAllTimeStats(), (QueryStatsSnapshot{10, 4, 4, 2}));
    const auto days = stats->getDailyStats(1);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].date, utc(2025y / 6 / 30, 22h));
    EXPECT_EQ(days[1].date, utc(july1, 22h));
    EXPECT_EQ(stats->getDailyStats(0).size(), 1u);

    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM hourly_stats"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM daily_stats WHERE length(id) = 36"), 2);
}

TEST_F(QueryBatchWriterTest, ThousandBlocksOfOneCategoryLeaveOneWholeDayRow) {
    ScopedTimeZone zone("Europe/Berlin");
    const Date day = utc(2025y / 7 / 1, 22h);  // local midnight of July 2nd
    clock.set(day + 23h);
    auto stats = open();
    for (int i = 0; i < 1000; ++i) {
        stats->recordCategoryBlocks({{"adsTrackersPro", 1}}, day + seconds(i * 60));
    }
    stats->recordCategoryBlocks({{"gambling", 2}, {"adsTrackersPro", 0}}, day + 5h);
    stats->recordCategoryBlocks({{"adsTrackersPro", 7}}, day + 25h);  // the next day
    stats->drain();

    auto db = raw();
    const int64_t dayKey = unix(day);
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
    EXPECT_EQ(stats->getCategoryStats(day + 12h, day + 1h),
              (std::map<std::string, int64_t>{{"adsTrackersPro", 1000}, {"gambling", 2}}));
    EXPECT_EQ(stats->getCategoryStats(day, day + 26h),
              (std::map<std::string, int64_t>{{"adsTrackersPro", 1007}, {"gambling", 2}}));

    // A file from an older writer with two whole-day rows: readers sum them and only one grows.
    db->execute("INSERT INTO category_stats (date, hour, category, blocked_count) VALUES (?, NULL, 'drugs', 5)",
                {B::int64(dayKey)});
    db->execute("INSERT INTO category_stats (date, hour, category, blocked_count) VALUES (?, NULL, 'drugs', 7)",
                {B::int64(dayKey)});
    stats->recordCategoryBlocks({{"drugs", 3}}, day + 2h);
    EXPECT_EQ(stats->getCategoryStats(day, day).at("drugs"), 15);
}

TEST_F(QueryBatchWriterTest, TopBlockedDomainsPerDay) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    stats->recordBlockedDomains({{"a.example", {2, {"adsTrackersPro"}}}, {"b.example", {1, {}}}});
    stats->recordBlockedDomains({{"a.example", {3, {"malwarePhishing", "piracy"}}}, {"c.example", {4, {"\xff"}}}});
    stats->drain();
    stats->drain();
    clock.set(utc(2025y / 7 / 2, 10h));
    stats->recordBlockedDomains({{"a.example", {1, {"piracy"}}}});

    EXPECT_EQ(stats->getTopBlockedDomains(10), (std::vector<std::pair<std::string, int64_t>>{{"a.example", 1}}));
    stats->drain();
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
    EXPECT_EQ(text("a.example"), R"(["malwarePhishing","piracy"])");
    EXPECT_EQ(text("b.example"), "[]");
    EXPECT_EQ(text("c.example"), std::nullopt);  // not encodable
}

// Many names at once go out several to a statement: each still adds to its
// own count, and only names flushed with categories replace the stored ones.
TEST_F(QueryBatchWriterTest, TopBlockedNamesOfALargeBatchAddToTheirOwnCounts) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    auto name = [](int i) { return "n" + std::to_string(i) + ".example"; };
    // 150 names (twice a full statement and a rest) with categories, 130 without.
    auto batch = [&](int from, int to, int64_t count, const std::string& category) {
        StatsDatabase::QueryBatch queries;
        for (int i = from; i < to; ++i) {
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
    stats->recordQueryBatch(batch(200, 330, 2, "\xff"));  // 80 names again, 50 new ones
    stats->drain();

    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM top_blocked"), 330);
    EXPECT_EQ(scalar(*db, "SELECT SUM(count) FROM top_blocked"), 280 + 2 * 130);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'n0.example'"), 1);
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
    const auto top = stats->getTopBlockedDomains(80);
    ASSERT_EQ(top.size(), 80u);
    EXPECT_EQ(top.back().second, 3) << "the 80 names flushed twice lead";
}

// The proxy's query batches that find no file they can write (here a
// directory in its place) wait in memory, and go in once one is back: each
// count, name and category in its own hour, each query-log row with its time.
// Stopping and resuming are one line each.
TEST_F(QueryBatchWriterTest, QueryBatchesThatCannotBeWrittenWaitAndGoInAtTheirHours) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    for (const auto& file : {dbPath.string(), dbPath.string() + "-wal", dbPath.string() + "-shm"}) {
        std::filesystem::remove(file);
    }
    std::filesystem::create_directory(dbPath);

    StatsDatabase::QueryBatch first;
    first.total = 3, first.blocked = 1, first.allowed = 1, first.failed = 1;
    first.blockedDomains = {{"a.example", {1, {"ads"}}}};
    first.categories = {{"ads", 1}};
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
    EXPECT_EQ(stats->heldQueries(), 5);
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db stopped"), 1u);

    std::filesystem::remove(dbPath);
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db stopped"), 1u);
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db resumed, with the 5 queries held meanwhile"), 1u);
    EXPECT_EQ(stats->getHourlyStats(4).size(), 2u);
    auto db = raw();
    const int64_t ten = unix(start), eleven = unix(start + 1h);
    EXPECT_EQ(scalar(*db, "SELECT total_queries FROM hourly_stats WHERE timestamp = ?", {B::int64(ten)}), 3);
    EXPECT_EQ(scalar(*db, "SELECT blocked_queries FROM hourly_stats WHERE timestamp = ?", {B::int64(eleven)}), 2);
    EXPECT_EQ(stats->getTodayStats(), (QueryStatsSnapshot{5, 3, 1, 1}));
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 2);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'd.example'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour = 10"), 1);
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour = 11"), 2);
    EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour IS NULL"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE timestamp = ?", {B::int64(unix(start + 10min))}), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE timestamp = ?", {B::int64(unix(start + 70min))}), 2);
}

// What waits stays bounded: past maxHeldQueryLogRows the oldest rows go (said
// once), every count stays.
TEST_F(QueryBatchWriterTest, WaitingQueryBatchesKeepTheNewestRowsAndEveryCount) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    for (const auto& file : {dbPath.string(), dbPath.string() + "-wal", dbPath.string() + "-shm"}) {
        std::filesystem::remove(file);
    }
    std::filesystem::create_directory(dbPath);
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
    EXPECT_EQ(stats->heldQueries(), 3 * perBatch);
    EXPECT_EQ(linesWithText(*log, "query-log rows or"), 1u);
    // Each row left out counted, for the count of queries without a log entry.
    EXPECT_EQ(stats->heldLogRowsLeftOut(), 3 * perBatch - int64_t(StatsDatabase::maxHeldQueryLogRows));

    std::filesystem::remove(dbPath);
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 3 * perBatch);
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), int64_t(StatsDatabase::maxHeldQueryLogRows));
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain LIKE 'b2-%'"), perBatch);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = 'b0-0.example'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = 'b0-29999.example'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log") + stats->heldLogRowsLeftOut(), 3 * perBatch);
}

// A WAL past its limit that cannot be checkpointed (a reader keeps an older
// state of the file) takes no query batch: it waits, and goes in once the
// WAL could be emptied.
TEST_F(QueryBatchWriterTest, AWalThatCannotBeCheckpointedTakesNoQueryBatchUntilItCan) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    stats->recordQueryCounts(1, 0, 1, 0);
    stats->drain();
    auto reader = std::make_unique<SqliteDatabase>(dbPath, SqliteDatabase::Mode::readOnly);
    reader->execute("BEGIN");
    EXPECT_EQ(scalar(*reader, "SELECT COUNT(*) FROM daily_stats"), 1);
    {
        auto filler = raw();
        filler->execute("CREATE TABLE test_filler (body BLOB)");
        filler->immediateTransaction([&] {
            for (int i = 0; i < 600; ++i) filler->execute("INSERT INTO test_filler VALUES (randomblob(16000))");
        });
    }
    const int64_t walSize = fileBytes(dbPath.string() + "-wal");
    ASSERT_GT(walSize, StatsDatabase::walLimitBytes);

    StatsDatabase::QueryBatch batch;
    batch.total = batch.blocked = 4;
    batch.entries = {{"a.example", QueryStatus::blocked, std::nullopt}};
    stats->recordQueryBatch(batch);
    EXPECT_EQ(stats->heldQueries(), 4);
    EXPECT_EQ(fileBytes(dbPath.string() + "-wal"), walSize);
    EXPECT_EQ(linesWithText(*log, "cannot be checkpointed"), 1u);

    reader->execute("COMMIT");
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 5);
    EXPECT_LE(fileBytes(dbPath.string() + "-wal"), StatsDatabase::walLimitBytes);
    EXPECT_EQ(linesWithText(*log, "Writing to stats.db resumed"), 1u);
}

// Queries still held at the stop go to a file beside stats.db (0600), which
// the next start writes into stats.db, each count in its hour and each row
// with its time, and removes. The file surviving that write (a stop before
// its removal) is not counted again; a damaged one is said, set aside and
// not counted.
TEST_F(QueryBatchWriterTest, QueriesHeldAtTheStopAreCountedOnceAtTheNextStart) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    auto stats = openWithFiveQueries(start);
    OutOfReach outOfReach(dbPath, dir.path());
    clock.set(start + 70min);
    stats->recordQueryBatch(fiveQueries(start + 70min));
    EXPECT_EQ(stats->heldQueries(), 5);
    stats.reset();
    const auto held = supportDir / "stats-held.json";
    ASSERT_TRUE(std::filesystem::exists(held));
    EXPECT_EQ(modeOf(held), 0600u);
    EXPECT_EQ(linesWithText(*log, "5 queries could not be written to stats.db before the stop"), 1u);
    EXPECT_EQ(linesWithText(*log, "kept in " + held.string() + " for the next start"), 1u);
    const auto copy = dir.path() / "held-copy.json";
    std::filesystem::copy_file(held, copy);

    outOfReach.restore();
    auto expectCountedOnce = [&] {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 10);
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM hourly_stats WHERE timestamp = ?",
                         {B::int64(unix(start + 1h))}), 5);
        EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 4);
        EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'd.example'"), 2);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM top_blocked WHERE categories = '[\"ads\",\"tracking\"]'"), 1);
        EXPECT_EQ(scalar(*db, "SELECT blocked_count FROM category_stats WHERE hour = 11 AND category = 'ads'"), 2);
        EXPECT_EQ(scalar(*db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NULL"), 8);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE timestamp = ?", {B::int64(unix(start + 70min))}),
                  3);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 6);
    };
    clock.set(start + 80min);
    stats = open();
    stats->recoverHeldQueries();
    stats->drain();
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_EQ(linesWithText(*log, "Wrote the 5 queries kept at the last stop to stats.db"), 1u);
    expectCountedOnce();

    // The file back as a stop between the write and its removal would leave it.
    stats.reset();
    stats = startWithHeldFile(copy);
    stats->drain();
    EXPECT_FALSE(std::filesystem::exists(held));
    expectCountedOnce();

    stats.reset();
    std::ofstream(held) << R"({"format": 1, "parts": [{"id": "x", "body": {"hours": [{"at": "soon"}]}}]})";
    stats = open();
    stats->recoverHeldQueries();
    stats->drain();
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(held.string() + ".damaged"));
    EXPECT_EQ(linesWithText(*log, held.string() + " is damaged ("), 1u);
    expectCountedOnce();
}

// The queries in the held-queries file at `path` once it holds `queries`
// (within 20 s): what a kill would leave then.
bool waitForHeldFile(const std::filesystem::path& path, int64_t queries, std::chrono::seconds within = 20s,
                     std::chrono::milliseconds poll = 5ms) {
    const auto limit = steady_clock::now() + within;
    for (;;) {
        ferrow::shared::HeldQueriesFile::Reader reader(path);
        int64_t found = 0;
        if (reader.state() == ferrow::shared::HeldQueriesFile::State::ok) {
            for (const auto& part : reader.parts()) found += part.queries;
        }
        if (found == queries) return true;
        if (steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(poll);
    }
}

// Batches that stats.db does not take go to the file beside it at once, and
// what is held after them within the next try: a kill at any moment from
// then on loses nothing. The write that takes them once stats.db is back
// removes the file, and the file put back as a kill at any of those moments
// would have left it is not counted again.
TEST_F(QueryBatchWriterTest, HeldQueriesAreOnDiskAtOnceAndFollowWhatIsHeld) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    stats->recoverHeldQueries();
    stats->recordQueryBatch(fiveQueries(start));
    stats->drain();
    const auto held = supportDir / "stats-held.json";
    std::vector<std::filesystem::path> copies;
    {
        OutOfReach outOfReach(dbPath, dir.path());
        for (int batch = 1; batch <= 3; ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            stats->recordQueryBatch(fiveQueries(start + batch * 10min));
            ASSERT_TRUE(waitForHeldFile(held, 5 * batch));
            EXPECT_EQ(modeOf(held), 0600u);
            copies.push_back(dir.path() / ("held-copy-" + std::to_string(batch) + ".json"));
            std::filesystem::copy_file(held, copies.back());
        }
        EXPECT_EQ(linesWithText(*log, "Writing to stats.db stopped"), 1u);
        outOfReach.restore();
    }
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    ASSERT_TRUE(waitUntilGone(held));
    auto expectCountedOnce = [&] {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 20);
        EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 8);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 12);
    };
    expectCountedOnce();
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.filename().string());
        stats.reset();
        stats = startWithHeldFile(copy);
        ASSERT_TRUE(waitUntilGone(held));
        expectCountedOnce();
    }
    EXPECT_EQ(linesWithText(*log, "kept at the last stop"), 0u) << "a part added again";
}

// The held batches wait in memory, said once, while their file cannot be
// written, and go to it once it can.
TEST_F(QueryBatchWriterTest, HeldQueriesWhoseFileCannotBeWrittenWaitInMemoryAndGoToItLater) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    auto stats = openWithFiveQueries(start);
    const auto held = supportDir / "stats-held.json";
    const auto temporary = held.string() + ".tmp";
    std::filesystem::create_directory(temporary);
    OutOfReach outOfReach(dbPath, dir.path());
    stats->recordQueryBatch(fiveQueries(start + 10min));
    stats->recordQueryBatch(fiveQueries(start + 20min));
    ASSERT_TRUE(waitForHeldQueries(*stats, 10));
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_EQ(linesWithText(*log, "cannot be kept in " + held.string()), 1u);
    std::filesystem::remove(temporary);
    ASSERT_TRUE(waitForHeldFile(held, 10));
    outOfReach.restore();
    ASSERT_TRUE(waitUntilGone(held));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 15);
    EXPECT_EQ(linesWithText(*log, "cannot be kept in"), 1u);
}

// The stop puts what it holds on disk before it waits for another writer's
// lock on stats.db, a batch handed over just before it (not in the file
// yet) included: a kill at any moment of the stop loses nothing. Once the
// lock is let go the stop writes them to stats.db and removes the file; the
// file as a kill during the wait would have left it is not counted again.
TEST_F(QueryBatchWriterTest, TheStopKeepsItsQueriesOnDiskWhileItWaitsForStatsDb) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    auto stats = openWithFiveQueries(start);
    auto locker = raw();
    locker->execute("BEGIN IMMEDIATE");
    stats->recordQueryBatch(fiveQueries(start + 10min));
    const auto held = supportDir / "stats-held.json";
    ASSERT_TRUE(waitForHeldFile(held, 5));
    // The stop's deadline for the lock lies past this test: its wait ends
    // only when the lock is let go.
    stats->waitForLocksUntil(steady_clock::now() + 10min);
    stats->recordQueryBatch(fiveQueries(start + 20min));
    auto stop = std::async(std::launch::async, [&] { stats.reset(); });
    // What a kill during the stop would leave.
    ASSERT_TRUE(waitForHeldFile(held, 10));
    EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout) << "the stop did not wait for the lock";
    const auto copy = dir.path() / "held-copy.json";
    ASSERT_TRUE(std::filesystem::copy_file(held, copy));
    locker->execute("COMMIT");
    locker.reset();
    stop.get();
    EXPECT_EQ(linesWithText(*log, "before the stop"), 0u) << "the stop's wait ended before the lock was let go";
    EXPECT_FALSE(std::filesystem::exists(held));
    auto expectCountedOnce = [&] {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 15);
        EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 6);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 9);
    };
    expectCountedOnce();

    stats = startWithHeldFile(copy);
    ASSERT_TRUE(waitUntilGone(held));
    expectCountedOnce();
    EXPECT_EQ(linesWithText(*log, "kept at the last stop"), 0u) << "something of it was added again";
}

// While another writer holds stats.db, a batch goes to the held-queries
// file once it has waited lockWait for the lock, and the batches after it
// are added to the file as parts of their own (the file is not written whole
// again), each within appendAfter. Once they come to as much as the file held
// written whole, it is written whole again, as one part. The write that
// takes them all counts each once, whichever of these files a kill left.
TEST_F(QueryBatchWriterTest, WhatIsHeldUnderAnotherWritersLockIsAddedToTheFileInParts) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    auto stats = openWithFiveQueries(start);
    auto locker = raw();
    locker->execute("BEGIN IMMEDIATE");
    const auto held = supportDir / "stats-held.json";
    std::vector<std::filesystem::path> copies;
    ino_t inode = 0;
    for (int batch = 1; batch <= 3; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        stats->recordQueryBatch(fiveQueries(start + batch * 10min));
        ASSERT_TRUE(waitForHeldFile(held, 5 * batch));
        ferrow::shared::HeldQueriesFile::Reader reader(held);
        ASSERT_EQ(reader.parts().size(), size_t(batch)) << "not added as a part of its own";
        EXPECT_EQ(reader.parts().back().added, batch > 1);
        struct stat info {};
        ASSERT_EQ(::stat(held.c_str(), &info), 0);
        if (batch == 1) inode = info.st_ino;
        EXPECT_EQ(info.st_ino, inode) << "written whole again";
        copies.push_back(dir.path() / ("held-copy-" + std::to_string(batch) + ".json"));
        std::filesystem::copy_file(held, copies.back());
    }
    // Batches of many rows: their parts pass what the file held (and
    // compactAfterBytes), and with the next batch it is written whole again.
    int64_t queries = 15;
    for (int round = 0; round < 8; ++round) {
        StatsDatabase::QueryBatch many;
        many.total = many.allowed = 5000;
        for (int i = 0; i < 5000; ++i) {
            many.entries.push_back({"m" + std::to_string(round) + "-" + std::to_string(i) + ".example",
                                    QueryStatus::allowed, std::nullopt});
        }
        stats->recordQueryBatch(std::move(many));
        queries += 5000;
    }
    ASSERT_TRUE(waitForHeldFile(held, queries, 120s, 100ms));
    stats->recordQueryBatch(fiveQueries(start + 40min));
    queries += 5;
    ASSERT_TRUE(waitForHeldFile(held, queries, 120s, 100ms));
    {
        struct stat info {};
        ASSERT_EQ(::stat(held.c_str(), &info), 0);
        EXPECT_NE(info.st_ino, inode) << "never written whole again";
        // Whole with what it held then, and at most the two batches after it.
        EXPECT_LE(ferrow::shared::HeldQueriesFile::Reader(held).parts().size(), 3u);
    }
    locker->execute("COMMIT");
    locker.reset();
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    ASSERT_TRUE(waitUntilGone(held));
    auto expectCounted = [&] {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), queries + 5);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), (queries - 20) + 15);
    };
    expectCounted();
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.filename().string());
        stats.reset();
        stats = startWithHeldFile(copy);
        ASSERT_TRUE(waitUntilGone(held));
        expectCounted();
    }
    EXPECT_EQ(linesWithText(*log, "kept at the last stop"), 0u) << "a part added again";
}

// A stop during the take-over of a large held-queries file ends it at the
// stop's deadline for locks: the rest stays in the file, and the next start
// adds it from where the stop left it, nothing twice.
TEST_F(QueryBatchWriterTest, AStopEndsATakeOverAtItsDeadlineAndTheNextStartAddsTheRest) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    const ferrow::shared::HeldQueriesFile file(supportDir);
    std::filesystem::create_directories(supportDir);
    constexpr int parts = 2;
    constexpr int64_t rowsPerPart = 15000;
    {
        ferrow::shared::HeldQueriesFile::Writer writer(file);
        for (int part = 0; part < parts; ++part) {
            ferrow::shared::HeldQueryBatches big;
            StatsDatabase::QueryBatch batch;
            batch.total = batch.allowed = rowsPerPart;
            for (int64_t i = 0; i < rowsPerPart; ++i) {
                batch.entries.push_back(
                    {"p" + std::to_string(part) + "-" + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
            }
            big.add(std::move(batch), start - 1h);
            writer.beginPart({"part-" + std::to_string(part)}, big.queries);
            for (const auto& line : ferrow::shared::HeldQueriesFile::encode(big)) writer.rawLine(line);
            writer.endPart();
        }
        ASSERT_EQ(writer.commit(), "");
    }
    auto stats = open();
    stats->recoverHeldQueries();
    // Under way: its first slice is in.
    auto progress = [&] {
        try {
            auto db = raw();
            return scalar(*db, "SELECT COUNT(*) FROM query_log");
        } catch (const std::exception&) {
            return int64_t{0};
        }
    };
    const auto limit = steady_clock::now() + 60s;
    while (progress() == 0) {
        ASSERT_LT(steady_clock::now(), limit) << "the take-over did not begin";
        std::this_thread::sleep_for(1ms);
    }
    stats->waitForLocksUntil(steady_clock::now());
    stats.reset();
    EXPECT_EQ(linesWithText(*log, "The stop ends the take-over"), 1u);
    ASSERT_TRUE(std::filesystem::exists(file.path())) << "the stop finished the take-over";
    const int64_t atTheStop = progress();
    EXPECT_LT(atTheStop, parts * rowsPerPart);

    stats = open();
    stats->recoverHeldQueries();
    ASSERT_TRUE(waitUntilGone(file.path(), 120s));
    EXPECT_EQ(progress(), parts * rowsPerPart);
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), parts * rowsPerPart);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(DISTINCT domain) FROM query_log"), parts * rowsPerPart);
}

// A run that could not even open stats.db keeps the earlier stop's queries
// as they were and adds its own: the next start counts both.
TEST_F(QueryBatchWriterTest, QueriesOfStopsInARowThatCannotWriteAreAllCounted) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    OutOfReach outOfReach(dbPath, dir.path());
    for (int run = 0; run < 2; ++run) {
        clock.set(start + run * 1h);
        if (!stats) stats = open();
        stats->recoverHeldQueries();
        stats->recordQueryBatch(fiveQueries(start + run * 1h));
        stats->drain();
        stats.reset();
    }
    outOfReach.restore();
    clock.set(start + 3h);
    stats = open();
    stats->recoverHeldQueries();
    stats->drain();
    EXPECT_FALSE(std::filesystem::exists(supportDir / "stats-held.json"));
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 10);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM hourly_stats"), 2);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 4);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 6);
}

// Stops in a row while another writer holds stats.db (it can still be read):
// each stop merges the parts stats.db has not added with its own, by hour,
// so the file keeps one part however many stops there are, with every
// stop's id. The next start that can write counts them all, once.
TEST_F(QueryBatchWriterTest, StopsInARowUnderAnotherWritersLockKeepOneMergedPartCountedOnce) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    auto stats = openWithFiveQueries(start);
    auto locker = raw();
    locker->execute("BEGIN IMMEDIATE");
    const auto held = supportDir / "stats-held.json";
    constexpr int stops = 11;
    for (int run = 0; run < stops; ++run) {
        clock.set(start + run * 10min);
        if (!stats) stats = open();
        stats->waitForLocksUntil(steady_clock::now());
        stats->recoverHeldQueries();
        stats->recordQueryBatch(fiveQueries(start + run * 10min));
        // The earlier stops' part joined the batch as it went to the file.
        EXPECT_EQ(stats->heldQueries(), 5 * (run + 1));
        stats.reset();
        ferrow::shared::HeldQueriesFile::Reader reader(held);
        ASSERT_EQ(reader.state(), ferrow::shared::HeldQueriesFile::State::ok) << reader.error();
        ASSERT_EQ(reader.parts().size(), 1u);
        EXPECT_EQ(reader.parts()[0].ids.size(), size_t(run + 1));
        EXPECT_EQ(reader.parts()[0].queries, 5 * (run + 1));
    }
    locker->execute("COMMIT");
    locker.reset();
    const auto copy = dir.path() / "held-copy.json";
    std::filesystem::copy_file(held, copy);

    auto expectCountedOnce = [&] {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 5 * (stops + 1));
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM hourly_stats WHERE timestamp = ?", {B::int64(unix(start + 1h))}),
                  5 * 5);
        EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 2 * (stops + 1));
        EXPECT_EQ(scalar(*db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NULL"), 4 * (stops + 1));
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 3 * (stops + 1));
    };
    stats = open();
    stats->recoverHeldQueries();
    stats->drain();
    ASSERT_TRUE(waitUntilGone(held));
    EXPECT_EQ(linesWithText(*log, "Wrote the 55 queries kept at the last stop to stats.db"), 1u);
    expectCountedOnce();

    // The file back, as a stop between the last slice and the removal would leave it.
    stats.reset();
    stats = startWithHeldFile(copy);
    ASSERT_TRUE(waitUntilGone(held));
    expectCountedOnce();
}

// A file of many rows goes in a slice at a time, the batches that come
// meanwhile between its slices; each slice records how far it got, and a
// start after a stop midway (here: stats.db saying the first lines are in)
// adds only the rest.
TEST_F(QueryBatchWriterTest, ALargeHeldFileGoesInBetweenNewBatchesAndFromWhereItStopped) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    ferrow::shared::HeldQueryBatches big;
    constexpr int64_t rows = 20000;
    StatsDatabase::QueryBatch batch;
    batch.total = batch.allowed = rows;
    for (int64_t i = 0; i < rows; ++i) batch.entries.push_back({"r" + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
    big.add(std::move(batch), start - 1h);
    const ferrow::shared::HeldQueriesFile file(supportDir);
    std::filesystem::create_directories(supportDir);
    auto writeFile = [&] {
        ferrow::shared::HeldQueriesFile::Writer writer(file);
        writer.beginPart({"big"}, big.queries);
        for (const auto& line : ferrow::shared::HeldQueriesFile::encode(big)) writer.rawLine(line);
        writer.endPart();
        ASSERT_EQ(writer.commit(), "");
    };
    writeFile();
    const size_t lines = ferrow::shared::HeldQueriesFile::encode(big).size();
    ASSERT_GT(rows, int64_t(ferrow::shared::QueryBatchWriter::heldFileSlice) * 4);

    // A new batch handed over while the first slice is written (from the
    // queue, when that slice reads the clock): it goes in before the next
    // slice, however long the first one took. A take-over that has gone on
    // for a while has urgent slices, so the batch is an urgent one, as the
    // proxy's counts are.
    std::atomic<StatsDatabase*> taking{nullptr};
    const auto testThread = std::this_thread::get_id();
    auto stats = std::make_unique<StatsDatabase>(
        supportDir, makeLogger(log), [&, base = clock.function()] {
            if (std::this_thread::get_id() != testThread) {
                if (StatsDatabase* db = taking.exchange(nullptr)) db->recordQueryBatch(fiveQueries(start), true);
            }
            return base();
        });
    stats->drain();
    taking.store(stats.get());
    stats->recoverHeldQueries();
    stats->drain();
    EXPECT_EQ(taking.load(), nullptr) << "the take-over read the clock";
    ASSERT_TRUE(waitUntilGone(file.path()));
    {
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM hourly_stats WHERE timestamp = ?", {B::int64(unix(start))}), 5);
        // Its log rows between the file's: some of the file's before them
        // (the first slice, its progress recorded), some after.
        const int64_t first = scalar(*db, "SELECT MIN(id) FROM query_log WHERE domain NOT LIKE 'r%.example'");
        const int64_t last = scalar(*db, "SELECT MAX(id) FROM query_log WHERE domain NOT LIKE 'r%.example'");
        EXPECT_EQ(last - first, 2) << "the new batch's rows went in together";
        EXPECT_GE(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain LIKE 'r%.example' AND id < ?",
                         {B::int64(first)}),
                  int64_t(ferrow::shared::QueryBatchWriter::heldFileSlice) / 2)
            << "the new batch went in after the first slice";
        EXPECT_GE(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain LIKE 'r%.example' AND id > ?",
                         {B::int64(last)}),
                  int64_t(ferrow::shared::QueryBatchWriter::heldFileSlice) * 2)
            << "the new batch went in while the file was being taken over";
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), rows + 3);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM held_parts_progress"), 0);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM held_parts_added WHERE id = 'big'"), 1);
    }

    // Again, with stats.db saying all but the last two lines are in.
    stats.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + suffix);
    stats = open();
    stats->execute("CREATE TABLE held_parts_progress (id TEXT PRIMARY KEY, lines INTEGER NOT NULL, "
                   "updated_at INTEGER NOT NULL) WITHOUT ROWID");
    stats->execute("INSERT INTO held_parts_progress VALUES ('big', ?, 0)",
                   {B::int64(static_cast<int64_t>(lines - 2))});
    stats.reset();
    writeFile();
    stats = open();
    stats->recoverHeldQueries();
    ASSERT_TRUE(waitUntilGone(file.path()));
    auto db = raw();
    // The last two lines: one of linePortion rows and the rest.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"),
              int64_t(ferrow::shared::HeldQueriesFile::linePortion) + rows % int64_t(ferrow::shared::HeldQueriesFile::linePortion));
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM hourly_stats"), 0) << "the counts' line was in already";
}

// A stop ended after it wrote the temporary whole and before it put it in
// place: the temporary holds the earlier file's queries and that stop's, and
// is taken instead of the file. One ended while writing it: the temporary is
// removed and the file there counted.
TEST_F(QueryBatchWriterTest, ATemporaryLeftWholeByAStopIsTakenAndAnUnfinishedOneRemoved) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "unfinished");
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + suffix);
        clock.set(start);
        auto stats = open();
        auto locker = raw();
        locker->execute("BEGIN IMMEDIATE");
        stats->waitForLocksUntil(steady_clock::now());
        stats->recordQueryBatch(fiveQueries(start));
        stats.reset();  // the first stop: its file
        const ferrow::shared::HeldQueriesFile file(supportDir);
        const auto first = dir.path() / "first.json";
        std::filesystem::copy_file(file.path(), first, std::filesystem::copy_options::overwrite_existing);
        stats = open();
        stats->waitForLocksUntil(steady_clock::now());
        stats->recordQueryBatch(fiveQueries(start + 10min));
        stats.reset();  // the second stop: both merged
        std::filesystem::rename(file.path(), file.temporaryPath());
        if (!whole) std::filesystem::resize_file(file.temporaryPath(), std::filesystem::file_size(file.temporaryPath()) - 10);
        std::filesystem::copy_file(first, file.path());
        locker->execute("COMMIT");
        locker.reset();

        stats = open();
        stats->recoverHeldQueries();
        ASSERT_TRUE(waitUntilGone(file.path()));
        EXPECT_FALSE(std::filesystem::exists(file.temporaryPath()));
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), whole ? 10 : 5);
        EXPECT_EQ(linesWithText(*log, whole ? "left whole by a rewrite of the file that was cut short"
                                            : "left unfinished by a rewrite of the file that was cut short"),
                  1u);
    }
}

// A part stats.db has added in part when the next stop cannot write either
// stays as it was, beside the stop's own part; the start after goes on from
// where stats.db says it got, and adds the stop's part.
TEST_F(QueryBatchWriterTest, APartAddedInPartStaysAsItWasAndGoesOnFromWhereItGot) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    ferrow::shared::HeldQueryBatches earlier;
    StatsDatabase::QueryBatch batch;
    batch.total = batch.allowed = 1000;
    for (int i = 0; i < 1000; ++i) batch.entries.push_back({"e" + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
    earlier.add(std::move(batch), start - 2h);
    const ferrow::shared::HeldQueriesFile file(supportDir);
    auto stats = open();
    stats->execute("CREATE TABLE held_parts_progress (id TEXT PRIMARY KEY, lines INTEGER NOT NULL, "
                   "updated_at INTEGER NOT NULL) WITHOUT ROWID");
    stats->execute("INSERT INTO held_parts_progress VALUES ('earlier', 2, 0)");
    stats.reset();
    {
        ferrow::shared::HeldQueriesFile::Writer writer(file);
        writer.beginPart({"earlier"}, earlier.queries);
        for (const auto& line : ferrow::shared::HeldQueriesFile::encode(earlier)) writer.rawLine(line);
        writer.endPart();
        ASSERT_EQ(writer.commit(), "");
    }
    auto locker = raw();
    locker->execute("BEGIN IMMEDIATE");
    stats = open();
    stats->waitForLocksUntil(steady_clock::now());
    stats->recoverHeldQueries();
    stats->recordQueryBatch(fiveQueries(start));
    stats.reset();
    {
        ferrow::shared::HeldQueriesFile::Reader reader(file.path());
        ASSERT_EQ(reader.state(), ferrow::shared::HeldQueriesFile::State::ok) << reader.error();
        ASSERT_EQ(reader.parts().size(), 2u);
        EXPECT_EQ(reader.parts()[0].ids, std::vector<std::string>{"earlier"});
        EXPECT_EQ(reader.parts()[1].ids.size(), 1u);
    }
    locker->execute("COMMIT");
    locker.reset();
    stats = open();
    stats->recoverHeldQueries();
    ASSERT_TRUE(waitUntilGone(file.path()));
    auto db = raw();
    // The hour line and the first row line were in: 1000 - 256 rows to go, and the stop's 3.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 1000 - 256 + 3);
    EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 5);
}

// The DNS proxy's counts, and what they owe the query log and the top-blocked
// names (its ledger): five queries, three of them blocked, and after them
// three rows and two blocked names' counts (a kill took the rest).
StatsDatabase::QueryBatch countsOwing(Date at) {
    StatsDatabase::QueryBatch batch;
    batch.total = 5, batch.blocked = 3, batch.allowed = 1, batch.failed = 1;
    batch.categories = {{"ads", 3}};
    batch.categoriesAt = at;
    batch.ledger = true;
    batch.rowsOwed = 5;
    batch.namesOwed = 3;
    return batch;
}
StatsDatabase::QueryBatch rowsBrought() {
    StatsDatabase::QueryBatch batch;
    batch.ledger = true;
    batch.entries = {{"a.example", QueryStatus::blocked, "ads"},
                     {"b.example", QueryStatus::allowed, std::nullopt},
                     {"c.example", QueryStatus::failed, std::nullopt}};
    return batch;
}
StatsDatabase::QueryBatch namesBrought() {
    StatsDatabase::QueryBatch batch;
    batch.ledger = true;
    batch.blockedDomains = {{"a.example", {2, {"ads"}}}};
    return batch;
}

// What a run's counts owe and its batches never brought (as a kill leaves
// it) is said by the next start, once: with the counts and what followed
// them in stats.db, in the held-queries file a stop under another writer's
// lock left, or merged into a later run's held batches under that lock
// (which must not say what the file still brings).
TEST_F(QueryBatchWriterTest, WhatTheQueryLogOwesWhenARunEndsIsSaidOnceByTheNextStart) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    const std::string owedLine =
        "2 queries counted before this start got no log entry, and 1 blocked ones no count among the top-blocked names";
    const auto held = supportDir / "stats-held.json";
    enum class Where { database, followersHeld, allHeld, mergedByALaterRun, mergedAndWrittenByALaterRun };
    struct Case {
        const char* name;
        Where where;
        int64_t counted;  // queries in stats.db at the end
    };
    const Case cases[] = {
        {"counts and what followed in stats.db", Where::database, 5},
        {"what followed the counts held at the stop", Where::followersHeld, 5},
        {"all of it held at the stop", Where::allHeld, 5},
        {"what followed merged into the next run's held batches", Where::mergedByALaterRun, 10},
        {"what followed merged into the next run's held batches, which it writes", Where::mergedAndWrittenByALaterRun,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(supportDir);
        log->clear();
        clock.set(start);
        auto stats = open();
        stats->recoverHeldQueries();
        std::unique_ptr<SqliteDatabase> locker;
        auto lock = [&] {
            stats->drain();
            locker = raw();
            locker->execute("BEGIN IMMEDIATE");
        };
        if (c.where == Where::allHeld) lock();
        stats->recordQueryBatch(countsOwing(start));
        const bool merged = c.where == Where::mergedByALaterRun || c.where == Where::mergedAndWrittenByALaterRun;
        if (c.where == Where::followersHeld || merged) lock();
        stats->recordQueryBatch(rowsBrought());
        stats->recordQueryBatch(namesBrought());
        stats->drain();
        // The stop gives up on the lock at once.
        stats->waitForLocksUntil(steady_clock::now());
        stats.reset();
        EXPECT_EQ(std::filesystem::exists(held), locker != nullptr);
        if (merged) {
            // The next run, still under the lock, holds a batch of its own
            // with the parts of the file merged in: it stops so, or writes
            // them all once the lock goes.
            stats = open();
            stats->recoverHeldQueries();
            stats->recordQueryBatch(fiveQueries(start + 10min));
            ASSERT_TRUE(waitForHeldQueries(*stats, 5));
            {
                ferrow::shared::HeldQueriesFile::Reader reader(held);
                ASSERT_EQ(reader.parts().size(), 1u) << "the parts before not merged";
            }
            EXPECT_EQ(linesWithText(*log, "counted before this start"), 0u) << "said while the file still brings some";
            if (c.where == Where::mergedAndWrittenByALaterRun) {
                locker->execute("COMMIT");
                locker.reset();
                ASSERT_TRUE(waitForHeldQueries(*stats, 0));
                ASSERT_TRUE(waitUntilGone(held));
                stats->drain();
                // Every part of the run before is in stats.db: said now.
                EXPECT_EQ(linesWithText(*log, owedLine), 1u);
            }
            stats->waitForLocksUntil(steady_clock::now());
            stats.reset();
        }
        if (locker) locker->execute("COMMIT");
        locker.reset();
        for (int run = 0; run < 2; ++run) {
            stats = open();
            stats->recoverHeldQueries();
            ASSERT_TRUE(waitUntilGone(held));
            stats->drain();
            stats.reset();
        }
        EXPECT_EQ(linesWithText(*log, owedLine), 1u) << (log->messages().empty() ? "" : log->messages().back());
        EXPECT_EQ(linesWithText(*log, "counted before this start"), 1u);
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), c.counted);
        EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log WHERE domain = 'b.example'"), c.counted / 5);
        EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'a.example'"), 2 * c.counted / 5);
    }
}

// An addition to the held-queries file written in full whose sync fails is
// in the file: its part is the held batches' (never merged into them again,
// nor counted again by a start that finds the file), and the file is written
// whole again, or left as it is when that fails too.
TEST_F(QueryBatchWriterTest, AnAdditionWhoseSyncFailsIsInTheFileAndCountedOnce) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    const auto held = supportDir / "stats-held.json";
    struct Case {
        const char* name;
        bool rewriteFails;
    };
    for (const Case c : {Case{"written whole again", false}, Case{"cannot be written whole either", true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(supportDir);
        log->clear();
        auto stats = openWithFiveQueries(start);
        stats->recoverHeldQueries();
        auto locker = raw();
        locker->execute("BEGIN IMMEDIATE");
        stats->recordQueryBatch(fiveQueries(start + 10min));
        ASSERT_TRUE(waitForHeldFile(held, 5));
        const auto temporary = held.string() + ".tmp";
        if (c.rewriteFails) std::filesystem::create_directory(temporary);
        ferrow::shared::HeldQueriesFile::setAppendSync([](int) {
            errno = EIO;
            return -1;
        });
        stats->recordQueryBatch(fiveQueries(start + 20min));
        const bool said = [&] {
            const auto limit = steady_clock::now() + 20s;
            while (linesWithText(*log, "could not be synced") == 0) {
                if (steady_clock::now() > limit) return false;
                std::this_thread::sleep_for(5ms);
            }
            return true;
        }();
        stats->drain();
        ferrow::shared::HeldQueriesFile::setAppendSync(nullptr);
        ASSERT_TRUE(said) << "no addition whose sync failed";
        EXPECT_EQ(linesWithText(*log, "holds the queries added to it a moment ago, but it could not be synced: " +
                                          std::string(std::strerror(EIO))),
                  1u);
        ASSERT_TRUE(waitForHeldFile(held, 10)) << "the addition merged into the held batches again";
        EXPECT_EQ(ferrow::shared::HeldQueriesFile::Reader(held).parts().size(), c.rewriteFails ? 2u : 1u);
        const auto copy = dir.path() / "held-copy.json";
        std::filesystem::remove(copy);
        std::filesystem::copy_file(held, copy);
        if (c.rewriteFails) std::filesystem::remove(temporary);
        stats->recordQueryBatch(fiveQueries(start + 30min));
        ASSERT_TRUE(waitForHeldFile(held, 15));
        locker->execute("COMMIT");
        locker.reset();
        ASSERT_TRUE(waitForHeldQueries(*stats, 0));
        ASSERT_TRUE(waitUntilGone(held));
        auto expectCountedOnce = [&] {
            auto db = raw();
            EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), 20);
            EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM query_log"), 12);
        };
        expectCountedOnce();
        // The file as a kill after the failed sync would have left it.
        stats.reset();
        stats = startWithHeldFile(copy);
        ASSERT_TRUE(waitUntilGone(held));
        stats->drain();
        expectCountedOnce();
        EXPECT_EQ(linesWithText(*log, "kept at the last stop"), 0u) << "a part added again";
    }
}

}  // namespace
