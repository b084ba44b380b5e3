// What the proxy executable records: statistics in stats.db, the query-log
// ring, proxy-status.json and the DNS-to-IP map, read back by this process.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/CaptureLogSink.h"
#include "shared/DNSIPMapReader.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"
#include "support/DnsTestClient.h"
#include "support/HourlyStatsSum.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"
#include "shared/ChildProcess.h"
#include "TestBlocklist.h"
#include "support/QuietLogger.h"

extern char** environ;

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using shared::QueryStatus;

struct DnsProxyRecordingEndToEndTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path run = dir / "run";
    std::filesystem::path logs = dir / "logs";
    test::TestDnsServer upstream;
    uint16_t port = 0;
    pid_t proxy = -1;

    void SetUp() override {
        std::filesystem::create_directories(support);
        std::filesystem::create_directories(run);
        ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
        std::ofstream(support / "config.json")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
            << R"( "loggingLevel": 1, "blockedResponseTTL": 60, "blockResponseType": "zeroIP",)"
            << R"( "logBufferSize": 1000, "logFlushInterval": 10.0})";
        for (int i = 1; i <= 4; ++i) {
            upstream.addA("site" + std::to_string(i) + ".example", {192, 0, 2, uint8_t(i)}, 300);
        }
        std::ofstream(dir / "provider.json") << R"({"providerName": "Test upstream", "servers": ["127.0.0.1:)"
                                             << upstream.port() << "\"]}";
        std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.254\n";
        startProxy();
    }

    void TearDown() override {
        if (proxy > 0) stopProxy();
        if (HasFailure()) std::cerr << test::readText(dir / "proxy.log");
    }

    void stopProxy() {
        ::kill(proxy, SIGTERM);
        EXPECT_EQ(test::waitForChild(proxy), 0);
        proxy = -1;
    }

    void startProxy() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = test::randomHighPort();
            proxy = test::spawnProgram({PROXY_PATH, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
                           "127.0.0.1:" + std::to_string(port), "--config", dir.file("provider.json"),
                           "--resolv-conf", dir.file("resolv.conf"), "--log-file", dir.file("proxy.log"),
                           "--log-dir", logs.string()});
            // Ready in well under a second on a quiet machine; a loaded disk can hold
            // the first stats.db write for seconds.
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < limit) {
                if (test::readText(dir / "proxy.log").find("DNS Proxy ready") != std::string::npos) return;
                int status = 0;
                if (::waitpid(proxy, &status, WNOHANG) == proxy) break;
                std::this_thread::sleep_for(20ms);
            }
            ::kill(proxy, SIGKILL);
            test::waitForChild(proxy);
            proxy = -1;
        }
        FAIL() << "the proxy did not start";
    }

    std::string dig(const std::string& name) {
        std::string command = "dig @127.0.0.1 -p " + std::to_string(port) + " +tries=1 +time=3 +short " + name + " A 2>&1";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::array<char, 256> line{};
        while (pipe && std::fgets(line.data(), line.size(), pipe)) out += line.data();
        if (pipe) ::pclose(pipe);
        return out;
    }

    shared::QueryStatsSnapshot hourlySums() { return test::hourlyStatsSum(support); }
};

TEST_F(DnsProxyRecordingEndToEndTest, QueriesReachStatisticsRingAndStatusFile) {
    // 10 blocked, 20 allowed of which the repeats come from the cache.
    std::vector<std::pair<std::string, QueryStatus>> sent;
    for (int i = 0; i < 30; ++i) {
        std::string name;
        QueryStatus status;
        if (i % 3 == 0) {
            name = (i % 2 == 0) ? "blocked.example" : "tracker.example";
            status = QueryStatus::blocked;
        } else {
            int site = 1 + (i % 4);
            name = "site" + std::to_string(site) + ".example";
            bool seen = false;
            for (const auto& [n, s] : sent) seen = seen || (n == name && s != QueryStatus::blocked);
            status = seen ? QueryStatus::cacheHit : QueryStatus::allowed;
        }
        ASSERT_FALSE(dig(name).empty());
        sent.emplace_back(name, status);
    }

    // One flush period (2 s at most), polled.
    shared::QueryStatsSnapshot sums;
    for (int i = 0; i < 100 && sums.totalQueries < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        sums = hourlySums();
    }
    EXPECT_EQ(sums.totalQueries, 30);
    EXPECT_EQ(sums.blockedQueries, 10);
    EXPECT_EQ(sums.allowedQueries, 20);

    // The query log follows the counts (it may wait for the CPU), polled.
    shared::QueryLogMmapReader ring(support / shared::QueryLogRing::fileName, ferrow::test::quietLogger());
    auto items = ring.readEntries(100);
    for (int i = 0; i < 100 && items.size() < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        items = ring.readEntries(100);
    }
    ASSERT_EQ(items.size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        const auto& expected = sent[29 - i];  // newest first
        EXPECT_EQ(items[i].domain, expected.first) << i;
        EXPECT_EQ(items[i].status, expected.second) << i;
        if (expected.second == QueryStatus::blocked) {
            EXPECT_EQ(items[i].category, "adsTrackersPro");
        }
    }

    auto status = nlohmann::json::parse(test::readText(support / "proxy-status.json"));
    EXPECT_EQ(status.at("blocklistFormatLoaded"), 4);
    EXPECT_EQ(status.at("blocklistBuildInfo"), "V4 2 domains");
    EXPECT_EQ(status.at("isPaused"), false);
}

