#include "dnsproxy/QueryCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/CaptureLogSink.h"
#include "platform/LogRateLimiter.h"
#include "shared/HeldQueriesFile.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"
#include "shared/SqliteDatabase.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

using shared::QueryStatus;

platform::Logger quiet() { return platform::Logger("test", "t", {std::make_shared<platform::CaptureLogSink>()}); }

// Whether `done` holds within `bound` (the background threads are slow on a busy machine, not stuck).
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct QueryCounterTest : ::testing::Test {
    test::TempDir dir;
    shared::StatsDatabase database{dir.path(), quiet()};
    DNSStatsWriter stats{database};
    QueryLogRingWriter ring{dir.path(), quiet()};
    std::atomic<int> posted{0};
    // A long period: flushes in these tests come from thresholds and flush().
    std::unique_ptr<QueryCounter> counter = std::make_unique<QueryCounter>(
        stats, ring, [this] { ++posted; }, QueryCounter::Options{10000, 2.0}, quiet());

    std::vector<shared::QueryLogItem> ringItems() {
        shared::QueryLogMmapReader reader(dir / shared::QueryLogRing::fileName, quiet());
        return reader.readEntries(2000);
    }
};

TEST_F(QueryCounterTest, FlushWritesCountsDomainsCategoriesAndLog) {
    counter->recordBlocked("ads.example", {"a", "b"});
    counter->recordBlocked("plain.example", {});
    std::string allowed = "ok.example";
    counter->recordAllowed(&allowed, false);
    counter->recordAllowed(&allowed, true);
    counter->recordAllowed(nullptr, false);  // counted, not logged
    counter->recordFailed(&allowed);
    counter->flush();

    auto today = database.getTodayStats();
    EXPECT_EQ(today.totalQueries, 6);
    EXPECT_EQ(today.blockedQueries, 2);
    EXPECT_EQ(today.allowedQueries, 3);
    EXPECT_EQ(today.failedQueries, 1);
    auto now = std::chrono::system_clock::now();
    auto categories = database.getCategoryStats(now - std::chrono::hours(48), now + std::chrono::hours(1));
    EXPECT_EQ(categories, (std::map<std::string, int64_t>{{"a", 1}, {"b", 1}}));

    auto items = ringItems();
    ASSERT_EQ(items.size(), 5u);
    std::vector<std::pair<std::string, QueryStatus>> got;
    for (auto it = items.rbegin(); it != items.rend(); ++it) got.emplace_back(it->domain, it->status);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, QueryStatus>>{{"ads.example", QueryStatus::blocked},
                                                                     {"plain.example", QueryStatus::blocked},
                                                                     {"ok.example", QueryStatus::allowed},
                                                                     {"ok.example", QueryStatus::cacheHit},
                                                                     {"ok.example", QueryStatus::failed}}));
    EXPECT_EQ(items[4].category, "a");
    EXPECT_EQ(items[3].category, std::nullopt);
    EXPECT_EQ(database.getRecentQueries(100).size(), 5u);
    EXPECT_GE(posted.load(), 1);

    // Nothing pending: a flush posts nothing.
    int before = posted.load();
    counter->flush();
    EXPECT_EQ(posted.load(), before);
}

// A record holds a few category numbers in place and more keys as text:
// either way every key is counted and kept with the name, and the row gets
// the first in key order.
TEST_F(QueryCounterTest, EveryCategoryOfABlockedNameIsCountedAndKept) {
    counter->recordBlocked("few.example", {"zeta", "alpha"});
    counter->recordBlocked("many.example", {"delta", "beta", "gamma", "epsilon", "alpha"});
    counter->flush();
    auto now = std::chrono::system_clock::now();
    EXPECT_EQ(database.getCategoryStats(now - std::chrono::hours(48), now + std::chrono::hours(1)),
              (std::map<std::string, int64_t>{
                  {"alpha", 2}, {"beta", 1}, {"delta", 1}, {"epsilon", 1}, {"gamma", 1}, {"zeta", 1}}));
    shared::SqliteDatabase db(dir / "stats.db", shared::SqliteDatabase::Mode::readOnly);
    auto rows = db.prepare("SELECT domain, categories FROM top_blocked ORDER BY domain");
    std::vector<std::pair<std::string, std::string>> names;
    while (rows.step()) names.emplace_back(*rows.columnText(0), rows.columnText(1).value_or("NULL"));
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                         {"few.example", R"(["alpha","zeta"])"},
                         {"many.example", R"(["alpha","beta","delta","epsilon","gamma"])"}}));
    auto items = ringItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].category, "alpha");
    EXPECT_EQ(items[0].category, "alpha");
}

