/*
 * Tests the Wi-Fi backend against a mocked NetworkManager on a private D-Bus bus. The fixture and
 * the backend share one named connection: the fixture changes the mock's devices and access points
 * through it, and the backend reads them. A test usually starts the mock, adds a device and access
 * points, activates one and then starts the backend. Changes arrive asynchronously, so the tests
 * spin the event loop until a signal or a reading shows them. The conversions of signal strength
 * and network names are tested at the end without a bus.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/linux/NetworkManagerWifiBackend.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestDbusMock.h"
#include "support/TestLogger.h"
#include "support/TestSessionBus.h"

namespace ferrow::app {
namespace {

using test::spinFor;
using test::spinUntil;
using namespace std::chrono_literals;

const QString wireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
// Single bits that can be combined in one access point's security value: 0x200 | 0x100 is 0x300,
// which stands for both kinds at once.
constexpr uint keyManagement8021X = 0x200;
constexpr uint keyManagementPsk = 0x100;

// NetworkManager's python3-dbusmock template on a private bus the test starts.
class NetworkManagerWifiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, so it has to
        // cope with pointers that were never filled.
        if (!test::TestSessionBus::available() || !test::TestDbusMock::available()) {
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        }
        bus = std::make_unique<test::TestSessionBus>(dir.path() / "bus");
        // Connecting by address under a name of its own keeps the test away from the desktop's
        // session bus and the real system bus.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName));
        ASSERT_TRUE(connection->isConnected());
    }

    void TearDown() override {
        // The backend goes first, while the connection and the service it uses still exist. Qt
        // closes a named connection only when no QDBusConnection object refers to it, so the
        // fixture's object is released before the disconnect. The name has to be freed because the
        // next test uses it again and would otherwise get the old connection back.
        backend.reset();
        mock.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // Kept out of SetUp so that a test can start the backend while no NetworkManager is on the
    // bus.
    void startNetworkManager() {
        mock = std::make_unique<test::TestDbusMock>(bus->address(), "networkmanager", "org.freedesktop.NetworkManager",
                                                    dir.path() / "mock.out");
    }

    // Calls dbusmock's control interface, which changes the mocked objects. Qt blocks here until
    // the reply without running the event loop. An error reply marks the test as failed but does
    // not end it.
    QDBusMessage call(const QString& path, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), path,
                                                              QStringLiteral("org.freedesktop.DBus.Mock"), method);
        message.setArguments(arguments);
        QDBusMessage reply = connection->call(message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": "
                                                            << reply.errorMessage().toStdString();
        return reply;
    }

    // Returns the new device's object path, which the other helpers take as their device argument.
    // The added property starts as "/", the path NetworkManager uses for no object.
    QString addWifiDevice() {
        const QString path = call(QStringLiteral("/org/freedesktop/NetworkManager"), QStringLiteral("AddWiFiDevice"),
                                  {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 100})
                                 .arguments()
                                 .value(0)
                                 .toString();
        // The template has no ActiveAccessPoint.
        call(path, QStringLiteral("AddProperty"),
             {wireless, QStringLiteral("ActiveAccessPoint"),
              QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath("/"))))});
        return path;
    }

    // Returns the access point's object path. D-Bus checks argument types strictly, so the numbers
    // are unsigned, and the strength is wrapped with fromValue to travel as a byte and not as an
    // int.
    QString addAccessPoint(const QString& device, const QString& name, const QString& ssid, const QString& bssid,
                           uchar strength, uint security) {
        return call(QStringLiteral("/org/freedesktop/NetworkManager"), QStringLiteral("AddAccessPoint"),
                    {device, name, ssid, bssid, 2u, 2437u, 54000u, QVariant::fromValue(strength), security})
            .arguments()
            .value(0)
            .toString();
    }

    void update(const QString& path, const QString& interface, const QVariantMap& properties) {
        call(path, QStringLiteral("UpdateProperties"), {interface, properties});
    }

    // The standard Set, which sends the standard PropertiesChanged (this
    // dbusmock's UpdateProperties cannot carry an object path).
    void activate(const QString& device, const QString& accessPoint) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), device,
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Set"));
        // Set takes a variant as its third argument, hence the QDBusVariant. The object path
        // inside it keeps its own D-Bus type, which a plain QString would lose.
        message.setArguments({wireless, QStringLiteral("ActiveAccessPoint"),
                              QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(accessPoint))))});
        const QDBusMessage reply = connection->call(message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    void startBackend() {
        backend = std::make_unique<NetworkManagerWifiBackend>(*connection, log.logger);
        // The spy is attached before start(), so the one ready signal cannot be missed.
        QSignalSpy ready(backend.get(), &WifiBackend::ready);
        backend->start();
        EXPECT_FALSE(backend->isReady());  // the first reading arrives later
        ASSERT_TRUE(spinUntil([&] { return backend->isReady(); }));
        EXPECT_EQ(ready.count(), 1);
    }

    // Adds the method "Stall" to the device: it answers once `release` exists.
    // The mock runs one call at a time, so every call after it waits too.
    void addStall(const QString& device, const std::filesystem::path& release) {
        // The loop looks for the file every 5 ms and gives up after 120 s, so a test that fails
        // before releasing it does not leave the mock stuck for good.
        const QString code = QStringLiteral(
                                 "import os, time\n"
                                 "deadline = time.time() + 120\n"
                                 "while not os.path.exists('%1') and time.time() < deadline:\n"
                                 "    time.sleep(0.005)\n")
                                 .arg(QString::fromStdString(release.string()));
        call(device, QStringLiteral("AddMethod"),
             {wireless, QStringLiteral("Stall"), QString(), QString(), code});
    }

    // Starts the stall without waiting for it.
    void stall(const QString& device) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), device,
                                                              wireless, QStringLiteral("Stall"));
        // The reply is not used. The time-out of 180 s is longer than the 120 s after which the
        // stall ends by itself.
        connection->asyncCall(message, 180'000);
    }

    const QString connectionName = QStringLiteral("nm-wifi-test");
    // The directory and the log are declared before everything that uses them, so they are
    // destroyed after it. The bus is not reset in TearDown and ends with the fixture, after the
    // backend, the mock and the connection are gone.
    test::TempDir dir;
    test::TestLogger log;
    std::unique_ptr<test::TestSessionBus> bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<test::TestDbusMock> mock;
    std::unique_ptr<NetworkManagerWifiBackend> backend;
};

TEST_F(NetworkManagerWifiTest, ReadsTheActiveAccessPointAndFollowsItsChanges) {
    startNetworkManager();
    const QString device = addWifiDevice();
    const QString home = addAccessPoint(device, QStringLiteral("ap1"), QStringLiteral("Home"),
                                        QStringLiteral("AA:BB:CC:00:00:01"), 50, keyManagement8021X);
    const QString cafe = addAccessPoint(device, QStringLiteral("ap2"), QStringLiteral("Cafe"),
                                        QStringLiteral("AA:BB:CC:00:00:02"), 100, keyManagementPsk);
    // Activated before the backend starts, so the very first reading already has to contain it.
    activate(device, home);
    startBackend();
    QSignalSpy hookUpFailures(backend.get(), &WifiBackend::ssidMonitoringFailed);
    WifiBackend::Interface wifi = backend->wifiInterface();
    EXPECT_TRUE(wifi.present);
    EXPECT_TRUE(wifi.powered);
    EXPECT_EQ(wifi.ssid, QStringLiteral("Home"));
    EXPECT_EQ(wifi.bssid, QStringLiteral("AA:BB:CC:00:00:01"));
    EXPECT_TRUE(wifi.isEnterprise);

    QSignalSpy ssidEvents(backend.get(), &WifiBackend::ssidChanged);
    activate(device, cafe);
    ASSERT_TRUE(spinUntil([&] { return ssidEvents.count() >= 1; }));
    // Waits on after the first event, so a second one for the same change would be counted too.
    spinFor(200ms);
    EXPECT_EQ(ssidEvents.count(), 1);
    wifi = backend->wifiInterface();
    EXPECT_EQ(wifi.ssid, QStringLiteral("Cafe"));
    EXPECT_FALSE(wifi.isEnterprise);

    // A name that is not UTF-8 is no name.
    update(cafe, accessPointInterface, {{QStringLiteral("Ssid"), QByteArray("\xff\xfe\x41")}});
    ASSERT_TRUE(spinUntil([&] { return ssidEvents.count() >= 2; }));
    // The byte 0xff occurs nowhere in valid UTF-8, so the name cannot be decoded. The BSSID is
    // withheld together with the name, although the access point still has one.
    EXPECT_FALSE(backend->wifiInterface().ssid);
    EXPECT_FALSE(backend->wifiInterface().bssid);

    // An active access point of the wrong type counts as none.
    update(device, wireless, {{QStringLiteral("ActiveAccessPoint"), QStringLiteral("/not/a/path")}});
    ASSERT_TRUE(spinUntil([&] { return ssidEvents.count() >= 3; }));
    EXPECT_FALSE(backend->wifiInterface().ssid);
    // Losing the access point does not take the interface away: the device is still there.
    EXPECT_TRUE(backend->wifiInterface().present);
    EXPECT_EQ(hookUpFailures.count(), 0);  // every watch was hooked up
}

TEST_F(NetworkManagerWifiTest, ScanListsTheAccessPointsInDbm) {
    startNetworkManager();
    const QString device = addWifiDevice();
    addAccessPoint(device, QStringLiteral("ap1"), QStringLiteral("Home"), QStringLiteral("AA:BB:CC:00:00:01"), 50,
                   keyManagement8021X | keyManagementPsk);
    addAccessPoint(device, QStringLiteral("ap2"), QStringLiteral("Open"), QStringLiteral("AA:BB:CC:00:00:02"), 0, 0);
    addAccessPoint(device, QStringLiteral("ap3"), QStringLiteral("Strong"), QStringLiteral("AA:BB:CC:00:00:03"), 100,
                   keyManagementPsk);
    startBackend();
    // The outer optional tells whether the callback has come, the inner one whether the scan
    // succeeded. An empty list would therefore still differ from a failed scan.
    std::optional<std::optional<std::vector<WifiBackend::AccessPoint>>> result;
    backend->scan([&](auto points) { result = std::move(points); });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    const auto& points = **result;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].ssid, QStringLiteral("Home"));
    // Strength is a percentage and is spread evenly from -100 to -40 dBm: 50 gives -100 + 50 * 0.6
    // = -70. The other two access points are the ends of that range.
    EXPECT_EQ(points[0].rssi, -70);
    EXPECT_TRUE(points[0].enterprise);
    EXPECT_TRUE(points[0].personal);
    EXPECT_EQ(points[1].rssi, -100);
    // A security value of 0 has no bit set, so the network is open and none of the three kinds
    // applies.
    EXPECT_FALSE(points[1].enterprise || points[1].personal || points[1].wep);
    EXPECT_EQ(points[2].rssi, -40);
    EXPECT_TRUE(points[2].personal);
}

TEST_F(NetworkManagerWifiTest, AStalledNetworkManagerNeverHoldsUpTheMainThread) {
    startNetworkManager();
    const QString device = addWifiDevice();
    const QString home = addAccessPoint(device, QStringLiteral("ap1"), QStringLiteral("Home"),
                                        QStringLiteral("AA:BB:CC:00:00:01"), 50, keyManagementPsk);
    const QString cafe = addAccessPoint(device, QStringLiteral("ap2"), QStringLiteral("Cafe"),
                                        QStringLiteral("AA:BB:CC:00:00:02"), 80, keyManagementPsk);
    activate(device, home);
    startBackend();
    ASSERT_EQ(backend->wifiInterface().ssid, QStringLiteral("Home"));
    // Long enough that only the test ends the stall.
    backend->setCallTimeout(std::chrono::minutes(3));

    // Ticks can only grow while the main thread runs its event loop. A blocking call in the
    // backend would stop them.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QSignalSpy ssidEvents(backend.get(), &WifiBackend::ssidChanged);
    const auto release = dir.path() / "release";
    addStall(device, release);
    // The call returns once the mock has answered, so the access point has changed before the mock
    // is blocked. The backend learns of the change, but its new reading has to wait behind the
    // stall.
    activate(device, cafe);  // its PropertiesChanged leaves before the stall starts
    stall(device);
    std::optional<std::optional<std::vector<WifiBackend::AccessPoint>>> listing;
    backend->scan([&](auto points) { listing = std::move(points); });

    // The reading and the listing wait for NetworkManager; the main thread runs on.
    ASSERT_TRUE(spinUntil([&] { return ticks >= 20 || ssidEvents.count() > 0 || listing.has_value(); }));
    // The wait above also ends when an event or a listing comes too early, so these checks
    // establish which of the three ended it. Twenty ticks of 5 ms are about 100 ms of a running
    // event loop.
    EXPECT_GE(ticks, 20);
    EXPECT_EQ(ssidEvents.count(), 0);
    EXPECT_FALSE(listing.has_value());
    EXPECT_EQ(backend->wifiInterface().ssid, QStringLiteral("Home"));  // the last reading stays until the next

    // Creating the file ends the stall. The mock then answers the waiting calls, so both the
    // reading and the listing arrive.
    std::ofstream(release).put('\n');
    ASSERT_TRUE(spinUntil([&] { return ssidEvents.count() >= 1 && listing.has_value(); }));
    EXPECT_EQ(backend->wifiInterface().ssid, QStringLiteral("Cafe"));
    ASSERT_TRUE(listing->has_value());
    EXPECT_EQ((*listing)->size(), 2u);

    // Past the time-out a stalled call counts as failed: the listing ends without waiting for NetworkManager.
    const auto secondRelease = dir.path() / "release-2";
    // Needs a file name of its own: the first release file still exists and would end this stall
    // at once.
    addStall(device, secondRelease);
    backend->setCallTimeout(std::chrono::milliseconds(200));
    stall(device);
    // The first scan left a value here, so without the reset the wait below would end immediately
    // with the old result.
    listing.reset();
    backend->scan([&](auto points) { listing = std::move(points); });
    ASSERT_TRUE(spinUntil([&] { return listing.has_value(); }));
    // The callback did come, but with no list, which is how a failed scan is reported.
    EXPECT_FALSE(listing->has_value());
    EXPECT_TRUE(log.contains("Wi-Fi scan failed")) << log.all();
    // Ends the second stall, which would otherwise go on until its own deadline.
    std::ofstream(secondRelease).put('\n');
}

TEST_F(NetworkManagerWifiTest, NoNetworkManagerMeansNoWifi) {
    // The backend becomes ready without the service as well: ready means that the first reading is
    // done, not that Wi-Fi was found.
    startBackend();
    EXPECT_FALSE(backend->wifiInterface().present);
    std::optional<bool> scanned;
    backend->scan([&](auto points) { scanned = points.has_value(); });
    ASSERT_TRUE(spinUntil([&] { return scanned.has_value(); }));
    EXPECT_FALSE(*scanned);

    // NetworkManager comes, then leaves the bus.
    QSignalSpy pathEvents(backend.get(), &WifiBackend::pathChanged);
    startNetworkManager();
    const QString device = addWifiDevice();
    ASSERT_TRUE(spinUntil([&] { return backend->wifiInterface().present; }));
    // The access point is created first, as the inner call, and its path is then activated. The
    // backend was started before the device existed, so it has to pick up both from later changes.
    activate(device, addAccessPoint(device, QStringLiteral("ap1"), QStringLiteral("Home"),
                                    QStringLiteral("AA:BB:CC:00:00:01"), 80, keyManagementPsk));
    ASSERT_TRUE(spinUntil([&] { return backend->wifiInterface().ssid == QStringLiteral("Home"); }));
    // Destroying the mock takes the service off the bus, and the backend has to drop what it read
    // from it.
    mock.reset();
    ASSERT_TRUE(spinUntil([&] { return !backend->wifiInterface().present; }));
    EXPECT_FALSE(backend->wifiInterface().ssid);
    // At least one event for the arrival and one for the departure. The steps between them may add
    // more, so the number is not exact.
    EXPECT_GE(pathEvents.count(), 2);
}

TEST(NetworkManagerValuesTest, StrengthAndSsidBytes) {
    struct Case {
        int percent, dbm;
    };
    // Values outside 0 to 100 are clamped first: 150 counts as 100 and gives -40, and -5 counts as
    // 0 and gives -100. For 33 the result is -100 + 19.8 = -80.2, rounded to -80.
    for (const Case& c : std::vector<Case>{{0, -100}, {50, -70}, {100, -40}, {150, -40}, {-5, -100}, {33, -80}}) {
        EXPECT_EQ(NetworkManagerWifiBackend::strengthToDbm(c.percent), c.dbm) << c.percent;
    }
    // The bytes c3 a9 are the UTF-8 form of one accented letter, so valid names beyond ASCII are
    // kept.
    EXPECT_EQ(WifiBackend::ssidFromBytes("Caf\xc3\xa9"), QString::fromUtf8("Caf\u00e9"));
    EXPECT_FALSE(WifiBackend::ssidFromBytes(""));
    EXPECT_FALSE(WifiBackend::ssidFromBytes("\xff"));
    // A control character makes the whole name invalid; it is not cut off to leave "Home".
    EXPECT_FALSE(WifiBackend::ssidFromBytes("Home\n"));
    // The length is given because the constructor would otherwise stop at the zero byte and pass
    // on just "Ho", a valid name.
    EXPECT_FALSE(WifiBackend::ssidFromBytes(QByteArray("Ho\0me", 5)));
    EXPECT_FALSE(WifiBackend::ssidFromBytes("Home\xe2\x80\x8b"));  // a format character
}

}  // namespace
}  // namespace ferrow::app