TEST_F(DnsProxyRecordingEndToEndTest, AnsweredAddressReachesTheMapReaderOfAnotherProcess) {
    shared::DNSIPMapReader reader(support, ferrow::test::quietLogger(), nullptr, shared::DNSIPMapReader::systemNow, 0ms);
    reader.start();
    ASSERT_EQ(dig("site3.example"), "192.0.2.3\n");
    // The first answer after the start is flushed without waiting for more:
    // no later query comes to push it out. The bound only covers a slow,
    // loaded machine's recording thread.
    const auto answered = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    while (names.empty() && std::chrono::steady_clock::now() - answered < 5s) {
        reader.handleMapUpdated();
        names = reader.lookup("192.0.2.3");
        if (names.empty()) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(names, std::vector<std::string>{"site3.example"});
}

TEST_F(DnsProxyRecordingEndToEndTest, SpellingsOfOneNameAreRecordedAsOneLowerCaseName) {
    const std::vector<std::string> blocked = {"Tracker.Example", "TRACKER.EXAMPLE", "tracker.example"};
    const std::vector<std::string> allowed = {"Site2.Example", "SITE2.example", "site2.EXAMPLE"};
    for (const auto& name : blocked) ASSERT_EQ(dig(name), "0.0.0.0\n") << name;
    for (const auto& name : allowed) ASSERT_EQ(dig(name), "192.0.2.2\n") << name;
    stopProxy();  // flushes the counts, the ring and the map

    shared::StatsDatabase db(support, ferrow::test::quietLogger());
    EXPECT_EQ(db.getTopBlockedDomains(10), (std::vector<std::pair<std::string, int64_t>>{{"tracker.example", 3}}));

    shared::QueryLogMmapReader ring(support / shared::QueryLogRing::fileName, ferrow::test::quietLogger());
    std::vector<std::string> logged;
    for (const auto& item : ring.readEntries(100)) logged.push_back(item.domain);
    EXPECT_EQ(logged, (std::vector<std::string>{"site2.example", "site2.example", "site2.example", "tracker.example",
                                                "tracker.example", "tracker.example"}));

    shared::DNSIPMapReader reader(support, ferrow::test::quietLogger(), nullptr, shared::DNSIPMapReader::systemNow, 0ms);
    reader.start();
    EXPECT_EQ(reader.lookup("192.0.2.2"), std::vector<std::string>{"site2.example"});
}

// The support folder reached through a linked folder above it (a /var or
// /var/lib that is a link to another disk): stats.db is created and written
// there, and read back through the same path.
TEST_F(DnsProxyRecordingEndToEndTest, StatisticsAreKeptWhenTheSupportFolderIsUnderALinkedFolder) {
    stopProxy();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(support / ("stats.db" + std::string(suffix)));
    std::filesystem::create_directory_symlink(dir.path(), dir / "var");
    const auto real = support;
    support = dir / "var" / "support";
    std::filesystem::remove(dir / "proxy.log");  // its "ready" line is the new proxy's
    startProxy();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(dig("site" + std::to_string(i) + ".example"), "192.0.2." + std::to_string(i) + "\n");
    }
    EXPECT_EQ(dig("blocked.example"), "0.0.0.0\n");
    stopProxy();
    const auto sums = hourlySums();
    EXPECT_EQ(sums.totalQueries, 4);
    EXPECT_EQ(sums.blockedQueries, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(real / "stats.db")));
    const std::string log = test::readText(dir / "proxy.log") + test::readText(logs / "tolvane-extension.log");
    EXPECT_EQ(log.find("Failed to open database"), std::string::npos) << log;
}

TEST_F(DnsProxyRecordingEndToEndTest, SigtermFlushesPendingCounts) {
    // Allowed queries wait for the 2-second timer; the stop must not lose them.
    for (int i = 1; i <= 4; ++i) ASSERT_FALSE(dig("site" + std::to_string(i) + ".example").empty());
    ASSERT_FALSE(dig("site1.example").empty());
    stopProxy();
    auto sums = hourlySums();
    EXPECT_EQ(sums.totalQueries, 5);
    EXPECT_EQ(sums.allowedQueries, 5);
    shared::QueryLogMmapReader ring(support / shared::QueryLogRing::fileName, ferrow::test::quietLogger());
    EXPECT_EQ(ring.readEntries(100).size(), 5u);
    // The extension log got the start line.
    EXPECT_NE(test::readText(logs / "tolvane-extension.log").find("] [NOTICE] [STARTUP] === DNS Proxy Starting ==="),
              std::string::npos);
}

