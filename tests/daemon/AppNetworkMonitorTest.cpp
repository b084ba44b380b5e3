#include "daemon/AppNetworkMonitor.h"

#include <arpa/inet.h>
#include <climits>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "shared/ChildProcess.h"
#include "shared/SqliteDatabase.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::platform::TrafficSource;
using ferrow::shared::SqliteDatabase;
using ferrow::shared::StatsDatabase;

extern char** environ;

namespace {

constexpr size_t mebibyte = 1 << 20;

const std::string self = canonical("/proc/self/exe");

struct AppNetworkMonitorTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path support = dir / "support";
    CapturedDaemonLog captured;
    ConfigService configService{support, captured.log};
    StatsDatabase stats{support, captured.logger};
    std::deque<std::string> texts;  // what the fake source returns, in order
    std::unique_ptr<AppNetworkMonitor> monitor;

    void useFakeSource() {
        monitor = std::make_unique<AppNetworkMonitor>(
            [this] {
                TrafficSource::Sample sample;
                if (!texts.empty()) {
                    sample.text = texts.front();
                    texts.pop_front();
                }
                return sample;
            },
            stats, configService, captured.log, ferrow::platform::DesktopEntryIndex({}, {}));
    }
    void sample(const std::string& text) {
        texts.push_back(text);
        monitor->sampleNow();
    }
    // (received, sent) per signing identifier in the raw rows.
    std::map<std::string, std::pair<int64_t, int64_t>> rows() {
        stats.drain();
        SqliteDatabase db(support / StatsDatabase::fileName, SqliteDatabase::Mode::readOnly);
        std::map<std::string, std::pair<int64_t, int64_t>> out;
        auto s = db.prepare("SELECT signing_id, SUM(bytes_rx), SUM(bytes_tx) FROM app_stats_raw GROUP BY signing_id");
        while (s.step()) out[*s.columnText(0)] = {s.columnInt64(1), s.columnInt64(2)};
        return out;
    }
};

const std::string header = "time,,bytes_in,bytes_out,\n";
std::string line(const std::string& key, const std::string& rx, const std::string& tx) {
    return key + "," + rx + "," + tx + ",\n";
}

TEST(AppNetworkMonitorParseTest, LinesAndKeys) {
    auto parsed = AppNetworkMonitor::parse(header + line("Editor.412", "1000", "2000") + "short.1,5\n" +
                                           line("zero.2", "0", "0") + line("empty.3", "", "300") +
                                           line("bad.4", "12x", "1") + line("signed.5", "+7", "-1") +
                                           line("Editor.412", "1500", "2600"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (AppNetworkMonitor::Snapshot{{"Editor.412", {1500, 2600}}, {"signed.5", {7, -1}}}));

    std::string bad;
    EXPECT_FALSE(AppNetworkMonitor::parse("time,bytes_in\nx.1,1,1\n", &bad));
    EXPECT_EQ(bad, "time,bytes_in");
    EXPECT_EQ(AppNetworkMonitor::parse(""), AppNetworkMonitor::Snapshot{});

    const std::vector<std::pair<std::string, pid_t>> keys = {
        {"Editor.412", 412}, {"com.example.agent.77", 77}, {"nodot", 0}, {"ends.", 0}, {"tail.x1", 0}, {"big.99999999999", 0}};
    for (const auto& [key, pid] : keys) EXPECT_EQ(AppNetworkMonitor::processID(key), pid) << key;
}

TEST_F(AppNetworkMonitorTest, IncrementsPerApplicationFromTheSecondSampleOn) {
    useFakeSource();
    const std::string me = std::to_string(::getpid());
    const std::string gone = "4194305";  // above any pid_max
    sample(header + line("Editor." + me, "1000", "2000") + line("helper." + me, "10", "10") +
           line("ghost." + gone, "5", "5") + line("nodot", "1", "1") + line("quiet." + me, "0", "0"));
    EXPECT_TRUE(rows().empty());

    sample(header + line("Editor." + me, "1500", "2600") + line("helper." + me, "20", "15") +
           line("ghost." + gone, "6", "5") + line("nodot", "3", "1") + line("quiet." + me, "50", "50"));
    EXPECT_EQ(rows(), (std::map<std::string, std::pair<int64_t, int64_t>>{
                          {self, {510, 605}}, {"_pid_" + gone, {1, 0}}, {"_unknown", {2, 0}}}));

    // A counter that went down counts 0 in its direction; no change records nothing.
    sample(header + line("Editor." + me, "400", "2700") + line("helper." + me, "20", "15"));
    sample(header + line("Editor." + me, "400", "2700") + line("helper." + me, "20", "15"));
    EXPECT_EQ(rows()[self], std::make_pair(int64_t{510}, int64_t{705}));

    // A bad header keeps the previous snapshot as the baseline.
    sample("time,bytes_in\n" + line("Editor." + me, "900", "2700"));
    EXPECT_TRUE(captured.sink->contains("ERROR: AppNetworkMonitor: Unexpected traffic header: time,bytes_in"));
    sample(header + line("Editor." + me, "900", "2700"));
    EXPECT_EQ(rows()[self], std::make_pair(int64_t{1010}, int64_t{705}));

    // Only the header: every baseline is dropped.
    sample(header);
    sample(header + line("Editor." + me, "5000", "5000"));
    EXPECT_EQ(rows()[self], std::make_pair(int64_t{1010}, int64_t{705}));

    // The metadata row of an application is written once per run.
    SqliteDatabase db(support / StatsDatabase::fileName, SqliteDatabase::Mode::readOnly);
    auto s = db.prepare("SELECT COUNT(*) FROM app_metadata WHERE signing_id = ?");
    s.bind(1, ferrow::shared::SQLiteBinding::text(self));
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.columnInt64(0), 1);
}

