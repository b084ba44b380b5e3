// The content filter's and the daemon's per-application rows.

#include "StatsDatabaseFixture.h"

namespace {

using namespace statsdb_test;
using AppStatsWriterTest = StatsDatabaseTest;

// Walks two applications through two write buckets and checks the sums in each. At t+1s and t+8s
// app.one records 3 and 2 connections, which meet in the row stamped t as 5, while the bandwidth
// of t+10s falls into a later row.
TEST_F(AppStatsWriterTest, PerApplicationRowsAddWithinTheirBuckets) {
    ScopedTimeZone zone("Europe/Berlin");
    // Berlin is two hours ahead of UTC in July, so the local day of t starts at 22:00 UTC on 30
    // June. That instant is the date expected in app_domain_stats below.
    const Date t = utc(2025y / 7 / 1, 10h + 20min);
    clock.set(t + 1s);
    auto stats = open();
    stats->recordAppStats({{"app.one", {3, 1}}});
    // Each batch is drained before the clock moves on, so that it is written under the time it was
    // recorded at.
    stats->drain();
    clock.set(t + 5s);
    stats->recordBandwidth({{"app.one", {100, 50}}});
    stats->drain();
    clock.set(t + 8s);
    stats->recordAppStats({{"app.one", {2, 0}}, {"app.two", {1, 1}}});
    stats->drain();
    clock.set(t + 10s);
    stats->recordBandwidth({{"app.one", {1, 1}}});
    // Keys have the form application|domain. A leading bar is skipped and the next one splits, so
    // "|app.two|z.example" counts for app.two and "app.two||y" gives the domain "|y". The three
    // keys with {9, 9} lack an application or a domain after that and must leave no row.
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
    // The row at t holds 3+2 connections and 1+0 blocked beside 100 and 50 bytes. An extra byte
    // here would mean that the write of t+10s had landed in the wrong bucket.
    auto row = db->prepare("SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_raw WHERE timestamp = ? AND signing_id = 'app.one'");
    row.bind(1, B::int64(unix(t)));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnInt64(0), 5);
    EXPECT_EQ(row.columnInt64(1), 1);
    EXPECT_EQ(row.columnInt64(2), 100);
    EXPECT_EQ(row.columnInt64(3), 50);
    // Three rows: app.one and app.two at t, and app.one again for the bucket of t+10s.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_stats_raw"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM app_domain_stats WHERE date = ?", {B::int64(unix(utc(2025y / 6 / 30, 22h)))}), 3);

    // The write at t+20s adds to the day's row: 2+1 connections and 1+1 blocked.
    EXPECT_EQ(stats->getAppDomainStats("app.one", 1), (std::vector<AppDomainStats>{{"x.example", 3, 2}}));
    // Rows of several applications come back in one list ordered by connections, 4, 3, 1, whatever
    // order the applications were asked for in.
    EXPECT_EQ(stats->getAppDomainStats(std::vector<std::string>{"app.two", "app.one"}, 1),
              (std::vector<AppDomainStats>{{"z.example", 4, 2}, {"x.example", 3, 2}, {"|y", 1, 0}}));
    EXPECT_TRUE(stats->getAppDomainStats(std::vector<std::string>{}, 1).empty());
}

TEST_F(AppStatsWriterTest, AppDomainStatsKeepTheTwentyBiggest) {
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    std::map<std::string, StatsDatabase::ConnectionCounts> counts;
    // The map sorts its keys as text, d10 before d2, so the order of insertion cannot produce the
    // expected ranking by accident.
    for (int i = 1; i <= 25; ++i) counts["app|d" + std::to_string(i) + ".example"] = {i, 0};
    stats->recordAppDomainStats(counts);
    const auto rows = stats->getAppDomainStats("app", 0);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().domain, "d25.example");
    // Of the counts 25 down to 1 the first twenty end at 6.
    EXPECT_EQ(rows.back().domain, "d6.example");
}

TEST_F(AppStatsWriterTest, MetadataKeepsKnownNames) {
    const Date t = utc(2025y / 7 / 1, 10h);
    clock.set(t);
    auto stats = open();
    stats->upsertAppMetadata("app.one", "App One", "com.example.one");
    stats->drain();
    clock.set(t + 60s);
    // A missing name or identifier must not erase a stored one; the call still moves last_seen to
    // t+60s.
    stats->upsertAppMetadata("app.one", std::nullopt, std::nullopt);
    stats->upsertAppMetadata("app.two", std::nullopt, "com.example.two");
    stats->drain();
    clock.set(t + 120s);
    // The two halves of app.two arrive in separate calls and must end up in one entry. There is no
    // drain before the read, which has to see this call all the same.
    stats->upsertAppMetadata("app.two", "App Two", std::nullopt);
    const auto metadata = stats->getAppMetadata();
    EXPECT_EQ(metadata, (std::map<std::string, StatsDatabase::AppMetadata>{
                            {"app.one", {"App One", "com.example.one"}},
                            {"app.two", {"App Two", "com.example.two"}}}));
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT first_seen FROM app_metadata WHERE signing_id = 'app.one'"), unix(t));
    EXPECT_EQ(scalar(*db, "SELECT last_seen FROM app_metadata WHERE signing_id = 'app.one'"), unix(t) + 60);
    EXPECT_EQ(scalar(*db, "SELECT first_seen FROM app_metadata WHERE signing_id = 'app.two'"), unix(t) + 60);
}

// The daemon's traffic increments that cannot be written are kept and go in
// with its next write.
TEST_F(AppStatsWriterTest, TrafficThatCannotBeWrittenGoesInWithTheNextWrite) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    OutOfReach outOfReach(dbPath, dir.path());
    stats->recordBandwidth({{"/usr/bin/curl", {100, 10}}, {"/usr/bin/ssh", {5, 50}}});
    // A second failed write merges into what is held: 100+1 received and 10+1 sent for curl, with
    // ssh left as it was.
    stats->recordBandwidth({{"/usr/bin/curl", {1, 1}}});
    EXPECT_EQ(stats->heldBandwidth(), (std::map<std::string, StatsDatabase::Bandwidth>{
                                          {"/usr/bin/curl", {101, 11}}, {"/usr/bin/ssh", {5, 50}}}));
    outOfReach.restore();
    // A writer opens again at most once a second: each try until then is kept too.
    int64_t tries = 0;
    // The wait runs on real time, not on the fixture's clock, and is bounded so that a writer that
    // never recovers fails the test instead of hanging it.
    const auto limit = steady_clock::now() + 20s;
    do {
        stats->recordBandwidth({{"/usr/bin/curl", {1, 0}}});
        ++tries;
        std::this_thread::sleep_for(50ms);
    } while (!stats->heldBandwidth().empty() && steady_clock::now() < limit);
    EXPECT_TRUE(stats->heldBandwidth().empty());
    auto db = raw();
    // The sum shows that nothing was lost or written twice: 101 bytes from the outage plus one for
    // each try, whether that try was held or written at once.
    EXPECT_EQ(scalar(*db, "SELECT SUM(bytes_rx) FROM app_stats_raw WHERE signing_id = '/usr/bin/curl'"), 101 + tries);
    // ssh is not recorded again after the outage, so its bytes can only have come from the held
    // amounts.
    EXPECT_EQ(scalar(*db, "SELECT SUM(bytes_tx) FROM app_stats_raw WHERE signing_id = '/usr/bin/ssh'"), 50);
}

}  // namespace