// A load kept up over real UDP, queries in flight on several sockets for as
// long as it lasts, recorded while it goes on: every query is counted by its
// outcome, has its row in the query log and its entry in the ring, and each
// blocked name its count. Fewer queries than the backlog holds, so none may
// be left without a row however far the recording lags behind the answers.
TEST_F(DnsProxyRecordingEndToEndTest, EveryQueryOfASustainedLoadIsCountedAndLogged) {
    constexpr int total = 30000;
    constexpr size_t sockets = 4;
    constexpr int inFlightPerSocket = 16;
    const std::vector<std::pair<std::string, bool>> names = {
        {"blocked.example", true}, {"site1.example", false}, {"tracker.example", true},
        {"site2.example", false},  {"site3.example", false}, {"site4.example", false}};

    std::vector<int> fds;
    for (size_t i = 0; i < sockets; ++i) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    struct Closer {
        std::vector<int>& fds;
        ~Closer() {
            for (int fd : fds) ::close(fd);
        }
    } closer{fds};

    int sent = 0, answered = 0, blockedSent = 0, notAnswered = 0;
    std::vector<int> inFlight(sockets, 0);
    std::vector<uint8_t> buffer(4096);
    while (answered < total) {
        for (size_t s = 0; s < sockets; ++s) {
            while (inFlight[s] < inFlightPerSocket && sent < total) {
                const auto& [name, blocked] = names[static_cast<size_t>(sent) % names.size()];
                const auto query = test::makeQuery(name, 1, static_cast<uint16_t>(sent));
                ASSERT_EQ(::send(fds[s], query.data(), query.size(), 0), static_cast<ssize_t>(query.size()));
                ++inFlight[s];
                ++sent;
                if (blocked) ++blockedSent;
            }
        }
        std::vector<pollfd> waits;
        for (int fd : fds) waits.push_back({fd, POLLIN, 0});
        // Generous: a lost answer ends the test here rather than a timeout elsewhere.
        ASSERT_GT(::poll(waits.data(), waits.size(), 10000), 0) << answered << " of " << total << " answered";
        for (size_t s = 0; s < sockets; ++s) {
            for (;;) {
                const auto n = ::recv(fds[s], buffer.data(), buffer.size(), 0);
                if (n < 0) break;
                --inFlight[s];
                ++answered;
                if (n < 12 || (buffer[3] & 0x0F) != 0 || buffer[7] == 0) ++notAnswered;
            }
        }
    }
    EXPECT_EQ(notAnswered, 0);
    stopProxy();  // whatever is still pending is written before the exit

    auto sums = hourlySums();
    EXPECT_EQ(sums.totalQueries, total);
    EXPECT_EQ(sums.blockedQueries, blockedSent);
    EXPECT_EQ(sums.allowedQueries, total - blockedSent);
    EXPECT_EQ(sums.failedQueries, 0);

    shared::StatsDatabase db(support, ferrow::test::quietLogger());
    const auto tomorrow = std::chrono::duration_cast<std::chrono::seconds>(
                              (std::chrono::system_clock::now() + std::chrono::hours(24)).time_since_epoch())
                              .count();
    EXPECT_EQ(db.countQueriesBefore(tomorrow), total);
    EXPECT_EQ(db.searchQueries("", QueryStatus::blocked, std::nullopt, total + 1).size(), size_t(blockedSent));
    EXPECT_EQ(db.searchQueries("", std::nullopt, QueryStatus::blocked, total + 1).size(), size_t(total - blockedSent));
    auto top = db.getTopBlockedDomains(10);
    std::map<std::string, int64_t> blockedCounts(top.begin(), top.end());
    EXPECT_EQ(blockedCounts, (std::map<std::string, int64_t>{{"blocked.example", blockedSent / 2},
                                                             {"tracker.example", blockedSent / 2}}));

    // The ring keeps the newest 2000 entries and counts every one appended.
    std::ifstream ringFile(support / shared::QueryLogRing::fileName, std::ios::binary);
    std::array<uint8_t, shared::QueryLogRing::headerSize> header{};
    ringFile.read(reinterpret_cast<char*>(header.data()), header.size());
    const size_t at = shared::QueryLogRing::positionOffset + 4;  // after nextSlot
    const uint32_t totalWritten = uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 |
                                  uint32_t(header[at + 2]) << 16 | uint32_t(header[at + 3]) << 24;
    EXPECT_EQ(totalWritten, uint32_t(total));
    shared::QueryLogMmapReader ring(support / shared::QueryLogRing::fileName, ferrow::test::quietLogger());
    auto items = ring.readEntries(shared::QueryLogRing::slotCount);
    EXPECT_EQ(items.size(), size_t(shared::QueryLogRing::slotCount));
    for (const auto& item : items) {
        const bool known = std::any_of(names.begin(), names.end(), [&](const auto& n) { return n.first == item.domain; });
        EXPECT_TRUE(known) << item.domain;
    }
}

}  // namespace
}  // namespace ferrow
