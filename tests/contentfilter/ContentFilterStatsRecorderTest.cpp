/*
 * Drives a ContentFilterStatsRecorder against a real SQLite file in a temporary directory and
 * checks what ends up in its tables. Records gather in memory, a flush hands them over as a batch,
 * and a drain has to follow before the rows are read back through a separate read-only connection.
 * The recorder and the database share one hand-moved clock, so every expected timestamp is exact.
 * Failures are staged with triggers that refuse inserts and with a second connection, in this
 * process or a child, that holds the write lock.
 */
#include "contentfilter/ContentFilterStatsRecorder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "platform/CaptureLogSink.h"
#include "shared/ChildProcess.h"
#include "shared/SqliteDatabase.h"
#include "shared/StatsDatabase.h"
#include "support/TempDir.h"

namespace ferrow::contentfilter {
namespace {

using Counts = ContentFilterStatsRecorder::Counts;
using namespace std::chrono_literals;

// Reads rows straight from the file with a connection of its own.
class Rows {
public:
    // Opening read-only never creates the file, so a missing stats.db throws here instead of
    // reading as an empty table.
    explicit Rows(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path.string());
        }
    }
    ~Rows() { sqlite3_close(db_); }

    // Each row's columns joined with "|".
    std::vector<std::string> query(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* text = sqlite3_column_text(s, i);
                // A SQL NULL arrives as a null pointer and is printed as NULL. Separators inside a
                // value are not escaped, so "/opt/a|b/app" with "x|y.example" reads back as
                // "/opt/a|b/app|x|y.example|1|1".
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        // The statement must be finalized before the destructor runs: sqlite3_close refuses to
        // close a connection that still has one open.
        sqlite3_finalize(s);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

class ContentFilterStatsRecorderTest : public ::testing::Test {
protected:
    ContentFilterStatsRecorderTest()
        : sink(std::make_shared<platform::CaptureLogSink>()),
          database(std::make_shared<shared::StatsDatabase>(dir.path(), platform::Logger("test", "db", {sink}),
                                                           [this] { return now; })) {}

    // The flush interval is an hour, so a test decides itself when a batch is written. The clock
    // lambda reads the fixture's current time at each call, so moving it in a test body takes
    // effect at once; the recorder must not outlive the fixture.
    std::unique_ptr<ContentFilterStatsRecorder> recorder() {
        return std::make_unique<ContentFilterStatsRecorder>(database, platform::Logger("test", "stats", {sink}),
                                                            std::chrono::hours(1), [this] { return now; });
    }
    // Sorted by application first, although the timestamp is printed first: a later bucket of one
    // application comes before an earlier bucket of the next.
    std::vector<std::string> appRows() {
        return Rows(dir / "stats.db").query(
            "SELECT timestamp, signing_id, connections, blocked FROM app_stats_raw ORDER BY signing_id, timestamp");
    }
    // No time column is selected, so counts from several ten-second buckets of one day are
    // expected as a single summed row per pair.
    std::vector<std::string> domainRows() {
        return Rows(dir / "stats.db").query(
            "SELECT signing_id, domain, connections, blocked FROM app_domain_stats ORDER BY signing_id, domain");
    }

    // Members are initialized in this order, and the database needs the directory, the sink and
    // the clock value, so it has to stay last.
    test::TempDir dir;
    std::shared_ptr<platform::CaptureLogSink> sink;
    // 2026-03-02 10:00:03 UTC: a bucket starts at ...000.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1772445603));
    std::shared_ptr<shared::StatsDatabase> database;
};

TEST_F(ContentFilterStatsRecorderTest, CountsPerApplicationAndPerPair) {
    auto r = recorder();
    r->record("/usr/bin/curl", "ads.example", true);
    r->record("/usr/bin/curl", "ads.example", false);
    r->record("", "news.example", false);              // unsigned
    r->record("/usr/bin/curl", std::nullopt, false);   // address without mapping: application only
    r->record("/opt/a|b/app", "x|y.example", true);    // separators stay inside their field
    // Each pair is total, then blocked. Curl has three records, one of them blocked; its domain
    // pair below shows only two, because the record without a domain adds to no pair.
    EXPECT_EQ(r->appCounts(), (ContentFilterStatsRecorder::AppCounts{
                                  {"/opt/a|b/app", {1, 1}}, {"/usr/bin/curl", {3, 1}}, {"_unsigned", {1, 0}}}));
    EXPECT_EQ(r->appDomainCounts(), (ContentFilterStatsRecorder::AppDomainCounts{
                                        {{"/opt/a|b/app", "x|y.example"}, {1, 1}},
                                        {{"/usr/bin/curl", "ads.example"}, {2, 1}},
                                        {{"_unsigned", "news.example"}, {1, 0}}}));
    r->flush();
    r->drain();
    EXPECT_TRUE(r->appCounts().empty());
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/opt/a|b/app|x|y.example|1|1", "/usr/bin/curl|ads.example|2|1",
                                                      "_unsigned|news.example|1|0"}));
}