TEST_F(QueryCounterTest, MoreThanFiftyLogEntriesAreAllKeptOldestFirst) {
    for (int i = 0; i < 120; ++i) {
        std::string name = "n" + std::to_string(i) + ".example";
        counter->recordAllowed(&name, false);
    }
    counter->flush();
    auto items = ringItems();
    ASSERT_EQ(items.size(), 120u);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(items[119 - i].domain, "n" + std::to_string(i) + ".example");
    EXPECT_EQ(database.getRecentQueries(500).size(), 120u);
    EXPECT_EQ(database.getTodayStats().totalQueries, 120);
}

TEST_F(QueryCounterTest, EvictedDomainKeepsItsStoredCategories) {
    counter->recordBlocked("first.example", {"ads"});
    counter->flush();
    counter->recordBlocked("first.example", {"ads"});
    for (int i = 0; i < 500; ++i) counter->recordBlocked("d" + std::to_string(i) + ".example", {"x"});
    counter->flush();  // first.example arrives only through eviction, without categories
    auto top = database.getTopBlockedDomains(1000);
    int64_t firstCount = 0;
    for (const auto& [domain, count] : top) {
        if (domain == "first.example") firstCount = count;
    }
    EXPECT_EQ(firstCount, 2);
    // Copies the row only when its categories are still ["ads"].
    shared::StatsDatabase check(dir.path(), quiet());
    bool kept = check.execute(
        "INSERT INTO top_blocked (date, domain, count, categories) SELECT date, 'probe-ok', 1, categories FROM "
        "top_blocked WHERE domain = 'first.example' AND categories = '[\"ads\"]'");
    EXPECT_TRUE(kept);
    auto after = check.getTopBlockedDomains(1000);
    bool found = false;
    for (const auto& [domain, count] : after) found = found || domain == "probe-ok";
    EXPECT_TRUE(found) << "stored categories of first.example were overwritten";
}

// Far more distinct names than the cache holds between two flushes: the
// names it evicts keep their categories all the way to top_blocked.
TEST_F(QueryCounterTest, NamesEvictedUnderAFloodKeepTheirCategories) {
    constexpr int names = 3000;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < names; ++i) {
            counter->recordBlocked("n" + std::to_string(i) + ".example", {i % 2 ? "ads" : "malware", "tracking"});
        }
        counter->flush();
    }
    shared::SqliteDatabase db(dir / "stats.db", shared::SqliteDatabase::Mode::readOnly);
    auto rows = db.prepare("SELECT domain, count, categories FROM top_blocked");
    int seen = 0, miscounted = 0, withoutCategories = 0;
    std::string example;
    while (rows.step()) {
        ++seen;
        const std::string domain = *rows.columnText(0);
        const int i = std::stoi(domain.substr(1));
        miscounted += rows.columnInt64(1) != 3;
        const auto categories = rows.columnText(2);
        if (categories != std::string(i % 2 ? R"(["ads","tracking"])" : R"(["malware","tracking"])")) {
            ++withoutCategories;
            example = domain + " " + categories.value_or("NULL");
        }
    }
    EXPECT_EQ(seen, names);
    EXPECT_EQ(miscounted, 0);
    EXPECT_EQ(withoutCategories, 0) << example;
}

