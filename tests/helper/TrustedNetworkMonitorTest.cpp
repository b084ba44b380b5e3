// Trust ends with the network, not with the application: the real
// FerrowDaemon reads NetworkManager (python3-dbusmock's template on a private
// bus) and runs the helper's testing build on a temporary root. A client
// reports the trusted network and the configurations are switched off for
// it; the client is killed and the machine joins another access point.

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>

#include "HelperFixture.h"
#include "platform/RpcClient.h"
#include "shared/ChildProcess.h"
#include "shared/TolvaneDaemonXPC.h"
#include "support/NetworkManagerMock.h"

using namespace ferrow::test;
using namespace std::chrono_literals;

namespace {

constexpr auto limit = 30s;
const char* const homeBssid = "AA:BB:CC:DD:EE:01";
const char* const pin = "4321";

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class TrustedNetworkMonitorTest : public HelperFixture {
protected:
    std::unique_ptr<NetworkManagerMock> networkManager;
    std::string wifiDevice;
    pid_t daemon = -1;
    pid_t client = -1;

    void SetUp() override {
        HelperFixture::SetUp();
        if (IsSkipped()) return;
        if (auto reason = NetworkManagerMock::unavailableReason()) GTEST_SKIP() << *reason;
        networkManager = std::make_unique<NetworkManagerMock>();
        networkManager->startNetworkManager();
        wifiDevice = networkManager->addWifiDevice("wlan0");
        busAddress = networkManager->address();
    }

    void TearDown() override {
        for (pid_t pid : {client, daemon}) {
            if (pid <= 0) continue;
            ::kill(pid, pid == daemon ? SIGTERM : SIGKILL);
            waitForChild(pid);
        }
        networkManager.reset();
    }

    fs::path runDir() const { return root / "run/ferrow"; }
    std::string daemonLog() const { return readAll(state / "logs/tolvane-daemon.log"); }

    void startDaemon() {
        writeScript(state / "ferrow-helper", "#!/bin/sh\nexec '" + std::string(FERROW_HELPER_PATH) + "' --root '" +
                                                 root.string() + "' --systemctl '" + (dir.path() / "systemctl").string() +
                                                 "' --system-bus '" + busAddress + "' \"$@\"\n");
        fs::create_directories(state / "logs");
        daemon = spawnProgram({FERROW_DAEMON_PATH, "--support-dir", support().string(), "--run-dir", runDir().string(),
                               "--log-dir", (state / "logs").string(), "--helper", (state / "ferrow-helper").string(),
                               "--system-root", root.string(), "--system-bus", busAddress, "--updater",
                               (state / "no-updater").string(), "--first-check-delay", "86400", "--unit-dir",
                               (state / "units").string(), "--systemctl", "", "--allowed-client", FERROWCTL_PATH,
                               "--allowed-client", fs::read_symlink("/proc/self/exe").string()});
        ASSERT_TRUE(waitFor([&] { return fs::exists(ferrow::shared::TolvaneDaemonXPC::socketPath(runDir())); }))
            << daemonLog();
    }

    json ctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {FERROWCTL_PATH, "--run-dir", runDir().string()});
        auto ran = run(arguments, "");
        json reply = json::parse(ran.out, nullptr, false);
        // ferrowctl exits 1 for a reply with "success": false.
        const bool refused = reply.is_object() && reply.value("success", true) == false;
        EXPECT_EQ(ran.status, refused ? 1 : 0) << ran.out << ran.err;
        return reply;
    }

    bool trustedNetworkActive() { return readJson(support() / "config.json").value("trustedNetworkActive", false); }
    bool enabled(const char* record) { return readJson(records() / record).value("enabled", false); }

    static Record switchedOff(Record record) {
        record.enabled = false;
        return record;
    }
};

}  // namespace

// The client of the test below: reports the network on its own connection,
// says so in a file, and waits to be killed.
TEST(TrustedNetworkClient, DISABLED_ReportsTheNetworkAndWaits) {
    ferrow::platform::RpcClient connection(*childArgument("socket"), ferrow::platform::Logger("test", "client", {}));
    nlohmann::json reply = connection.callSync("reportCurrentNetworkWithSsid:bssid:isEnterprise:reply:",
                                     {{"ssid", "Home"}, {"bssid", homeBssid}, {"isEnterprise", false}});
    writeAll(*childArgument("answer"), reply.dump());
    for (;;) ::pause();
}