TEST_F(ContentFilterStatsRecorderTest, TwoFlushesInOneBucketAddUp) {
    auto r = recorder();
    r->record("/usr/bin/curl", "ads.example", true);
    r->flush();
    // 1772445603 plus 4 is 1772445607, still below the next bucket at 1772445610. The second batch
    // must therefore add to the existing row: 1 + 2 connections and 1 + 1 blocked. Overwriting it
    // would leave 2|1.
    now += 4s;  // same ten-second bucket, same day
    r->record("/usr/bin/curl", "ads.example", false);
    r->record("/usr/bin/curl", "ads.example", true);
    r->flush();
    r->drain();
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/usr/bin/curl|3|2"}));
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/usr/bin/curl|ads.example|3|2"}));
}

TEST_F(ContentFilterStatsRecorderTest, SpellingsOfOneNameShareOneRow) {
    auto r = recorder();
    for (const char* spelling : {"Ads.Example", "ADS.EXAMPLE.", "ads.example", "ads.example."}) {
        r->record("/usr/bin/curl", std::string(spelling), true);
    }
    r->record("/usr/bin/curl", "Other.Example", false);
    // Checked before any flush, so case and the trailing dot must already be folded when a record
    // is counted, not when it is written.
    EXPECT_EQ(r->appDomainCounts(), (ContentFilterStatsRecorder::AppDomainCounts{
                                        {{"/usr/bin/curl", "ads.example"}, {4, 4}},
                                        {{"/usr/bin/curl", "other.example"}, {1, 0}}}));
    r->flush();
    r->drain();
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/usr/bin/curl|ads.example|4|4",
                                                      "/usr/bin/curl|other.example|1|0"}));
}

TEST_F(ContentFilterStatsRecorderTest, EmptyDomainCountsOnlyForTheApplicationAndTheMapIsBounded) {
    auto r = recorder();
    r->record("/bin/app", "", false);
    for (size_t i = 0; i < ContentFilterStatsRecorder::maxDomainEntries + 5; ++i) {
        r->record("/bin/app", "d" + std::to_string(i) + ".example", false);
    }
    EXPECT_EQ(r->appDomainCounts().size(), ContentFilterStatsRecorder::maxDomainEntries);
    // One record with an empty domain plus maxDomainEntries + 5 named ones. The literal holds only
    // while that limit is 10000, so changing the constant means changing it here and in the row
    // below.
    EXPECT_EQ(r->appCounts().at("/bin/app").total, 10006);
    r->flush();
    r->drain();
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/app|10006|0"}));
    // One row fewer than the map has entries: one counted entry does not become a domain row.
    EXPECT_EQ(domainRows().size(), ContentFilterStatsRecorder::maxDomainEntries - 1);
}