TEST_F(QueryCounterTest, IsolatedBlockFlushesAtOnceAndStopFlushesTheRest) {
    auto sink = std::make_shared<platform::CaptureLogSink>();
    counter.reset();
    counter = std::make_unique<QueryCounter>(stats, ring, [] {}, QueryCounter::Options{10000, 2.0},
                                             platform::Logger("test", "t", {sink}));
    counter->recordBlocked("one.example", {});
    // The block-triggered flush comes without waiting for the period; its
    // count goes ahead, the query log (in the background, slow on a busy
    // machine) after.
    ASSERT_TRUE(waitUntil([&] { return database.getTodayStats().totalQueries > 0; }))
        << "the block-triggered flush never reached stats.db";
    EXPECT_EQ(database.getTodayStats().totalQueries, 1);
    const auto flushes = sink->messages();
    ASSERT_FALSE(flushes.empty());
    EXPECT_NE(flushes.front().find("Flushed 1 queries"), std::string::npos) << flushes.front();
    EXPECT_NE(flushes.front().find("(asked for)"), std::string::npos) << "not the period's flush: " << flushes.front();
    ASSERT_TRUE(waitUntil([&] { return !ringItems().empty(); })) << "the blocked query never reached the query log";
    EXPECT_EQ(ringItems().size(), 1u);
    std::string name = "late.example";
    counter->recordAllowed(&name, false);
    counter->stop();
    EXPECT_EQ(ringItems().size(), 2u);
    EXPECT_EQ(database.getTodayStats().totalQueries, 2);
}

TEST_F(QueryCounterTest, FlushPeriodIsCappedAtTwoSeconds) {
    struct Case {
        double configured;
        std::chrono::milliseconds period;
    };
    for (auto c : {Case{1.0, std::chrono::milliseconds(1000)}, Case{10.0, std::chrono::milliseconds(2000)},
                   Case{5.0, std::chrono::milliseconds(2000)}}) {
        QueryCounter other(stats, ring, {}, {100, c.configured}, quiet());
        EXPECT_EQ(other.flushPeriod(), c.period) << c.configured;
    }
}

TEST_F(QueryCounterTest, ConcurrentRecordsAreAllCounted) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 250; ++i) {
                std::string name = "t" + std::to_string(t) + ".example";
                if (i % 5 == 0) counter->recordBlocked(name, {"c"});
                else counter->recordAllowed(&name, i % 2 == 0);
            }
        });
    }
    for (auto& t : threads) t.join();
    counter->flush();
    auto today = database.getTodayStats();
    EXPECT_EQ(today.totalQueries, 1000);
    EXPECT_EQ(today.blockedQueries, 200);
    EXPECT_EQ(ringItems().size(), 1000u);
    // The ended threads' tallies stay in the total once their lanes are gone.
    EXPECT_EQ(counter->recordCount(), 1000u);
    counter->flush();
    EXPECT_EQ(counter->recordCount(), 1000u);
    EXPECT_EQ(database.getTodayStats().totalQueries, 1000);
}

// Each thread records into its own buffers; queries recorded one after the
// other on different threads still reach the query log in that order, also
// across flushes.
TEST_F(QueryCounterTest, QueriesOfSeveralThreadsAreLoggedInTheOrderTheyCame) {
    constexpr int turns = 300;
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < turns; i += 3) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return turn == i; });
                std::string name = "q" + std::to_string(i) + ".example";
                counter->recordAllowed(&name, false);
                ++turn;
                changed.notify_all();
            }
        });
    }
    for (int flushes = 0; flushes < 5; ++flushes) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return turn >= (flushes + 1) * turns / 6; });
        }
        counter->flush();
    }
    for (auto& t : threads) t.join();
    counter->flush();
    auto items = ringItems();
    ASSERT_EQ(items.size(), size_t(turns));
    for (int i = 0; i < turns; ++i) EXPECT_EQ(items[turns - 1 - i].domain, "q" + std::to_string(i) + ".example");
}

// Records that come in while a flush() runs are put off for their order,
// and logged by it or a later flush, never dropped.
TEST_F(QueryCounterTest, RecordsArrivingDuringFlushesAreAllLogged) {
    std::atomic<int> running{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &running] {
            for (int i = 0; i < 400; ++i) {
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i) + ".example";
                counter->recordAllowed(&name, false);
                if (i % 50 == 0) std::this_thread::yield();
            }
            --running;
        });
    }
    while (running.load() > 0) counter->flush();
    for (auto& t : threads) t.join();
    counter->flush();
    EXPECT_EQ(database.getTodayStats().totalQueries, 1600);
    EXPECT_EQ(ringItems().size(), 1600u);
    EXPECT_EQ(database.getRecentQueries(2000).size(), 1600u);
}

}  // namespace
}  // namespace ferrow::dnsproxy

