// Three writer processes and a reader on one stats.db at once.

#include "StatsDatabaseFixture.h"

namespace {

using namespace statsdb_test;

struct RoleCounts {
    int64_t iterations = 0;
};

// One writer process: the DNS proxy ("dns"), the content filter ("filter") or
// the daemon ("daemon"), writing as fast as it can for the given time.
TEST(StatsDatabaseChild, DISABLED_Writer) {
    const auto supportDir = ferrow::test::childArgument("support-dir");
    const auto role = ferrow::test::childArgument("role");
    const auto result = ferrow::test::childArgument("result");
    const auto millis = ferrow::test::childArgument("millis");
    ASSERT_TRUE(supportDir && role && result && millis);
    auto sink = std::make_shared<CaptureLogSink>();
    StatsDatabase stats(*supportDir, makeLogger(sink));
    ASSERT_TRUE(stats.isOpen());
    const auto deadline = steady_clock::now() + milliseconds(std::stoll(*millis));
    int64_t iterations = 0;
    while (steady_clock::now() < deadline) {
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
            stats.rollupAppStats();
        }
        stats.drain();
        ++iterations;
    }
    std::ofstream(*result) << iterations;
    for (const auto& message : sink->messages()) {
        EXPECT_EQ(message.find("SQL"), std::string::npos) << message;
    }
}

TEST(StatsDatabaseProcessTest, ThreeWritersAndAReaderLoseNoRow) {
    ferrow::testsupport::TempDir dir;
    const auto supportDir = dir.path() / "support";
    const std::vector<std::string> roles = {"dns", "filter", "daemon"};
    std::vector<pid_t> children;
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
        StatsDatabase stats(supportDir, makeLogger(sink));
        int64_t lastTotal = 0;
        int64_t lastRecent = 0;
        int reads = 0;
        while (!done.load()) {
            const int64_t total = stats.getAllTimeStats().totalQueries;
            EXPECT_GE(total, lastTotal);
            lastTotal = total;
            const auto recent = static_cast<int64_t>(stats.getRecentQueries(3).size());
            EXPECT_GE(recent, lastRecent);
            lastRecent = recent;
            stats.getAppActivity(1);
            stats.getCategoryStats(system_clock::now() - 48h, system_clock::now());
            ++reads;
        }
        EXPECT_GT(reads, 0);
    });
    for (pid_t child : children) EXPECT_EQ(ferrow::test::waitForChild(child), 0);
    done = true;
    reader.join();

    std::map<std::string, int64_t> iterations;
    for (const auto& role : roles) {
        std::ifstream in(dir.file(role + ".count"));
        in >> iterations[role];
        EXPECT_GT(iterations[role], 0) << role;
    }
    const int64_t dns = iterations["dns"];
    const int64_t filter = iterations["filter"];
    const int64_t daemon = iterations["daemon"];

    SqliteDatabase db(supportDir / "stats.db", SqliteDatabase::Mode::readOnly);
    EXPECT_EQ(scalar(db, "SELECT SUM(total_queries) FROM daily_stats"), 3 * dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked_queries) FROM hourly_stats"), dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(count) FROM top_blocked"), dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NULL"), dns);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked_count) FROM category_stats WHERE hour IS NOT NULL"), dns);
    EXPECT_EQ(scalar(db, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM category_stats WHERE hour IS NULL GROUP BY date, category)"), 1);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM query_log"), 3 * dns);
    const std::string allAppRows =
        "(SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_raw UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_minute UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_hourly UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_daily UNION ALL "
        "SELECT connections, blocked, bytes_rx, bytes_tx FROM app_stats_monthly)";
    EXPECT_EQ(scalar(db, "SELECT SUM(connections) FROM " + allAppRows), 2 * filter);
    EXPECT_EQ(scalar(db, "SELECT SUM(blocked) FROM " + allAppRows), filter);
    EXPECT_EQ(scalar(db, "SELECT SUM(bytes_rx) FROM " + allAppRows), 100 * daemon);
    EXPECT_EQ(scalar(db, "SELECT SUM(bytes_tx) FROM " + allAppRows), 50 * daemon);
    EXPECT_EQ(scalar(db, "SELECT SUM(connections) FROM app_domain_stats"), 2 * filter);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM app_metadata"), 1);
}

}  // namespace
