/*
 * Writes imitation Linux routing tables into a temporary directory and checks what
 * NetworkPathMonitor makes of them. One test asks hasDefaultRoute directly about pairs of tables;
 * the other rewrites the tables under a running monitor and compares the sequence of states its
 * callback received.
 */
#include "platform/NetworkPathMonitor.h"

#include <future>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "support/TempDir.h"

using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::platform::NetworkPathMonitor;

namespace {

const std::string routeHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string defaultV4 = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const std::string subnetV4 = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const std::string zeros(32, '0');
const std::string defaultV6 = zeros + " 00 " + zeros + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";
// Its destination is ::/0 just as in defaultV6, but flags 00200200 contain the reject bit 0200, so
// a zero destination alone must not count as a path.
const std::string unreachableV6 = zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200 lo\n";

struct NetworkPathMonitorTest : ::testing::Test {
    TempDir proc;
    void SetUp() override { std::filesystem::create_directories(proc / "net"); }
    void routes(const std::string& v4, const std::string& v6) {
        writeFile(proc / "net" / "route", routeHeader + v4);
        writeFile(proc / "net" / "ipv6_route", v6);
    }
};

TEST_F(NetworkPathMonitorTest, DefaultRouteOverAnyFamilyMakesAPath) {
    struct Case {
        const char* name;
        std::string v4;
        std::string v6;
        bool satisfied;
    };
    const std::vector<Case> cases = {
        {"IPv4 default", subnetV4 + defaultV4, unreachableV6, true},
        {"IPv6 default", subnetV4, defaultV6, true},
        {"only a local subnet", subnetV4, unreachableV6, false},
        {"nothing", "", "", false},
    };
    for (const auto& c : cases) {
        routes(c.v4, c.v6);
        EXPECT_EQ(NetworkPathMonitor::hasDefaultRoute(proc.path()), c.satisfied) << c.name;
    }
}

TEST_F(NetworkPathMonitorTest, ReportsTheStateAndItsChanges) {
    routes(subnetV4, "");
    NetworkPathMonitor monitor(proc.path(), 20ms);
    std::mutex mutex;
    std::vector<bool> seen;
    monitor.start([&](bool satisfied) {
        std::lock_guard lock(mutex);
        seen.push_back(satisfied);
    });
    auto waitFor = [&](size_t count) {
        // Gives up after 500 rounds of 10 ms, about 5 s, without failing; the final comparison
        // then shows what is missing.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (seen.size() >= count) return;
            }
            std::this_thread::sleep_for(10ms);
        }
    };
    // Each rewrite waits for the previous report, otherwise a short-lived state could be
    // overwritten before the monitor reads it.
    waitFor(1);
    routes(subnetV4 + defaultV4, "");
    waitFor(2);
    routes(subnetV4, "");
    waitFor(3);
    monitor.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

}  // namespace