namespace ferrow::dnsproxy {
namespace {

// While the database cannot write, the backlog stops growing at its limit:
// later queries are only counted, and every count still arrives.
TEST_F(QueryCounterTest, BacklogIsBoundedWhileTheDatabaseIsBehindAndCountsStayExact) {
    auto sink = std::make_shared<platform::CaptureLogSink>();
    counter.reset();
    counter = std::make_unique<QueryCounter>(stats, ring, [] {}, QueryCounter::Options{10000, 2.0, 300, 100},
                                             platform::Logger("test", "t", {sink}));
    {
        shared::SqliteDatabase holder(dir / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate);
        holder.execute("BEGIN IMMEDIATE");
        for (int i = 0; i < 1150; ++i) {
            std::string name = "q" + std::to_string(i) + ".example";
            if (i % 10 == 0) counter->recordBlocked(name, {"adsTrackersPro"});
            else counter->recordAllowed(&name, false);
        }
        holder.execute("ROLLBACK");
    }
    counter->flush();
    auto today = database.getTodayStats();
    EXPECT_EQ(today.totalQueries, 1150);
    EXPECT_EQ(today.blockedQueries, 115);
    EXPECT_EQ(today.allowedQueries, 1035);
    auto categories = database.getCategoryStats(std::chrono::system_clock::now() - std::chrono::hours(48),
                                                std::chrono::system_clock::now() + std::chrono::hours(48));
    EXPECT_EQ(categories["adsTrackersPro"], 115);
    // Two flushes at most got through before the queue waited for the database.
    auto logged = ringItems().size();
    EXPECT_LE(logged, 650u);
    EXPECT_GE(logged, 1u);
    EXPECT_TRUE(sink->contains(platform::LogLevel::warning, "Statistics database is behind"));
}

// The queries of a flood that overflows the query log's backlog are all
// counted; those left out of the log (no ring entry, no query_log row) are
// counted exactly too, and the lines that say so (through the proxy's rate
// limiter, which holds back a line of one kind said again within its
// interval) add up to them: one at once, the rest at the stop.
TEST_F(QueryCounterTest, QueriesLeftOutOfTheLogUnderAFloodAreSaidExactly) {
    auto sink = std::make_shared<platform::CaptureLogSink>();
    counter.reset();
    counter = std::make_unique<QueryCounter>(
        stats, ring, [] {}, QueryCounter::Options{100, 0.05, 64, 64},
        platform::Logger("test", "t", {sink})
            .withRateLimiter(std::make_shared<platform::LogRateLimiter>(platform::LogRateLimiter::defaultInterval)));
    constexpr int threads = 4, perThread = 15000;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> floods;
    for (int t = 0; t < threads; ++t) {
        floods.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                const std::string name = "f" + std::to_string(t) + "-" + std::to_string(i) + ".example";
                counter->recordBlocked(name, {"adsTrackersPro"});
            }
        });
    }
    for (auto& flood : floods) flood.join();
    counter->stop();

    int64_t said = 0;
    size_t lines = 0;
    for (const auto& message : sink->messages()) {
        for (const char* prefix : {"Statistics database is behind: ", "until the stop: "}) {
            const auto at = message.find(prefix);
            if (at == std::string::npos) continue;
            said += std::stoll(message.substr(at + std::string(prefix).size()));
            ++lines;
        }
    }
    EXPECT_EQ(database.getTodayStats().totalQueries, threads * perThread);
    shared::SqliteDatabase db(dir / "stats.db", shared::SqliteDatabase::Mode::readOnly);
    const int64_t rows = db.withStatement("SELECT seq FROM sqlite_sequence WHERE name = 'query_log'",
                                          [](shared::SqliteStatement& s) { return s.step() ? s.columnInt64(0) : 0; });
    shared::QueryLogMmapReader reader(dir / shared::QueryLogRing::fileName, quiet());
    reader.readEntries(1);
    EXPECT_GT(counter->unloggedCount(), 0u) << "the flood did not overflow the backlog";
    EXPECT_EQ(static_cast<int64_t>(reader.lastTotalWritten()), rows) << "a row without a ring entry, or the reverse";
    EXPECT_EQ(static_cast<int64_t>(counter->unloggedCount()), threads * perThread - rows);
    EXPECT_EQ(said, threads * perThread - rows) << lines << " lines";
    EXPECT_GE(lines, 1u);
    // One line an interval, and the stop's.
    EXPECT_LE(lines, size_t(2 + (std::chrono::steady_clock::now() - began) / QueryCounter::unloggedLineInterval));
}

