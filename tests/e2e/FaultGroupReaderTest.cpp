// The application runs as an ordinary user in the support folder's group
// (ferrow when installed) while the daemon and the DNS proxy run as root: the
// statistics, the query log, the DNS-to-IP map and the applications' names
// they write are read by a member of that group, through the same readers as
// the application, while the proxy writes and after it stopped; anybody else
// is refused.

#include <grp.h>
#include <pwd.h>

#include <atomic>
#include <thread>

#include "StackFixture.h"
#include "TestBlocklist.h"
#include "platform/CaptureLogSink.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

namespace ferrow::e2e {
namespace {

constexpr const char* setprivPath = "/usr/bin/setpriv";

// An id of neither a user nor a group of this machine, from `first` on.
uint32_t unusedId(uint32_t first) {
    for (uint32_t id = first; id < first + 1000; ++id) {
        if (!::getpwuid(id) && !::getgrgid(id)) return id;
    }
    return 0;
}

struct FaultGroupReaderTest : StackFixture {
    gid_t group = 0;
    uid_t member = 0;
    uid_t outsider = 0;

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        if (::geteuid() != 0) GTEST_SKIP() << "running the readers as another user needs root";
        if (::access(setprivPath, X_OK) != 0) GTEST_SKIP() << setprivPath << " is missing (util-linux)";
        group = unusedId(54100);
        member = unusedId(group + 1);
        outsider = unusedId(member + 1);
        ASSERT_TRUE(group && member && outsider);
        // The folders as installed: the support folder root's and the group's, 0755.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(support.c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(support.c_str(), 0755), 0);
    }

    // A program run as `uid` with only `gid` as its group.
    Ran runAs(uid_t uid, gid_t gid, std::vector<std::string> args) {
        args.insert(args.begin(), {setprivPath, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                   "--clear-groups", "--"});
        return runProgram(args);
    }

    struct Reads {
        Ran stats, ring, map;
    };
    Reads readAs(uid_t uid, gid_t gid) {
        return {runAs(uid, gid, {STATS_DUMP_PATH, support.string(), "--apps"}),
                runAs(uid, gid, {RING_DUMP_PATH, (support / shared::QueryLogRing::fileName).string(), "100"}),
                runAs(uid, gid, {IPMAP_DUMP_PATH, (support / shared::DNSIPMapWriter::fileName).string()})};
    }
};

TEST_F(FaultGroupReaderTest, AMemberOfTheFoldersGroupReadsWhatTheProcessesWriteAndNobodyElseDoes) {
    ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
    std::ofstream(support / "config.json")
        << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
        << R"( "blockResponseType": "zeroIP", "logBufferSize": 10, "logFlushInterval": 0.2})";
    upstream.addA("site1.example", {192, 0, 2, 1}, 300);
    startDaemon({});
    ASSERT_FALSE(HasFatalFailure());
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ask("blocked.example"), "0.0.0.0");
        ASSERT_EQ(ask("site1.example"), "192.0.2.1");
    }
    // An application's name, as the daemon's traffic sampler records it.
    {
        shared::StatsDatabase daemonSide(support, platform::Logger("test", "StatsDatabase", {}));
        daemonSide.upsertAppMetadata("/usr/lib/example/browser", "Example Browser", std::nullopt);
    }
    const auto statsWritten = [&] {
        return test::readText(dir / "proxy.log").find("Database opened") != std::string::npos &&
               std::filesystem::exists(support / shared::DNSIPMapWriter::fileName);
    };
    ASSERT_TRUE(waitUntil(20s, statsWritten));

    // Every file the application reads: the group's, 0640.
    for (const auto& name : {std::string("stats.db"), std::string("stats.db-wal"), std::string("stats.db-shm"),
                             std::string(shared::QueryLogRing::fileName),
                             std::string(shared::DNSIPMapWriter::fileName)}) {
        struct stat info {};
        ASSERT_EQ(::stat((support / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_gid, group) << name;
        EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
    }

    // A member reads while the proxy keeps writing.
    std::atomic<bool> writing{true};
    std::thread queries([&] {
        for (int i = 0; writing; ++i) {
            ask(i % 2 == 0 ? "blocked.example" : "site1.example");
            std::this_thread::sleep_for(10ms);
        }
    });
    Reads reads;
    const bool readAll = waitUntil(30s, [&] {
        reads = readAs(member, group);
        return reads.stats.exitCode == 0 && reads.stats.out.find("blocked.example") != std::string::npos &&
               reads.ring.out.find("blocked.example") != std::string::npos &&
               reads.map.out.find("site1.example") != std::string::npos;
    }, 200ms);
    writing = false;
    queries.join();
    EXPECT_TRUE(readAll) << "stats-dump:\n" << reads.stats.out << "\nring-dump:\n" << reads.ring.out
                         << "\nipmap-dump:\n" << reads.map.out;
    EXPECT_NE(reads.stats.out.find("Example Browser"), std::string::npos) << reads.stats.out;
    EXPECT_EQ(reads.ring.exitCode, 0);
    EXPECT_EQ(reads.map.exitCode, 0);

    // Anybody else is refused every file.
    const Reads refused = readAs(outsider, outsider);
    EXPECT_NE(refused.stats.exitCode, 0) << refused.stats.out;
    EXPECT_EQ(refused.stats.out.find("blocked.example"), std::string::npos);
    EXPECT_NE(refused.ring.exitCode, 0) << refused.ring.out;
    EXPECT_NE(refused.map.exitCode, 0) << refused.map.out;

    // With no writer left, the member still reads the statistics.
    stopProcesses({&proxy, &daemon});
    const Ran after = runAs(member, group, {STATS_DUMP_PATH, support.string(), "--apps"});
    EXPECT_EQ(after.exitCode, 0) << after.out;
    EXPECT_NE(after.out.find("blocked.example"), std::string::npos) << after.out;
}

}  // namespace
}  // namespace ferrow::e2e
