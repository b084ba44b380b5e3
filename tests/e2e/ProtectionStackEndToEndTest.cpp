// The whole protection stack as separate processes on loopback: the
// distribution server serving the demo list, the daemon whose ensure-installed
// loop runs the updater, and the DNS proxy forwarding to a loopback upstream,
// driven by real clients (ferrowctl, DNS over UDP) and read back through the
// shared files.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/V4Artifact.h"
#include "format/V4Manifest.h"
#include "platform/CaptureLogSink.h"
#include "shared/ChildProcess.h"
#include "shared/InstalledBlocklistInfo.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"
#include "shared/TolvaneDaemonXPC.h"
#include "support/DnsTestClient.h"
#include "support/HourlyStatsSum.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

#include "StackFixture.h"
#include "support/QuietLogger.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using shared::QueryStatus;
using Clock = std::chrono::steady_clock;
using e2e::Process;
using e2e::Ran;
using e2e::runProgram;
using e2e::waitUntil;

// Bounds for waits that depend on other processes. They are generous because
// the suite runs under ASan on small, loaded CI machines; every wait polls and
// returns as soon as its condition holds.
constexpr auto installLimit = 60s;
constexpr auto statsLimit = 20s;
constexpr auto namesLimit = 60s;
// A user-list change takes effect within one second; five seconds of slack for
// a loaded machine under ASan. A behaviour check, not a speed measurement.
constexpr auto userListLimit = 5s;

const char* const settingsLockedText = "Settings are locked. Unlock parental controls to make changes.";

bool hasDefaultRoute() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string interface, destination;
        if (fields >> interface >> destination && destination == "00000000") return true;
    }
    return false;
}

// Processes (other than this one) whose command line mentions `text`, as
// "pid: command line".
std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
        std::string commandLine = test::readText(entry.path() / "cmdline");
        if (commandLine.find(text) == std::string::npos) continue;
        for (auto& c : commandLine) {
            if (c == '\0') c = ' ';
        }
        found.push_back(name + ": " + commandLine);
    }
    return found;
}

// Names in the folder that an interrupted atomic write would leave behind.
std::vector<std::string> leftoverTemporaryFiles(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".new") || name.find(".tmp") != std::string::npos ||
            name.starts_with(".ferrow-download") || name.ends_with("-journal")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

struct ProtectionStackEndToEndTest : e2e::StackFixture {
    std::filesystem::path dist = dir / "dist";
    Process distserver;
    std::string baseUrl;

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directories(dist);
        upstream.addA("allowed.example", {192, 0, 2, 10}, 300);
        upstream.addA("newly-blocked.example", {192, 0, 2, 20}, 300);
        upstream.addA("second.example", {192, 0, 2, 30}, 300);
    }

    void TearDown() override {
        if (HasFailure()) printOutputs({dir / "distserver.out"});
        stopProcesses({&proxy, &daemon, &distserver});
    }

    // Starts the distribution server and returns its base URL.
    std::string startDistributionServer() {
        distserver.start({DISTSERVER_PATH, "--root", dist.string(), "--ca-out", dir.file("ca.pem")},
                         dir / "distserver.out");
        std::string url;
        const std::string marker = " at https://127.0.0.1:";
        waitUntil(30s, [&] {
            std::string out = distserver.output();
            auto at = out.find(marker);
            auto end = out.find('\n', at == std::string::npos ? 0 : at);
            if (at == std::string::npos || end == std::string::npos) return !distserver.running();
            url = out.substr(at + 4, end - at - 4);
            return true;
        });
        return url;
    }

    // The demo list built the way the updater fetches it: the manifest at
    // blocklists/v4/blocklist.json naming the gzip artifact by its absolute
    // URL, and an (empty) exception catalogue.
    void publishDemoDistribution() {
        const auto v4 = dist / "blocklists" / "v4";
        std::filesystem::create_directories(v4);
        std::filesystem::create_directories(dist / "blocklists" / "filter");
        const std::string demo = DEMO_LIST_DIR;
        Ran built = runProgram({V4TOOL_PATH, "build", "--registry", demo + "/registry.json", "--exact", demo + "/exact.txt",
                                "--wildcard", demo + "/wildcard.txt", "-o", (v4 / "blocklist-v4.bin").string(),
                                "--manifest", (v4 / "blocklist.json").string(), "--gzip", "--version", "1",
                                "--url", baseUrl + "/blocklists/v4/blocklist-v4.bin.gz"});
        ASSERT_EQ(built.exitCode, 0) << built.out;
        std::ofstream(dist / "blocklists" / "filter" / "exceptions.json") << R"({"version": 1, "bundles": []})";
    }

    void startDaemon(const std::string& updaterBaseUrl, bool withCa) {
        std::vector<std::string> args = {"--updater-base-url", updaterBaseUrl, "--first-check-delay", "1"};
        if (withCa) args.insert(args.end(), {"--updater-ca-file", dir.file("ca.pem")});
        StackFixture::startDaemon(args);
    }

    shared::QueryStatsSnapshot hourlySums() { return test::hourlyStatsSum(support); }

    // Processes running this test's updater (matched by executable: the
    // daemon's command line names the updater too).
    size_t updaterProcesses() const {
        const auto path = std::filesystem::canonical(updater);
        size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::error_code unreadable;
            auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
            if (!unreadable && exe == path) ++count;
        }
        return count;
    }

    // After every process ended: nothing of this test still runs, and every
    // file in the support folder is whole.
    void expectCleanStop() {
        EXPECT_EQ(processesMentioning(dir.path().string()), std::vector<std::string>{});
        // The build tree's updater may be run by other tests at the same time.
        if (updater.string().starts_with(dir.path().string())) {
            EXPECT_EQ(updaterProcesses(), 0u);
        }
        EXPECT_EQ(leftoverTemporaryFiles(support), std::vector<std::string>{});
    }
};