// Rows that wait for stats.db past the bound of what waits are left out of
// the query log: they are counted with the queries left out of it, and said.
TEST_F(QueryCounterTest, RowsLeftOutWhileTheirBatchesWaitForTheDatabaseAreCountedToo) {
    auto sink = std::make_shared<platform::CaptureLogSink>();
    counter.reset();
    counter = std::make_unique<QueryCounter>(stats, ring, [] {}, QueryCounter::Options{10000, 2.0, 200000, 200000},
                                             platform::Logger("test", "t", {sink}));
    const auto file = dir.path() / "stats.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    std::filesystem::create_directory(file);
    constexpr int64_t queries = 80000, chunk = 8000;
    for (int64_t i = 0; i < queries; ++i) {
        const std::string name = "w" + std::to_string(i) + ".example";
        counter->recordAllowed(&name, false);
        if ((i + 1) % chunk == 0) counter->flush();
    }
    EXPECT_EQ(database.heldQueries(), queries);
    counter->stop();
    const int64_t leftOut = queries - int64_t(shared::StatsDatabase::maxHeldQueryLogRows);
    EXPECT_EQ(database.heldLogRowsLeftOut(), leftOut);
    EXPECT_EQ(static_cast<int64_t>(counter->unloggedCount()), leftOut);
    int64_t said = 0;
    for (const auto& message : sink->messages()) {
        for (const char* prefix : {"Statistics database is behind: ", "until the stop: "}) {
            const auto at = message.find(prefix);
            if (at != std::string::npos) said += std::stoll(message.substr(at + std::string(prefix).size()));
        }
    }
    EXPECT_EQ(said, leftOut);
}

}  // namespace
}  // namespace ferrow::dnsproxy