TEST_F(TrustedNetworkMonitorTest, TrustEndsWhenTheDaemonSeesAnotherNetwork) {
    // Protection on through both configurations; the machine on Home.
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    writeConfig({{"filteringEnabled", true}});
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    ASSERT_EQ(helper("save-configuration", recordInput(Record::transparentProxyDefault())).status, 0);
    networkManager->associate(wifiDevice, "home", "Home", homeBssid);
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);
    ASSERT_EQ(ctl({"addTrustedNetwork", "Home", homeBssid, pin}).value("success", false), true);

    // The client reports Home, trusted; as the application does, it has both
    // configurations switched off for it.
    const auto answer = dir.path() / "client-answer";
    client = spawnTest("TrustedNetworkClient.DISABLED_ReportsTheNetworkAndWaits",
                       {"--socket=" + ferrow::shared::TolvaneDaemonXPC::socketPath(runDir()).string(),
                        "--answer=" + answer.string()});
    // Whole: the client writes it after creating it.
    ASSERT_TRUE(waitFor([&] { return json::parse(readAll(answer), nullptr, false).is_object(); }));
    ASSERT_EQ(json::parse(readAll(answer), nullptr, false).value("trusted", false), true) << readAll(answer);
    ASSERT_TRUE(trustedNetworkActive());
    for (const Record& record : {Record::dnsProxyDefault(), Record::transparentProxyDefault()}) {
        auto ran = helper("save-configuration", recordInput(switchedOff(record)));
        ASSERT_EQ(ran.status, 0) << ran.err;
    }
    EXPECT_EQ(readAll(root / "etc/resolv.conf"), "nameserver 192.0.2.1\n");
    EXPECT_EQ(readJson(support() / "trust-paused-configurations.json"), json({"dnsProxy", "transparentProxy"}));

    // The client dies; the machine moves on.
    ::kill(client, SIGKILL);
    waitForChild(client);
    client = -1;
    networkManager->associate(wifiDevice, "school", "School", "02:00:00:00:00:99");

    EXPECT_TRUE(waitFor([&] { return !trustedNetworkActive(); })) << daemonLog();
    EXPECT_TRUE(waitFor([&] {
        return daemonLog().find("Trusted network left (the connected Wi-Fi network is 'School' (02:00:00:00:00:99)): "
                                "trustedNetworkActive cleared") != std::string::npos;
    })) << daemonLog();
    // What was switched off for Home is back on, by the daemon.
    EXPECT_TRUE(waitFor([&] { return enabled("dnsProxy.json") && enabled("transparentProxy.json"); })) << daemonLog();
    EXPECT_EQ(readAll(root / "etc/resolv.conf").rfind("# Managed by ferrow-helper", 0), 0u);
    EXPECT_TRUE(waitFor([&] {
        return daemonLog().find("Trusted network left: switched the transparentProxy configuration back on") !=
               std::string::npos;
    })) << daemonLog();
    EXPECT_FALSE(fs::exists(support() / "trust-paused-configurations.json"));
    const auto calls = changingCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "start quenmark.Tolvane2.contentfilter.service"), calls.end());

    // On the new network the helper refuses "off", even with the flag set
    // again behind the daemon's back.
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    waitForChild(daemon);
    daemon = -1;
    writeConfig({{"filteringEnabled", true}, {"trustedNetworkActive", true}});
    auto ran = helper("save-configuration", recordInput(switchedOff(Record::dnsProxyDefault())));
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find("protection is on and no trusted network is connected (the connected Wi-Fi network is "
                           "'School' (02:00:00:00:00:99))"),
              std::string::npos)
        << ran.err;
    EXPECT_TRUE(enabled("dnsProxy.json"));
}

namespace {

using TrustedAccessPointTest = TrustedNetworkMonitorTest;

}  // namespace

// The parent trusts Home from the application (by its name, without a BSSID)
// while on it, and the settings are locked; a phone's hotspot named Home is a
// second access point with that name. Neither the daemon nor the helper,
// which an active user may run without a password, trusts it.
TEST_F(TrustedAccessPointTest, AHotspotNamedLikeTheTrustedNetworkIsNotTrustedWhileLocked) {
    const char* const hotspotBssid = "02:00:00:00:00:66";
    const std::string refusal = "the access point 02:00:00:00:00:66 of 'Home' was not confirmed with the PIN";
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    writeConfig({{"filteringEnabled", true}});
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    const std::string home = networkManager->associate(wifiDevice, "home", "Home", homeBssid);
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_EQ(ctl({"setLoggingLevel", "2"}).value("success", false), true);
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);
    ASSERT_EQ(ctl({"addTrustedNetwork", "Home", "null", pin}).value("success", false), true);
    EXPECT_EQ(ctl({"getTrustedNetworks"})["networks"],
              json::parse(R"([{"ssid": "Home", "enabled": true, "accessPoints": ["AA:BB:CC:DD:EE:01"]}])"));

    const std::string hotspot = networkManager->associate(wifiDevice, "hotspot", "Home", hotspotBssid);
    json report = ctl({"reportCurrentNetwork", "Home", "null", "false"});
    EXPECT_EQ(report.value("trusted", true), false) << report.dump();
    EXPECT_FALSE(trustedNetworkActive());
    EXPECT_TRUE(waitFor([&] {
        return daemonLog().find("Network 'Home' not trusted while locked: " + refusal) != std::string::npos;
    })) << daemonLog();
    EXPECT_EQ(ctl({"setFilteringEnabled", "false", "true"}).value("success", true), false);

    // The parent's access point is trusted.
    networkManager->setActiveAccessPoint(wifiDevice, home);
    EXPECT_EQ(ctl({"reportCurrentNetwork", "Home", "null", "false"}).value("trusted", false), true);
    ASSERT_EQ(ctl({"clearTrustedNetworkFlag"}).value("success", false), true);
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    waitForChild(daemon);
    daemon = -1;

    // The helper, with the flag set behind the daemon's back, reads the same.
    writeConfig({{"filteringEnabled", true}, {"trustedNetworkActive", true}});
    networkManager->setActiveAccessPoint(wifiDevice, hotspot);
    auto ran = helper("save-configuration", recordInput(switchedOff(Record::dnsProxyDefault())));
    EXPECT_EQ(ran.status, 2) << ran.err;
    EXPECT_NE(ran.err.find("protection is on and no trusted network is connected (" + refusal + ")"), std::string::npos)
        << ran.err;
    EXPECT_TRUE(enabled("dnsProxy.json"));
    networkManager->setActiveAccessPoint(wifiDevice, home);
    ran = helper("save-configuration", recordInput(switchedOff(Record::dnsProxyDefault())));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(readAll(root / "etc/resolv.conf"), "nameserver 192.0.2.1\n");
}