// Another process holds stats.db past the busy timeout while a sample is
// written: its increments and the application's name are kept and go in
// with the next sample's.
TEST_F(AppNetworkMonitorTest, AnotherProcessHoldingStatsDbPastTheBusyTimeoutLosesNoTraffic) {
    useFakeSource();
    const std::string me = std::to_string(::getpid());
    sample(header + line("Editor." + me, "1000", "2000"));
    {
        SqliteDatabase holder(support / StatsDatabase::fileName, SqliteDatabase::Mode::readWrite);
        holder.execute("BEGIN IMMEDIATE");
        sample(header + line("Editor." + me, "1500", "2600"));
        EXPECT_EQ(stats.heldBandwidth(), (std::map<std::string, StatsDatabase::Bandwidth>{{self, {500, 600}}}));
        holder.execute("ROLLBACK");
    }
    sample(header + line("Editor." + me, "1600", "2700"));
    EXPECT_EQ(rows(), (std::map<std::string, std::pair<int64_t, int64_t>>{{self, {600, 700}}}));
    EXPECT_TRUE(stats.heldBandwidth().empty());
    SqliteDatabase db(support / StatsDatabase::fileName, SqliteDatabase::Mode::readOnly);
    auto s = db.prepare("SELECT COUNT(*) FROM app_metadata WHERE signing_id = ?");
    s.bind(1, ferrow::shared::SQLiteBinding::text(self));
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.columnInt64(0), 1);
}

TEST_F(AppNetworkMonitorTest, FailedReadChangesNothing) {
    monitor = std::make_unique<AppNetworkMonitor>(
        []() -> TrafficSource::Sample { throw std::runtime_error("netlink said no"); }, stats, configService,
        captured.log, ferrow::platform::DesktopEntryIndex({}, {}));
    monitor->sampleNow();
    EXPECT_TRUE(captured.sink->contains("ERROR: AppNetworkMonitor: Failed to read traffic counters: netlink said no"));
}

TEST_F(AppNetworkMonitorTest, IntervalFromTheConfigurationAndItsChanges) {
    useFakeSource();
    monitor->start();
    EXPECT_TRUE(captured.sink->contains("AppNetworkMonitor: Started with 10s interval"));
    monitor->updateInterval(0);
    monitor->updateInterval(30);
    monitor->sampleNow();
    EXPECT_TRUE(captured.sink->contains("AppNetworkMonitor: Disabled"));
    EXPECT_TRUE(captured.sink->contains("AppNetworkMonitor: Interval updated to 30s"));
}

// --- A real process moving bytes over loopback TCP ---

void waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(5ms);
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, size_t size) {
    std::vector<char> buffer(65536);
    while (size > 0) {
        ssize_t n = ::recv(fd, buffer.data(), std::min(size, buffer.size()), 0);
        if (n <= 0) return false;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Run as a child: a connected pair of loopback sockets in one process that
// moves one byte each way, waits for "go", moves 1 MiB each way, writes
// "done" and lives until "exit". With --storm=1 it keeps starting short-lived
// programs that inherit its sockets meanwhile, and one that still holds them
// when it writes "done"; before it ends it lists their pids in "spawned".
TEST(AppNetworkMonitorChild, DISABLED_Traffic) {
    std::filesystem::path folder = childArgument("folder").value_or("");
    bool storm = childArgument("storm").value_or("0") == "1";
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);  // inheritable on purpose
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    ASSERT_TRUE(sendAll(client, "a", 1) && receiveAll(server, 1) && sendAll(server, "b", 1) && receiveAll(client, 1));

    std::atomic<bool> stop{false};
    std::thread stormer;
    std::vector<pid_t> spawned;  // by the stormer until it is joined
    if (storm) {
        stormer = std::thread([&] {
            char sleepPath[] = "/bin/sleep";
            char duration[] = "0.2";
            char* argv[] = {sleepPath, duration, nullptr};
            while (!stop) {
                std::vector<pid_t> started;
                for (int i = 0; i < 30; ++i) {
                    pid_t pid = 0;
                    if (::posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ) == 0) started.push_back(pid);
                }
                for (pid_t pid : started) ::waitpid(pid, nullptr, 0);
                spawned.insert(spawned.end(), started.begin(), started.end());
            }
        });
    }
    writeFile(folder / "ready", "");
    waitForFile(folder / "go");
    std::string payload(mebibyte, 'x');
    std::thread reader([&] { receiveAll(server, mebibyte); });
    EXPECT_TRUE(sendAll(client, payload.data(), payload.size()));
    reader.join();
    std::thread back([&] { receiveAll(client, mebibyte); });
    EXPECT_TRUE(sendAll(server, payload.data(), payload.size()));
    back.join();
    // A younger process that holds the sockets while the parent samples.
    pid_t holder = 0;
    if (storm) {
        char sleepPath[] = "/bin/sleep";
        char duration[] = "30";
        char* argv[] = {sleepPath, duration, nullptr};
        ASSERT_EQ(::posix_spawn(&holder, sleepPath, nullptr, nullptr, argv, environ), 0);
    }
    writeFile(folder / "done", "");
    waitForFile(folder / "exit");
    stop = true;
    if (stormer.joinable()) stormer.join();
    if (holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        spawned.push_back(holder);
    }
    std::string list;
    for (pid_t pid : spawned) list += std::to_string(pid) + "\n";
    writeFile(folder / "spawned", list);
}

struct TrafficChild {
    TempDir& dir;
    pid_t pid;
    TrafficChild(TempDir& dir, bool storm)
        : dir(dir),
          pid(spawnTest("AppNetworkMonitorChild.DISABLED_Traffic",
                        {"--folder=" + dir.path().string(), std::string("--storm=") + (storm ? "1" : "0")})) {}
    ~TrafficChild() {
        writeFile(dir / "exit", "");
        waitForChild(pid);
    }
};

void moveAMebibyte(bool storm) {
    TempDir folder;
    TempDir data;
    CapturedDaemonLog captured;
    ConfigService configService{data / "support", captured.log};
    StatsDatabase stats{data / "support", captured.logger};
    TrafficSource source;
    AppNetworkMonitor monitor([&] { return source.sample(); }, stats, configService, captured.log);

    std::map<std::string, std::pair<int64_t, int64_t>> rows;
    std::set<std::string> ownPids;  // "_pid_N" of the child and of every program it started
    {
        TrafficChild child(folder, storm);
        ownPids.insert("_pid_" + std::to_string(child.pid));
        waitForFile(folder / "ready");
        ASSERT_TRUE(std::filesystem::exists(folder / "ready"));
        monitor.sampleNow();  // baselines
        if (storm) {
            for (int i = 0; i < 3; ++i) monitor.sampleNow();
        }
        writeFile(folder / "go", "");
        waitForFile(folder / "done");
        ASSERT_TRUE(std::filesystem::exists(folder / "done"));
        monitor.sampleNow();
        if (storm) monitor.sampleNow();
        stats.drain();

        SqliteDatabase db(data / "support" / StatsDatabase::fileName, SqliteDatabase::Mode::readOnly);
        auto s = db.prepare("SELECT signing_id, SUM(bytes_rx), SUM(bytes_tx) FROM app_stats_raw GROUP BY signing_id");
        while (s.step()) rows[*s.columnText(0)] = {s.columnInt64(1), s.columnInt64(2)};
    }  // the child ends and lists the programs it started
    std::istringstream spawned(readFile(folder / "spawned"));
    for (std::string pid; std::getline(spawned, pid);) ownPids.insert("_pid_" + pid);
    if (storm) {
        EXPECT_GT(ownPids.size(), 30u);
    }

    EXPECT_GE(rows[self].first, static_cast<int64_t>(mebibyte));
    EXPECT_GE(rows[self].second, static_cast<int64_t>(mebibyte));
    // The short-lived programs that held the sockets for a moment moved nothing.
    EXPECT_EQ(rows.count(canonical("/bin/sleep")), 0u);
    // Nothing of the child's went to a pid left unnamed. The source counts
    // every process of the machine: tests running beside this one move
    // mebibytes too, and one that ends as it is sampled has no executable
    // left to be named by, so only this test's own processes are checked.
    for (const auto& [id, bytes] : rows) EXPECT_EQ(ownPids.count(id), 0u) << id;
    EXPECT_LE(source.trackedProcessCount(), 100000u);
}

TEST(TrafficSourceTest, LoopbackMebibyteIsAttributedToTheExecutable) { moveAMebibyte(false); }

TEST(TrafficSourceTest, ForkStormCausesNoMisattribution) { moveAMebibyte(true); }

}  // namespace
