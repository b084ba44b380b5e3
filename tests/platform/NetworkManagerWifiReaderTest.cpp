// The NetworkManager reader against python3-dbusmock's NetworkManager
// template on a private bus that the test starts.

#include "platform/NetworkManagerWifiReader.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/NetworkManagerMock.h"
#include "support/TempDir.h"

using ferrow::platform::NetworkManagerWifiReader;
using ferrow::platform::WifiNetworkReader;
using ferrow::test::NetworkManagerMock;
using AccessPoints = std::vector<WifiNetworkReader::AccessPoint>;

namespace {

// GoogleTest builds a new fixture for each test, so each gets its own mock, and devices added in
// one test can't show up in another.
class NetworkManagerWifiReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests can use `mock` without
        // checking it for null.
        if (auto reason = NetworkManagerMock::unavailableReason()) GTEST_SKIP() << reason->c_str();
        mock = std::make_unique<NetworkManagerMock>();
    }

    std::unique_ptr<NetworkManagerMock> mock;
};

}  // namespace

TEST_F(NetworkManagerWifiReaderTest, ReadsTheActiveAccessPointOfEveryWifiDevice) {
    // NetworkManager is started here and not in SetUp because the other test needs a bus on which
    // it is absent.
    mock->startNetworkManager();
    NetworkManagerWifiReader reader(mock->address());
    auto reading = reader.activeAccessPoints();
    EXPECT_TRUE(reading.available) << reading.problem;
    // An empty list with `available` true means the service answered and no adapter is associated;
    // a failure to ask is told apart by `available` alone.
    EXPECT_EQ(reading.accessPoints, AccessPoints{});

    // A Wi-Fi device that sees networks but is associated with none, and a wired one.
    const auto wlan0 = mock->addWifiDevice("wlan0");
    mock->addAccessPoint(wlan0, "seen", "Neighbour", "02:00:00:00:00:01");
    mock->addEthernetDevice("eth0");
    reading = reader.activeAccessPoints();
    EXPECT_TRUE(reading.available) << reading.problem;
    EXPECT_EQ(reading.accessPoints, AccessPoints{});

    mock->associate(wlan0, "home", "Home Network", "AA:BB:CC:DD:EE:01");
    // The same reader is asked again after each change, so an answer kept from an earlier call
    // would fail here.
    EXPECT_EQ(reader.activeAccessPoints().accessPoints, (AccessPoints{{"Home Network", "AA:BB:CC:DD:EE:01"}}));

    // A second adapter on another network; SSIDs are bytes, not text.
    const auto wlan1 = mock->addWifiDevice("wlan1");
    mock->associate(wlan1, "cafe", "Caf\xc3\xa9 \xe2\x98\x95", "AA:BB:CC:DD:EE:02");
    reading = reader.activeAccessPoints();
    // The order in which devices are reported is not part of what is checked, so the list is
    // sorted by BSSID: the one ending in 01 comes before the one ending in 02.
    std::sort(reading.accessPoints.begin(), reading.accessPoints.end(),
              [](const auto& a, const auto& b) { return a.bssid < b.bssid; });
    EXPECT_EQ(reading.accessPoints, (AccessPoints{{"Home Network", "AA:BB:CC:DD:EE:01"},
                                                  {"Caf\xc3\xa9 \xe2\x98\x95", "AA:BB:CC:DD:EE:02"}}));

    // "/" is the D-Bus object path that NetworkManager uses for "none". Both adapters still exist,
    // yet neither may add an entry, not even a blank one.
    mock->setActiveAccessPoint(wlan0, "/");
    mock->setActiveAccessPoint(wlan1, "/");
    reading = reader.activeAccessPoints();
    EXPECT_TRUE(reading.available);
    EXPECT_EQ(reading.accessPoints, AccessPoints{});
}

TEST_F(NetworkManagerWifiReaderTest, NoServiceOrNoBusIsUnavailable) {
    // A bus without NetworkManager on it.
    auto reading = NetworkManagerWifiReader(mock->address()).activeAccessPoints();
    EXPECT_FALSE(reading.available);
    EXPECT_NE(reading.problem.find("NetworkManager did not answer"), std::string::npos) << reading.problem;
    EXPECT_TRUE(reading.accessPoints.empty());

    // No bus at all.
    ferrow::test::TempDir empty;
    // The path lies in a fresh directory where nothing creates a socket, so connecting itself
    // fails, which gives a different message from a bus that lacks the service.
    const std::string address = "unix:path=" + empty.file("no-bus");
    reading = NetworkManagerWifiReader(address).activeAccessPoints();
    EXPECT_FALSE(reading.available);
    EXPECT_NE(reading.problem.find("cannot connect to the system bus at " + address), std::string::npos)
        << reading.problem;
}
