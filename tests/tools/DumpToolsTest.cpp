/*
 * Runs the three dump programs as child processes on files that the library's own writers have
 * just filled, and checks exit codes and printed text. Each test puts its writer in an inner
 * scope, so that it is destroyed before the program opens the file. The run helper captures the
 * output of every call in the test's temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/CaptureLogSink.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"
#include "support/TempDir.h"
#include "support/QuietLogger.h"

using ferrow::test::TempDir;

namespace {

// The shell sends both output streams to one file, which the next call overwrites. Going through
// the shell also lets a command start with a setting such as TZ=UTC. The code is -1 if the shell
// did not exit normally, a value no real exit status (0 to 255) can have.
std::pair<int, std::string> run(const TempDir& dir, const std::string& command) {
    const std::string out = dir.file("stdout");
    const int status = std::system((command + " >" + out + " 2>&1").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

}  // namespace

TEST(DumpToolsTest, IpMapDumpPrintsHeaderAndRecords) {
    TempDir support;
    {
        ferrow::shared::DNSIPMapWriter writer(support.path(), ferrow::test::quietLogger());
        writer.start();
        writer.record("ads.example.com", {"192.0.2.7", "2001:db8::7"}, 120);
        writer.stop();
    }
    auto [code, out] = run(support, std::string(IPMAP_DUMP_PATH) + " " + support.file("dns-ip-map.bin"));
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("ads.example.com"), std::string::npos) << out;
    EXPECT_NE(out.find("192.0.2.7"), std::string::npos) << out;
    EXPECT_NE(out.find("2001:db8::7"), std::string::npos) << out;

    auto [badCode, badOut] = run(support, std::string(IPMAP_DUMP_PATH) + " " + support.file("absent.bin"));
    EXPECT_NE(badCode, 0);
}

TEST(DumpToolsTest, RingDumpPrintsTheNewestItems) {
    TempDir support;
    const auto path = support / "query-logs.mmap";
    auto logger = ferrow::test::quietLogger();
    ASSERT_TRUE(ferrow::shared::QueryLogRing::ensureFile(path, logger));
    {
        ferrow::shared::QueryLogMmapWriter writer(path, logger);
        ASSERT_TRUE(writer.open());
        // Names and times rise together, one second apart: q1 is at 1700000001 and q30 at
        // 1700000030, so a printed time can be tied to its item.
        for (int i = 1; i <= 30; ++i) {
            writer.append(1700000000 + i, ferrow::shared::QueryStatus::blocked, "q" + std::to_string(i) + ".example",
                          std::optional<std::string_view>("adsTrackersPro"));
        }
    }
    auto [code, out] = run(support, "TZ=UTC " + std::string(RING_DUMP_PATH) + " " + path.string() + " 3");
    EXPECT_EQ(code, 0) << out;
    // A limit of 3 out of 30 means q28 to q30. The missing q27 shows that the limit counts from
    // the newest end.
    EXPECT_NE(out.find("q30.example"), std::string::npos) << out;
    EXPECT_NE(out.find("q28.example"), std::string::npos) << out;
    EXPECT_EQ(out.find("q27.example"), std::string::npos) << out;
    // Local date-time with milliseconds, not the clock's raw count.
    EXPECT_NE(out.find("2023-11-14T22:13:50.000+00:00  blocked  q30.example"), std::string::npos) << out;
    EXPECT_EQ(out.find("1700000030"), std::string::npos) << out;

    // The same instant five and a half hours east: 22:13:50 becomes 03:43:50 on the next day. The
    // half hour shows that the offset's minutes count too.
    auto [eastCode, east] = run(support, "TZ=Asia/Kolkata " + std::string(RING_DUMP_PATH) + " " + path.string() + " 1");
    EXPECT_EQ(eastCode, 0) << east;
    EXPECT_NE(east.find("2023-11-15T03:43:50.000+05:30"), std::string::npos) << east;

    auto [rawCode, raw] = run(support, std::string(RING_DUMP_PATH) + " --raw " + path.string() + " 1");
    EXPECT_EQ(rawCode, 0) << raw;
    EXPECT_NE(raw.find("1700000030  blocked  q30.example"), std::string::npos) << raw;

    // "3x" begins with a valid digit, so this fails unless the whole argument is checked as a
    // number.
    auto [badCode, bad] = run(support, std::string(RING_DUMP_PATH) + " " + path.string() + " 3x");
    EXPECT_EQ(badCode, 2) << bad;
}

TEST(DumpToolsTest, StatsDumpPrintsCountsAndNeverCreatesADatabase) {
    TempDir support;
    // This has to run before the block below creates the database. Missing data gives exit code 1,
    // while a bad argument gives 2 at the end of the test.
    auto [missingCode, missingOut] = run(support, std::string(STATS_DUMP_PATH) + " " + support.path().string());
    EXPECT_EQ(missingCode, 1) << missingOut;
    EXPECT_FALSE(std::filesystem::exists(support / "stats.db"));

    {
        ferrow::shared::StatsDatabase database(support.path(), ferrow::test::quietLogger());
        database.recordQueryCounts(7, 3, 4, 0);
        database.recordBlockedDomains({{"ads.example.com", {2, {"adsTrackersPro"}}}});
        database.drain();
    }
    auto [code, out] = run(support, std::string(STATS_DUMP_PATH) + " " + support.path().string() + " --line");
    EXPECT_EQ(code, 0) << out;
    // Equality with the whole output also shows that nothing went to stderr, since run merges the
    // two streams.
    EXPECT_EQ(out, "7 queries, 3 blocked, 4 allowed, 0 failed\n");

    auto [fullCode, full] = run(support, std::string(STATS_DUMP_PATH) + " " + support.path().string());
    EXPECT_EQ(fullCode, 0) << full;
    EXPECT_NE(full.find("ads.example.com"), std::string::npos) << full;

    auto [usageCode, usage] = run(support, std::string(STATS_DUMP_PATH) + " " + support.path().string() + " --top x");
    EXPECT_EQ(usageCode, 2) << usage;
}
