/*
 * Drives NetworkWiFiDetector through a fake backend, a manual clock and recording service
 * callbacks, so that timing and daemon answers are in the test's hands. A backend signal leads,
 * after a 2 s quiet period, to a report of the current SSID; the report waits in a queue until the
 * test answers it, and the answer decides whether the managers are paused or resumed. Tests change
 * the backend's values first and signal afterwards, because the detector reads them when told of a
 * change. The later tests cover path types, location permission and the filtering of scan results.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/core/foundation/ManualClock.h"
#include "app/core/networks/NetworkWiFiDetector.h"
#include "support/TestLogger.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;

class FakeWifiBackend : public WifiBackend {
public:
    // Starts switched on but joined to no network, so a plain start() has nothing to report.
    Interface current{true, true, std::nullopt, std::nullopt, false};
    Path currentPath{true, true, false, false};
    // An empty list is a scan that worked and found nothing; nullopt is a scan that failed.
    std::optional<std::vector<AccessPoint>> scanResult = std::vector<AccessPoint>{};
    bool hasReading = true;

    Interface wifiInterface() const override { return current; }
    Path path() const override { return currentPath; }
    bool isReady() const override { return hasReading; }
    void scan(ScanDone done) override { done(scanResult); }
    void start() override {
        // Emitted from inside start(), so the detector hears it only if it connected to the signal
        // before starting the backend.
        if (hookUpFailure) emit ssidMonitoringFailed(*hookUpFailure);
    }
    void stop() override {}
    // Set: start() cannot hook up the SSID events.
    std::optional<QString> hookUpFailure;

    // Sets name and access point together and signals at once. Tests that need a new name without
    // an SSID event assign `current.ssid` directly instead.
    void join(std::optional<QString> ssid) {
        current.ssid = std::move(ssid);
        current.bssid = current.ssid ? std::optional(QStringLiteral("aa:bb:cc:dd:ee:ff")) : std::nullopt;
        emit ssidChanged();
    }
    // Switching off also drops the name, and switching on does not bring it back. The signal is
    // the path one, so this exercises a different route into the detector than join().
    void power(bool on) {
        current.powered = on;
        if (!on) current.ssid.reset();
        emit pathChanged();
    }
};

struct WiFiDetectorTest : ::testing::Test {
    struct Report {
        QString ssid;
        std::optional<QString> bssid;
        std::function<void(DaemonResult<TrustedNetworkResult>)> done;
    };

    ManualClock clock;
    FakeWifiBackend backend;
    test::TestLogger log;
    // Reports still waiting for an answer, oldest first. `reported` keeps the names for good, so
    // it shows the whole history after answers have emptied this queue.
    std::deque<Report> reports;
    std::vector<QString> reported;
    int enables = 0;
    int disables = 0;
    bool staleFlag = false;
    int clears = 0;
    // Declared last and so destroyed first, while the clock, backend and log handed to it still
    // exist.
    std::unique_ptr<NetworkWiFiDetector> detector;

    void SetUp() override {
        NetworkWiFiDetector::Services services;
        services.reportCurrentNetwork = [this](const QString& ssid, std::optional<QString> bssid, bool,
                                               std::function<void(DaemonResult<TrustedNetworkResult>)> done) {
            reported.push_back(ssid);
            reports.push_back({ssid, bssid, std::move(done)});
        };
        services.clearTrustedNetworkFlag = [this](std::function<void(DaemonAck)> done) {
            ++clears;
            // Answers within the call, so a test sees the outcome without advancing the clock.
            done(std::monostate{});
        };
        services.trustedNetworkActive = [this] { return staleFlag; };
        services.enableManagers = [this] { ++enables; };
        services.disableManagers = [this] { ++disables; };
        detector = std::make_unique<NetworkWiFiDetector>(backend, clock, services, log.logger);
    }

    // Needs a waiting report, since front() on an empty deque is undefined. The entry is taken off
    // before its callback runs because the callback can queue another report, as happens when the
    // network changed in the meantime.
    void answer(bool trusted) {
        Report next = std::move(reports.front());
        reports.pop_front();
        next.done(TrustedNetworkResult{trusted});
    }
    void start() {
        detector->startMonitoring();
        // Advancing by zero runs what is due immediately, so the first report is already queued
        // when this returns, provided the backend is ready and names a network.
        clock.advance(0ms);
    }
};

// Each join restarts the wait. With joins at 0, 1 and 2 s the report falls due at 4 s: nothing at
// 3.999 s, then Office alone. Cafe and Home were left before their wait ended and are not
// reported.
TEST_F(WiFiDetectorTest, ABurstOfEventsGivesOneReportTwoSecondsAfterTheLast) {
    start();
    EXPECT_TRUE(reported.empty());
    backend.join(QStringLiteral("Cafe"));
    clock.advance(1s);
    backend.join(QStringLiteral("Home"));
    clock.advance(1s);
    backend.join(QStringLiteral("Office"));
    clock.advance(1999ms);
    EXPECT_TRUE(reported.empty());
    clock.advance(1ms);
    ASSERT_EQ(reported, std::vector<QString>{QStringLiteral("Office")});
    EXPECT_FALSE(reports.front().bssid);  // trust is keyed by the name alone
    answer(false);
    backend.join(QStringLiteral("Office"));  // roaming: the same SSID is not reported again
    clock.advance(5s);
    EXPECT_EQ(reported.size(), 1u);
}

// SSID events that cannot be followed are logged; path updates still bring
// the new network to the daemon.
TEST_F(WiFiDetectorTest, AFailedSsidHookUpIsLoggedAndPathUpdatesStillReport) {
    backend.hookUpFailure = QStringLiteral("no D-Bus connection");
    backend.current.ssid = QStringLiteral("Home");
    start();
    EXPECT_TRUE(log.sink->contains(platform::LogLevel::error, "Failed to start SSID monitoring: no D-Bus connection"))
        << log.all();
    const std::string lines = log.all();
    // The backend fails inside its own start(), so the failure must be logged ahead of the line
    // that says monitoring started.
    EXPECT_LT(lines.find("Failed to start SSID monitoring"), lines.find("WiFi monitoring started"));
    ASSERT_EQ(reported, std::vector<QString>{QStringLiteral("Home")});
    answer(false);

    // Assigned directly instead of through join(), so no SSID event is sent and the path update
    // alone has to reveal the new name.
    backend.current.ssid = QStringLiteral("Office");
    emit backend.pathChanged();
    clock.advance(2s);
    EXPECT_EQ(reported, (std::vector<QString>{QStringLiteral("Home"), QStringLiteral("Office")}));

    // Once monitoring has stopped, a late failure is nobody's concern.
    detector->stopMonitoring();
    emit backend.ssidMonitoringFailed(QStringLiteral("late"));
    EXPECT_FALSE(log.contains("Failed to start SSID monitoring: late"));
}

// Until the backend has a reading, its values mean "unknown", not "no network". Waiting 5 s goes
// well past the 2 s quiet period, which shows that the evaluation is held back and not merely
// delayed.
TEST_F(WiFiDetectorTest, TheFirstEvaluationWaitsForTheBackendsFirstReading) {
    backend.hasReading = false;
    backend.current = {};
    start();
    clock.advance(5s);
    EXPECT_TRUE(reported.empty());
    EXPECT_FALSE(log.contains("No SSID detected"));  // nothing judged from values not read yet
    backend.current = {true, true, QStringLiteral("Home"), std::nullopt, false};
    backend.hasReading = true;
    // The values and the ready flag are set before this signal because the detector reads them in
    // response. isOnWiFi() is right immediately, while the report still needs the clock to run.
    emit backend.ready();
    EXPECT_TRUE(detector->isOnWiFi());
    clock.advance(0ms);  // at once, not 2 s later
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("Home")});
}

// The managers are called on a change of state, not on each answer: A pauses them, and B, also
// trusted, leaves both counts as they were. Losing Wi-Fi then resumes them a single time.
TEST_F(WiFiDetectorTest, TrustedToTrustedKeepsTheManagersOffThenWifiOffTurnsThemOnOnce) {
    backend.current.ssid = QStringLiteral("A");
    start();
    answer(true);
    EXPECT_EQ(disables, 1);
    EXPECT_TRUE(detector->extensionsDisabledForTrust());
    backend.join(QStringLiteral("B"));
    clock.advance(2s);
    answer(true);
    EXPECT_EQ(disables, 1);
    EXPECT_EQ(enables, 0);

    backend.power(false);
    EXPECT_FALSE(detector->isOnWiFi());
    // The visible values follow the power change at once; only the decision about the managers
    // waits out the 2 s, so a brief drop need not toggle them.
    EXPECT_FALSE(detector->currentSSID());
    clock.advance(1999ms);
    EXPECT_EQ(enables, 0);
    clock.advance(1ms);
    EXPECT_EQ(enables, 1);
    EXPECT_FALSE(detector->isTrustedNetwork());
    clock.advance(10s);
    EXPECT_EQ(enables, 1);
}

TEST_F(WiFiDetectorTest, AListChangeReportsAtOnce) {
    backend.current.ssid = QStringLiteral("Home");
    start();
    answer(true);
    // The name is still Home and the clock does not move, yet a second report goes out. A list
    // change bypasses both the quiet period and the rule against reporting the same name twice,
    // because the old answer may no longer hold.
    detector->handleTrustedNetworksChanged();
    ASSERT_EQ(reported.size(), 2u);
    answer(false);  // removed from the list
    EXPECT_EQ(enables, 1);
    EXPECT_FALSE(detector->extensionsDisabledForTrust());
}

TEST_F(WiFiDetectorTest, ALateTrustedAnswerForAnOldNetworkIsIgnored) {
    backend.current.ssid = QStringLiteral("Home");
    start();
    backend.join(QStringLiteral("Airport"));  // the machine moves before the daemon answers
    // This answers the report for Home, while the backend already names Airport. It must not pause
    // the managers; its arrival instead sends the report for Airport straight away, without
    // waiting for the 2 s timer.
    answer(true);
    EXPECT_EQ(disables, 0);
    EXPECT_FALSE(detector->isTrustedNetwork());
    ASSERT_EQ(reported, (std::vector<QString>{QStringLiteral("Home"), QStringLiteral("Airport")}));
    answer(false);
    EXPECT_EQ(disables, 0);
    clock.advance(2s);  // the debounced evaluation finds it already reported
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(WiFiDetectorTest, FailedReportIsTheSafeDefault) {
    backend.current.ssid = QStringLiteral("Home");
    start();
    answer(true);
    detector->handleTrustedNetworksChanged();
    // Taken from the queue by hand because answer() can only deliver a successful result. The
    // managers were paused by the trusted answer before, so the failure has something to undo: no
    // answer counts as not trusted.
    Report next = std::move(reports.front());
    reports.pop_front();
    next.done(DaemonClientError::replyDropped(QStringLiteral("no reply within 30 s")));
    EXPECT_EQ(enables, 1);
    EXPECT_FALSE(detector->isTrustedNetwork());
    EXPECT_TRUE(log.contains("safe default: enable"));
}

TEST_F(WiFiDetectorTest, StoppingWhilePausedTurnsTheManagersOnOnce) {
    backend.current.ssid = QStringLiteral("Home");
    start();
    answer(true);
    detector->stopMonitoring();
    EXPECT_EQ(enables, 1);
    EXPECT_FALSE(detector->extensionsDisabledForTrust());
    // The second stop finds nothing paused, so it must not resume the managers again.
    detector->stopMonitoring();
    EXPECT_EQ(enables, 1);
    // An answer still on its way after the stop changes nothing.
    start();
    detector->handleTrustedNetworksChanged();
    ASSERT_EQ(reports.size(), 1u);
    detector->stopMonitoring();
    answer(true);
    // Still 1 from the first run: the trusted answer came after the stop, and acting on it would
    // leave the managers paused with no monitoring to resume them.
    EXPECT_EQ(disables, 1);
    EXPECT_FALSE(detector->extensionsDisabledForTrust());
}

TEST_F(WiFiDetectorTest, StaleFlagIsClearedOnlyWhenSet) {
    int done = 0;
    detector->recoverStaleTrustedNetworkFlag([&] { ++done; });
    EXPECT_EQ(clears, 0);
    staleFlag = true;
    detector->recoverStaleTrustedNetworkFlag([&] { ++done; });
    EXPECT_EQ(clears, 1);
    // The callback runs in both cases, with or without a flag to clear, so a caller can safely
    // continue its startup from it.
    EXPECT_EQ(done, 2);
}

TEST_F(WiFiDetectorTest, PathTypes) {
    struct Case {
        WifiBackend::Path path;
        bool powered;
        NetworkType type;
    };
    // The path flags read, in order: satisfied, Wi-Fi, wired, cellular. Rows three and four share
    // one path and differ only in power, which moves the result from wifiAndEthernet to ethernet.
    const std::vector<Case> cases = {
        {{true, true, true, false}, true, NetworkType::wifiAndEthernet},
        {{true, true, false, false}, true, NetworkType::wifi},
        {{true, false, true, false}, true, NetworkType::wifiAndEthernet},  // a powered Wi-Fi counts
        {{true, false, true, false}, false, NetworkType::ethernet},
        {{true, false, false, true}, false, NetworkType::cellular},
        {{false, false, false, false}, false, NetworkType::unknown},
    };
    start();
    for (const Case& c : cases) {
        backend.currentPath = c.path;
        // Comes after the path is set, since its signal makes the detector read both. The clock
        // stays still, so the type is updated without the quiet period.
        backend.power(c.powered);
        EXPECT_EQ(detector->networkType(), c.type) << rawValue(c.type).toStdString();
        EXPECT_EQ(detector->hasNetworkPath(), c.path.satisfied);
        // Follows the interface's power and not the path: row three has no Wi-Fi in its path and
        // still counts as on Wi-Fi.
        EXPECT_EQ(detector->isOnWiFi(), c.powered);
    }
    EXPECT_EQ(networkTypeFromRawValue(QStringLiteral("Wi-Fi + Ethernet")), NetworkType::wifiAndEthernet);
    // Parsing takes the exact text form; the enumerator's spelling is not accepted.
    EXPECT_EQ(networkTypeFromRawValue(QStringLiteral("wifi")), std::nullopt);
}

// A permission the test grants and withdraws.
class FakeAuthorizer : public LocationAuthorizer {
public:
    // Keeps a reference, so assigning the test's own variable changes the next status() answer.
    // Nothing is signalled; the test calls the detector's handler itself.
    explicit FakeAuthorizer(LocationAuthStatus& status) : status_(status) {}
    LocationAuthStatus status() const override { return status_; }
    void requestWhenInUseAuthorization() override { ++requests; }
    int requests = 0;

private:
    LocationAuthStatus& status_;
};

TEST_F(WiFiDetectorTest, ALocationGrantReadsTheNetworkAgainAndSaysWhatItSees) {
    LocationAuthStatus status = LocationAuthStatus::notDetermined;
    auto authorizer = std::make_unique<FakeAuthorizer>(status);
    // Taken before ownership passes to the detector. Moving the unique_ptr leaves the object where
    // it is, so the reference stays good as long as the detector keeps it.
    FakeAuthorizer& asked = *authorizer;
    NetworkWiFiDetector::Services services;
    services.reportCurrentNetwork = [this](const QString& ssid, std::optional<QString>, bool,
                                           std::function<void(DaemonResult<TrustedNetworkResult>)> done) {
        reported.push_back(ssid);
        // Answers on the spot, so `reports` stays empty in this test and answer() has nothing to
        // take.
        done(TrustedNetworkResult{false});
    };
    detector = std::make_unique<NetworkWiFiDetector>(backend, clock, services, log.logger, std::move(authorizer));
    start();
    EXPECT_EQ(asked.requests, 1);  // not determined: asked once at the start

    // Granted while the interface names its network: read again and told.
    backend.current.ssid = QStringLiteral("Home");
    status = LocationAuthStatus::authorizedWhenInUse;
    detector->handleLocationAuthorizationChanged();
    EXPECT_EQ(detector->locationStatus(), LocationAuthStatus::authorizedWhenInUse);
    EXPECT_TRUE(log.contains("Location authorization changed: Authorized When In Use")) << log.all();
    EXPECT_TRUE(log.contains("Location granted \u2014 SSID readable: Home")) << log.all();
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("Home")});  // at once, no 2 s wait

    // Granted again, powered, but still no name: the entitlement line, and the no-SSID path.
    backend.current.ssid.reset();
    status = LocationAuthStatus::authorizedAlways;
    // Emptied so that the checks below see only what this change logs and cannot match lines from
    // the earlier grant.
    log.sink->clear();
    detector->handleLocationAuthorizationChanged();
    const auto lines = log.sink->messages();
    // Compares whole messages, because a substring search for "Authorized" would also match
    // "Authorized When In Use".
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Location authorization changed: Authorized"), lines.end())
        << log.all();
    EXPECT_TRUE(log.sink->contains(platform::LogLevel::error, "Location granted but SSID still nil \u2014 wifi-info entitlement may be missing"))
        << log.all();
    EXPECT_TRUE(log.contains("No SSID detected - extensions enabled")) << log.all();

    // Denied: only the change is logged; the network values stay.
    status = LocationAuthStatus::denied;
    backend.current.ssid = QStringLiteral("Cafe");
    log.sink->clear();
    detector->handleLocationAuthorizationChanged();
    EXPECT_EQ(log.sink->messages().size(), 1u) << log.all();
    EXPECT_TRUE(log.contains("Location authorization changed: Denied")) << log.all();
    // Still empty from the previous step, although the interface now names Cafe: a denial does not
    // trigger a new reading.
    EXPECT_FALSE(detector->currentSSID());
    EXPECT_EQ(reported.size(), 1u);
}

TEST(LocationAuthStatusTest, TextFormAndBack) {
    struct Case {
        LocationAuthStatus status;
        const char* text;
        bool authorized;
    };
    for (const Case& c : std::vector<Case>{{LocationAuthStatus::notDetermined, "Not Determined", false},
                                           {LocationAuthStatus::restricted, "Restricted", false},
                                           {LocationAuthStatus::denied, "Denied", false},
                                           {LocationAuthStatus::authorizedAlways, "Authorized", true},
                                           {LocationAuthStatus::authorizedWhenInUse, "Authorized When In Use", true}}) {
        EXPECT_EQ(rawValue(c.status), QString::fromUtf8(c.text));
        EXPECT_EQ(locationAuthStatusFromRawValue(QString::fromUtf8(c.text)), c.status) << c.text;
        EXPECT_EQ(isAuthorized(c.status), c.authorized) << c.text;
    }
    // Near misses in case, trailing space and wording all give nullopt: the text must match
    // exactly and is neither trimmed nor folded.
    for (const char* other : {"", "authorized", "Authorized ", "Not determined", "Unknown"}) {
        EXPECT_EQ(locationAuthStatusFromRawValue(QString::fromUtf8(other)), std::nullopt) << other;
    }
}

// Entries without a name are dropped, repeated names are merged, and the rest is sorted strongest
// first. Were the stronger Home entry (-40) kept, Home would come before Corp (-60); it keeps -70
// and comes after. Home and Old tie at -70 and appear in what is both their scan order and their
// alphabetical order. One set security flag is enough for the first result flag, while the second
// follows the first input flag alone.
TEST_F(WiFiDetectorTest, ScanTable) {
    using AP = WifiBackend::AccessPoint;
    backend.scanResult = std::vector<AP>{
        {QStringLiteral("Open"), -80, false, false, false},
        {QStringLiteral("Corp"), -60, true, true, false},  // WPA2 Personal and Enterprise
        {std::nullopt, -30, false, true, false},
        {QStringLiteral(""), -30, false, true, false},
        {QStringLiteral("Home"), -70, false, true, false},
        {QStringLiteral("Home"), -40, true, false, false},  // a second access point: the first one wins
        {QStringLiteral("Old"), -70, false, false, true},
    };
    std::vector<NearbyNetwork> nearby;
    detector->scanForNearbyNetworks([&](std::vector<NearbyNetwork> found) { nearby = std::move(found); });
    const std::vector<NearbyNetwork> expected = {
        {QStringLiteral("Corp"), -60, true, true},
        {QStringLiteral("Home"), -70, true, false},
        {QStringLiteral("Old"), -70, true, false},
        {QStringLiteral("Open"), -80, false, false},
    };
    EXPECT_EQ(nearby, expected);

    backend.scanResult.reset();  // a failed scan
    // Filled beforehand so that an empty list proves the callback ran with no networks; had it not
    // been called, the old entries would remain.
    nearby = expected;
    detector->scanForNearbyNetworks([&](std::vector<NearbyNetwork> found) { nearby = std::move(found); });
    EXPECT_TRUE(nearby.empty());
}

}  // namespace
}  // namespace ferrow::app