TEST_F(ContentFilterStatsRecorderTest, StopWritesWhatWasCountedSinceTheLastTick) {
    auto r = recorder();
    r->startFlushTimer();  // an hour: never ticks in this test
    r->record("/bin/app", "a.example", true);
    // Neither flush nor drain is called, so the rows have to be in the file by the time stop
    // returns.
    r->stop();
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/app|1|1"}));
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/bin/app|a.example|1|1"}));
}

// Child: holds a write transaction on stats.db for a second.
TEST(ContentFilterStatsRecorderChild, DISABLED_HoldWriteLock) {
    // The DISABLED_ prefix keeps this out of ordinary runs; the parent test starts it by name and
    // passes both paths as arguments.
    auto path = test::childArgument("db");
    auto ready = test::childArgument("ready");
    ASSERT_TRUE(path && ready);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path->c_str(), &db), SQLITE_OK);
    // IMMEDIATE takes the write lock now rather than at the first write, so a competing writer is
    // shut out from here until COMMIT.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO app_stats_raw (timestamp, signing_id, connections) VALUES (1, 'child', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Must come after the lock is held, because the parent goes on as soon as this file exists.
    std::ofstream(*ready) << "locked";
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(ContentFilterStatsRecorderTest, WriterHoldingTheDatabaseForASecondLosesNothing) {
    auto ready = dir / "ready";
    // The child inserts before the recorder is made, so the table must already be there; the
    // fixture has constructed its database by this point.
    pid_t child = test::spawnTest("ContentFilterStatsRecorderChild.DISABLED_HoldWriteLock",
                                  {"--db=" + (dir / "stats.db").string(), "--ready=" + ready.string()});
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(5ms);
    auto r = recorder();
    r->record("/bin/app", "a.example", true);
    r->record("/bin/app", "b.example", false);
    r->flush();
    r->drain();
    // Exit code 0 shows that the child's own assertions held, its COMMIT included. Its row is then
    // expected next to the recorder's, sorted last because "/" orders before "c".
    EXPECT_EQ(test::waitForChild(child), 0);
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/app|2|1", "1|child|1|0"}));
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/bin/app|a.example|1|1", "/bin/app|b.example|1|0"}));
}

TEST_F(ContentFilterStatsRecorderTest, FailedBatchIsRolledBackAndTriedOnceMore) {
    auto r = recorder();
    // A trigger that fails every insert for one application makes the whole batch fail.
    ASSERT_TRUE(database->execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON app_stats_raw WHEN NEW.signing_id = '/bin/bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    r->record("/bin/good", std::nullopt, false);
    r->record("/bin/bad", std::nullopt, false);
    r->flush();
    r->drain();
    EXPECT_TRUE(appRows().empty());  // rolled back: no half batch
    // Two applications but no domain entries, since both records came without a domain.
    EXPECT_TRUE(sink->contains("Per-app stats write failed, retrying at the next flush: 2 apps, 0 domain entries"));

    ASSERT_TRUE(database->execute("DROP TRIGGER refuse"));
    r->record("/bin/good", std::nullopt, true);
    r->flush();
    r->drain();
    // The kept batch and the new one share a bucket because the clock stood still: /bin/good gets
    // 1 + 1 connections, and only the second was blocked.
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/bad|1|0", "1772445600|/bin/good|2|1"}));
}

// Batches that keep failing are all kept, each under its own bucket, and
// written together once they can be; failing and writing again are said once.
TEST_F(ContentFilterStatsRecorderTest, FailedBatchesAreKeptUntilTheyCanBeWritten) {
    auto r = recorder();
    ASSERT_TRUE(database->execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON app_stats_raw BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    for (int i = 0; i < 3; ++i) {
        r->record("/bin/app", "a.example", i == 0);
        r->flush();
        // Moves the next batch into its own bucket: 1772445603, then 613, then 623. Nothing is
        // drained in between, so a batch's bucket has to be settled by the time flush returns.
        now += 10s;
    }
    r->drain();
    EXPECT_EQ(r->heldFlows(), 3);
    EXPECT_TRUE(appRows().empty());
    // The trigger guards only the application table. Empty domain rows show that both tables are
    // written in one transaction.
    EXPECT_TRUE(domainRows().empty());
    size_t failures = 0;
    for (const auto& message : sink->messages()) failures += message.find("Per-app stats write failed") != std::string::npos;
    EXPECT_EQ(failures, 1u);
    ASSERT_TRUE(database->execute("DROP TRIGGER refuse"));
    // Nothing new was recorded, yet this flush still has to write the kept batches.
    r->flush();
    r->drain();
    EXPECT_EQ(r->heldFlows(), 0);
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/app|1|1", "1772445610|/bin/app|1|0",
                                                   "1772445620|/bin/app|1|0"}));
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/bin/app|a.example|3|1"}));
    EXPECT_TRUE(sink->contains("Per-app stats written again, with those kept meanwhile"));
}

