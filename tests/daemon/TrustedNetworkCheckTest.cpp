// Whether the Wi-Fi devices show a trusted network, for every device of the
// machine: while locked each one must be on an access point stored under
// parental control, since protection pauses for the whole machine.

#include "daemon/TrustedNetworkCheck.h"

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "support/TempDir.h"

namespace ferrow::daemon {
namespace {

using Reading = TrustedNetworkCheck::Reading;
using test::CapturedDaemonLog;
using test::TempDir;

// Stored in capitals; one row below reports the same access point in small letters and has to
// match.
const std::string homeRouter = "AA:00:00:00:00:01";
const std::string schoolRouter = "AA:00:00:00:00:09";
// Stored for no network. The tests let it appear under the names Home and Office, as a hotspot can
// carry any name.
const std::string phoneHotspot = "AA:00:00:00:00:66";

// The order of the members matters: approvals needs the directory and the log, and check needs
// approvals.
struct TrustedNetworkCheckTest : ::testing::Test {
    TempDir dir;
    CapturedDaemonLog captured;
    TrustedNetworkApprovals approvals{dir.path(), captured.log};
    TrustedNetworkCheck check{approvals};
    shared::DaemonConfig config;

    void SetUp() override {
        // Home and School confirmed with the PIN on one access point each;
        // Cafe approved by its name only; Office trusted but never approved.
        config.trustedNetworks = {{"Home", std::nullopt, true, {homeRouter}},
                                  {"School", std::nullopt, true, {schoolRouter}},
                                  {"Cafe", std::nullopt, true, {}},
                                  {"Office", std::nullopt, true, {"AA:00:00:00:00:0F"}}};
        // Approvals are kept apart from the configuration. Office has an enabled entry with a
        // stored access point there but no approval, so it shows that the entry alone does not
        // count while locked.
        for (const char* ssid : {"Home", "School", "Cafe"}) ASSERT_TRUE(approvals.setApproved(ssid, true));
    }
};

// Each row gives the devices, the network a report names, if any, and the expected objection; no
// objection means that protection may pause. One device that fails is enough for an objection,
// whatever its position.
TEST_F(TrustedNetworkCheckTest, WhileLockedEveryWifiDeviceMustBeOnAStoredAccessPoint) {
    struct Row {
        std::string name;
        std::vector<platform::WifiNetworkReader::AccessPoint> devices;
        std::optional<std::string> ssid;  // the network named by a report
        std::optional<std::string> problem;
    };
    // The wording depends on the other devices. If at least one is on a trusted network, the text
    // names the device that spoils it; if none is, it lists all connected networks. A network
    // named by the report but found on no device also leads to that list.
    const std::vector<Row> rows = {
        {"one device at home", {{"Home", homeRouter}}, std::nullopt, std::nullopt},
        {"one device at home, named", {{"Home", homeRouter}}, "Home", std::nullopt},
        {"two devices on the same access point", {{"Home", homeRouter}, {"Home", "aa:00:00:00:00:01"}}, "Home",
         std::nullopt},
        {"two devices on two confirmed networks", {{"Home", homeRouter}, {"School", schoolRouter}}, "Home",
         std::nullopt},
        {"the second device on an untrusted network",
         {{"Home", homeRouter}, {"Guest", "AA:00:00:00:00:42"}},
         "Home",
         "another Wi-Fi device is connected to 'Guest' (AA:00:00:00:00:42), which is not a trusted network"},
        {"the first device on an untrusted network",
         {{"Guest", "AA:00:00:00:00:42"}, {"Home", homeRouter}},
         std::nullopt,
         "another Wi-Fi device is connected to 'Guest' (AA:00:00:00:00:42), which is not a trusted network"},
        {"the second device on a hotspot named like home",
         {{"Home", homeRouter}, {"Home", phoneHotspot}},
         "Home",
         "the access point " + phoneHotspot + " of 'Home' was not confirmed with the PIN"},
        {"the second device on a network trusted by its name only",
         {{"Home", homeRouter}, {"Cafe", "AA:00:00:00:00:07"}},
         std::nullopt,
         "'Cafe' is trusted by its name only, which counts while locked once confirmed with the PIN on that "
         "network"},
        {"the second device on a network never approved",
         {{"Home", homeRouter}, {"Office", "AA:00:00:00:00:0F"}},
         std::nullopt,
         "another Wi-Fi device is connected to 'Office' (AA:00:00:00:00:0F), which is not a trusted network"},
        {"the named network on no device",
         {{"School", schoolRouter}},
         "Home",
         "the connected Wi-Fi network is 'School' (" + schoolRouter + ")"},
        {"no device on a trusted network",
         {{"Guest", "AA:00:00:00:00:42"}, {"Office", "AA:00:00:00:00:0F"}},
         std::nullopt,
         "the connected Wi-Fi network is 'Guest' (AA:00:00:00:00:42), 'Office' (AA:00:00:00:00:0F)"},
        {"no device connected", {}, std::nullopt, "no Wi-Fi network is connected"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Reading reading{true, row.devices, {}};
        // The second argument says that parental control is locked. No value is returned when
        // there is nothing to object to.
        EXPECT_EQ(check.problem(config, true, row.ssid, std::nullopt, reading), row.problem);
    }
    // A network switched off counts on no device.
    config.trustedNetworks[1].enabled = false;
    const Reading homeAndSchool{true, {{"Home", homeRouter}, {"School", schoolRouter}}, {}};
    EXPECT_EQ(check.problem(config, true, std::nullopt, std::nullopt, homeAndSchool),
              "another Wi-Fi device is connected to 'School' (" + schoolRouter + "), which is not a trusted network");
}

// Unlocked the name decides, as for the application's reports: one device on
// an enabled trusted network is enough.
TEST_F(TrustedNetworkCheckTest, UnlockedOneDeviceOnATrustedNameIsEnough) {
    // Office was never approved, and this access point is not stored for it. Both would count
    // against it while locked; unlocked, neither does.
    const Reading twoDevices{true, {{"Guest", "AA:00:00:00:00:42"}, {"Office", phoneHotspot}}, {}};
    EXPECT_EQ(check.problem(config, false, std::nullopt, std::nullopt, twoDevices), std::nullopt);
    EXPECT_EQ(check.problem(config, false, "Office", std::nullopt, twoDevices), std::nullopt);
    // Home is trusted, but no device is connected to it. A network named by a report has to be
    // among the connected ones even when unlocked.
    EXPECT_EQ(check.problem(config, false, "Home", std::nullopt, twoDevices),
              "the connected Wi-Fi network is 'Guest' (AA:00:00:00:00:42), 'Office' (" + phoneHotspot + ")");
    // With a failed reading there is nothing to compare. Unlocked that is no objection; locked, in
    // the next check, it is one, and the text passes on the reader's error.
    EXPECT_EQ(check.problem(config, false, std::nullopt, std::nullopt, Reading{false, {}, "no bus"}), std::nullopt);
    EXPECT_EQ(check.problem(config, true, std::nullopt, std::nullopt, Reading{false, {}, "no bus"}),
              "cannot read the current Wi-Fi network (no bus)");
}

}  // namespace
}  // namespace ferrow::daemon