TEST_F(ProtectionStackEndToEndTest, InstallsTheDemoListBlocksAndRecordsThenStopsCleanly) {
    baseUrl = startDistributionServer();
    ASSERT_FALSE(baseUrl.empty()) << "the distribution server did not start";
    ASSERT_NO_FATAL_FAILURE(publishDemoDistribution());
    // The proxy starts before any blocklist exists and must pick it up later.
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon(baseUrl, true));
    EXPECT_EQ(ctl({"setFilteringEnabled", "true", "false"}).value("success", false), true);

    // The daemon's ensure-installed loop runs the updater after its first-check
    // delay; without a default route the loop waits for the network, so the
    // update is asked for through the daemon instead.
    if (!hasDefaultRoute()) {
        EXPECT_EQ(ctl({"triggerBlocklistUpdate"}).value("success", false), true);
    }
    const auto artifact = support / shared::InstalledBlocklistInfo::v4BlocklistFile;
    ASSERT_TRUE(waitUntil(installLimit, [&] { return std::filesystem::exists(artifact); }, 50ms))
        << "the updater did not install the demo blocklist";
    // The gzip download inflated and installed byte for byte; the file appears
    // under its name only once complete.
    EXPECT_TRUE(test::readText(artifact) == test::readText(dist / "blocklists" / "v4" / "blocklist-v4.bin"));

    // Demo names: an exact one and one below a wildcard rule.
    ASSERT_TRUE(answersBlocked("track.newsdaily.com", pickUpLimit)) << "the proxy did not pick up the blocklist";
    EXPECT_EQ(ask("cdn.adnimbus.com"), "0.0.0.0");
    const size_t upstreamBefore = upstream.receivedFor("allowed.example");
    EXPECT_EQ(ask("allowed.example"), "192.0.2.10");
    EXPECT_EQ(upstream.receivedFor("allowed.example"), upstreamBefore + 1);

    // A name the user blocks: answered (and cached) first, blocked once the list is saved.
    EXPECT_EQ(ask("newly-blocked.example"), "192.0.2.20");
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["newly-blocked.example"])"}).value("success", false), true);
    const auto saved = Clock::now();
    const bool userBlocked = answersBlocked("newly-blocked.example", userListLimit);
    const auto userListMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saved).count();
    RecordProperty("userBlocklistEffectiveMs", std::to_string(userListMs));
    EXPECT_TRUE(userBlocked) << "the user-blocked name was still answered " << userListMs << " ms after the change";

    // Parental control with a PIN, locked: a write without the PIN is refused
    // with the daemon's text and changes nothing; with the PIN it goes through.
    EXPECT_EQ(ctl({"enableParentalControl", "4321"}).value("success", false), true);
    EXPECT_EQ(ctl({"setParentalLockState", "true"}).value("success", false), true);
    json refused = ctl({"setUserBlocklist", "[]"});
    EXPECT_EQ(refused.value("success", true), false);
    EXPECT_EQ(refused.value("message", ""), settingsLockedText);
    EXPECT_EQ(readJson(support / "daemon-config.json").value("userBlocklist", json()),
              json::array({"newly-blocked.example"}));
    EXPECT_EQ(ask("newly-blocked.example"), "0.0.0.0");
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["newly-blocked.example","second.example"])", "4321"}).value("success", false),
              true);
    EXPECT_TRUE(answersBlocked("second.example", userListLimit));
    EXPECT_EQ(ask("allowed.example"), "192.0.2.10");

    // Every query reaches stats.db (flushed on the proxy's timer) and the ring.
    shared::QueryStatsSnapshot sums;
    waitUntil(statsLimit, [&] { return (sums = hourlySums()).totalQueries >= queriesSent; }, 100ms);
    EXPECT_EQ(sums.totalQueries, queriesSent);
    EXPECT_EQ(sums.blockedQueries, blockedAnswers);
    EXPECT_EQ(sums.allowedQueries + sums.failedQueries, queriesSent - blockedAnswers);
    {
        // The names follow the counts in the background; on a busy CPU they
        // catch up once they have waited 10 s.
        shared::StatsDatabase db(support, ferrow::test::quietLogger());
        std::set<std::string> topBlocked;
        waitUntil(namesLimit, [&] {
            topBlocked.clear();
            for (const auto& [domain, count] : db.getTopBlockedDomains(20)) topBlocked.insert(domain);
            return topBlocked.count("track.newsdaily.com") && topBlocked.count("newly-blocked.example");
        }, 100ms);
        EXPECT_TRUE(topBlocked.count("track.newsdaily.com")) << ::testing::PrintToString(topBlocked);
        EXPECT_TRUE(topBlocked.count("newly-blocked.example")) << ::testing::PrintToString(topBlocked);
    }
    // The query log follows the counts (it may wait for the CPU).
    shared::QueryLogMmapReader ring(support / shared::QueryLogRing::fileName, ferrow::test::quietLogger());
    std::vector<shared::QueryLogItem> items;
    waitUntil(statsLimit, [&] {
        items = ring.readEntries(shared::QueryLogRing::slotCount);
        return static_cast<int64_t>(items.size()) >= queriesSent;
    }, 100ms);
    EXPECT_EQ(static_cast<int64_t>(items.size()), queriesSent);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().domain, "allowed.example");  // newest first
    auto find = [&](const std::string& domain, QueryStatus status) -> const shared::QueryLogItem* {
        for (const auto& item : items) {
            if (item.domain == domain && item.status == status) return &item;
        }
        return nullptr;
    };
    const auto* demoBlock = find("track.newsdaily.com", QueryStatus::blocked);
    ASSERT_NE(demoBlock, nullptr);
    EXPECT_TRUE(demoBlock->category && demoBlock->category->starts_with("adsTrackers")) << demoBlock->category.value_or("");
    EXPECT_NE(find("cdn.adnimbus.com", QueryStatus::blocked), nullptr);
    EXPECT_NE(find("allowed.example", QueryStatus::allowed), nullptr);
    EXPECT_NE(find("newly-blocked.example", QueryStatus::allowed), nullptr);
    EXPECT_NE(find("newly-blocked.example", QueryStatus::blocked), nullptr);

    // SIGTERM ends every process with status 0.
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0)) << "DNS proxy";
    EXPECT_EQ(daemon.terminate(exitLimit), std::optional<int>(0)) << "daemon";
    EXPECT_EQ(distserver.terminate(exitLimit), std::optional<int>(0)) << "distribution server";
    expectCleanStop();
    EXPECT_TRUE(readJson(support / "config.json").is_object());
    EXPECT_TRUE(readJson(support / "daemon-config.json").is_object());
    EXPECT_TRUE(readJson(support / format::V4Manifest::fileName).is_object());
    EXPECT_TRUE(readJson(support / "exceptions.json").is_object());
    EXPECT_NO_THROW(format::V4Artifact artifactFile(artifact.string()));
}

TEST_F(ProtectionStackEndToEndTest, StoppingTheDaemonEndsARunningUpdater) {
    // A server that takes connections and never answers keeps the updater busy.
    int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stalled, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stalled, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(stalled, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    ASSERT_NO_FATAL_FAILURE(startDaemon(url, false));
    Process trigger;
    if (!hasDefaultRoute()) {
        trigger.start({FERROWCTL_PATH, "--run-dir", run.string(), "triggerBlocklistUpdate"}, dir / "trigger.out");
    }
    ASSERT_TRUE(waitUntil(installLimit, [&] { return updaterProcesses() > 0; }, 50ms))
        << "the daemon did not start the updater";

    // The daemon and its updater child both name this test's folders.
    EXPECT_GE(processesMentioning(dir.path().string()).size(), 2u);
    EXPECT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
    if (trigger.pid() > 0) waitUntil(exitLimit, [&] { return !trigger.running(); });
    ::close(stalled);
    expectCleanStop();
    EXPECT_FALSE(std::filesystem::exists(support / shared::InstalledBlocklistInfo::v4BlocklistFile));
}

}  // namespace
}  // namespace ferrow
