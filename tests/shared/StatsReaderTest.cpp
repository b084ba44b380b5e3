// What the application reads.

#include "StatsDatabaseFixture.h"

namespace {

using namespace statsdb_test;
using StatsReaderTest = StatsDatabaseTest;

// Two rows go in as plain SQL, because only that way can the test choose their timestamps and an
// odd status. Two more go through insertQueryLogEntries, which takes the time from the clock.
TEST_F(StatsReaderTest, QueryLogInsertReadCleanupAndClear) {
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    // 86401 seconds is one second over 24 hours, so this row is too old from the start and remains
    // only until a clean-up comes due.
    ASSERT_TRUE(stats->execute("INSERT INTO query_log (timestamp, domain, status) VALUES (?, 'old.example', 0)",
                               {B::int64(unix(start) - 86401)}));
    // 7 is stored as it is; reading it back below gives allowed instead of an error or a dropped
    // row.
    ASSERT_TRUE(stats->execute("INSERT INTO query_log (timestamp, domain, status) VALUES (?, 'odd.example', 7)",
                               {B::int64(unix(start) - 100)}));
    // Drained before the clock moves, so that work still queued does not run at the later time.
    stats->drain();
    clock.set(start + 100s);
    stats->insertQueryLogEntries({{"a.example", QueryStatus::blocked, "adsTrackersPro"},
                                  {"b.example", QueryStatus::cacheHit, std::nullopt}});
    auto items = stats->getRecentQueries(10);
    ASSERT_EQ(items.size(), 4u);  // no clean-up within 300 seconds of the start
    EXPECT_EQ(items[0].timestamp, start + 100s);
    EXPECT_EQ(items[2].domain, "odd.example");
    EXPECT_EQ(items[2].status, QueryStatus::allowed);
    EXPECT_EQ(items[3].domain, "old.example");
    // The two newest rows share one timestamp, so their order is not relied on; they are looked up
    // by name instead.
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
    // odd.example lies exactly on the lower bound and counts. The two new rows lie exactly on the
    // upper bound and do not, which leaves 1.
    EXPECT_EQ(stats->countQueriesBetween(unix(start) - 100, unix(start) + 100), 1);
    EXPECT_EQ(stats->countQueriesBetween(unix(start) + 100, unix(start) + 101), 2);
    EXPECT_EQ(stats->countQueriesBetween(unix(start) - 86401, unix(start) + 101), 4);
    // A span that ends before it starts counts nothing.
    EXPECT_EQ(stats->countQueriesBetween(unix(start) + 101, unix(start) + 100), 0);

    stats->drain();
    // One second past the 300, so this insert brings the clean-up with it. old.example is now
    // 86702 seconds old and goes, while odd.example at 401 seconds stays: 4 - 1 + 1 = 4 rows.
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

// Each table gets its own connection count, so the number that comes back tells which table was
// read.
TEST_F(StatsReaderTest, SpanOfHoursChoosesTheTable) {
    const Date now = utc(2025y / 7 / 1, 10h);
    clock.set(now);
    auto stats = open();
    // Half an hour back lies inside even the one-hour span, so the row is in range for the whole
    // list of cases.
    const int64_t recent = unix(now) - 1800;
    const std::pair<const char*, int64_t> tables[] = {{"app_stats_raw", 1},
                                                      {"app_stats_minute", 10},
                                                      {"app_stats_hourly", 100},
                                                      {"app_stats_daily", 1000}};
    for (const auto& [table, connections] : tables) {
        const std::string column = std::string(table) == "app_stats_daily" ? "date" : "timestamp";
        for (const char* app : {"app.one", "app.two"}) {
            ASSERT_TRUE(stats->execute("INSERT INTO " + std::string(table) + " (" + column +
                                           ", signing_id, connections, blocked, bytes_rx, bytes_tx) VALUES (?, ?, ?, 1, 2, 3)",
                                       {B::int64(recent), B::text(app), B::int64(connections)}));
        }
    }
    // Both sides of each switch are tried: 1 and 2, 24 and 25, 168 and 169 hours.
    const std::pair<int, int64_t> cases[] = {{1, 1},    {2, 10},    {24, 10},
                                             {25, 100}, {168, 100}, {169, 1000}, {1000, 1000}};
    for (const auto& [hours, connections] : cases) {
        const auto one = stats->getAppStats("app.one", hours);
        ASSERT_TRUE(one) << hours;
        EXPECT_EQ(*one, (AppActivityStats{"app.one", connections, 1, 2, 3})) << hours;
        const auto activity = stats->getAppActivity(hours);
        ASSERT_EQ(activity.size(), 2u) << hours;
        EXPECT_EQ(activity[0].totalConnections, connections) << hours;
        // The sum carries the first name given, here app.two, whatever the order of the rows.
        EXPECT_EQ(stats->getAppTotals({"app.two", "app.one"}, hours),
                  (AppActivityStats{"app.two", 2 * connections, 2, 4, 6}))
            << hours;
        EXPECT_EQ(stats->getAppTotals({"app.one"}, hours), one) << hours;
    }
    // No names and an unknown name both give no value, not a record of zeros.
    EXPECT_EQ(stats->getAppTotals({}, 1), std::nullopt);
    EXPECT_EQ(stats->getAppStats("app.unknown", 1), std::nullopt);

    // The bound is the span start itself, not a bucket boundary.
    stats->drain();
    // The span now starts at now + 1800 - 3600, which is exactly the row's timestamp, and the row
    // still counts. One second later it is out.
    clock.set(now + 1800s);
    EXPECT_TRUE(stats->getAppStats("app.one", 1));
    stats->drain();
    clock.set(now + 1801s);
    EXPECT_FALSE(stats->getAppStats("app.one", 1));

    // Only bytes sent: no activity to report.
    stats->drain();
    clock.set(now);
    ASSERT_TRUE(stats->execute("INSERT INTO app_stats_raw (timestamp, signing_id, bytes_tx) VALUES (?, 'app.quiet', 500)",
                               {B::int64(recent)}));
    EXPECT_EQ(stats->getAppStats("app.quiet", 1), std::nullopt);
    // A single byte received is enough to be reported, even with no connections.
    ASSERT_TRUE(stats->execute("INSERT INTO app_stats_raw (timestamp, signing_id, bytes_rx) VALUES (?, 'app.listener', 1)",
                               {B::int64(recent)}));
    EXPECT_EQ(stats->getAppStats("app.listener", 1), (AppActivityStats{"app.listener", 0, 0, 1, 0}));
}

}  // namespace