namespace ferrow::dnsproxy {
namespace {

// A flush is several transactions: its counts and categories, written
// ahead, its blocked names, and its query-log rows. A refused row costs the
// flush's rows, all of them, and not its counts or names.
TEST_F(QueryCounterTest, AFlushsRowsLandWholeOrNotAtAllAndItsCountsWithoutThem) {
    {
        shared::SqliteDatabase db(dir / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate);
        db.execute(
            "CREATE TRIGGER refuse_poison BEFORE INSERT ON query_log WHEN NEW.domain = 'poison.example' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    std::string allowed = "fine.example";
    counter->recordAllowed(&allowed, false);
    counter->recordBlocked("ads.example", {"ads"});
    counter->flush();
    EXPECT_EQ(database.getTodayStats().totalQueries, 2);

    std::string poison = "poison.example";
    counter->recordAllowed(&allowed, false);
    counter->recordBlocked("more-ads.example", {"ads"});
    counter->recordAllowed(&poison, false);
    counter->flush();
    auto today = database.getTodayStats();
    EXPECT_EQ(today.totalQueries, 5) << "a refused row cost its flush's counts";
    EXPECT_EQ(today.blockedQueries, 2);
    EXPECT_EQ(database.getRecentQueries(100).size(), 2u) << "a row of the refused flush went in";
    bool named = false;
    for (const auto& [domain, count] : database.getTopBlockedDomains(10)) named = named || domain == "more-ads.example";
    EXPECT_TRUE(named);
    auto now = std::chrono::system_clock::now();
    EXPECT_EQ(database.getCategoryStats(now - std::chrono::hours(48), now + std::chrono::hours(1)),
              (std::map<std::string, int64_t>{{"ads", 2}}));
}

// The counts and categories of a flush land together or not at all, and
// what comes after them (names, rows) waits for them.
TEST_F(QueryCounterTest, AFlushsCountsNamesAndCategoriesLandTogether) {
    {
        shared::SqliteDatabase db(dir / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate);
        db.execute(
            "CREATE TRIGGER refuse_category BEFORE INSERT ON category_stats WHEN NEW.category = 'refused' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    std::string allowed = "fine.example";
    counter->recordAllowed(&allowed, false);
    counter->recordBlocked("ads.example", {"refused"});
    counter->flush();
    EXPECT_EQ(database.getTodayStats().totalQueries, 0) << "counts went in without their categories";
    EXPECT_TRUE(database.getTopBlockedDomains(10).empty()) << "names went in without their categories";
    EXPECT_TRUE(database.getRecentQueries(100).empty());
}

// Each flush's counts owe the query-log rows and blocked names' counts of the
// queries counted with a name; what the query log writes, or says it left
// out, pays for them. Once the counter has stopped no row is owed, in
// stats.db or in the held-queries file a stop leaves, and only the names of
// blocked queries left out of the log are: what a kill cuts short stays
// owed too, and the next start says it.
TEST_F(QueryCounterTest, WhatTheCountsOweIsBroughtOrSaidByTheStop) {
    struct Case {
        const char* name;
        QueryCounter::Options options;
        int threads;
        int perThread;
        bool databaseGone;  // a directory at its name: every batch held, then kept in the file
    };
    const Case cases[] = {
        {"a mix of queries", {10000, 2.0}, 1, 3000, false},
        {"a flood past the log's backlog", {100, 0.05, 64, 64}, 4, 15000, false},
        {"stats.db gone, past the rows that may wait", {10000, 2.0, 200000, 200000}, 1, 90000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseDir;
        if (c.databaseGone) std::filesystem::create_directory(caseDir / "stats.db");
        auto db = std::make_unique<shared::StatsDatabase>(caseDir.path(), quiet());
        DNSStatsWriter writer{*db};
        QueryLogRingWriter caseRing{caseDir.path(), quiet()};
        QueryCounter caseCounter(writer, caseRing, {}, c.options, quiet());
        std::vector<std::thread> threads;
        std::atomic<int64_t> named{0};
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < c.perThread; ++i) {
                    const std::string name = "o" + std::to_string(t) + "-" + std::to_string(i) + ".example";
                    switch (i % 4) {
                        case 0: caseCounter.recordBlocked(name, {"adsTrackersPro"}); break;
                        case 1: caseCounter.recordAllowed(&name, i % 8 == 1); break;
                        case 2: caseCounter.recordAllowed(nullptr, false); continue;
                        default: caseCounter.recordFailed(&name); break;
                    }
                    ++named;
                    if (c.databaseGone && (i + 1) % 8000 == 0) caseCounter.flush();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        caseCounter.stop();
        if (c.databaseGone) {
            EXPECT_GT(db->heldLogRowsLeftOut(), 0) << "no row left out";
            db.reset();
            shared::HeldQueriesFile::Reader reader(caseDir / shared::HeldQueriesFile::fileName);
            ASSERT_EQ(reader.state(), shared::HeldQueriesFile::State::ok) << reader.error();
            int64_t rows = 0, names = 0, queries = 0;
            for (const auto& part : reader.parts()) {
                rows += part.owed.rows;
                names += part.owed.names;
                queries += part.queries;
            }
            EXPECT_EQ(queries, int64_t(c.threads) * c.perThread);
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(names, 0);
            continue;
        }
        db->drain();
        shared::SqliteDatabase raw(caseDir / "stats.db", shared::SqliteDatabase::Mode::readOnly);
        auto one = [&](const std::string& sql) {
            return raw.withStatement(sql, [](shared::SqliteStatement& s) { return s.step() ? s.columnInt64(0) : -1; });
        };
        ASSERT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE name = 'query_log_owed'"), 1) << "nothing ever owed";
        EXPECT_EQ(one("SELECT COALESCE(SUM(rows), 0) FROM query_log_owed"), 0);
        // The names of blocked queries left out of the log stay owed, for the next start to say.
        EXPECT_EQ(one("SELECT COALESCE(SUM(names), 0) FROM query_log_owed"),
                  one("SELECT SUM(blocked_queries) FROM daily_stats") - one("SELECT SUM(count) FROM top_blocked"));
        EXPECT_EQ(one("SELECT COUNT(*) FROM query_log") + static_cast<int64_t>(caseCounter.unloggedCount()), named.load());
    }
}

}  // namespace
}  // namespace ferrow::dnsproxy