// Another process holds stats.db past the busy timeout: the flush's counts
// are kept and written with the next flush once it lets go.
TEST_F(ContentFilterStatsRecorderTest, AnotherProcessHoldingTheDatabasePastTheBusyTimeoutLosesNothing) {
    auto r = recorder();
    r->record("/bin/app", "a.example", true);
    r->record("/bin/other", "b.example", false);
    {
        // SQLite's write lock excludes other connections even within one process, so a second
        // connection is enough to play the other process.
        shared::SqliteDatabase holder(dir / "stats.db", shared::SqliteDatabase::Mode::readWrite);
        holder.execute("BEGIN IMMEDIATE");
        r->flush();
        r->drain();  // past the busy timeout
        EXPECT_EQ(r->heldFlows(), 2);
        holder.execute("ROLLBACK");
    }
    // Puts the new record in bucket 1772445610, so the rows show whether the kept batch stayed
    // under 1772445600 or was merged into the later one.
    now += 10s;
    r->record("/bin/app", "a.example", false);
    r->flush();
    r->drain();
    EXPECT_EQ(r->heldFlows(), 0);
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/app|1|1", "1772445610|/bin/app|1|0",
                                                   "1772445600|/bin/other|1|0"}));
    EXPECT_EQ(domainRows(), (std::vector<std::string>{"/bin/app|a.example|2|1", "/bin/other|b.example|1|0"}));
}

// What waits is bounded: past maxHeldDomainEntries pairs, new pairs are left
// out (said once); every per-application count stays.
TEST_F(ContentFilterStatsRecorderTest, KeptDomainEntriesAreBoundedAndEveryCountStays) {
    auto r = recorder();
    ASSERT_TRUE(database->execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON app_domain_stats BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const size_t perFlush = ContentFilterStatsRecorder::maxDomainEntries;
    // One flush more than the limit has room for. With a limit of three times perFlush, four
    // flushes would offer four times perFlush pairs, and the last batch would not fit.
    const size_t flushes = ContentFilterStatsRecorder::maxHeldDomainEntries / perFlush + 1;
    for (size_t f = 0; f < flushes; ++f) {
        // Offsetting by f * perFlush makes every name new across flushes; repeated names would
        // merge into held pairs and never reach the limit.
        for (size_t i = 0; i < perFlush; ++i) r->record("/bin/app", "d" + std::to_string(f * perFlush + i), false);
        r->flush();
    }
    r->drain();
    EXPECT_TRUE(sink->contains("per-app domain entries wait for stats.db"));
    ASSERT_TRUE(database->execute("DROP TRIGGER refuse"));
    r->flush();
    r->drain();
    // The clock never moves, so all batches add up in one row. It counts every record, including
    // those whose domain pair was left out.
    EXPECT_EQ(appRows(), (std::vector<std::string>{"1772445600|/bin/app|" + std::to_string(flushes * perFlush) + "|0"}));
    EXPECT_EQ(domainRows().size(), ContentFilterStatsRecorder::maxHeldDomainEntries);
}

}  // namespace
}  // namespace ferrow::contentfilter
